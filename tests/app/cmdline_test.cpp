/*
 * Drives the option parser in-process with made-up argument lists and checks its return value,
 * exit code, printed text, log level and the options object it fills. The CommandLine fixture
 * moves the process into a temporary folder and owns the options object; its parse() builds an
 * argument vector, captures standard output and returns the outcome as one value. Tests that parse
 * several times with one object usually reset it first, because parsing leaves state behind. A
 * derived fixture swaps in the object from optionsCreate, which carries the converter's own
 * options and usage. Working folder, log level and the list of tool calls belong to the whole
 * process, so they are saved, restored or cleared around the runs.
 */
#include "app/cmdline.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "app/cmdline_version.h"
#include "app/dbc_options.h"
#include "app/exit_codes.h"
#include "core/log.h"
#include "support/common/captured_stderr.h"
#include "support/common/temp_folder.h"
#include "usage_text.h"

namespace {

// Holds standard output only. Log lines go to standard error, so a test that wants them keeps its
// own CapturedStderr around the call.
struct ParseResult {
    bool ok;
    int exitCode;
    std::string out;
};

// Runs each parse inside a temporary working folder holding two inputs, so that relative inputs
// and the default password file resolve there; restores folder and log level afterwards.
class CommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        // The old folder must be saved before the chdir below, as TearDown has no other way back.
        savedCwd_ = cwd;
        folder_.writeFile("a.mf4", "x");
        folder_.writeFile("b.mf4", "y");
        ASSERT_EQ(chdir(folder_.path().c_str()), 0);
        // Saved before silencing, since a successful parse changes this global level and later
        // tests would inherit it.
        savedLevel_ = logOutputLevel;
        logSetOutputLevel(LOG_LEVEL_NONE);
        options_ = new cOptions_t{};
        optionsInit(options_);
    }
    void TearDown() override {
        optionsFree(options_);
        logSetOutputLevel(savedLevel_);
        // Members are destroyed after TearDown, so the process has left the temporary folder by
        // the time folder_ goes away.
        ASSERT_EQ(chdir(savedCwd_.c_str()), 0);
    }

    // Takes the arguments by value, because the program name is inserted in front. The count
    // passed on includes it: {"-v"} becomes a count of 2.
    ParseResult parse(std::vector<std::string> args) {
        args.insert(args.begin(), "pellomar");
        std::vector<char*> argv;
        for (std::string& arg : args) {
            // These pointers refer to the strings inside args, so args must not grow or shrink
            // from here until the parser has returned.
            argv.push_back(arg.data());
        }
        // The vector ends with a null pointer, as main() receives it; the count leaves it out.
        argv.push_back(nullptr);
        ParseResult result{};
        // Preset to the failure code, so a parser that leaves the exit code alone is seen as
        // reporting EXITCODE_FAILURE.
        result.exitCode = EXITCODE_FAILURE;
        CapturedStdout captured;
        result.ok = optionsParse(options_, static_cast<int>(args.size()), argv.data(), &result.exitCode);
        result.out = captured.text();
        return result;
    }

    TempFolder folder_;
    // Created in SetUp and freed in TearDown. A derived fixture may replace it if it frees the old
    // object first.
    cOptions_t* options_ = nullptr;

private:
    std::string savedCwd_;
    int32_t savedLevel_ = LOG_LEVEL_NONE;
};

