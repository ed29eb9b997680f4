// Option kinds with check and error callbacks, and the callbacks of the path options.
#include "app/arg_kinds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/path.h"
#include "argtable/parse_helpers.h"

namespace {

// Records what the callbacks receive; the check callback answers a chosen code.
struct Probe {
    int checks = 0;
    // Stays -1 until the check callback runs, which tells "not called" from "called with a count
    // of 0".
    int countSeen = -1;
    // 0 accepts the option; any other number is the error code the test expects to get back.
    int answer = 0;
    std::vector<int> errorCodes;
    std::vector<std::string> errorValues;
    std::vector<int> order;  // ids of the flags whose check ran, in order
    int id = 0;
    // Optional and not owned. Two probes that point at one vector leave a common record of which
    // check ran first.
    std::vector<int>* sharedOrder = nullptr;
};

// The entry is the option itself, so the callback can read how often the flag was given; dest is
// the last argument of arg_litcb.
int probeCheckLit(void* entry, void* dest) {
    Probe* p = static_cast<Probe*>(dest);
    p->checks++;
    p->countSeen = static_cast<arg_lit*>(entry)->count;
    if (p->sharedOrder) p->sharedOrder->push_back(p->id);
    return p->answer;
}

// String options need a cast of their own, since the entry is then an arg_str. This one leaves no
// mark in sharedOrder.
int probeCheckStr(void* entry, void* dest) {
    Probe* p = static_cast<Probe*>(dest);
    p->checks++;
    p->countSeen = static_cast<arg_str*>(entry)->count;
    return p->answer;
}

// A null argval is stored as "<null>", because a std::string must not be built from a null pointer
// and the tests tell null from an empty value. The text ends without a newline, so two reports run
// together on one line.
void probeError(void*, void* dest, arg_dstr_t ds, int code, const char* argval, const char* progname) {
    Probe* p = static_cast<Probe*>(dest);
    p->errorCodes.push_back(code);
    p->errorValues.push_back(argval ? argval : "<null>");
    arg_dstr_catf(ds, "[%s code %d]", progname, code);
}

class ArgKinds : public ::testing::Test {
protected:
    // Frees what the table holds at that moment. A test that frees its entries itself has to clear
    // the table first, or they would be freed twice.
    ~ArgKinds() override { arg_freetable(table.data(), table.size()); }

    // Has to come after the last option, because the library finds the end of a table by its
    // arg_end entry. It keeps up to 20 errors.
    void close() { table.push_back(end = arg_end(20)); }

    // The argument strings go into members, because the entries point into them and the tests read
    // those values after the parse.
    int parse(std::vector<std::string> args) {
        return parseArguments(table.data(), "pellomar", args, &storage, &argv);
    }

    std::string report() { return errorReport(end, "pellomar"); }

