// Build data shown by --version. The build passes the source revision (and an optional suffix);
// a build without it shows forty zeros.
#include <cstring>
#include <string>

#include "app/cmdline_version.h"
#include "core/ascii.h"

#ifndef TOLVIKAR_GIT_SHA
// A value the build passes must be a quoted string literal, since it initialises a std::string
// below.
#define TOLVIKAR_GIT_SHA "0000000000000000000000000000000000000000"
#endif
#ifndef TOLVIKAR_GIT_SUFFIX
#define TOLVIKAR_GIT_SUFFIX ""
#endif

// Reads fixed positions, so the date must have all eleven characters: "Mar  5 2024" gives
// "24.03.05".
std::string optionsVersionDate(const char* date) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Stays 0 when no name matches, and the month then reads "00".
    int month = 0;
    for (int i = 0; i < 12; ++i) {
        if (std::strncmp(date, kMonths[i], 3) == 0) {
            month = i + 1;
        }
    }
    std::string text;
    text += date[9];
    text += date[10];
    text += '.';
    text += static_cast<char>('0' + month / 10);
    text += static_cast<char>('0' + month % 10);
    text += '.';
    text += date[4] == ' ' ? '0' : date[4];
    text += date[5];
    return text;
}

std::string optionsVersionText() {
    std::string text = optionsVersionDate(__DATE__);
    text += '.';
    std::string revision = TOLVIKAR_GIT_SHA;
    for (char& c : revision) {
        c = asciiLower(c);  // the digits of a revision are hexadecimal
    }
    // A revision shorter than eight characters is taken whole; substr does not throw here.
    text += revision.substr(0, 8);
    return text;
}

// Both macros are fixed when this source is compiled, so relinking alone keeps the old time.
std::string optionsBuildDate() { return std::string(__DATE__) + " " + __TIME__; }

// Keeps the letter case as passed, unlike the lowered digits in optionsVersionText.
std::string optionsSourceRevision() { return std::string(TOLVIKAR_GIT_SHA) + TOLVIKAR_GIT_SUFFIX; }

void optionsPrintVersion(FILE* out) {
    std::fprintf(out, "Version: %s\n", optionsVersionText().c_str());
    std::fprintf(out, "Build date: %s\n", optionsBuildDate().c_str());
    std::fprintf(out, "GIT SHA: %s\n", optionsSourceRevision().c_str());
}
