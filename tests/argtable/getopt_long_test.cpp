// getopt_long: long-option matching with "*" prefix families, short options and argument reordering.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "argtable/argtable3.h"

namespace {

// The converter's long options in table order; val is the position, as the parser gives it.
const char* const kNames[] = {"help",           "version",          "verbosity",        "non-interactive",
                              "delete-converted", "no-append-root", "buffer",           "password-file",
                              "concat",         "no-concat",        "pgn-src-merge",    "no-pgn-src-merge",
                              "pgn-dst-merge",  "no-pgn-dst-merge", "dbdump",           "no-dbdump",
                              "dbc-can*",       "dbc-lin*",         "output-directory", "input-files=<file(s)/folder(s)>"};
// Runs parallel to kNames by index, so a name inserted there needs its flag at the same position
// here and a new loop bound in SetUp. Index 16, "dbc-can*", takes a value, while index 19 takes
// none although its name contains "=".
const bool kTakesValue[] = {false, false, true,  false, false, false, true,  true,  false, false,
                            false, false, false, false, false, false, true,  true,  true,  false};

// One call's outcome, copied out of the arg_ globals and the fixture, because the next scan
// overwrites them.
struct Scan {
    int result;
    int matched;
    std::string value;  // "<null>" when there is none
    int optind;
    int optopt;
};

// Every table entry points its flag at matched, so a recognised long option returns 0 and stores
// its table index there. A short option returns its letter and leaves matched at -1, which is how
// the cases tell the two kinds apart.
class GetoptLong : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 20; i++)
            options.push_back(option{kNames[i], kTakesValue[i] ? required_argument : no_argument, &matched, i});
        // The all-null entry ends the table; getopt_long gets no length and would read past the
        // vector without it.
        options.push_back(option{nullptr, 0, nullptr, 0});
    }

    // Scans the first option of "prog args...".
    Scan first(std::vector<std::string> args) {
        args.insert(args.begin(), "prog");
        // argv points into these strings, so storage must stay unchanged for as long as a scan
        // uses argv.
        storage = args;
        argv.clear();
        for (std::string& s : storage) argv.push_back(s.data());
        argv.push_back(nullptr);
        // Zero, rather than one, makes the scanner drop the position it kept from an earlier scan
        // and start afresh.
        arg_optind = 0;
        matched = -1;
        // A marker that no scan produces here: -7 afterwards means arg_optopt was left alone,
        // while 0 means the scan wrote it, as it does for a rejected long option.
        arg_optopt = -7;
        // The leading colon makes a missing value return ':' instead of '?' and keeps getopt_long
        // from printing messages. The count leaves out the final null pointer.
        const int r = getopt_long(static_cast<int>(storage.size()), argv.data(), ":vdXb:p:O:i", options.data(), nullptr);
        return Scan{r, matched, arg_optarg ? arg_optarg : "<null>", arg_optind, arg_optopt};
    }

    std::vector<option> options;
    // The table holds this member's address, so the options are valid only within the fixture
    // object that built them.
    int matched = -1;
    std::vector<std::string> storage;
    std::vector<char*> argv;
};

