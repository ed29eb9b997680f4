// The built pellomar binary, run from a working folder as a user or a script runs it.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/common/run_program.h"
#include "support/common/temp_folder.h"
#include "support/mdf/engine_log.h"

namespace {

// Relative to the output folder; the first part comes from the serial number that engineLog() uses
// when none is given.
const char* kEngineCsv = "1A2B3C4D_out/CAN1_Engine/2024/07/01/00000001_00000001.csv";

// The messages of the ERROR lines on standard error, in their order.
std::vector<std::string> errorMessages(const std::string& err) {
    // Matches a whole line: date and time with milliseconds, two integers, the level letter E,
    // then the message as the one captured group. Lines of other levels are skipped, so a test
    // that expects one error is not disturbed by warnings.
    static const std::regex errorLine(R"(^\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} +-?\d+ +-?\d+ E (.*)$)");
    std::vector<std::string> messages;
    size_t start = 0;
    while (start < err.size()) {
        size_t end = err.find('\n', start);
        // A last line without a newline is still read: end becomes the text's size, and start then
        // moves past it and ends the loop.
        end = end == std::string::npos ? err.size() : end;
        std::smatch match;
        // A named string, because match holds iterators into it and they must stay valid until the
        // message is copied out.
        const std::string line = err.substr(start, end - start);
        if (std::regex_match(line, match, errorLine)) {
            messages.push_back(match[1]);
        }
        start = end + 1;
    }
    return messages;
}

// The working folder "work/" holds a DBC file and logs/log.mf4; runs start there.
class PellomarCli : public ::testing::Test {
protected:
    void SetUp() override {
        folder.writeFile("work/can1.dbc", mdfw::kEngineLogDbc);
        folder.writeFile("work/logs/log.mf4", mdfw::engineLog());
    }

    // Runs start in work/, so relative paths in the arguments, such as can1.dbc or logs, resolve
    // there.
    ProgramRun run(const std::vector<std::string>& arguments) {
        return runProgram(PELLOMAR_BINARY, arguments, work());
    }

    // Ends in a slash, so the expected messages can append a relative path directly.
    std::string work() const { return folder.file("work/"); }

    // Every file and folder below the temporary folder, relative to it.
    std::set<std::string> tree() const {
        // Paths are cut to the part below the temporary folder and sorted by the set, so two
        // snapshots compare equal whatever order the walk takes. They hold names, not contents: a
        // created or removed file shows up, a rewritten one does not.
        std::set<std::string> entries;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
            entries.insert(entry.path().string().substr(folder.path().size()));
        }
        return entries;
    }

    TempFolder folder;
};

TEST_F(PellomarCli, RefusedRunsWriteOneErrorLineNamingTheProblem) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int exitCode;
        std::string error;
        std::string out;
    };
    // Relative paths come back absolute in the two folder messages, and for missing/x.mf4 the
    // folder is named rather than the file. An unknown option and a missing input also print a
    // line on standard output; the other cases must leave it empty.
    const Case cases[] = {
        {"input folder missing", {"--dbc-can1=can1.dbc", "missing/x.mf4"}, 129,
         "Could not open input folder " + work() + "missing/", ""},
        {"output folder missing", {"--dbc-can1=can1.dbc", "-O", "out/", "logs"}, 129,
         "Invalid output path: " + work() + "out/", ""},
        {"verbosity out of range", {"--verbosity=7", "logs"}, 131,
         "Invalid command line: --verbosity=7 is outside 0 to 5 (see pellomar --help)", ""},
        {"buffer no number", {"--buffer=12x", "logs"}, 131,
         "Invalid command line: invalid argument \"12x\" to option -b|--buffer=<n> (see pellomar --help)", ""},
        {"buffer without value", {"logs", "-b"}, 130,
         "Invalid command line: option \"-b\" requires an argument (see pellomar --help)", ""},
        {"unknown option", {"--foo", "logs"}, 134,
         "Invalid command line: invalid option \"--foo\" (see pellomar --help)", "pellomar: invalid option \"--foo\"\n"},
        {"no input", {"--verbosity=3"}, 134,
         "Invalid command line: missing option file(s)/folder(s) (see pellomar --help)",
         "pellomar: missing option file(s)/folder(s)\n"},
    };
    for (const Case& c : cases) {
        const ProgramRun r = run(c.arguments);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name;
        // Comparing the whole list also fails on a second ERROR line, not just on a wrong text.
        EXPECT_EQ(errorMessages(r.err), std::vector<std::string>{c.error}) << c.name << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.name;
    }
}

