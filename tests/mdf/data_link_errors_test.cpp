// Errors on the way to the sample data: a data link to a block of the wrong kind, and corrupt deflate
// data, each reported with the block it concerns.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "mdf_test_support.h"
#include "support/mdf/mdf_writer.h"

namespace {

using namespace mdftest;

struct Built {
    std::string bytes;
    std::vector<mdfw::BlockInfo> blocks;
};

// A sorted CAN data group of four frames; the payloads in an SD stream when signalData is set.
Built canFile(mdfw::DataLayout layout, bool signalData, mdfw::DataLayout signalLayout = {}) {
    mdfw::MdfWriter writer;
    auto& dataGroup = writer.addDataGroup();
    dataGroup.setLayout(layout);
    mdfw::GroupSpec spec = mdfw::busGroup(mdfw::BusKind::CanDataFrame);
    if (signalData) {
        spec.dataBytes = mdfw::DataBytesStorage::SdBlock;
        spec.signalLayout = signalLayout;
    }
    auto& can = dataGroup.addGroup(spec);
    for (int i = 0; i < 4; ++i) {
        mdfw::BusFrame frame;
        frame.timestamp = 0.1 * i;
        frame.busChannel = 1;
        frame.id = 0x300 + i;
        frame.dlc = 8;
        frame.data.assign(8, static_cast<uint8_t>(0x40 + i));
        can.addFrame(frame);
    }
    Built built;
    built.bytes = writer.build(&built.blocks);
    return built;
}

uint64_t u64At(const std::string& bytes, uint64_t offset) {
    uint64_t value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

std::string hex(uint64_t offset) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(offset));
    return text;
}

// Where the data link of the "CAN_DataFrame.DataBytes" channel lies: cn_data is the CN's sixth link.
uint64_t dataBytesLinkOffset(const Built& built) {
    return mdfw::channelBlock(built.bytes, built.blocks, "CAN_DataFrame.DataBytes").offset + 24 + 5 * 8;
}

TEST(DataLinkErrors, ADataLinkToABlockOfAnotherKindIsAnErrorAndTheTreeIncomplete) {
    for (const bool signalData : {false, true}) {
        SCOPED_TRACE(signalData ? "cn_data of a VLSD channel" : "dg_data");
        Built built = canFile({}, signalData);
        const mdfw::BlockInfo* text = mdfw::findBlock(built.blocks, "##TX");
        const mdfw::BlockInfo* dg = mdfw::findBlock(built.blocks, "##DG");
        ASSERT_TRUE(text && dg);
        const uint64_t link = signalData ? dataBytesLinkOffset(built) : dg->offset + 24 + 2 * 8;
        ASSERT_NE(link, 0u);
        ASSERT_NE(u64At(built.bytes, link), 0u);
        mdfw::patchU64(built.bytes, link, text->offset);

        LogCapture log;
        mdf::MdfReader reader(bufferOver(built.bytes));
        EXPECT_FALSE(reader.ReadEverythingButData());
        ASSERT_NE(reader.GetHeader(), nullptr);
        EXPECT_NE(log.All().find("block ##TX at " + hex(text->offset) + " cannot hold ##" +
                                 (signalData ? "SD" : "DT") + " data"),
                  std::string::npos)
            << log.All();
        EXPECT_TRUE(log.HasError());
        ReadResult result = readAll(reader);
        if (signalData) {
            // The records are fine; only the payloads are missing.
            EXPECT_EQ(valueOf<uint32_t>(result.Find("CAN_DataFrame.ID"), 3), 0x303u);
            EXPECT_TRUE(bytesOf(result.Find("CAN_DataFrame.DataBytes"), 0).empty());
        } else {
            // No sample is handed out as zeros: the group has none, so no observer is made for it.
            EXPECT_EQ(reader.GetHeader()->DataGroups()[0]->ChannelGroups()[0]->NofSamples(), 0u);
            EXPECT_TRUE(result.observers.empty());
        }
    }
}

TEST(DataLinkErrors, CorruptDeflateDataNamesTheDzBlocksOffset) {
    mdfw::DataLayout zipped;
    zipped.block = mdfw::DataLayout::Block::Deflate;
    zipped.list = true;  // the DZ sits behind a DL, away from any round offset
    const struct {
        const char* name;
        Built built;
    } cases[] = {
        {"records", canFile(zipped, false)},
        {"signal data", canFile({}, true, zipped)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = c.built.bytes;
        const mdfw::BlockInfo* dz = mdfw::findBlock(c.built.blocks, "##DZ");
        ASSERT_NE(dz, nullptr);
        ASSERT_EQ(bytes.compare(dz->offset, 4, "##DZ"), 0);
        EXPECT_EQ(bytes[dz->offset + 26], 0) << "dz_zip_type: deflate";
        // A stored-block header with a reserved block type: invalid deflate data.
        bytes[dz->offset + 48 + 2] = static_cast<char>(0x07);

        LogCapture log;
        auto reader = openTree(bytes);
        ReadResult result = readAll(*reader);
        EXPECT_FALSE(result.allRead);
        EXPECT_NE(log.All().find("corrupt zlib data in the DZ block at " + hex(dz->offset) + " "), std::string::npos)
            << "DZ at " << hex(dz->offset) << "\n" << log.All();
    }
}

}  // namespace
