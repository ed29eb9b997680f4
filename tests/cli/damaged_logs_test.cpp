// Damaged logs through the built program: a file cut inside its signal data or inside its data block,
// one with a channel the MDF layer reports, or one whose frames lack their payload channel gives the
// rows of the frames it still holds whole, fails with exit code 8 and one ERROR line naming it, and
// survives -d; a sound file beside it is converted and removed as usual.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/common/run_program.h"
#include "support/common/temp_folder.h"
#include "support/common/text_search.h"
#include "support/mdf/mdf_writer.h"

namespace {

// Temp is the third byte: a zero payload would read as -40 C.
const char* kEngineDbc =
    "VERSION \"\"\nBU_: ECU\nBO_ 256 Engine: 8 ECU\n"
    " SG_ Speed : 0|16@1+ (0.1,0) [0|6553.5] \"km/h\" ECU\n"
    " SG_ Temp : 16|8@1+ (1,-40) [-40|215] \"C\" ECU\n"
    "BA_DEF_  \"BusType\" STRING ;\nBA_ \"BusType\" \"CAN\";\n";

const char* kHeader = "t,Speed,Temp\n";
// Frame i: Speed 10 * (i + 1) km/h, Temp 72 + i C, at 0.5 * i s after the start of its split (split 2
// starts 10 s after split 1).
std::string rowOf(int i, uint32_t split = 1) {
    char row[64];
    std::snprintf(row, sizeof(row), "%.6f,%d.000000,%d.000000\n", 1719835200.0 + 10.0 * (split - 1) + 0.5 * i,
                  10 * (i + 1), 72 + i);
    return row;
}

// Five frames of message 0x100 on CAN 1; the header names the serial number, session 1 and the split.
std::string engineLog(const std::string& serial, mdfw::DataBytesStorage storage, std::vector<mdfw::BlockInfo>& blocks,
                      uint32_t split = 1) {
    mdfw::MdfWriter writer;
    writer.setStartTime(1719835200000000000ull + 10000000000ull * (split - 1));
    writer.setHeaderComment(mdfw::Comment::md(mdfw::loggerHeaderCommentXml(serial, 1, split)));
    mdfw::GroupSpec spec = mdfw::busGroup(mdfw::BusKind::CanDataFrame);
    spec.dataBytes = storage;
    spec.signalDataLast = true;
    auto& can = writer.addDataGroup().addGroup(spec);
    for (int i = 0; i < 5; ++i) {
        const uint16_t speed = static_cast<uint16_t>(100 * (i + 1));
        can.addFrame(mdfw::canDataFrame(0.5 * i, 1, 0x100, false,
                                        {static_cast<uint8_t>(speed), static_cast<uint8_t>(speed >> 8),
                                         static_cast<uint8_t>(112 + i), 0, 0, 0, 0, 0}));
    }
    return writer.build(&blocks);
}

// The file cut inside the third value of its signal data (written last).
std::string signalDataCut() {
    std::vector<mdfw::BlockInfo> blocks;
    const std::string bytes = engineLog("CUTSD001", mdfw::DataBytesStorage::SdBlock, blocks);
    const mdfw::BlockInfo* sd = mdfw::findBlock(blocks, "##SD");
    EXPECT_TRUE(sd != nullptr && sd->offset + sd->length == bytes.size()) << "the SD block is the last one";
    return bytes.substr(0, sd->offset + 24 + 3 * (4 + 8) + 7);
}

// The file cut inside the fourth record of its data block.
std::string dataBlockCut(const std::string& serial = "CUTDT001", uint32_t split = 1) {
    std::vector<mdfw::BlockInfo> blocks;
    const std::string bytes = engineLog(serial, mdfw::DataBytesStorage::Fixed, blocks, split);
    const mdfw::BlockInfo* dt = mdfw::findBlock(blocks, "##DT");
    EXPECT_TRUE(dt != nullptr && dt->offset + dt->length == bytes.size()) << "the DT block is the last one";
    const uint64_t record = (dt->length - 24) / 5;
    return bytes.substr(0, dt->offset + 24 + 3 * record + 5);
}

// The engine log with one channel patched: a little-endian value at offset `at` of its CN block.
std::string engineLogWithChannelPatch(const std::string& serial, const std::string& channel, uint64_t at,
                                      uint64_t value, bool wide) {
    std::vector<mdfw::BlockInfo> blocks;
    std::string bytes = engineLog(serial, mdfw::DataBytesStorage::Fixed, blocks);
    const uint64_t offset = mdfw::channelBlock(bytes, blocks, channel).offset + at;
    if (wide) {
        mdfw::patchU64(bytes, offset, value);
    } else {
        mdfw::patchU32(bytes, offset, static_cast<uint32_t>(value));
    }
    return bytes;
}

TEST(DamagedLogs, ErrorsOfTheLayerAndFramesMissingAChannelFailTheirFiles) {
    TempFolder folder;
    folder.writeFile("work/can1.dbc", kEngineDbc);
    // cn_byte_offset of a channel without a handler past the 32-byte record: every frame is still whole.
    folder.writeFile("work/logs/a_range.mf4",
                     engineLogWithChannelPatch("RANGE001", "CAN_DataFrame.DataLength", 24 + 8 * 8 + 4, 40, false));
    // cn_cn_next of the member before DataBytes cut: no payload was logged for any frame.
    folder.writeFile("work/logs/b_nodata.mf4", engineLogWithChannelPatch("NODATA01", "CAN_DataFrame.ESI", 24, 0, true));
    std::vector<mdfw::BlockInfo> blocks;
    folder.writeFile("work/logs/c_good.mf4", engineLog("GOOD0001", mdfw::DataBytesStorage::Fixed, blocks));
    std::filesystem::create_directories(folder.file("work/out"));

    const ProgramRun r = runProgram(PELLOMAR_BINARY, {"--dbc-can1=can1.dbc", "-O", "out", "-d", "logs"},
                                    folder.file("work/"));
    EXPECT_EQ(r.exitCode, 8) << r.err;
    const std::string csv = "/CAN1_Engine/2024/07/01/00000001_00000001.csv";
    const std::string allRows = kHeader + rowOf(0) + rowOf(1) + rowOf(2) + rowOf(3) + rowOf(4);
    EXPECT_EQ(folder.readFile("work/out/RANGE001_out" + csv), allRows);
    EXPECT_FALSE(std::filesystem::exists(folder.file("work/out/NODATA01_out"))) << "no row from a zero payload";
    EXPECT_EQ(folder.readFile("work/out/GOOD0001_out" + csv), allRows);
    EXPECT_TRUE(std::filesystem::exists(folder.file("work/logs/a_range.mf4")));
    EXPECT_TRUE(std::filesystem::exists(folder.file("work/logs/b_nodata.mf4")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("work/logs/c_good.mf4")));
    EXPECT_EQ(occurrences(r.err, "Range check error: channel \"CAN_DataFrame.DataLength\" reaches past"), 1u)
        << r.err;
    EXPECT_EQ(occurrences(r.err, " E Input file logs/a_range.mf4 is damaged: 5 records read, 0 lost\n"), 1u) << r.err;
    EXPECT_EQ(occurrences(r.err, " E A CAN_DataFrame group has no channel CAN_DataFrame.DataBytes; its 5 records are lost\n"),
              1u)
        << r.err;
    EXPECT_EQ(occurrences(r.err, " E Input file logs/b_nodata.mf4 is damaged: 0 records read, 5 lost\n"), 1u) << r.err;
    EXPECT_EQ(occurrences(r.err, "c_good.mf4"), 0u) << r.err;
    EXPECT_EQ(occurrences(r.err, " E "), 6u) << "a cause, the loss and the failure per file\n" << r.err;
}

TEST(DamagedLogs, KeepTheirRowsFailAndSurviveDelete) {
    TempFolder folder;
    folder.writeFile("work/can1.dbc", kEngineDbc);
    folder.writeFile("work/logs/a_sd_cut.mf4", signalDataCut());
    folder.writeFile("work/logs/b_dt_cut.mf4", dataBlockCut());
    std::vector<mdfw::BlockInfo> blocks;
    folder.writeFile("work/logs/c_good.mf4", engineLog("GOOD0001", mdfw::DataBytesStorage::SdBlock, blocks));
    std::filesystem::create_directories(folder.file("work/out"));

    const ProgramRun r = runProgram(PELLOMAR_BINARY, {"--dbc-can1=can1.dbc", "-O", "out", "-d", "logs"},
                                    folder.file("work/"));
    EXPECT_EQ(r.exitCode, 8) << r.err;
    const std::string csv = "/CAN1_Engine/2024/07/01/00000001_00000001.csv";
    EXPECT_EQ(folder.readFile("work/out/CUTSD001_out" + csv), kHeader + rowOf(0) + rowOf(1) + rowOf(2));
    EXPECT_EQ(folder.readFile("work/out/CUTDT001_out" + csv), kHeader + rowOf(0) + rowOf(1) + rowOf(2));
    EXPECT_EQ(folder.readFile("work/out/GOOD0001_out" + csv),
              kHeader + rowOf(0) + rowOf(1) + rowOf(2) + rowOf(3) + rowOf(4));
    EXPECT_TRUE(std::filesystem::exists(folder.file("work/logs/a_sd_cut.mf4")));
    EXPECT_TRUE(std::filesystem::exists(folder.file("work/logs/b_dt_cut.mf4")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("work/logs/c_good.mf4")));
    for (const char* name : {"logs/a_sd_cut.mf4", "logs/b_dt_cut.mf4"}) {
        EXPECT_EQ(occurrences(r.err, std::string(" E Input file ") + name + " is damaged: 3 records read, 2 lost\n"),
                  1u)
            << r.err;
        EXPECT_EQ(occurrences(r.err, std::string(" E Error during conversion of ") + name + "\n"), 1u) << r.err;
    }
    EXPECT_EQ(occurrences(r.err, "c_good.mf4"), 0u) << r.err;
    EXPECT_EQ(occurrences(r.err, " E "), 6u) << "a cause, the loss and the failure per file\n" << r.err;
    EXPECT_NE(r.out.find("Reader summary\n- Files: 3\n- Messages: 11\n"), std::string::npos) << r.out;
}

// Split 2 appends its rows to the CSV file of split 1: deleting one of them under -d would leave the
// next run of the same command to rebuild that file from a part of the session, losing or doubling
// rows. The session's inputs stay together until all of them converted whole.
TEST(DamagedLogs, KeepEverySplitOfASessionThatDidNotConvertWhole) {
    std::vector<mdfw::BlockInfo> blocks;
    const std::string sound1 = engineLog("SESSION1", mdfw::DataBytesStorage::Fixed, blocks, 1);
    const std::string sound2 = engineLog("SESSION1", mdfw::DataBytesStorage::Fixed, blocks, 2);
    const std::string all = rowOf(0) + rowOf(1) + rowOf(2) + rowOf(3) + rowOf(4);
    const std::string all2 = rowOf(0, 2) + rowOf(1, 2) + rowOf(2, 2) + rowOf(3, 2) + rowOf(4, 2);
    const struct {
        const char* name;
        std::string split1;
        std::string split2;
        std::string rows;  // of the session's CSV file, after each run
    } cases[] = {
        {"damaged split 1", dataBlockCut("SESSION1", 1), sound2, rowOf(0) + rowOf(1) + rowOf(2) + all2},
        {"damaged split 2", sound1, dataBlockCut("SESSION1", 2), all + rowOf(0, 2) + rowOf(1, 2) + rowOf(2, 2)},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        folder.writeFile("work/can1.dbc", kEngineDbc);
        folder.writeFile("work/logs/1.mf4", c.split1);
        folder.writeFile("work/logs/2.mf4", c.split2);
        std::filesystem::create_directories(folder.file("work/out"));
        for (int run = 1; run <= 2; ++run) {
            const std::string name = std::string(c.name) + ", run " + std::to_string(run);
            const ProgramRun r = runProgram(PELLOMAR_BINARY, {"--dbc-can1=can1.dbc", "-O", "out", "-d", "logs"},
                                            folder.file("work/"));
            EXPECT_EQ(r.exitCode, 8) << name << "\n" << r.err;
            EXPECT_EQ(folder.readFile("work/out/SESSION1_out/CAN1_Engine/2024/07/01/00000001_00000001.csv"),
                      kHeader + c.rows)
                << name;
            EXPECT_TRUE(std::filesystem::exists(folder.file("work/logs/1.mf4"))) << name;
            EXPECT_TRUE(std::filesystem::exists(folder.file("work/logs/2.mf4"))) << name;
        }
    }
}

}  // namespace
