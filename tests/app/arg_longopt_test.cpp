// Long-option matching on the converter's whole option table, "*" prefix families included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/arg_kinds.h"
#include "usage_text.h"
#include "argtable/parse_helpers.h"

namespace {

// The converter's table, built as the command line builds it, with no callbacks.
class ConverterTable : public ::testing::Test {
protected:
    // The number of inputs allowed is argc - 1, so the table depends on the command line it will
    // parse. The entries of the previous table are overwritten, not freed: the caller has to free
    // them first.
    void build(int argc) {
        table = {
            arg_lit0(nullptr, "help", "display this help and exit"),
            arg_lit0("v", "version", "display tool version and exit"),
            verbosity = arg_int0(nullptr, "verbosity", "<n>", "verbosity level (0 to 4, 0=disable, 4=verbose, default=2)"),
            arg_lit0(nullptr, "non-interactive", "does not print any progress output"),
            arg_lit0("d", "delete-converted", "deletes files after conversion if specified"),
            arg_lit0("X", "no-append-root", "do not add \"_out\" when converting folders"),
            arg_int0("b", "buffer", "<n>", "buffer size in bytes. 0 disables and -1 takes entire file"),
            password = arg_file0("p", "password-file", "<file>",
                                 "path to decryption passwords file (default=passwords.json)", nullptr, nullptr, nullptr),
            concat = arg_litcb(nullptr, "concat", "concatenate output when possible (default)", nullptr, nullptr, nullptr),
            arg_litcb(nullptr, "no-concat", "do not concatenate output", nullptr, nullptr, nullptr),
            arg_litcb(nullptr, "pgn-src-merge", "merge PGN source addresses", nullptr, nullptr, nullptr),
            arg_litcb(nullptr, "no-pgn-src-merge", "do not merge PGN source addresses (default)", nullptr, nullptr, nullptr),
            arg_litcb(nullptr, "pgn-dst-merge", "merge PGN destination addresses (default)", nullptr, nullptr, nullptr),
            arg_litcb(nullptr, "no-pgn-dst-merge", "do not merge PGN destination addresses", nullptr, nullptr, nullptr),
            arg_litcb(nullptr, "dbdump", "dump DBs as json (in working dir)", nullptr, nullptr, nullptr),
            arg_litcb(nullptr, "no-dbdump", "do not dump DBs as json (default)", nullptr, nullptr, nullptr),
            can = arg_strn(nullptr, "dbc-can*", "<string>", 0, 99,
                           "path to DBC file for CAN (e.g. for channel 1 --dbc-can1=<path>)", nullptr, nullptr, nullptr),
            lin = arg_strn(nullptr, "dbc-lin*", "<string>", 0, 99,
                           "path to DBC file for LIN (e.g. for channel 1 --dbc-lin1=<path>)", nullptr, nullptr, nullptr),
            output = arg_file0("O", "output-directory", "<file>", "path to output files", nullptr, nullptr, nullptr),
            inputFiles = arg_lit0("i", "input-files=<file(s)/folder(s)>",
                                  "paths to input files/folders (must have common root)"),
            inputs = arg_filen(nullptr, nullptr, "file(s)/folder(s)", 1, argc - 1, nullptr, nullptr, nullptr, nullptr),
            end = arg_end(20),
        };
    }
    ~ConverterTable() override { arg_freetable(table.data(), table.size()); }

    // Builds a new table for each call, because the limit on inputs follows the number of
    // arguments. Entry pointers copied before the call are dangling after it; tests must read
    // through the members, which build() sets again. On the first call the table is empty and
    // nothing is freed.
    int parse(std::vector<std::string> args) {
        arg_freetable(table.data(), table.size());
        build(static_cast<int>(args.size()) + 1);  // argc counts the program name
        return parseArguments(table.data(), "pellomar", args, &storage, &argv);
    }

    std::string report() { return errorReport(end, "pellomar"); }

