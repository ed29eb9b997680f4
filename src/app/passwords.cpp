// The password file: quoted key-value pairs picked out of a JSON-like text by one pattern.
#include "app/passwords.h"

#include "app/exit_codes.h"

#include "core/fs.h"
#include "core/log.h"
#include "core/path.h"
#include "core/stream.h"
#include "db/pcre_pattern.h"

#include <string>
#include <string_view>

namespace {

// A pair: "key" : "password", then an optional comma, white space around each part. The pattern as
// the file format is defined starts with "\s*" as well; that only moves where a match begins, never
// which pair it finds or where it ends (white space cannot be a quote), and it makes a search
// through a long blank run quadratic in the interpreter (a megabyte of blanks took minutes).
const char* const passwordPairPattern = R"re("(default|[a-fA-F\d]*)"\s*:\s*"(.*?)"\s*,?\s*)re";

}  // namespace

bool optionsParsePasswords(const char* text, cPasswordMap_t* passwords) {
    // "." stops at a line feed only, whatever newline convention the library was built with.
    cPcrePattern_t pattern;
    if (!pattern.compile(passwordPairPattern, 0, true)) {
        return false;
    }
    if (text == nullptr) {
        return true;
    }
    const std::string_view whole(text);
    size_t offset = 0;
    while (offset < whole.size()) {
        const int rc = pattern.match(whole, offset);
        if (rc < 3) {
            break;  // no further pair (or the engine gave up, which ends the search the same way)
        }
        const std::string_view key = pattern.group(whole, rc, 1);
        if (!passwords->emplace(std::string(key), std::string(pattern.group(whole, rc, 2))).second) {
            LOG_WARN("Failed to insert key for \"%.*s\" in password storage", static_cast<int>(key.size()),
                     key.data());
        }
        // Every match holds at least its four quotes and colon, so the search always moves on.
        offset = pattern.end(0);
    }
    return true;
}

std::string optionsPasswordFilePath(const cOptions_t* options) {
    if (!options->passwordFile.empty()) {
        return options->passwordFile.front();
    }
    std::string path = "passwords.json";
    pathNormalize(&path);
    return path;
}

bool optionsLoadPasswords(cOptions_t* options, int* exitCode) {
    (void)exitCode;  // every failure here leaves the caller's EXITCODE_FAILURE
    const bool named = !options->passwordFile.empty();
    if (options->passwordFile.size() > 1) {
        return false;
    }
    const std::string path = optionsPasswordFilePath(options);

    cStream_t* stream = fsLocalOpenRegularFile(path);
    if (stream == nullptr) {
        if (!named) {
            return true;
        }
        LOG_ERROR("Failed to open password file at %s", path.c_str());
        return false;
    }

    std::string content;
    const bool complete = streamReadWhole(stream, streamSize(stream), &content);
    bool ok = true;
    // A file that could not be read whole loads no password, as an absent default file does.
    if (complete && !optionsParsePasswords(content.c_str(), &options->reader.passwords)) {
        LOG_ERROR("Could not parse password file");
        ok = false;
    }
    streamClose(stream);
    return ok;
}
