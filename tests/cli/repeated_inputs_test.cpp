// The same log reached twice in one run (named twice, a folder named twice, a link back into the walk,
// a copy): its rows are written once, the repeat is named in one WARN line, and -d never removes a
// copy, nor the inputs of its session.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/common/run_program.h"
#include "support/common/temp_folder.h"
#include "support/common/text_search.h"
#include "support/mdf/engine_log.h"
#include "support/mdf/mdf_writer.h"

namespace {

// Splits 1 and 2 of one session: the second continues the first in the same CSV file.
const char* kCsv = "out/REPEAT01_out/CAN1_Engine/2024/07/01/00000001_00000001.csv";
const std::string kRows = "1719835200.000000,0.000000\n1719835200.500000,1.000000\n1719835201.000000,2.000000\n";
const std::string kBothSplits = "t,Speed\n" + kRows + kRows;

class RepeatedInputs : public ::testing::Test {
protected:
    // A fresh working folder for each run: the DBC file, both splits, an empty output folder.
    void writeInputs() {
        std::filesystem::remove_all(folder.file("work"));
        folder.writeFile("work/can1.dbc", mdfw::kEngineLogDbc);
        folder.writeFile("work/logs/a.mf4", mdfw::engineLog("REPEAT01", 1));
        folder.writeFile("work/logs/b.mf4", mdfw::engineLog("REPEAT01", 2));
        std::filesystem::create_directories(folder.file("work/out"));
    }

    ProgramRun run(std::vector<std::string> inputs, bool deleteConverted) {
        std::vector<std::string> arguments = {"--verbosity=3", "--dbc-can1=can1.dbc", "-O", "out"};
        if (deleteConverted) {
            arguments.push_back("-d");
        }
        arguments.insert(arguments.end(), inputs.begin(), inputs.end());
        return runProgram(PELLOMAR_BINARY, arguments, folder.file("work/"));
    }

    bool exists(const std::string& name) const { return std::filesystem::exists(folder.file("work/" + name)); }

