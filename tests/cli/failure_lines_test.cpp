// Failures that ended a run without a word, or skipped an input without a failing exit code: each
// now writes an ERROR line naming what and why, fails the run, and keeps the input under -d.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/common/run_program.h"
#include "support/common/temp_folder.h"
#include "support/common/text_search.h"
#include "support/mdf/engine_log.h"
#include "support/mdf/mdf_writer.h"

namespace {

// 500 frames of the engine log's message: a CSV file of some 14 kB.
std::string longEngineLog() {
    mdfw::MdfWriter writer;
    auto& can = writer.addDataGroup().addGroup(mdfw::BusKind::CanDataFrame);
    for (int i = 0; i < 500; ++i) {
        can.addFrame(mdfw::canDataFrame(0.01 * i, 1, 0x100, false, {static_cast<uint8_t>(i), 0, 0, 0, 0, 0, 0, 0}));
    }
    return writer.build();
}

TEST(FailureLines, EveryInputThatIsNotConvertedIsNamedAndFailsTheRun) {
    const std::string csv = "out/1A2B3C4D_out/CAN1_Engine/2024/07/01/00000001_00000001.csv";
    const struct {
        const char* name;
        std::string command;  // after "pellomar --dbc-can1=can1.dbc -O out -d"
        int exitCode;
        std::vector<std::string> errors;  // each once, in any order, at the default verbosity
        bool rows;                        // logs/log.mf4 was converted
    } cases[] = {
        {"missing input", "nothing/", 1, {"Could not find input file/folder nothing/"}, false},
        {"FIFO inside a folder", "logs", 129, {"Input logs/pipe is neither a file nor a folder, not converted"},
         true},
        {"FIFO named", "logs/pipe", 129, {"Input pipe is neither a file nor a folder, not converted"}, false},
        {"other extension named", "logs/notes.txt", 8,
         {"Input file notes.txt is not a bus log (.mf4, .mfc, .mfe or .mfm), not converted"}, false},
        {"a file where the logger's folder goes", "logs/log.mf4", 8,
         {"Could not create output writer WORK/" + csv.substr(0, csv.size() - 4) + ".csv: Not a directory",
          "Error during end file callback", "Error during conversion of log.mf4"},
         false},
        {"file-size limit", "logs/log.mf4", 8,
         {"Could not write to output file WORK/" + csv, "Error during end file callback",
          "Error during conversion of log.mf4"},
         false},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        const std::string work = folder.file("work");
        folder.writeFile("work/can1.dbc", mdfw::kEngineLogDbc);
        folder.writeFile("work/logs/log.mf4", mdfw::engineLog());
        folder.writeFile("work/logs/notes.txt", "a folder holds other files too");
        ASSERT_EQ(mkfifo(folder.file("work/logs/pipe").c_str(), 0600), 0);
        std::filesystem::create_directories(folder.file("work/out"));
        std::string limit;
        if (c.name == std::string("a file where the logger's folder goes")) {
            folder.writeFile("work/out/1A2B3C4D_out", "");
        }
        if (c.name == std::string("file-size limit")) {
            // Room for the log lines on standard error (a file here), not for the CSV file.
            folder.writeFile("work/logs/log.mf4", longEngineLog());
            limit = "ulimit -f 2; ";
        }
        const ProgramRun r = runProgram(
            "/bin/sh", {"-c", limit + "exec " + PELLOMAR_BINARY + " --dbc-can1=can1.dbc -O out -d " + c.command},
            work);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.err;
        for (std::string error : c.errors) {
            if (error.find("WORK/") != std::string::npos) {
                error.replace(error.find("WORK/"), 5, work + "/");
            }
            EXPECT_EQ(occurrences(r.err, " E " + error + "\n"), 1u) << c.name << "\n" << r.err;
        }
        EXPECT_EQ(occurrences(r.err, " E "), c.errors.size()) << c.name << "\n" << r.err;
        EXPECT_EQ(std::filesystem::exists(folder.file("work/logs/log.mf4")), !c.rows) << c.name;
        if (c.rows) {
            EXPECT_EQ(folder.readFile("work/" + csv),
                      "t,Speed\n1719835200.000000,0.000000\n1719835200.500000,1.000000\n1719835201.000000,2.000000\n")
                << c.name;
        }
    }
}

}  // namespace