    // Puts the syntax line and the glossary together in one library string, the option column
    // padded to 40 characters. The text is copied before arg_dstr_destroy, because the pointer
    // from arg_dstr_cstr belongs to that string.
    std::string usage() {
        arg_dstr_t ds = arg_dstr_create();
        arg_dstr_cat(ds, "Usage: pellomar");
        arg_print_syntaxv_ds(ds, table.data(), "\n\n");
        arg_print_glossary_ds(ds, table.data(), "  %-40s %s\n");
        std::string s = arg_dstr_cstr(ds);
        arg_dstr_destroy(ds);
        return s;
    }

    // Owns the entries; the typed pointers below refer to the same objects.
    std::vector<void*> table;
    // This and the pointers after it have no value until build() has run.
    arg_int* verbosity;
    arg_file* password;
    arg_lit* concat;
    arg_str* can;
    arg_str* lin;
    arg_file* output;
    // The text from "=" on in this option's long name is only for the usage: "--input-files"
    // matches, and "--input-files=x" is refused.
    arg_lit* inputFiles;
    arg_file* inputs;
    struct arg_end* end;
    std::vector<std::string> storage;
    std::vector<char*> argv;
};

// With "=" the value is the argument without its two dashes, so the channel number stays readable:
// "--dbc-can12=C:/db/a.dbc" gives "dbc-can12=C:/db/a.dbc". The star also fits no digits at all. An
// abbreviation such as "--dbc-c" takes the next argument instead, and the value then holds the
// bare path, so code that reads these values cannot count on the name in front.
TEST_F(ConverterTable, GivesStarOptionsTheWholeArgumentAsValue) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> can;
        std::vector<std::string> lin;
    };
    const Case cases[] = {
        {"one-digit channel", {"--dbc-can1=C:/db/a.dbc"}, {"dbc-can1=C:/db/a.dbc"}, {}},
        {"two-digit channel", {"--dbc-can12=C:/db/a.dbc"}, {"dbc-can12=C:/db/a.dbc"}, {}},
        {"no channel", {"--dbc-can=C:/db/a.dbc"}, {"dbc-can=C:/db/a.dbc"}, {}},
        {"lin", {"--dbc-lin3=x.dbc", "--dbc-can2=y.dbc"}, {"dbc-can2=y.dbc"}, {"dbc-lin3=x.dbc"}},
        {"empty path", {"--dbc-can1="}, {"dbc-can1="}, {}},
        {"abbreviation takes the next argument", {"--dbc-c", "z.dbc"}, {"z.dbc"}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // The table demands at least one input. The count of 1 checked below also shows that no
        // star option has swallowed it.
        args.push_back("in.mf4");
        ASSERT_EQ(parse(args), 0) << c.name << ": " << report();
        // Compares only the values given, from the first slot up to count, and checks both
        // families each time, so that a value landing in the wrong one is noticed.
        EXPECT_EQ(std::vector<std::string>(can->sval, can->sval + can->count), c.can) << c.name;
        EXPECT_EQ(std::vector<std::string>(lin->sval, lin->sval + lin->count), c.lin) << c.name;
        ASSERT_EQ(inputs->count, 1) << c.name;
        EXPECT_STREQ(inputs->filename[0], "in.mf4") << c.name;
    }
}

TEST_F(ConverterTable, MatchesPlainLongOptionsExactlyOrByTheirOnlyPrefix) {
    // "--verb" is the shortest form that names verbosity alone, since "--ver" would fit version as
    // well. The long and the short form of input-files raise the same count, here to 2 where 1 is
    // allowed.
    ASSERT_EQ(parse({"--output-directory=C:/out", "--password-file=C:/pw.json", "--verb=3", "--input-files", "-i",
                     "a.mf4"}),
              1);  // -i twice: the flag's count
    EXPECT_EQ(end->error[0], ARG_ERR_MAXCOUNT);
    ASSERT_EQ(parse({"--output-directory=C:/out", "--password-file=C:/pw.json", "--verb=3", "--input-files", "a.mf4"}),
              0)
        << report();
    // The values come from the second parse; the table of the first is gone by now.
    EXPECT_STREQ(output->filename[0], "C:/out");
    EXPECT_STREQ(password->filename[0], "C:/pw.json");
    EXPECT_EQ(verbosity->ival[0], 3);
    EXPECT_EQ(inputFiles->count, 1);
    EXPECT_EQ(concat->count, 0);
}