    std::vector<void*> table;
    struct arg_end* end = nullptr;
    std::vector<std::string> storage;
    std::vector<char*> argv;
};

// The basename begins after the last backslash if there is one, else after the last slash:
// "a\b/c.d.e" gives "b/c.d.e". The extension begins at the last dot, here ".e", but a leading dot
// as in ".hidden" or a closing one as in "a." gives none. The names "." and ".." have an empty
// basename.
TEST_F(ArgKinds, SplitsFileValuesIntoBasenameAndExtension) {
    arg_file* files = arg_filen(nullptr, nullptr, nullptr, 0, 10, nullptr, nullptr, nullptr, nullptr);
    table.push_back(files);
    close();
    struct Case {
        const char* value;
        const char* basename;
        const char* extension;
    };
    const Case cases[] = {
        {"C:\\logs\\a.mf4", "a.mf4", ".mf4"}, {"C:/logs/.hidden", ".hidden", ""}, {"C:/logs/a.", "a.", ""},
        {"..", "", ""},                        {"x/.", "", ""},                    {"a\\b/c.d.e", "b/c.d.e", ".e"},
        {"plain", "plain", ""},                {"dir/", "", ""},
    };
    std::vector<std::string> args;
    for (const Case& c : cases) args.push_back(c.value);
    ASSERT_EQ(parse(args), 0) << report();
    ASSERT_EQ(files->count, static_cast<int>(std::size(cases)));
    for (int i = 0; i < files->count; i++) {
        EXPECT_STREQ(files->filename[i], cases[i].value);
        EXPECT_STREQ(files->basename[i], cases[i].basename) << cases[i].value;
        EXPECT_STREQ(files->extension[i], cases[i].extension) << cases[i].value;
    }
    EXPECT_STREQ(files->hdr.datatype, "<file>");
}

TEST_F(ArgKinds, HandsTheCheckCallbacksCodeBackToItsErrorCallback) {
    // The value -1 shows that the sign survives the way through the end entry and back to the
    // callback.
    for (const int code : {7, -1, 3}) {
        table.clear();
        Probe str, lit;
        str.answer = code;
        lit.answer = code;
        table.push_back(arg_strn(nullptr, "name", nullptr, 0, 2, nullptr, probeCheckStr, probeError, &str));
        table.push_back(arg_litcb(nullptr, "flag", nullptr, probeCheckLit, probeError, &lit));
        close();
        // One error from each option: the failed check of the first does not keep the second from
        // running.
        ASSERT_EQ(parse({"--name=x", "--flag"}), 2) << code;
        // The end entry holds the code shifted left by eight bits: 7 becomes 1792 and -1 becomes
        // -256. The shift is done on an unsigned value, since shifting a negative int left was
        // undefined before C++20.
        EXPECT_EQ(end->error[0], static_cast<int>(static_cast<unsigned>(code) << 8)) << code;
        EXPECT_EQ(end->argval[0], nullptr);
        // The string kind writes the program name first; the flag kind leaves it to the callback.
        EXPECT_EQ(report(), "pellomar: [pellomar code " + std::to_string(code) + "][pellomar code " +
                                std::to_string(code) + "]")
            << code;
        EXPECT_EQ(str.errorCodes, std::vector<int>{code});
        // The string option's callback receives an empty string, not the "x" that was given, while
        // the flag's receives null.
        EXPECT_EQ(str.errorValues, std::vector<std::string>{""});
        EXPECT_EQ(lit.errorValues, std::vector<std::string>{"<null>"});
        arg_freetable(table.data(), table.size());
    }
    // The entries are already freed, so the destructor must find an empty table.
    table.clear();
}

// Each case has one mistake beside a valid input. The probes are not reset between cases, so a
// check that ran in one would still show in the next.
TEST_F(ArgKinds, RunsNoCheckCallbackWhenTheCommandLineHasErrors) {
    Probe concat, names;
    std::vector<std::string> inputs;
    table.push_back(arg_litcb(nullptr, "concat", nullptr, probeCheckLit, nullptr, &concat));
    table.push_back(arg_strn(nullptr, "name", nullptr, 0, 1, nullptr, probeCheckStr, nullptr, &names));
    table.push_back(arg_filen(nullptr, nullptr, "file(s)", 1, 5, nullptr, optionsCollectPath, optionsPathError, &inputs));
    close();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string report;
    };
    const Case cases[] = {
        {"flag twice", {"--concat", "--concat", "a"}, "pellomar: extraneous option --concat\n"},
        {"string twice", {"--name=a", "--name=b", "a"}, "pellomar: excess option --name=b\n"},
        {"unknown option", {"--foo", "a"}, "pellomar: invalid option \"--foo\"\n"},
    };
    for (const Case& c : cases) {
        EXPECT_GE(parse(c.args), 1) << c.name;
        EXPECT_EQ(report(), c.report) << c.name;
        EXPECT_EQ(concat.checks, 0) << c.name;
        EXPECT_EQ(names.checks, 0) << c.name;
        EXPECT_TRUE(inputs.empty()) << c.name;
    }
}

