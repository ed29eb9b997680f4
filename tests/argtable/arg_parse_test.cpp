// arg_parse: its passes, the integer syntax, the registered errors and their printed report.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "argtable/argtable3.h"
#include "argtable/parse_helpers.h"

namespace {

// help, -v|--version, --verbosity=<n>, -b|--buffer=<n>, positional <n> (1..3), end(limit).
class ArgParse : public ::testing::Test {
protected:
    // The table is built in the constructor, not in SetUp, so that a derived fixture can choose
    // another error limit. The end entry has to come last because it terminates the table for the
    // library.
    explicit ArgParse(int errorLimit = 20) {
        help = arg_lit0(nullptr, "help", "display this help and exit");
        version = arg_lit0("v", "version", "display tool version and exit");
        verbosity = arg_int0(nullptr, "verbosity", "<n>", "verbosity level");
        buffer = arg_int0("b", "buffer", "<n>", "buffer size");
        numbers = arg_intn(nullptr, nullptr, "<n>", 1, 3, nullptr);
        end = arg_end(errorLimit);
        table = {help, version, verbosity, buffer, numbers, end};
    }
    // The library allocated each entry, and this call releases them all; the typed pointers below
    // refer to the same objects and are not freed separately.
    ~ArgParse() override { arg_freetable(table.data(), table.size()); }

    int parse(std::vector<std::string> args) {
        return parseArguments(table.data(), "prog", args, &storage, &argv);
    }

    std::string errors() { return errorReport(end, "pellomar"); }

    arg_lit* help;
    arg_lit* version;
    arg_int* verbosity;
    arg_int* buffer;
    arg_int* numbers;
    struct arg_end* end;
    std::vector<void*> table;
    // The errors registered in end refer to the argument text, so the strings live in the fixture
    // and errors() can still be called after parse() returns. The next parse replaces them.
    std::vector<std::string> storage;
    std::vector<char*> argv;
};

TEST_F(ArgParse, ReadsIntegersInEveryBaseWithSizeSuffixes) {
    struct Case {
        const char* text;
        int error;  // first registered error, 0 for none
        int value;
    };
    // Suffixes multiply by powers of 1024: "2KB" is 2 * 1024 = 2048, while "3GB" is 3221225472 and
    // exceeds the int maximum of 2147483647. A sign goes before the base prefix, so "-0x10" is
    // -16. Leftover characters make the text a bad integer, even the single space in "10 ". The
    // smallest int is written as -2147483647 - 1 because 2147483648 does not fit an int literal.
    const Case cases[] = {
        {"1024", 0, 1024},        {"0x400", 0, 1024},       {"0X1f", 0, 31},         {"0o17", 0, 15},
        {"0b101", 0, 5},          {"-5", 0, -5},            {"+7", 0, 7},            {"-0x10", 0, -16},
        {"2KB", 0, 2048},         {"1mb", 0, 1048576},      {"1GB", 0, 1073741824},  {"3GB", ARG_ERR_OVERFLOW, 0},
        {"2147483648", ARG_ERR_OVERFLOW, 0}, {"-2147483648", 0, -2147483647 - 1},     {"x", ARG_ERR_BADINT, 0},
        {"12x", ARG_ERR_BADINT, 0}, {"0x", ARG_ERR_BADINT, 0}, {"10 ", ARG_ERR_BADINT, 0},
        {"-0x-8000000000000000", ARG_ERR_OVERFLOW, 0},
    };
    for (const Case& c : cases) {
        // The "1" satisfies the mandatory positional; without it every row would also register a
        // missing option.
        const int n = parse({std::string("--buffer=") + c.text, "1"});
        if (c.error == 0) {
            EXPECT_EQ(n, 0) << c.text;
            ASSERT_EQ(buffer->count, 1) << c.text;
            EXPECT_EQ(buffer->ival[0], c.value) << c.text;
        } else {
            ASSERT_GE(n, 1) << c.text;
            EXPECT_EQ(end->error[0], c.error) << c.text;
            EXPECT_EQ(end->parent[0], buffer) << c.text;
            // A rejected value must not count as given, otherwise a caller would read a number
            // that was never stored.
            EXPECT_EQ(buffer->count, 0) << c.text;
        }
    }
}

TEST_F(ArgParse, RegistersEachKindOfCommandLineError) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int error;
        std::string report;
    };
    // An unknown short option is registered under its own character, here 'z'. "--verbosity"
    // stands last so that it finds no value to take, whereas "--verbosity=" yields two errors: a
    // missing argument and then a bad integer. With five positionals the fourth exceeds the
    // maximum of <n>, and the fifth finds no further entry to take it.
    const Case cases[] = {
        {"unknown long option", {"--foo", "1"}, ARG_ELONGOPT, "pellomar: invalid option \"--foo\"\n"},
        {"unknown short option", {"-z", "1"}, 'z', "pellomar: invalid option \"-z\"\n"},
        {"missing value", {"1", "--verbosity"}, ARG_EMISSARG, "pellomar: option \"--verbosity\" requires an argument\n"},
        {"empty value", {"--verbosity=", "1"}, ARG_EMISSARG,
         "pellomar: option \"--verbosity=\" requires an argument\n"
         "pellomar: invalid argument \"\" to option --verbosity=<n>\n"},
        {"bad integer", {"--verbosity=x", "1"}, ARG_ERR_BADINT,
         "pellomar: invalid argument \"x\" to option --verbosity=<n>\n"},
        {"overflow", {"-b", "4GB", "1"}, ARG_ERR_OVERFLOW,
         "pellomar: integer overflow at option -b|--buffer=<n> (4GB is too large)\n"},
        {"flag twice", {"-v", "--version", "1"}, ARG_ERR_MAXCOUNT, "pellomar: extraneous option -v|--version\n"},
        {"value twice", {"-b1", "-b2", "1"}, ARG_ERR_MAXCOUNT, "pellomar: excess option -b|--buffer=2\n"},
        {"no positional", {"--help"}, ARG_ERR_MINCOUNT, "pellomar: missing option <n>\n"},
        {"too many positionals", {"1", "2", "3", "4"}, ARG_ERR_MAXCOUNT, "pellomar: excess option 4\n"},
        {"arguments beyond the last entry", {"1", "2", "3", "4", "5"}, ARG_ERR_MAXCOUNT,
         "pellomar: excess option 4\npellomar: unexpected argument \"5\"\n"},
        {"positional not a number", {"1", "a"}, ARG_ERR_BADINT, "pellomar: invalid argument \"a\" to option <n>\n"},
    };
    for (const Case& c : cases) {
        ASSERT_GE(parse(c.args), 1) << c.name;
        EXPECT_EQ(end->error[0], c.error) << c.name;
        EXPECT_EQ(errors(), c.report) << c.name;
    }
}