TEST_F(GetoptLong, MatchesLongOptionsWithStarPrefixFamilies) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        Scan expected;
    };
    // Expected values are result, matched index, value, next index and arg_optopt. For
    // "--dbc-can12=C:/db/a.dbc" the star entry at 16 matches and the value keeps the name,
    // "dbc-can12=...", so the caller can still read the channel. The index is 2 when one argument
    // was used and 3 when the value came from the next one. "--no-pgn" is refused because it
    // begins both entry 11 and entry 13.
    const Case cases[] = {
        {"star exact", {"--dbc-can1=C:/db/a.dbc"}, {0, 16, "dbc-can1=C:/db/a.dbc", 2, -7}},
        {"star two-digit channel", {"--dbc-can12=C:/db/a.dbc"}, {0, 16, "dbc-can12=C:/db/a.dbc", 2, -7}},
        {"star no channel", {"--dbc-can=C:/db/a.dbc"}, {0, 16, "dbc-can=C:/db/a.dbc", 2, -7}},
        {"lin family", {"--dbc-lin3=x.dbc"}, {0, 17, "dbc-lin3=x.dbc", 2, -7}},
        {"star empty value keeps the name", {"--dbc-can1="}, {0, 16, "dbc-can1=", 2, -7}},
        {"star without =", {"--dbc-can1", "C:/db/a.dbc"}, {'?', -1, "<null>", 2, 0}},
        {"star abbreviation takes next", {"--dbc-c", "x.dbc"}, {0, 16, "x.dbc", 3, -7}},
        {"exact with value", {"--output-directory=C:/out"}, {0, 18, "C:/out", 2, -7}},
        {"password file", {"--password-file=C:/pw.json"}, {0, 7, "C:/pw.json", 2, -7}},
        {"empty value", {"--password-file="}, {0, 7, "", 2, -7}},
        {"abbreviation", {"--verb=3"}, {0, 2, "3", 2, -7}},
        {"value in next argument", {"--verbosity", "4"}, {0, 2, "4", 3, -7}},
        {"missing value at end", {"--verbosity"}, {':', -1, "<null>", 2, 0}},
        {"ambiguous", {"--no-pgn"}, {'?', -1, "<null>", 2, 0}},
        {"exact wins over longer names", {"--concat"}, {0, 8, "<null>", 2, -7}},
        {"value on a flag", {"--help=1"}, {'?', -1, "<null>", 2, 0}},
        {"unknown", {"--foo"}, {'?', -1, "<null>", 2, 0}},
        {"flag with = in its name", {"--input-files"}, {0, 19, "<null>", 2, -7}},
        {"value on that flag", {"--input-files=x"}, {'?', -1, "<null>", 2, 0}},
        {"short flag", {"-i"}, {'i', -1, "<null>", 2, -7}},
        {"short value attached", {"-b0x400"}, {'b', -1, "0x400", 2, -7}},
        {"short value next", {"-b", "7"}, {'b', -1, "7", 3, -7}},
        {"short value missing", {"-b"}, {':', -1, "<null>", 2, 'b'}},
        {"unknown short", {"-z"}, {'?', -1, "<null>", 2, 'z'}},
        {"double dash ends options", {"--", "--help"}, {-1, -1, "<null>", 2, -7}},
    };
    for (const Case& c : cases) {
        const Scan s = first(c.args);
        EXPECT_EQ(s.result, c.expected.result) << c.name;
        EXPECT_EQ(s.matched, c.expected.matched) << c.name;
        EXPECT_EQ(s.value, c.expected.value) << c.name;
        EXPECT_EQ(s.optind, c.expected.optind) << c.name;
        EXPECT_EQ(s.optopt, c.expected.optopt) << c.name;
    }
}

TEST_F(GetoptLong, MovesNonOptionsBehindTheOptionsInTheirOrder) {
    // Called to fill storage and argv; its result is dropped, and setting arg_optind to zero below
    // restarts the scan from the beginning.
    first({"a.mf4", "-d", "b.mf4", "c.mf4", "--verbosity=3", "d.mf4"});
    int r = arg_optind = 0;
    std::vector<int> seen;
    while ((r = getopt_long(static_cast<int>(storage.size()), argv.data(), ":vdXb:p:O:i", options.data(), nullptr)) !=
           -1)
        seen.push_back(r);
    // 'd' is the short option and 0 the long --verbosity, which reports through matched; the loop
    // therefore stops at -1, not at 0.
    EXPECT_EQ(seen, (std::vector<int>{'d', 0}));
    ASSERT_EQ(arg_optind, 3);
    // Seven is the program name plus six arguments, which leaves out the final null. Index 3
    // follows the program name and the two options.
    const std::vector<std::string> rest(argv.begin() + arg_optind, argv.begin() + 7);
    EXPECT_EQ(rest, (std::vector<std::string>{"a.mf4", "b.mf4", "c.mf4", "d.mf4"}));
    EXPECT_STREQ(argv[1], "-d");
    EXPECT_STREQ(argv[2], "--verbosity=3");
}

}  // namespace
