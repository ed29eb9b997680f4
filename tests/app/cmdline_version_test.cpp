// The date part of the version text is the day the program was compiled, as its build date line shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/cmdline.h"

namespace {

// "Mmm dd yyyy ..." as the compiler records it (day padded by a blank) to "yy.mm.dd".
std::string yymmdd(const std::string& compilerDate) {
    const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const size_t month = months.find(compilerDate.substr(0, 3));
    if (compilerDate.size() < 11 || month == std::string::npos || month % 3 != 0) {
        return "bad date: " + compilerDate;
    }
    const int number = static_cast<int>(month / 3) + 1;
    std::string text = compilerDate.substr(9, 2) + ".";
    text += static_cast<char>('0' + number / 10);
    text += static_cast<char>('0' + number % 10);
    text += '.';
    text += compilerDate[4] == ' ' ? '0' : compilerDate[4];
    text += compilerDate[5];
    return text;
}

std::string printedVersion() {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    optionsPrintVersion(out);
    std::fclose(out);
    std::string printed(text, size);
    std::free(text);
    return printed;
}

TEST(CommandLineVersion, DatePartIsTheBuildDate) {
    // Both lines come from one compilation of the program, so a build around midnight cannot split them;
    // the test's own compilation may lie on another day and is not compared.
    const std::string printed = printedVersion();
    const std::string marker = "\nBuild date: ";
    const size_t buildDate = printed.find(marker);
    ASSERT_NE(buildDate, std::string::npos) << printed;
    const std::string compilerDate = printed.substr(buildDate + marker.size(), 11);
    EXPECT_EQ(compilerDate, optionsBuildDate().substr(0, 11));
    EXPECT_EQ(printed.substr(0, 9 + 9), "Version: " + yymmdd(compilerDate) + ".") << printed;
    EXPECT_EQ(optionsVersionText().substr(0, 9), yymmdd(compilerDate) + ".");
}

TEST(CommandLineVersion, ReadsEveryMonthAndAPaddedDay) {
    // The test's own conversion, checked on dates of every month, so that it cannot share a mistake
    // with the program's.
    const struct {
        const char* compilerDate;
        const char* expected;
    } cases[] = {
        {"Jan  1 2026", "26.01.01"}, {"Feb 28 2027", "27.02.28"}, {"Mar  9 2030", "30.03.09"},
        {"Apr 10 2026", "26.04.10"}, {"May 31 2099", "99.05.31"}, {"Jun 15 2100", "00.06.15"},
        {"Jul  4 2026", "26.07.04"}, {"Aug 20 2026", "26.08.20"}, {"Sep 30 2026", "26.09.30"},
        {"Oct  2 2026", "26.10.02"}, {"Nov 11 2026", "26.11.11"}, {"Dec 26 2026", "26.12.26"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(yymmdd(c.compilerDate), c.expected) << c.compilerDate;
    }
}

}  // namespace