// A script with an unset variable passes an empty argument: it would stand for the working folder,
// converting everything below it into its parent and, with -d, deleting every log there.
TEST_F(PellomarCli, RefusesEveryEmptyPathWithoutTouchingAFile) {
    const std::string inputs = "empty path given for file(s)/folder(s)";
    const std::string output = "empty path given for -O|--output-directory=<file>";
    const std::string passwords = "empty path given for -p|--password-file=<file>";
    struct Case {
        std::vector<std::string> arguments;
        std::string problem;
    };
    // The spelling of the option decides the message. A short option accepts the empty string as
    // its value, and the path check then refuses it. A long option with an empty value is refused
    // as lacking an argument, and its message repeats the option as typed, including a trailing
    // "=".
    const Case cases[] = {
        {{""}, inputs},
        {{"logs", ""}, inputs},
        {{"-O", "", "logs"}, output},
        {{"--output-directory", "", "logs"}, "option \"--output-directory\" requires an argument"},
        {{"--output-directory=", "logs"}, "option \"--output-directory=\" requires an argument"},
        {{"-p", "", "logs"}, passwords},
        {{"--password-file", "", "logs"}, "option \"--password-file\" requires an argument"},
        {{"--password-file=", "logs"}, "option \"--password-file=\" requires an argument"},
    };
    // Taken once for all cases, as no run may change the folder; a file left by one case would
    // fail the later ones too.
    const std::set<std::string> before = tree();
    for (const Case& c : cases) {
        // With -d and a valid DBC file, a run that wrongly accepted the empty path could convert
        // and delete logs, which the tree comparison would show.
        std::vector<std::string> arguments = {"-d", "--dbc-can1=can1.dbc"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProgramRun r = run(arguments);
        // Two cases share the same problem text; the argument count, 1 or 2, tells them apart in a
        // failure.
        const std::string name = c.problem + " (argument " + std::to_string(c.arguments.size()) + ")";
        EXPECT_EQ(r.exitCode, 130) << name;
        EXPECT_EQ(errorMessages(r.err),
                  std::vector<std::string>{"Invalid command line: " + c.problem + " (see pellomar --help)"})
            << name << ": " << r.err;
        EXPECT_EQ(r.out, "") << name;
        EXPECT_EQ(tree(), before) << name;
    }
}

TEST_F(PellomarCli, ConvertsAFileWhoseNameHasAColonAfterItsFirstLetter) {
    // The start of the name, "a:", looks like a Windows drive prefix, yet here it is part of an
    // ordinary file name.
    std::filesystem::rename(folder.file("work/logs/log.mf4"), folder.file("work/logs/a:b.mf4"));
    std::filesystem::create_directories(folder.file("work/out"));
    const ProgramRun r = run({"--dbc-can1=can1.dbc", "-O", "out", "logs/a:b.mf4"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(folder.readFile(std::string("work/out/") + kEngineCsv),
              "t,Speed\n1719835200.000000,0.000000\n1719835200.500000,1.000000\n1719835201.000000,2.000000\n");
}

// The README's way of converting a fleet: one run per logger folder, several at a time.
TEST_F(PellomarCli, ConvertsAFleetWithOneRunPerLoggerFolderSideBySide) {
    // Distinct serial numbers give each run its own folder below the shared output folder, so the
    // parallel runs do not write to the same CSV file.
    const std::vector<std::string> serials = {"AAAA0001", "BBBB0002", "CCCC0003", "DDDD0004"};
    for (const std::string& serial : serials) {
        folder.writeFile("work/fleet/" + serial + "/00000001/00000001.MF4", mdfw::engineLog(serial));
    }
    // Must exist before the runs start: a missing output folder ends a run with exit code 129.
    std::filesystem::create_directories(folder.file("work/fleet-out"));
    // ls -d lists the logger folders themselves, and -I{} starts one run for each listed line. -P
    // 8 allows more runs at once than the four folders need, so all of them can overlap.
    const std::string command = std::string("ls -d fleet/*/ | xargs -P 8 -I{} ") + PELLOMAR_BINARY +
                                " --dbc-can1=can1.dbc -O fleet-out/ {}";
    const ProgramRun r = runProgram("/bin/sh", {"-c", command}, work());
    // The shell returns the status of xargs, the last command of the pipeline, and xargs fails
    // when one of its runs does. Zero therefore covers all four.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (const std::string& serial : serials) {
        EXPECT_EQ(folder.readFile("work/fleet-out/" + serial + "_out/CAN1_Engine/2024/07/01/00000001_00000001.csv"),
                  "t,Speed\n1719835200.000000,0.000000\n1719835200.500000,1.000000\n1719835201.000000,2.000000\n")
            << serial;
    }
}

// A DBC file named like the password file would dump over it, and no later run could decrypt.
TEST_F(PellomarCli, DumpRefusesToOverwriteThePasswordFileAndTheConversionGoesOn) {
    const std::string keys = "{\"default\": \"secret\"}";
    folder.writeFile("work/passwords.json", keys);
    folder.writeFile("work/passwords.dbc", mdfw::kEngineLogDbc);
    folder.writeFile("work/keys.json", keys);
    folder.writeFile("work/keys.dbc", mdfw::kEngineLogDbc);
    std::filesystem::create_directories(folder.file("work/out"));
    struct Case {
        std::vector<std::string> arguments;
        std::string dbc;
        std::string passwordFile;
    };
    // A dump takes the DBC file's name with the extension .json, so keys.dbc would land on
    // keys.json. The first case gives no -p, and passwords.json still counts as the password file.
    // The third spells the two paths differently, one absolute and one with "./", so the check has
    // to see that they lie in the same place; its message drops the "./".
    const Case cases[] = {
        {{}, "passwords.dbc", "passwords.json"},
        {{"-p", "keys.json"}, "keys.dbc", "keys.json"},
        {{"-p", "./keys.json"}, work() + "keys.dbc", "keys.json"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        // The second DBC file has a harmless dump name, can1.json, and shows that one refused dump
        // does not stop the others.
        arguments.insert(arguments.end(), {"--dbdump", "--dbc-can1=" + c.dbc, "--dbc-can2=can1.dbc", "-O", "out", "logs"});
        const ProgramRun r = run(arguments);
        // The refused dump is logged as an error but does not make the run fail.
        EXPECT_EQ(r.exitCode, 0) << c.dbc << ": " << r.err;
        EXPECT_EQ(errorMessages(r.err),
                  std::vector<std::string>{"Could not dump " + c.dbc + " onto the password file " + c.passwordFile})
            << c.dbc << ": " << r.err;
        EXPECT_EQ(folder.readFile("work/" + c.passwordFile), keys) << c.dbc;
        EXPECT_EQ(folder.readFile("work/can1.json").rfind("{\"bus\":\"CAN\",", 0), 0u) << c.dbc;  // other dumps go on
        EXPECT_NE(folder.readFile(std::string("work/out/") + kEngineCsv).find("1719835201.000000,2.000000"),
                  std::string::npos)
            << c.dbc;
        // Both results go before the next case, which could otherwise pass on files left by this
        // one.
        std::filesystem::remove_all(folder.file("work/out/1A2B3C4D_out"));
        std::filesystem::remove(folder.file("work/can1.json"));
    }
}

// A backup copy of the DBC file on the same channel decoded every frame twice: each row came out twice.
TEST_F(PellomarCli, WritesEachRowOnceWhenOneChannelIsGivenTheSameDbcTwice) {
    folder.writeFile("work/can1 - Copy.dbc", mdfw::kEngineLogDbc);
    std::filesystem::create_directories(folder.file("work/out"));
    // Three DBC files on one channel, all with the same bytes: a copy under another name, then the
    // first path again. Each of the two repeats should bring its own warning, and the CSV file
    // should hold three rows, not nine.
    const ProgramRun r =
        run({"--verbosity=3", "--dbc-can1=can1.dbc", "--dbc-can1=can1 - Copy.dbc", "--dbc-can1=can1.dbc", "-O", "out", "logs"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(folder.readFile(std::string("work/out/") + kEngineCsv),
              "t,Speed\n1719835200.000000,0.000000\n1719835200.500000,1.000000\n1719835201.000000,2.000000\n");
    EXPECT_NE(r.err.find(" W DBC file can1 - Copy.dbc holds the same bytes as can1.dbc, loaded once for this channel"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(" W DBC file can1.dbc holds the same bytes as can1.dbc, loaded once for this channel"),
              std::string::npos)
        << r.err;
}

}  // namespace
