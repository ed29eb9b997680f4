// DBC files as other tools write them, through the built program: definitions whose type word meets
// the ";" directly still make a database J1939, so every frame of a parameter group reaches the file of
// its source address; a message whose wide id lacks the extended mark is left out alone, and the run
// says so by its exit code and keeps its input.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/common/run_program.h"
#include "support/common/temp_folder.h"
#include "support/common/text_search.h"
#include "support/mdf/mdf_writer.h"

namespace {

struct Frame {
    double t;
    uint32_t id;
    bool extended;
    uint8_t speed;  // the low byte of the signal at bytes 3 and 4
};

std::string canLog(const std::vector<Frame>& frames) {
    mdfw::MdfWriter writer;
    writer.setHeaderComment(mdfw::Comment::md(mdfw::loggerHeaderCommentXml("DBCF0001", 1, 1)));
    auto& can = writer.addDataGroup().addGroup(mdfw::BusKind::CanDataFrame);
    for (const Frame& frame : frames) {
        can.addFrame(mdfw::canDataFrame(frame.t, 1, frame.id, frame.extended, {0, 0, 0, frame.speed, 0, 0, 0, 0}));
    }
    return writer.build();
}

const std::string kDay = "/2024/07/01/00000001_00000001.csv";

TEST(DbcLineForms, J1939FileWithTypeWordsBeforeTheSemicolonKeysEveryFrameByItsGroup) {
    TempFolder folder;
    folder.writeFile("work/can1.dbc",
                     "VERSION \"\"\nBU_: ECU\n"
                     "BO_ 2565866496 EEC1: 8 ECU\n"
                     " SG_ EngineSpeed : 24|16@1+ (0.125,0) [0|8031.875] \"rpm\" Vector__XXX\n"
                     "BA_DEF_ \"BusType\" STRING;\n"
                     "BA_DEF_ \"ProtocolType\" STRING;\n"
                     "BA_ \"BusType\" \"CAN\";\n"
                     "BA_ \"ProtocolType\" \"J1939\";\n");
    folder.writeFile("work/logs/a.mf4", canLog({{0.1, 0x18F00400, true, 8}, {0.2, 0x18F00417, true, 16},
                                                {0.3, 0x0CF00400, true, 24}}));
    std::filesystem::create_directories(folder.file("work/out"));

    const ProgramRun r = runProgram(PELLOMAR_BINARY, {"--dbc-can1=can1.dbc", "-O", "out", "logs"}, folder.file("work/"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::map<std::string, std::string> expected = {
        {"DBCF0001_out/CAN1_EEC1_S00" + kDay, "t,EngineSpeed\n1719835200.100000,1.000000\n1719835200.300000,3.000000\n"},
        {"DBCF0001_out/CAN1_EEC1_S17" + kDay, "t,EngineSpeed\n1719835200.200000,2.000000\n"},
    };
    EXPECT_EQ(folder.files("work/out/"), expected);
}

// Keyed by its low 11 bits, the unmarked message would take the frames of id 0x400 and collide with the
// message of that id, and the whole database would be refused.
TEST(DbcLineForms, MessageWithAWideIdNotMarkedExtendedIsLeftOutAndTheRestLoads) {
    TempFolder folder;
    folder.writeFile("work/can1.dbc",
                     "VERSION \"\"\nBU_: ECU\n"
                     "BO_ 418382848 Eec1Unmarked: 8 ECU\n"
                     " SG_ EngineSpeed : 24|16@1+ (0.125,0) [0|8031.875] \"rpm\" Vector__XXX\n"
                     "BO_ 1024 Body: 8 ECU\n"
                     " SG_ Door : 24|8@1+ (1,0) [0|255] \"\" Vector__XXX\n"
                     "BA_DEF_  \"BusType\" STRING ;\n"
                     "BA_ \"BusType\" \"CAN\";\n");
    folder.writeFile("work/logs/a.mf4", canLog({{0.1, 0x400, false, 8}, {0.2, 0x18F00400, true, 16}}));
    std::filesystem::create_directories(folder.file("work/out"));

    const ProgramRun r =
        runProgram(PELLOMAR_BINARY, {"--dbc-can1=can1.dbc", "-d", "-O", "out", "logs"}, folder.file("work/"));
    EXPECT_EQ(r.exitCode, 16) << r.err;
    EXPECT_EQ(occurrences(r.err, " E "), 2u) << r.err;
    EXPECT_EQ(occurrences(r.err, " E DBC file can1.dbc not used whole, lines left out: 1\n"), 1u) << r.err;
    EXPECT_EQ(occurrences(r.err, " E Message Eec1Unmarked: id 418382848 has more than 11 bits but is not marked "
                                 "extended, left out\n"),
              1u)
        << r.err;
    const std::map<std::string, std::string> expected = {
        {"DBCF0001_out/CAN1_Body" + kDay, "t,Door\n1719835200.100000,8.000000\n"},
    };
    EXPECT_EQ(folder.files("work/out/"), expected);
    EXPECT_TRUE(std::filesystem::exists(folder.file("work/logs/a.mf4")));
}

}  // namespace
