// Records of a sorted data group (no record ids) counted by the record splitter, across block
// boundaries and through compressed blocks.
#include <gtest/gtest.h>

#include "mdf_test_support.h"
#include "support/mdf/mdf_writer.h"

namespace {

using namespace mdftest;
using mdfw::DataLayout;

// Writes eleven LIN frames under a channel group that claims 1000, opens the file again and checks
// that the count shrinks to the records really present. The same round trip runs once per data
// layout, from one plain block to blocks shorter than a record and compressed blocks. In the
// layout helper a block size of 0 means one undivided block, and another size also asks for a
// list. The log capture has to exist before the file is opened, since the number of messages is
// checked exactly.
DataLayout splitInto(size_t blockSize, DataLayout::Block kind = DataLayout::Block::Plain) {
    DataLayout layout;
    layout.block = kind;
    layout.blockSize = blockSize;
    layout.list = blockSize != 0;
    return layout;
}

TEST(SortedRecords, CountsTheRecordsPresentWhenTheCycleCountClaimsMore) {
    const struct {
        const char* name;
        DataLayout layout;
    } cases[] = {
        {"one DT", splitInto(0)},
        {"DTs of 7 bytes", splitInto(7)},         // every record crosses at least one block boundary
        {"DTs of 100 bytes", splitInto(100)},
        {"DZs of 50 bytes", splitInto(50, DataLayout::Block::Deflate)},
    };
    const int frames = 11;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mdfw::MdfWriter writer;
        auto& dataGroup = writer.addDataGroup();
        dataGroup.setLayout(c.layout);
        auto& lin = dataGroup.addGroup(mdfw::BusKind::LinFrame);
        for (int i = 0; i < frames; ++i) {
            mdfw::BusFrame frame;
            frame.timestamp = 0.5 * i;
            frame.busChannel = 2;
            frame.id = 3 + i;
            frame.receivedDataByteCount = 2;
            frame.data = {static_cast<uint8_t>(i), 0x5A};
            lin.addFrame(frame);
        }
        // The override changes the count in the group's header, not the stream: the header says
        // 1000 while eleven records follow.
        lin.setCycleCountOverride(1000);
        std::vector<mdfw::BlockInfo> blocks;
        const std::string bytes = writer.build(&blocks);
        const mdfw::BlockInfo* dg = mdfw::findBlock(blocks, "##DG");
        ASSERT_NE(dg, nullptr);
        // A DG block starts with a 24-byte header and four 8-byte links, so its first data byte
        // lies at offset 56.
        EXPECT_EQ(bytes[dg->offset + 24 + 4 * 8], 0) << "dg_rec_id_size: no record ids";

        LogCapture log;
        auto reader = openTree(bytes);
        ASSERT_NE(reader->GetHeader(), nullptr) << log.All();
        const auto groups = reader->GetHeader()->DataGroups()[0]->ChannelGroups();
        ASSERT_EQ(groups.size(), 1u);
        // Asked before the samples are read, so the corrected count must already be there once the
        // tree is open.
        EXPECT_EQ(groups[0]->NofSamples(), static_cast<uint64_t>(frames)) << log.All();
        ReadResult result = readAll(*reader);
        EXPECT_TRUE(result.allRead) << log.All();
        // The count's one error, and no record cut short: the data holds whole records only.
        ASSERT_EQ(log.messages.size(), 1u) << log.All();
        EXPECT_NE(log.messages[0].text.find("counting the records present"), std::string::npos) << log.All();
        const auto* id = result.Find("LIN_Frame.ID");
        const auto* data = result.Find("LIN_Frame.DataBytes");
        ASSERT_TRUE(id && data);
        for (int i = 0; i < frames; ++i) {
            EXPECT_EQ(valueOf<uint32_t>(id, i), static_cast<uint32_t>(3 + i)) << i;
            const std::vector<uint8_t> bytesOfFrame = bytesOf(data, i);
            ASSERT_GE(bytesOfFrame.size(), 2u) << i;
            EXPECT_EQ(bytesOfFrame[0], i) << i;
            EXPECT_EQ(bytesOfFrame[1], 0x5A) << i;
        }
    }
}

}  // namespace
