#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "db/dbc_pattern.h"
#include "db/pcre_pattern.h"

namespace {

// The line patterns as they were before tokens could stand apart by any run of blanks and tabs. The
// BA_ one is written with its nested repetitions as options, which matches the same lines with the
// same groups in linear time.
const char* const kEarlierPatterns[DBC_PATTERN_COUNT] = {
    R"re(^BO_ (\d+) ([[:graph:]]+)[ \t]*: (\d+) ([[:graph:]]+)$)re",
    R"re(^SG_[ \t]+([[:graph:]]+)[ \t]+([0-9mM]*)[ \t]*:[ \t]+(\d+)\|(\d+)@(0|1)(\+|\-)[ \t]+\(([0-9eE\.\-\+]+),([0-9eE\.\-\+]+)\)[ \t]+\[([0-9eE\.\-\+]+)\|([0-9eE\.\-\+]+)\].*$)re",
    R"re(^(m*)(\d*)(M*)$)re",
    R"re(^SG_MUL_VAL_ (\d*) ([[:graph:]]+) ([[:graph:]]+) (\d*)-(\d*)((?:[ \t]*,[ \t]*\d*-\d*)*);?$)re",
    R"re(^BA_DEF_\s+(BU_|BO_|SG_)?\s+"([[:graph:]]+)"\s+(INT|FLOAT|STRING|ENUM)\s+([[:ascii:]]+)?;$)re",
    R"re(^BA_DEF_DEF_\s+"([[:graph:]]+)"\s+([[:graph:]]+);$)re",
    R"re(^BA_ "([[:graph:]]+)" ?(BU_|BO_|SG_)* ?(\d+)? ?([[:graph:]]+)? ([[:ascii:]]+);$)re",
    R"re(^SIG_VALTYPE_ (\d+) ([[:graph:]]+) : (\d+);$)re",
};

// "no match", or every group in brackets with "-" for a group that took no part.
std::string groups(cPcrePattern_t* pattern, const std::string& line) {
    const int rc = pattern->match(line);
    if (rc <= 0) {
        return "no match";
    }
    std::string text;
    for (int group = 1; group < static_cast<int>(DBC_MAX_GROUPS); ++group) {
        if (group >= rc || pattern->start(group) == PCRE2_UNSET) {
            text += "[-]";
        } else {
            text += "[" + std::string(pattern->group(line, rc, group)) + "]";
        }
    }
    return text;
}

// One token of a line, drawn from its choices (an empty one leaves it out). A tight token mostly
// follows the one before it directly, as the earlier patterns wanted it.
struct Slot {
    std::vector<std::string> tokens;
    bool tight = false;
};

struct LineKind {
    uint32_t slot;
    std::vector<Slot> slots;
    std::vector<std::string> separators;  // drawn before each token that is not tight
};

// Every line that the earlier pattern took, the pattern takes with the same group texts. Blanks, tabs
// and their runs are drawn wherever the earlier pattern took them, so its way of reading them holds.
TEST(DbcPatterns, EveryLineTheEarlierPatternsReadGivesTheSameGroups) {
    const std::vector<std::string> runs = {"", " ", " ", " ", " ", "  ", "\t", " \t"};
    const std::vector<std::string> mostlyNone = {"", "", "", "", "", "", "", "", " ", "\t"};
    const bool tight = true;
    const LineKind kinds[] = {
        {DBC_PATTERN_BO,
         {{{"BO_"}}, {{"100", "2566844672", "0x1"}}, {{"Engine", "A:B", "M:", "M"}}, {{":", "", "::"}}, {{"8", "x"}},
          {{"Gateway", "X:Y", ""}}},
         runs},
        {DBC_PATTERN_SG,
         {{{"SG_"}}, {{"Speed", "A:B", "S:"}}, {{"", "M", "m1", "m2M", "x"}}, {{":"}}, {{"0", "12"}},
          {{"|"}, tight}, {{"8"}, tight}, {{"@"}, tight}, {{"0", "1", "2"}, tight}, {{"+", "-"}, tight},
          {{"("}}, {{"1", "-1e3", "+2"}, tight}, {{","}, tight}, {{"0", "-40"}, tight}, {{")"}, tight}, {{"["}},
          {{"-128"}, tight}, {{"|"}, tight}, {{"+127"}, tight}, {{"]"}, tight}, {{"", "\"rpm\" X"}}},
         runs},
        {DBC_PATTERN_SG_MUL_VAL,
         {{{"SG_MUL_VAL_"}}, {{"100", ""}}, {{"Leaf", "A-B"}}, {{"Sub", "S,1"}}, {{"3", ""}}, {{"-"}, tight},
          {{"5", ""}, tight}, {{"", ",", ", 7-9", ",2-3,4-4"}}, {{";", ""}, tight}},
         runs},
        {DBC_PATTERN_BA_DEF,
         {{{"BA_DEF_"}}, {{"", "BO_", "SG_", "EV_"}}, {{"\"Name\"", "\"A B\""}}, {{"INT", "STRING", "HEX"}},
          {{"", "0 1", "\"a\",\"b\""}}, {{";"}}},
         runs},
        {DBC_PATTERN_BA_DEF_DEF,
         {{{"BA_DEF_DEF_"}}, {{"\"Name\""}}, {{"\"CAN\"", "100", "\"CAN FD\"", "a;"}}, {{";"}, tight}},
         runs},
        // Several blanks in a row spilled into the groups of the earlier BA_ pattern.
        {DBC_PATTERN_BA,
         {{{"BA_"}}, {{"\"Attr\""}}, {{"", "BO_", "SG_", "BU_", "BO_BO_"}}, {{"", "100", "7", "12ab"}},
          {{"", "Name", "\"q", "x\"", "SG_1"}}, {{"", "\"v w\"", ";", "\"\"", "a;b", "1"}}, {{";", ""}}},
         {"", " ", " "}},
        {DBC_PATTERN_SIG_VALTYPE,
         {{{"SIG_VALTYPE_"}}, {{"100", "x"}}, {{"F", "A:B", "F:"}}, {{":"}}, {{"1", "2", "0"}}, {{";", ""}, tight}},
         runs},
    };
    std::mt19937 random(20270102);
    for (const LineKind& kind : kinds) {
        cPcrePattern_t earlier;
        cPcrePattern_t current;
        ASSERT_TRUE(earlier.compile(kEarlierPatterns[kind.slot], PCRE2_DOLLAR_ENDONLY)) << kind.slot;
        ASSERT_TRUE(current.compile(dbcPatternTexts[kind.slot], PCRE2_DOLLAR_ENDONLY)) << kind.slot;
        int earlierMatches = 0;
        for (int i = 0; i < 50000; ++i) {
            std::string line;
            for (const Slot& slot : kind.slots) {
                const std::string& token = slot.tokens[random() % slot.tokens.size()];
                const std::vector<std::string>& separators = slot.tight ? mostlyNone : kind.separators;
                if (!line.empty() && !token.empty()) {
                    line += separators[random() % separators.size()];
                }
                line += token;
            }
            const std::string expected = groups(&earlier, line);
            if (expected != "no match") {
                ++earlierMatches;
                EXPECT_EQ(groups(&current, line), expected) << "pattern " << kind.slot + 1 << ": " << line;
            }
        }
        // The lines drawn must reach the forms the earlier pattern read, or the comparison says nothing.
        EXPECT_GT(earlierMatches, 100) << "pattern " << kind.slot + 1;
    }
}

}  // namespace