TEST_F(ArgKinds, ReportsAMissingPositionalFromTheCheckPass) {
    std::vector<std::string> inputs;
    table.push_back(arg_filen(nullptr, nullptr, "file(s)", 1, 5, nullptr, optionsCollectPath, optionsPathError, &inputs));
    close();
    EXPECT_EQ(parse({}), 1);
    EXPECT_EQ(report(), "pellomar: missing option file(s)\n");
    EXPECT_TRUE(inputs.empty());
}

// A check runs with a count of 0 too, so a callback has to look at the count before it writes.
// With two flags on one destination the later table entry has the last word, whatever the order on
// the command line.
TEST_F(ArgKinds, ChecksFlagsNotGivenAndRunsSharedDestinationsInTableOrder) {
    std::vector<int> order;
    Probe on, off;
    on.id = 1;
    off.id = 2;
    on.sharedOrder = off.sharedOrder = &order;
    table.push_back(arg_litcb(nullptr, "concat", nullptr, probeCheckLit, nullptr, &on));
    table.push_back(arg_litcb(nullptr, "no-concat", nullptr, probeCheckLit, nullptr, &off));
    close();
    ASSERT_EQ(parse({"--no-concat"}), 0) << report();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(on.countSeen, 0);
    EXPECT_EQ(off.countSeen, 1);
}

TEST_F(ArgKinds, ResetsStringValuesBetweenParses) {
    // A maximum below the minimum is raised to it: 3 and 1 leave room for three values.
    arg_str* names = arg_strn(nullptr, "name", "<n>", 3, 1, nullptr, nullptr, nullptr, nullptr);
    table.push_back(names);
    close();
    EXPECT_EQ(names->hdr.maxcount, 3);
    EXPECT_STREQ(names->hdr.datatype, "<n>");
    ASSERT_EQ(parse({"--name=a", "--name=b", "--name", "c"}), 0) << report();
    EXPECT_STREQ(names->sval[2], "c");
    EXPECT_GE(parse({"--name=z"}), 1);  // fewer than mincount
    EXPECT_EQ(names->count, 1);
    // The second parse fills one slot, and the other two must not keep "b" and "c" from the first.
    EXPECT_STREQ(names->sval[0], "z");
    EXPECT_STREQ(names->sval[1], "");
    EXPECT_STREQ(names->sval[2], "");
    EXPECT_EQ(report(), "pellomar: missing option --name=<n>\n");
}

TEST_F(ArgKinds, CollectsPathsAbsoluteAndNormalisedInCommandLineOrder) {
    std::vector<std::string> password, inputs;
    table.push_back(arg_file0("p", "password-file", "<file>", nullptr, optionsCollectPath, optionsPathError, &password));
    table.push_back(arg_filen(nullptr, nullptr, "file(s)", 1, 3, nullptr, optionsCollectPath, optionsPathError, &inputs));
    close();
    ASSERT_EQ(parse({"a.mf4", "-p", "/pw/x.json", "b\\c.mf4"}), 0) << report();
    std::string cwd;
    ASSERT_TRUE(pathCurrentDir(&cwd));
    // The current folder comes with its closing slash, so the names are simply joined to it. The
    // backslash in "b\c.mf4" becomes a slash, and the option between the inputs does not disturb
    // their order.
    EXPECT_EQ(inputs, (std::vector<std::string>{cwd + "a.mf4", cwd + "b/c.mf4"}));
    EXPECT_EQ(password, std::vector<std::string>{"/pw/x.json"});
}

TEST_F(ArgKinds, ReportsAFailedPathAppendAsAnInternalError) {
    Probe failing;
    // Stands for an append that failed; the error callback turns the code into the message below,
    // which has no newline.
    failing.answer = 3;
    std::vector<std::string> inputs;
    table.push_back(arg_strn(nullptr, "name", nullptr, 0, 1, nullptr, probeCheckStr, optionsPathError, &failing));
    close();
    ASSERT_EQ(parse({"--name=x"}), 1);
    EXPECT_EQ(report(), "pellomar: internal error, could not allocate memory");
}

}  // namespace
