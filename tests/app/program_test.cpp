/*
 * Runs the converter's programMain inside the test process and checks its exit code, its printed
 * text and the files it leaves. The fixture builds a temporary folder with a CAN database, one log
 * and an output folder before each test; a test may then replace those inputs. The run helper
 * turns a list of strings into the argc and argv that main would receive, captures standard output
 * and returns the exit code. Tests that expect error lines also hold a CapturedStderr, which must
 * exist before the run.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/exit_codes.h"
#include "app/program.h"
#include "core/log.h"
#include "support/common/captured_stderr.h"
#include "support/common/temp_folder.h"
#include "support/mdf/engine_log.h"

namespace {

// The expected summaries use the same 79 dashes, so the lengths worked out from them below depend
// on this count.
const std::string kSeparator(79, '-');

class ProgramRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.writeFile("can1.dbc",
                         "VERSION \"\"\nBU_: ECU\nBO_ 256 Engine: 8 ECU\n"
                         " SG_ Speed : 0|16@1+ (0.1,0) [0|6553.5] \"km/h\" ECU\n"
                         "BA_DEF_  \"BusType\" STRING ;\nBA_ \"BusType\" \"CAN\";\n");
        writeLog("in/log.mf4", "");
        std::filesystem::create_directories(folder.file("out"));
    }

    // Three Engine frames on CAN 1; an empty serial keeps the writer's default header (1A2B3C4D).
    // padTo > 0 appends zero bytes after the last block up to that file size.
    void writeLog(const std::string& name, const std::string& serial, uint32_t split = 1, size_t padTo = 0) {
        // Padding only grows the file: a log already longer than padTo is written uncut.
        std::string bytes = mdfw::engineLog(serial, split);
        if (bytes.size() < padTo) {
            bytes.resize(padTo, '\0');
        }
        folder.writeFile(name, bytes);
    }

    int run(std::vector<std::string> arguments, std::string* output) {
        arguments.insert(arguments.begin(), "pellomar");
        std::vector<char*> argv;
        // The pointers lead into the strings of arguments, so the program name has to be inserted
        // before this loop; a later insertion could move the strings and leave argv dangling.
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        // The final null follows the convention for main and is not counted in argc, which comes
        // from arguments.size().
        argv.push_back(nullptr);
        CapturedStdout captured;
        int code = programMain(static_cast<int>(arguments.size()), argv.data());
        *output = captured.text();
        // The log level is state of the whole process. Resetting it keeps the level of this run
        // from reaching whatever executes next.
        logSetOutputLevel(LOG_LEVEL_NONE);
        return code;
    }

    TempFolder folder;
};

TEST_F(ProgramRunTest, ConvertsAnInputAndPrintsTheFourSummaries) {
    std::string output;
    int code = run({"--dbc-can1=" + folder.file("can1.dbc"), "-O", folder.file("out"), folder.file("in/log.mf4")},
                   &output);
    EXPECT_EQ(code, EXITCODE_OK);
    // The comparison stops right after "Execution time: " because the figure that follows differs
    // from run to run.
    std::string expectedStart = kSeparator + "\nReader summary\n- Files: 1\n- Messages: 3\n- Size: 0 MB\n" + kSeparator +
                                "\nTransport protocol summary\n- Successful sessions: 0\n- Failed sessions: 0\n"
                                "- Unfinished sessions: 0\n" +
                                kSeparator + "\nWriter summary\n- Files: 1\n- Messages: 3\n- Signals: 3\n" +
                                kSeparator + "\nExecution time: ";
    EXPECT_EQ(output.substr(0, expectedStart.size()), expectedStart);
    // The tail is 82 characters long: "s" and a newline (2), the separator (79) and the last
    // newline (1).
    EXPECT_EQ(output.substr(output.size() - 82), "s\n" + kSeparator + "\n");
    // 1719835200 is 12:00 UTC on 1 July 2024, which matches the 2024/07/01 folders; the three rows
    // are half a second apart.
    EXPECT_EQ(folder.readFile("out/1A2B3C4D_out/CAN1_Engine/2024/07/01/00000001_00000001.csv"),
              "t,Speed\n1719835200.000000,0.000000\n1719835200.500000,1.000000\n1719835201.000000,2.000000\n");
}

TEST_F(ProgramRunTest, SumsWholeMebibytesOfTheFilesAndOrsTheMissingInput) {
    std::filesystem::remove(folder.file("in/log.mf4"));
    for (uint32_t split = 1; split <= 3; ++split) {
        // The sizes are 1048576, 1048576 and 1049576 bytes, in total 3146728, which is 3 whole MiB
        // with 1000 bytes left over. Three frames per file give the 9 messages.
        writeLog("in/" + std::to_string(split) + ".mf4", "SIZED001", split, (1u << 20) + (split == 3 ? 1000 : 0));
    }
    std::string output;
    CapturedStderr captured;
    int code = run({"--dbc-can1=" + folder.file("can1.dbc"), "-O", folder.file("out"), folder.file("in"),
                    folder.file("absent.mf4")},
                   &output);
    // The absent path does not stop the run: the three files in the folder are still read, and
    // with no other failure the exit code is exactly the one for a missing input.
    EXPECT_EQ(code, EXITCODE_INPUT_NOT_FOUND) << captured.text();
    EXPECT_NE(output.find("Reader summary\n- Files: 3\n- Messages: 9\n- Size: 3 MB\n"), std::string::npos) << output;
}

TEST_F(ProgramRunTest, VersionAndUsageStopBeforeAnyConversion) {
    std::string output;
    EXPECT_EQ(run({"--version", folder.file("in/log.mf4")}, &output), EXITCODE_OK);
    EXPECT_EQ(output.rfind("Version: ", 0), 0u) << output;
    EXPECT_EQ(output.find("Reader summary"), std::string::npos);
    // An empty list still passes the program name, so argc is 1 here.
    EXPECT_EQ(run({}, &output), EXITCODE_FAILURE);
    EXPECT_EQ(output.rfind("Usage: pellomar", 0), 0u) << output;
    EXPECT_FALSE(std::filesystem::exists(folder.file("out/1A2B3C4D_out")));
}

TEST_F(ProgramRunTest, DeletesOnlyTheInputsWhoseCsvFilesWereWritten) {
    // A J1939 database puts the transport-protocol handler first, so the writer's refusal must come
    // back through the whole chain.
    folder.writeFile("can2.dbc",
                     "VERSION \"\"\nBU_: ECU\nBO_ 2364540161 EEC1: 8 ECU\n"
                     " SG_ EngineSpeed : 24|16@1+ (0.125,0) [0|8031.875] \"rpm\" ECU\n"
                     "BA_DEF_  \"BusType\" STRING ;\nBA_DEF_  \"ProtocolType\" STRING ;\n"
                     "BA_ \"BusType\" \"CAN\";\nBA_ \"ProtocolType\" \"J1939\";\n");
    std::filesystem::remove(folder.file("in/log.mf4"));
    writeLog("in/a.mf4", "AAAA0001");
    writeLog("in/b.mf4", "BBBB0002");
    // A plain file occupies the path the writer needs as a folder, so output fails for b.mf4 alone
    // while a.mf4 converts normally.
    folder.writeFile("out/BBBB0002_out", "a file where the logger's output folder belongs");
    std::string output;
    CapturedStderr captured;
    int code = run({"--dbc-can1=" + folder.file("can1.dbc"), "--dbc-can2=" + folder.file("can2.dbc"), "-d", "-O",
                    folder.file("out"), folder.file("in")},
                   &output);
    EXPECT_EQ(code, EXITCODE_CONVERSION_FAILED);
    EXPECT_NE(captured.text().find(" E Error during conversion of in/b.mf4\n"), std::string::npos) << captured.text();
    EXPECT_FALSE(std::filesystem::exists(folder.file("in/a.mf4")));
    EXPECT_TRUE(std::filesystem::exists(folder.file("in/b.mf4")));
    EXPECT_TRUE(std::filesystem::exists(folder.file("out/AAAA0001_out/CAN1_Engine/2024/07/01/00000001_00000001.csv")));
    // The reader counts both files, 3 + 3 messages, even though the rows of the second one could
    // not be written.
    EXPECT_NE(output.find("Reader summary\n- Files: 2\n- Messages: 6\n"), std::string::npos) << output;
}

}  // namespace