    TempFolder folder;
};

TEST_F(RepeatedInputs, EverySplitIsConvertedOncePerRun) {
    const std::string repeatedSplit1 = " W Repeated input file (REPEAT01, 00000001, 00000001)\n";
    const struct {
        const char* name;
        std::vector<std::string> inputs;
        bool link;  // logs/loop -> . (the folder itself)
        bool copy;  // logs/c.mf4 holds the bytes of a.mf4
        std::string warning;
        std::vector<std::string> kept;     // inputs still there after a run with -d
        std::vector<std::string> removed;  // inputs gone after a run with -d
    } cases[] = {
        {"a b a", {"logs/a.mf4", "logs/b.mf4", "logs/a.mf4"}, false, false, repeatedSplit1, {}, {"a.mf4", "b.mf4"}},
        {"in in", {"logs", "logs"}, false, false, " W Folder logs/ was walked before in this run, skipped\n", {},
         {"a.mf4", "b.mf4"}},
        {"loop -> .", {"logs"}, true, false, " W Folder logs/loop was walked before in this run, skipped\n", {},
         {"a.mf4", "b.mf4"}},
        // A later run would convert the copy alone once a.mf4 and b.mf4 were gone.
        {"a copy", {"logs"}, false, true, repeatedSplit1, {"a.mf4", "b.mf4", "c.mf4"}, {}},
    };
    for (const auto& c : cases) {
        for (bool deleteConverted : {false, true}) {
            const std::string name = std::string(c.name) + (deleteConverted ? " with -d" : "");
            writeInputs();
            if (c.link) {
                std::filesystem::create_directory_symlink(".", folder.file("work/logs/loop"));
            }
            if (c.copy) {
                std::filesystem::copy_file(folder.file("work/logs/a.mf4"), folder.file("work/logs/c.mf4"),
                                           std::filesystem::copy_options::overwrite_existing);
            }
            const ProgramRun r = run(c.inputs, deleteConverted);
            EXPECT_EQ(r.exitCode, 0) << name << "\n" << r.err;
            EXPECT_EQ(folder.readFile(std::string("work/") + kCsv), kBothSplits) << name;
            EXPECT_EQ(occurrences(r.err, " W "), 1u) << name << "\n" << r.err;
            EXPECT_EQ(occurrences(r.err, c.warning), 1u) << name << "\n" << r.err;
            EXPECT_EQ(occurrences(r.err, " E "), 0u) << name << "\n" << r.err;
            for (const std::string& input : c.kept) {
                EXPECT_TRUE(exists("logs/" + input)) << name << ": " << input;
            }
            for (const std::string& input : c.removed) {
                EXPECT_EQ(exists("logs/" + input), !deleteConverted) << name << ": " << input;
            }
        }
    }
}

// A logger whose counters started again, by default a year later: split 1 of session 1 once more, with
// other data.
std::string restartedLog(uint64_t startTimeNs = 1751371200000000000ull /* 2025-07-01 12:00:00 UTC */) {
    mdfw::MdfWriter writer;
    writer.setStartTime(startTimeNs);
    writer.setHeaderComment(mdfw::Comment::md(mdfw::loggerHeaderCommentXml("REPEAT01", 1, 1)));
    auto& can = writer.addDataGroup().addGroup(mdfw::BusKind::CanDataFrame);
    for (int i = 0; i < 2; ++i) {
        can.addFrame(
            mdfw::canDataFrame(0.25 * i, 1, 0x100, false, {static_cast<uint8_t>(100 + i), 0, 0, 0, 0, 0, 0, 0}));
    }
    return writer.build();
}

TEST_F(RepeatedInputs, TheSameNumbersWithAnotherStartTimeAreAnotherRecording) {
    for (bool deleteConverted : {false, true}) {
        const std::string name = deleteConverted ? "with -d" : "without -d";
        writeInputs();
        std::filesystem::remove_all(folder.file("work/logs"));
        folder.writeFile("work/logs/2024/a.mf4", mdfw::engineLog("REPEAT01", 1));
        folder.writeFile("work/logs/2024/b.mf4", mdfw::engineLog("REPEAT01", 2));
        folder.writeFile("work/logs/2025/a.mf4", restartedLog());
        const ProgramRun r = run({"logs"}, deleteConverted);
        EXPECT_EQ(r.exitCode, 0) << name << "\n" << r.err;
        EXPECT_EQ(folder.readFile(std::string("work/") + kCsv), kBothSplits) << name;
        EXPECT_EQ(folder.readFile("work/out/REPEAT01_out/CAN1_Engine/2025/07/01/00000001_00000001.csv"),
                  "t,Speed\n1751371200.000000,10.000000\n1751371200.250000,10.100000\n")
            << name;
        EXPECT_EQ(occurrences(r.err, " W Input file logs/2025/a.mf4 has the serial number, session and split of "
                                     "logs/2024/a.mf4 (REPEAT01, 00000001, 00000001) but another start time: "
                                     "converted as another recording\n"),
                  1u)
            << name << "\n" << r.err;
        EXPECT_EQ(occurrences(r.err, " W "), 1u) << name << "\n" << r.err;
        EXPECT_EQ(occurrences(r.err, "Repeated"), 0u) << name << "\n" << r.err;
        for (const char* input : {"2024/a.mf4", "2024/b.mf4", "2025/a.mf4"}) {
            EXPECT_EQ(exists(std::string("logs/") + input), !deleteConverted) << name << ": " << input;
        }
    }
}

// Restarted an hour later, the other recording appends to the CSV file of the first. When it is damaged,
// -d keeps the inputs of both: a rerun that had the later one alone would recreate that file.
TEST_F(RepeatedInputs, ADamagedRecordingKeepsTheEarlierOneWhoseFileItShares) {
    writeInputs();
    std::filesystem::remove_all(folder.file("work/logs"));
    folder.writeFile("work/logs/1/a.mf4", mdfw::engineLog("REPEAT01", 1));
    folder.writeFile("work/logs/1/b.mf4", mdfw::engineLog("REPEAT01", 2));
    const std::string restarted = restartedLog(1719838800000000000ull);  // 2024-07-01 13:00:00 UTC
    folder.writeFile("work/logs/2/a.mf4", restarted.substr(0, restarted.size() - 5));  // its last record cut
    for (int round = 1; round <= 2; ++round) {
        const std::string name = "run " + std::to_string(round);
        const ProgramRun r = run({"logs"}, true);
        EXPECT_EQ(r.exitCode, 8) << name << "\n" << r.err;
        EXPECT_EQ(folder.readFile(std::string("work/") + kCsv), kBothSplits + "1719838800.000000,10.000000\n")
            << name;
        for (const char* input : {"1/a.mf4", "1/b.mf4", "2/a.mf4"}) {
            EXPECT_TRUE(exists(std::string("logs/") + input)) << name << ": " << input;
        }
    }
}

// Under -d the inputs that can write into one CSV file go together, whatever comes between them in the
// walk: a copy skipped as a repeat keeps the session it repeats (a later run could convert the copy
// alone), and a failed recording keeps the earlier one whose file it shares. Run again, the same
// command writes the same rows.
TEST_F(RepeatedInputs, DeleteKeepsEveryInputALaterRunCouldRewriteFrom) {
    const std::string restarted = restartedLog(1719838800000000000ull);  // 2024-07-01 13:00:00 UTC
    const std::string otherCsv = "out/OTHER001_out/CAN1_Engine/2024/07/01/00000001_00000001.csv";
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;  // besides logs/a.mf4 and logs/b.mf4
        std::vector<std::string> inputs;
        int exitCode;
        std::vector<std::pair<std::string, std::string>> csvFiles;  // after each run
        std::vector<std::string> kept;
        std::vector<std::string> removed;  // by the first run
    } cases[] = {
        {"a copy of split 1 in another folder",
         {{"backup/a.mf4", mdfw::engineLog("REPEAT01", 1)}},
         {"logs", "backup"},
         0,
         {{kCsv, kBothSplits}},
         {"logs/a.mf4", "logs/b.mf4", "backup/a.mf4"},
         {}},
        {"another logger between a session and its damaged restart",
         {{"logs/c.mf4", mdfw::engineLog("OTHER001", 1)}, {"logs/d.mf4", restarted.substr(0, restarted.size() - 5)}},
         {"logs"},
         8,
         {{kCsv, kBothSplits + "1719838800.000000,10.000000\n"}, {otherCsv, "t,Speed\n" + kRows}},
         {"logs/a.mf4", "logs/b.mf4", "logs/d.mf4"},
         {"logs/c.mf4"}},
    };
    for (const auto& c : cases) {
        writeInputs();
        for (const auto& [name, bytes] : c.files) {
            folder.writeFile("work/" + name, bytes);
        }
        for (int round = 1; round <= 2; ++round) {
            const std::string name = std::string(c.name) + ", run " + std::to_string(round);
            const ProgramRun r = run(c.inputs, true);
            EXPECT_EQ(r.exitCode, c.exitCode) << name << "\n" << r.err;
            for (const auto& [csv, rows] : c.csvFiles) {
                EXPECT_EQ(folder.readFile("work/" + csv), rows) << name << ": " << csv;
            }
            for (const std::string& input : c.kept) {
                EXPECT_TRUE(exists(input)) << name << ": " << input;
            }
            for (const std::string& input : c.removed) {
                EXPECT_FALSE(exists(input)) << name << ": " << input;
            }
        }
    }
}

}  // namespace
