// An unfinalized file is repaired only where its flags say it is stale.
#include <gtest/gtest.h>

#include <cstring>

#include "mdf_test_support.h"
#include "support/mdf/mdf_writer.h"

namespace {

using namespace mdftest;

TEST(UnfinalizedFlags, StaleCountsAloneKeepTheLastDataBlockAsWritten) {
    // Only the cycle counts are stale (flag 0x01, not 0x04): the last DT's length is good, so the
    // block that follows it is no part of the records.
    mdfw::MdfWriter writer;
    writer.setUnfinalized(0x01);
    auto& can = writer.addDataGroup().addGroup(mdfw::BusKind::CanDataFrame);
    for (int i = 0; i < 6; ++i) {
        mdfw::BusFrame frame;
        frame.timestamp = 0.01 * i;
        frame.busChannel = 1;
        frame.id = 0x200 + i;
        frame.dlc = 8;
        frame.data.assign(8, static_cast<uint8_t>(i));
        can.addFrame(frame);
    }
    can.setCycleCountOverride(0);
    std::vector<mdfw::BlockInfo> blocks;
    std::string bytes = writer.build(&blocks);
    const mdfw::BlockInfo* dt = mdfw::findBlock(blocks, "##DT");
    ASSERT_NE(dt, nullptr);
    ASSERT_EQ(dt->offset + dt->length, bytes.size()) << "the DT must be the last block written";
    EXPECT_EQ(bytes.substr(0, 8), "UnFinMF ");
    EXPECT_EQ(static_cast<uint8_t>(bytes[60]), 0x01);  // id_unfin_flags

    // A text block after the DT, long enough to pass for several more records.
    std::string text(24 + 400, 'x');
    std::memcpy(&text[0], "##TX\0\0\0\0", 8);
    const uint64_t length = text.size();
    std::memcpy(&text[8], &length, 8);
    std::memset(&text[16], 0, 8);
    bytes += text;

    LogCapture log;
    auto reader = openTree(bytes);
    ASSERT_NE(reader->GetHeader(), nullptr) << log.All();
    const auto groups = reader->GetHeader()->DataGroups()[0]->ChannelGroups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0]->NofSamples(), 6u) << log.All();
    ReadResult result = readAll(*reader);
    EXPECT_TRUE(result.allRead) << log.All();
    const auto* id = result.Find("CAN_DataFrame.ID");
    ASSERT_NE(id, nullptr);
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(valueOf<uint32_t>(id, i), 0x200 + i) << i;
    }
    EXPECT_FALSE(log.HasError()) << log.All();
    for (const auto& message : log.messages) {
        EXPECT_EQ(message.text.find("ends inside a record"), std::string::npos) << log.All();
    }
}

}  // namespace