TEST_F(ArgParse, TakesPositionalsFromAnyPlaceAndLeavesArgvAlone) {
    // The 4 belongs to --verbosity and not to the positionals. "--" ends the options, so "-6" is
    // read as a number instead of a short option; the positionals are 3, 5 and -6.
    ASSERT_EQ(parse({"3", "--verbosity", "4", "5", "-v", "--", "-6"}), 0) << errors();
    EXPECT_EQ(verbosity->ival[0], 4);
    EXPECT_EQ(version->count, 1);
    ASSERT_EQ(numbers->count, 3);
    EXPECT_EQ(numbers->ival[0], 3);
    EXPECT_EQ(numbers->ival[1], 5);
    EXPECT_EQ(numbers->ival[2], -6);
    EXPECT_STREQ(argv[1], "3");  // the parser reorders a copy
    // A second parse starts from scratch.
    ASSERT_EQ(parse({"9"}), 0);
    EXPECT_EQ(version->count, 0);
    EXPECT_EQ(verbosity->count, 0);
    ASSERT_EQ(numbers->count, 1);
    EXPECT_EQ(numbers->ival[0], 9);
}

class ArgParseSmallErrorList : public ArgParse {
protected:
    ArgParseSmallErrorList() : ArgParse(2) {}
};

TEST_F(ArgParseSmallErrorList, ReplacesTheLastErrorWhenTheListIsFull) {
    // The result is the number of stored errors, 2, and not the four bad options: the first is
    // kept and the last slot turns into the limit marker.
    EXPECT_EQ(parse({"--a", "--b", "--c", "--d"}), 2);
    EXPECT_EQ(end->error[0], ARG_ELONGOPT);
    EXPECT_EQ(end->error[1], ARG_ELIMIT);
    EXPECT_EQ(errors(), "pellomar: invalid option \"--a\"\npellomar: too many errors to display\n");
}

TEST(ArgEnd, KeepsRoomForOneErrorWhenAskedForNone) {
    arg_lit* flag = arg_lit0("f", nullptr, nullptr);
    struct arg_end* end = arg_end(0);
    void* table[] = {flag, end};
    char prog[] = "prog", a[] = "-x", b[] = "-y";
    // arg_parse takes pointers to non-const char, so the arguments are writable arrays and not
    // string literals. Two bad options are needed: the first fills the only slot, the second turns
    // it into ARG_ELIMIT.
    char* argv[] = {prog, a, b, nullptr};
    EXPECT_EQ(arg_parse(3, argv, table), 1);
    EXPECT_EQ(end->error[0], ARG_ELIMIT);
    arg_freetable(table, 2);
    // Freeing also nulls the slots of the table, but not the local pointers flag and end, which
    // dangle from here on.
    EXPECT_EQ(table[0], nullptr);
}

TEST(ArgNullcheck, FindsANullEntryBeforeTheTerminator) {
    arg_lit* flag = arg_lit0("f", nullptr, nullptr);
    struct arg_end* end = arg_end(5);
    void* complete[] = {flag, end};
    void* broken[] = {flag, nullptr, end};
    EXPECT_EQ(arg_nullcheck(complete), 0);
    EXPECT_EQ(arg_nullcheck(broken), 1);
    EXPECT_EQ(arg_nullcheck(nullptr), 1);
    // Both tables hold the same two entries, so only one of them is freed; freeing broken as well
    // would release them twice.
    arg_freetable(complete, 2);
}

}  // namespace
