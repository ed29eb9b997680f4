// A DBC file that the run cannot use whole (a mistyped option, a file that is not there or not a
// database, lines that match no pattern): the run converts with the other databases, ends with the
// DBC bit and deletes no input under -d, since the rows of that database are missing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/common/run_program.h"
#include "support/common/temp_folder.h"
#include "support/common/text_search.h"
#include "support/mdf/mdf_writer.h"

namespace {

const char* kCan1Dbc =
    "VERSION \"\"\nBU_: ECU\nBO_ 256 Engine: 8 ECU\n"
    " SG_ Speed : 0|16@1+ (0.1,0) [0|6553.5] \"km/h\" ECU\n"
    "BA_DEF_  \"BusType\" STRING ;\nBA_ \"BusType\" \"CAN\";\n";
const char* kCan2Dbc =
    "VERSION \"\"\nBU_: ECU\nBO_ 512 Body: 8 ECU\n"
    " SG_ Door : 0|8@1+ (1,0) [0|255] \"\" ECU\n"
    "BA_DEF_  \"BusType\" STRING ;\nBA_ \"BusType\" \"CAN\";\n";

// Frames at 0, 0.5 and 1 s, each once on CAN 1 (Engine) and once on CAN 2 (Body).
std::string twoChannelLog(const std::string& serial) {
    mdfw::MdfWriter writer;
    writer.setHeaderComment(mdfw::Comment::md(mdfw::loggerHeaderCommentXml(serial, 1, 1)));
    auto& can = writer.addDataGroup().addGroup(mdfw::BusKind::CanDataFrame);
    for (int i = 0; i < 3; ++i) {
        for (uint64_t channel : {1u, 2u}) {
            can.addFrame(mdfw::canDataFrame(0.5 * i, channel, channel == 1 ? 0x100 : 0x200, false,
                                            {static_cast<uint8_t>(10 * i + channel), 0, 0, 0, 0, 0, 0, 0}));
        }
    }
    return writer.build();
}

const std::string kEngineRows =
    "t,Speed\n1719835200.000000,0.100000\n1719835200.500000,1.100000\n1719835201.000000,2.100000\n";
const std::string kBodyRows =
    "t,Door\n1719835200.000000,2.000000\n1719835200.500000,12.000000\n1719835201.000000,22.000000\n";

TEST(UnusableDbc, RunGoesOnWithTheOtherDatabasesEndsWith16AndKeepsEveryInput) {
    const struct {
        const char* name;
        std::vector<std::string> dbcArguments;
        const char* error;  // the line naming the cause, at the default verbosity (the loader names lines)
        bool bodyRows;      // the CAN 2 database was used in part
    } cases[] = {
        {"mistyped extension", {"--dbc-can1=can1.dbc", "--dbc-can2=can2.dcb"}, " E Invalid argument: dbc-can2=can2.dcb\n",
         false},
        {"missing file", {"--dbc-can1=can1.dbc", "--dbc-can2=gone.dbc"}, " E Failed to open DBC file: gone.dbc\n",
         false},
        {"no message", {"--dbc-can1=can1.dbc", "--dbc-can2=hello.dbc"}, " E DBC file hello.dbc holds no messages\n",
         false},
        {"a message line matching no pattern", {"--dbc-can1=can1.dbc", "--dbc-can2=partly.dbc"}, nullptr, true},
        {"refused by discovery", {}, " E Invalid argument: dbc-CAN2=", false},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        folder.writeFile("work/hello.dbc", "hello\n");
        folder.writeFile("work/partly.dbc", std::string(kCan2Dbc) + "BO_ 0x300 Hex: 8 ECU\n");
        if (c.dbcArguments.empty()) {
            folder.writeFile("work/can1-engine.dbc", kCan1Dbc);
            folder.writeFile("work/CAN2-body.dbc", kCan2Dbc);
        } else {
            folder.writeFile("work/can1.dbc", kCan1Dbc);
            folder.writeFile("work/can2.dbc", kCan2Dbc);
        }
        folder.writeFile("work/logs/a.mf4", twoChannelLog("AAAA0001"));
        folder.writeFile("work/logs/b.mf4", twoChannelLog("BBBB0002"));
        std::filesystem::create_directories(folder.file("work/out"));
        std::vector<std::string> arguments = c.dbcArguments;
        arguments.insert(arguments.end(), {"-d", "-O", "out", "logs"});

        const ProgramRun r = runProgram(PELLOMAR_BINARY, arguments, folder.file("work/"));
        EXPECT_EQ(r.exitCode, 16) << c.name << "\n" << r.err;
        if (c.error != nullptr) {
            EXPECT_EQ(occurrences(r.err, c.error), 1u) << c.name << "\n" << r.err;
        }
        for (const std::string serial : {"AAAA0001", "BBBB0002"}) {
            const std::string logger = "work/out/" + serial + "_out/";
            EXPECT_EQ(folder.readFile(logger + "CAN1_Engine/2024/07/01/00000001_00000001.csv"), kEngineRows)
                << c.name << " " << serial;
            EXPECT_EQ(std::filesystem::exists(folder.file(logger + "CAN2_Body")), c.bodyRows) << c.name << " " << serial;
            if (c.bodyRows) {
                EXPECT_EQ(folder.readFile(logger + "CAN2_Body/2024/07/01/00000001_00000001.csv"), kBodyRows)
                    << c.name << " " << serial;
            }
        }
        EXPECT_TRUE(std::filesystem::exists(folder.file("work/logs/a.mf4"))) << c.name;
        EXPECT_TRUE(std::filesystem::exists(folder.file("work/logs/b.mf4"))) << c.name;
    }
}

// The same run with every database usable deletes what it converted and ends with 0.
TEST(UnusableDbc, SoundDatabasesLetDeleteRemoveTheConvertedInputs) {
    TempFolder folder;
    folder.writeFile("work/can1.dbc", kCan1Dbc);
    folder.writeFile("work/can2.dbc", kCan2Dbc);
    folder.writeFile("work/logs/a.mf4", twoChannelLog("AAAA0001"));
    std::filesystem::create_directories(folder.file("work/out"));
    const ProgramRun r = runProgram(PELLOMAR_BINARY, {"--dbc-can1=can1.dbc", "--dbc-can2=can2.dbc", "-d", "-O", "out", "logs"},
                                    folder.file("work/"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(folder.readFile("work/out/AAAA0001_out/CAN2_Body/2024/07/01/00000001_00000001.csv"), kBodyRows);
    EXPECT_FALSE(std::filesystem::exists(folder.file("work/logs/a.mf4")));
}

}  // namespace
