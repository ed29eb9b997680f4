// The date part of the version text is the day the program was compiled, as its build date line shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/cmdline_version.h"

namespace {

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
    const std::string date = optionsVersionDate(compilerDate.c_str());
    EXPECT_EQ(printed.substr(0, 9 + 9), "Version: " + date + ".") << printed;
    EXPECT_EQ(optionsVersionText().substr(0, 9), date + ".");
}

TEST(CommandLineVersion, ReadsEveryMonthAndAPaddedDay) {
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
        EXPECT_EQ(optionsVersionDate(c.compilerDate), c.expected) << c.compilerDate;
    }
}

}  // namespace