// The exit codes are written as numbers, so renumbering the constants breaks this test. Other
// tests here tie 129 to EXITCODE_FAILURE, 131 to EXITCODE_INVALID_ARGUMENT and 134 to
// EXITCODE_COMMAND_LINE_ERROR.
TEST_F(CommandLine, StopsWithTheCodeOfItsFirstProblem) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        const char* outStart;  // the output begins with this text ("" = no output at all)
        const char* outHolds;
    };
    // Order decides between two problems: --help stands before --foo, so the result is the usage
    // with 129 and not 134 for the invalid option. In the last row the inputs have different
    // parents, the working folder and /tmp/, hence 132.
    const Case cases[] = {
        {"no argument", {}, 129, "Usage: pellomar [--help] [-v|--version]", "  --help  "},
        {"help beats an invalid option", {"--help", "--foo"}, 129, "Usage: pellomar", ""},
        {"version beats an invalid option", {"--version", "--foo"}, 0, "Version: ", "GIT SHA: "},
        {"no input", {"--verbosity=3"}, 134, "pellomar: ", "missing option file(s)/folder(s)"},
        {"verbosity too high", {"--verbosity=7", "a.mf4"}, 131, "", ""},
        {"verbosity negative", {"--verbosity=-1", "a.mf4"}, 131, "", ""},
        {"verbosity no number", {"--verbosity=x", "a.mf4"}, 131, "", ""},
        {"verbosity without value", {"a.mf4", "--verbosity"}, 130, "", ""},
        {"password file twice", {"-p", "x.json", "--password-file=y.json", "a.mf4"}, 134, "pellomar: ",
         "excess option "},
        {"unknown long option", {"--foo", "a.mf4"}, 134, "pellomar: ", "invalid option"},
        {"empty option value", {"--password-file=", "a.mf4"}, 130, "", ""},
        {"empty short option value", {"-O", "", "a.mf4"}, 130, "", ""},
        {"empty input", {"a.mf4", ""}, 130, "", ""},
        {"value for a flag", {"--input-files=x", "a.mf4"}, 134, "pellomar: ", "invalid option"},
        {"short version", {"-v"}, 0, "Version: ", "Build date: "},
        {"output folder missing", {"--output-directory=nowhere", "a.mf4"}, 129, "", ""},
        {"password file missing", {"--password-file=none.json", "a.mf4"}, 129, "", ""},
        {"inputs in two folders", {"a.mf4", "/tmp/b.mf4"}, 132, "", ""},
    };
    for (const Case& c : cases) {
        // Gives each row an object without the inputs and options that the row before it left.
        optionsDeinit(options_);
        optionsInit(options_);
        CapturedStderr err;
        ParseResult r = parse(c.args);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name;
        // An empty outStart is a strict demand for no output, not a check that is left out.
        if (c.outStart[0] == '\0') {
            EXPECT_EQ(r.out, "") << c.name;
        } else {
            // Searching backwards from position 0 can match only at the start, so this is a
            // "begins with" test.
            EXPECT_EQ(r.out.rfind(c.outStart, 0), 0u) << c.name << ": " << r.out;
        }
        // An empty outHolds is found at position 0 in any text, so such rows pass here.
        EXPECT_NE(r.out.find(c.outHolds), std::string::npos) << c.name << ": " << r.out;
    }
}

// Without the option the level is ERROR, the same as for 2. Both 4 and 5 give INFO, and --verb
// shows that an abbreviated long option is accepted.
TEST_F(CommandLine, SetsTheLogLevelFromVerbosity) {
    struct Case {
        std::vector<std::string> args;
        int32_t level;
    };
    const Case cases[] = {
        {{"a.mf4"}, LOG_LEVEL_ERROR},
        {{"--verbosity=0", "a.mf4"}, LOG_LEVEL_NONE},
        {{"--verbosity=1", "a.mf4"}, LOG_LEVEL_FATAL},
        {{"--verbosity=2", "a.mf4"}, LOG_LEVEL_ERROR},
        {{"--verbosity", "3", "a.mf4"}, LOG_LEVEL_WARN},  // the next argument is the value
        {{"--verbosity=4", "a.mf4"}, LOG_LEVEL_INFO},
        {{"--verb=5", "a.mf4"}, LOG_LEVEL_INFO},
    };
    for (const Case& c : cases) {
        optionsDeinit(options_);
        optionsInit(options_);
        // Clears the level of the previous row. Rows 4 and 5 both expect INFO, so a parse that set
        // nothing would otherwise go unnoticed.
        logSetOutputLevel(LOG_LEVEL_NONE);
        CapturedStderr err;
        ParseResult r = parse(c.args);
        EXPECT_TRUE(r.ok) << c.args.front();
        EXPECT_EQ(logOutputLevel, c.level) << c.args.front();
    }
}

TEST_F(CommandLine, ShowsTheUsageForAnEmptyArgumentVector) {
    // A count of 0 without even a program name. parse() cannot produce this, as it inserts one.
    char* argv[] = {nullptr};
    int exitCode = EXITCODE_FAILURE;
    CapturedStdout out;
    EXPECT_FALSE(optionsParse(options_, 0, argv, &exitCode));
    EXPECT_EQ(exitCode, EXITCODE_FAILURE);
    EXPECT_EQ(out.text().rfind("Usage: pellomar [--help]", 0), 0u);
}

// The level must still be the NONE from SetUp, so a refused value is not replaced by the default
// ERROR.
TEST_F(CommandLine, LeavesTheLogSilentWhenVerbosityIsRefused) {
    ParseResult r = parse({"--verbosity=9", "a.mf4"});
    EXPECT_EQ(r.exitCode, EXITCODE_INVALID_ARGUMENT);
    EXPECT_EQ(logOutputLevel, LOG_LEVEL_NONE);
}

