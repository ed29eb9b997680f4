/*
 * Compares two regular expressions by running both over the same generated lines. A helper owns
 * the compiled pattern with its match buffer and flattens a match into one string, so the outcome
 * and the group texts are checked in a single comparison. The generator has a constant seed, so
 * every run sees the same lines and a failure can be repeated.
 */
#include <gtest/gtest.h>

// Has to come before the include: pcre2.h uses it to map the generic function names to their 8-bit
// versions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <random>
#include <string>

#include "db/dbc_pattern.h"

namespace {

struct Compiled {
    explicit Compiled(const char* text) {
        int error = 0;
        PCRE2_SIZE offset = 0;
        // A pattern that fails to compile leaves code null, which the test asserts against before
        // matching. PCRE2_DOLLAR_ENDONLY keeps $ from matching before a final newline.
        code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text), PCRE2_ZERO_TERMINATED, PCRE2_DOLLAR_ENDONLY, &error,
                             &offset, nullptr);
        data = pcre2_match_data_create(16, nullptr);
    }
    ~Compiled() {
        pcre2_match_data_free(data);
        pcre2_code_free(code);
    }
    // "no match", or the groups 1 to 5 with "-" for a group that took no part.
    std::string groups(const std::string& line, int* rc) const {
        *rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(line.data()), line.size(), 0, 0, data, nullptr);
        // Engine errors such as an exceeded match limit are negative too and also read as "no
        // match" here, so the caller looks at rc to tell them apart.
        if (*rc <= 0) {
            return "no match";
        }
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
        std::string text;
        for (int group = 1; group <= 5; ++group) {
            // rc is one more than the highest group that was set. If groups 1 and 3 took part, rc
            // is 4: group 2 is found by its unset offset, 4 and 5 by the first test.
            if (group >= *rc || ovector[2 * group] == PCRE2_UNSET) {
                text += "[-]";
            } else {
                text += "[" + line.substr(ovector[2 * group], ovector[2 * group + 1] - ovector[2 * group]) + "]";
            }
        }
        return text;
    }
    pcre2_code* code = nullptr;
    pcre2_match_data* data = nullptr;
};

// The BA_ lines of short random forms, where the exact pattern finishes within the engine's limits:
// its linear form must give the same answer and the same group texts on every one.
TEST(DbcPatterns, LinearBaPatternGivesTheGroupsOfTheExactOne) {
    const Compiled exact(dbcPatternTexts[DBC_PATTERN_BA]);
    const Compiled linear(dbcBaLinearPatternText);
    ASSERT_NE(exact.code, nullptr);
    ASSERT_NE(linear.code, nullptr);
    const char* const tokens[] = {"BO_", "SG_", "BU_", "BO_BO_", "100", "7", "12ab", "Name", "\"q", "x\"",
                                  "\"v w\"", ";", "\"\"", "a;b", "SG_1"};
    const char* const separators[] = {" ", " ", " ", "", "  "};
    std::mt19937 random(20261221);
    int matched = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string line = "BA_ \"Attr\"";
        const int count = static_cast<int>(random() % 6);
        for (int t = 0; t < count; ++t) {
            line += separators[random() % 5];
            line += tokens[random() % 15];
        }
        if (random() % 8 != 0) {
            line += ";";
        }
        int exactRc = 0;
        int linearRc = 0;
        const std::string expected = exact.groups(line, &exactRc);
        ASSERT_GE(exactRc, PCRE2_ERROR_NOMATCH) << line << ": the exact pattern gave up";
        EXPECT_EQ(linear.groups(line, &linearRc), expected) << line;
        matched += exactRc > 0;
    }
    // Guards against an empty comparison in which nearly all generated lines fail to match.
    EXPECT_GT(matched, 5000);
}

}  // namespace