// A star name with a channel but without "=" is no match, so its path is not taken as a value.
// "--no-pgn" is the start of two names, no-pgn-src-merge and no-pgn-dst-merge, and is refused
// rather than resolved to one of them. An empty value after "=" counts as missing, just as when
// the command line ends after the option.
TEST_F(ConverterTable, RefusesArgumentsNoLongNameFits) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // The library's own code, stored as it is and not shifted by eight bits like the code of a
        // check callback.
        int error;
        std::string report;
    };
    const Case cases[] = {
        {"star name without =", {"--dbc-can1", "C:/db/a.dbc", "a.mf4"}, ARG_ELONGOPT,
         "pellomar: invalid option \"--dbc-can1\"\n"},
        {"ambiguous", {"--no-pgn", "a.mf4"}, ARG_ELONGOPT, "pellomar: invalid option \"--no-pgn\"\n"},
        {"value on a flag", {"--help=1", "a.mf4"}, ARG_ELONGOPT, "pellomar: invalid option \"--help=1\"\n"},
        {"value on input-files", {"--input-files=x", "a.mf4"}, ARG_ELONGOPT,
         "pellomar: invalid option \"--input-files=x\"\n"},
        {"unknown", {"--foo", "a.mf4"}, ARG_ELONGOPT, "pellomar: invalid option \"--foo\"\n"},
        {"empty value", {"--password-file=", "a.mf4"}, ARG_EMISSARG,
         "pellomar: option \"--password-file=\" requires an argument\n"},
        {"missing value", {"a.mf4", "--verbosity"}, ARG_EMISSARG,
         "pellomar: option \"--verbosity\" requires an argument\n"},
        {"concat twice", {"--concat", "--concat", "a.mf4"}, ARG_ERR_MAXCOUNT, "pellomar: extraneous option --concat\n"},
        {"password file twice", {"-p", "a.json", "--password-file=b.json", "a.mf4"}, ARG_ERR_MAXCOUNT,
         "pellomar: excess option -p|--password-file=b.json\n"},
        {"no input", {"--verbosity=3"}, ARG_ERR_MINCOUNT, "pellomar: missing option file(s)/folder(s)\n"},
    };
    for (const Case& c : cases) {
        // Must hold before error[0] is read, which means something only once an error has been
        // recorded. Comparing the whole report afterwards shows that no second message follows.
        ASSERT_GE(parse(c.args), 1) << c.name;
        EXPECT_EQ(end->error[0], c.error) << c.name;
        EXPECT_EQ(report(), c.report) << c.name;
    }
}

// With argc - 1 inputs allowed, the first is part of the syntax head and the others are optional:
// argc 3 adds one repetition and argc 4 adds two. From argc 5 on, one repetition and "..." stand
// for the rest. An argc of 1 would allow none, but the minimum of one input holds, so it prints
// the same as 2.
TEST_F(ConverterTable, PrintsTheUsageWithTheInputsRepeatedByArgumentCount) {
    const std::string& head = usagetext::kSyntaxHead;
    const std::string& glossary = usagetext::kGlossary;
    const std::string more = " [file(s)/folder(s)]";
    const struct {
        int argc;
        std::string tail;
    } cases[] = {{1, ""}, {2, ""}, {3, more}, {4, more + more}, {5, more + "..."}, {9, more + "..."}};
    for (const auto& c : cases) {
        // Frees the table of the round before; the last one is left to the destructor.
        arg_freetable(table.data(), table.size());
        build(c.argc);
        EXPECT_EQ(usage(), head + c.tail + glossary) << c.argc;
    }
}

}  // namespace