TEST_F(CommandLine, FillsTheReaderOptions) {
    // The buffer size may be hexadecimal: 0x400 is 1024.
    ParseResult r = parse({"-d", "-X", "--non-interactive", "--buffer=0x400", "a.mf4"});
    ASSERT_TRUE(r.ok) << r.out;
    EXPECT_EQ(options_->reader.deleteConverted, 1);
    EXPECT_EQ(options_->reader.noAppendRoot, 1);
    EXPECT_EQ(options_->reader.nonInteractive, 1);
    EXPECT_EQ(options_->reader.bufferSize, 1024);

    // After the reset the flags must be 0 again, which shows that the first parse leaves nothing
    // behind.
    optionsDeinit(options_);
    optionsInit(options_);
    // The -5 follows -b as a separate argument and is taken as its value, although it looks like
    // an option.
    r = parse({"-b", "-5", "a.mf4"});
    ASSERT_TRUE(r.ok) << r.out;
    EXPECT_EQ(options_->reader.deleteConverted, 0);
    EXPECT_EQ(options_->reader.noAppendRoot, 0);
    EXPECT_EQ(options_->reader.bufferSize, -5);
}

TEST_F(CommandLine, OpensTheCommonRootAsInputAndOutputBase) {
    // A plain argument and one given with -i end up in the same list, in command-line order.
    ParseResult r = parse({"a.mf4", "-i", "b.mf4"});
    ASSERT_TRUE(r.ok) << r.out;
    EXPECT_EQ(options_->commonRoot, folder_.path());
    EXPECT_EQ(options_->inputs, (std::vector<std::string>{"a.mf4", "b.mf4"}));
    ASSERT_NE(options_->root, nullptr);
    EXPECT_EQ(options_->root->root, folder_.path());
    // Compares pointers: without -O the output base is the very object opened for the input root.
    EXPECT_EQ(options_->outputBase, options_->root);
    EXPECT_TRUE(options_->reader.passwords.empty());
}

TEST_F(CommandLine, OpensTheOutputDirectoryAsOutputBase) {
    ASSERT_EQ(mkdir((folder_.path() + "out").c_str(), 0755), 0);
    // The output folder is relative and the input absolute, so both forms are covered. The stored
    // output root gains a trailing slash.
    ParseResult r = parse({"-O", "out", folder_.file("a.mf4")});
    ASSERT_TRUE(r.ok) << r.out;
    ASSERT_NE(options_->outputBase, nullptr);
    EXPECT_NE(options_->outputBase, options_->root);
    EXPECT_EQ(options_->outputBase->root, folder_.path() + "out/");
}

TEST_F(CommandLine, ReportsAnOutputDirectoryThatDoesNotExist) {
    CapturedStderr err;
    ParseResult r = parse({"--output-directory=nowhere", "a.mf4"});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.exitCode, EXITCODE_FAILURE);
    // The log line appears although SetUp silenced the log, because parsing sets the default level
    // ERROR. It shows the full path, not the relative one that was typed.
    EXPECT_NE(err.text().find("E Invalid output path: " + folder_.path() + "nowhere"), std::string::npos)
        << err.text();
}

TEST_F(CommandLine, LoadsTheDefaultPasswordFileOfTheWorkingFolder) {
    folder_.writeFile("passwords.json", "{\"default\": \"secret\", \"0000ABCD\": \"other\"}");
    ParseResult r = parse({"a.mf4"});
    ASSERT_TRUE(r.ok) << r.out;
    // Both entries of the file count, the "default" key as well as the device key.
    EXPECT_EQ(options_->reader.passwords.size(), 2u);
}

// A tool that records which of its operations ran.
std::vector<std::string> toolCalls;
bool toolAddArgs(cOptions_t*, cArgTableList_t*) {
    toolCalls.push_back("addArgs");
    return true;
}
bool toolAddArgsFails(cOptions_t*, cArgTableList_t*) {
    toolCalls.push_back("addArgs");
    return false;
}
bool toolPostParseFails(cOptions_t*) {
    toolCalls.push_back("postParse");
    return false;
}

TEST_F(CommandLine, RunsTheToolOperationsAroundTheCommonSteps) {
    // Static, because the options object keeps a pointer to the table and TearDown frees that
    // object after the test body has ended.
    static const cOptionsOps_t failingPostParse = {toolAddArgs, toolPostParseFails, nullptr};
    static const cOptionsOps_t failingAddArgs = {toolAddArgsFails, toolPostParseFails, nullptr};
    struct Case {
        const char* name;
        const cOptionsOps_t* ops;
        std::vector<std::string> args;
        std::vector<std::string> calls;
    };
    // With --verbosity=8 the common steps fail after addArgs, so postParse must be absent from the
    // list.
    const Case cases[] = {
        {"post-parse decides", &failingPostParse, {"a.mf4"}, {"addArgs", "postParse"}},
        {"no post-parse after a common failure", &failingPostParse, {"--verbosity=8", "a.mf4"}, {"addArgs"}},
        {"add-args failure stops at once", &failingAddArgs, {"a.mf4"}, {"addArgs"}},
    };
    for (const Case& c : cases) {
        optionsDeinit(options_);
        optionsInit(options_);
        options_->ops = c.ops;
        // The list is global and would otherwise still hold the calls of the previous row.
        toolCalls.clear();
        ParseResult r = parse(c.args);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(toolCalls, c.calls) << c.name;
    }
}

TEST(CommandLineOutput, PrintsVersionLinesInTheirLayout) {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    optionsPrintVersion(out);
    // Closing the stream makes text and size final, so it has to come before they are read. The
    // buffer then belongs to the caller, who frees it.
    std::fclose(out);
    const std::string printed(text, size);
    free(text);
    // The whole text must match. The day is padded with a blank, as in "Jan  1", and text may
    // follow the 40 digits of the hash on the same line.
    const std::regex layout(
        "Version: [0-9]{2}\\.[01][0-9]\\.[0-3][0-9]\\.[0-9a-f]{8}\n"
        "Build date: [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-6][0-9]\n"
        "GIT SHA: [0-9a-fA-F]{40}.*\n");
    EXPECT_TRUE(std::regex_match(printed, layout)) << printed;
}

TEST(CommandLineOutput, MapsEveryVerbosityOutsideZeroToFiveToAFailure) {
    int32_t level = 0;
    // The values -1 and 6 are the direct neighbours of the accepted range 0 to 5.
    for (int verbosity : {-1, 6, 7, 100}) {
        EXPECT_FALSE(optionsVerbosityToLevel(verbosity, &level)) << verbosity;
    }
}

}  // namespace

namespace {

const std::string kFullUsage = usagetext::kSyntaxHead + usagetext::kGlossary;

class ConverterCommandLine : public CommandLine {
protected:
    void SetUp() override {
        CommandLine::SetUp();
        // The base fixture has already made an object, which must be freed before the pointer is
        // overwritten. TearDown frees the new one.
        optionsFree(options_);
        options_ = optionsCreate();
        ASSERT_NE(options_, nullptr);
    }
};

TEST_F(ConverterCommandLine, PrintsTheWholeUsageWithoutArguments) {
    ParseResult r = parse({});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.exitCode, EXITCODE_FAILURE);
    EXPECT_EQ(r.out, kFullUsage);
}

TEST_F(ConverterCommandLine, EndsTheSyntaxLineByTheNumberOfArguments) {
    struct Case {
        std::vector<std::string> args;
        const char* ending;
    };
    // The option itself counts as an argument: one argument gives no optional part, two give one,
    // three give two, and from four on a single part with "..." stands for the rest.
    const Case cases[] = {
        {{"--help"}, "] file(s)/folder(s)\n"},
        {{"--help", "a"}, "] file(s)/folder(s) [file(s)/folder(s)]\n"},
        {{"--help", "a", "b"}, "] file(s)/folder(s) [file(s)/folder(s)] [file(s)/folder(s)]\n"},
        {{"--help", "a", "b", "c"}, "] file(s)/folder(s) [file(s)/folder(s)]...\n"},
    };
    for (const Case& c : cases) {
        ParseResult r = parse(c.args);
        EXPECT_EQ(r.exitCode, EXITCODE_FAILURE);
        // Keeps the newline. Without one, npos + 1 wraps to 0 and the line is empty, which the
        // size check below catches before its subtraction could wrap.
        const std::string firstLine = r.out.substr(0, r.out.find('\n') + 1);
        ASSERT_GE(firstLine.size(), std::string(c.ending).size());
        EXPECT_EQ(firstLine.substr(firstLine.size() - std::string(c.ending).size()), c.ending)
            << c.args.size() << " arguments: " << firstLine;
    }
}

TEST_F(ConverterCommandLine, ReportsAFlagGivenTwiceAsExtraneous) {
    ParseResult r = parse({"--concat", "--concat", "a.mf4"});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.exitCode, EXITCODE_COMMAND_LINE_ERROR);
    // The message goes to standard output and is the whole of it, so no usage text follows.
    EXPECT_EQ(r.out, "pellomar: extraneous option --concat\n");
}

TEST_F(ConverterCommandLine, StopsWithoutDatabasesAfterTheCommonSteps) {
    CapturedStderr err;
    ParseResult r = parse({"--no-concat", "a.mf4"});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.exitCode, EXITCODE_FAILURE);
    // The flag has been stored by the time the run fails, so the failure comes after the options
    // were read.
    EXPECT_EQ(options_->concat, 0);
    EXPECT_NE(err.text().find("No DBC files found"), std::string::npos) << err.text();
}

}  // namespace
