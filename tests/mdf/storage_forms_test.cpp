// Every storage form of sample data, written by the test writer and read back through observers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "mdf_test_support.h"
#include "support/mdf/mdf_writer.h"

namespace {

using namespace mdftest;
using mdfw::DataBytesStorage;
using mdfw::DataLayout;

// The index is masked to four bits, so 16 starts again at code 0. Codes 0 to 8 are the length
// itself; above that the steps widen, so 9 gives 12 and 15 gives 64.
size_t canFdLength(uint64_t dlc) {
    static const size_t lengths[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
    return lengths[dlc & 15];
}

// Every DLC in turn, so the payload takes every CAN FD length.
mdfw::BusFrame canFrame(uint64_t i) {
    // Every fifth frame has an extended id, starting with frame 0 at 0x18DA0000; frame 1 gets the
    // standard id 0x107. The masks keep the ids inside 29 and 11 bits however large i grows.
    const bool extended = i % 5 == 0;
    const uint64_t id = extended ? (0x18DA0000u + i) & 0x1FFFFFFF : (0x100 + i * 7) & 0x7FF;
    std::vector<uint8_t> data(canFdLength(i % 16));
    for (size_t b = 0; b < data.size(); ++b) {
        // The value depends on the frame and on the position, so a payload that is shifted or
        // taken from a neighbouring frame does not compare equal. Byte 1 of frame 2 is 62 + 7 + 1
        // = 70.
        data[b] = static_cast<uint8_t>(i * 31 + b * 7 + 1);
    }
    mdfw::BusFrame frame = mdfw::canDataFrame(0.25 + 0.001 * static_cast<double>(i), 1 + i % 3, id, extended, std::move(data));
    // The DLC is not assigned here, so it has to come out of mdfw::canDataFrame. Only codes 9 to
    // 15, the lengths beyond 8 bytes, need the extended data length flag.
    frame.edl = frame.dlc > 8 ? 1 : 0;
    // The three flags repeat with the periods 2, 7 and 4, so reading one in place of another shows
    // up within a few frames.
    frame.brs = i % 2;
    frame.esi = i % 7 == 0 ? 1 : 0;
    frame.dir = i % 4 == 1 ? 1 : 0;
    return frame;
}

// The start at 0.2505 s puts LIN frames half a millisecond off the CAN grid, so no two groups
// share a timestamp. Index 9 gives id 9 and two bytes of 0xA9; ids stay in 0 to 59 and lengths in
// 1 to 8.
mdfw::BusFrame linFrame(uint64_t i) {
    mdfw::BusFrame frame = mdfw::linFrame(0.2505 + 0.002 * static_cast<double>(i), 4, i % 60,
                                          std::vector<uint8_t>(1 + i % 8, static_cast<uint8_t>(0xA0 + i % 16)));
    frame.dir = i % 2;
    return frame;
}

// One row of the table below. Rows are initialised by position, so a new field in the middle
// shifts every row. The name becomes part of the test name, which limits it to letters, digits and
// underscores and requires it to be unique.
struct StorageCase {
    const char* name;
    DataBytesStorage storage;
    // Zero in the rows whose payload leaves the record (SdBlock and VlsdGroup); otherwise the
    // number of payload bytes reserved in each record.
    uint32_t fixedDataBytes;
    DataLayout layout;        // of the data group's records
    DataLayout signalLayout;  // of the SD stream
    int recordIdSize;         // -1: the writer's choice
    bool withLinGroup;        // a second, interleaved channel group (unsorted data group)
    // Counts CAN frames only. With a LIN group, one LIN frame follows every third CAN frame, so 40
    // CAN frames bring 14 LIN frames.
    uint64_t frames;
};

// The defaults let a row name only what it varies. The two bools list and headerList stand side by
// side, so swapping them compiles without complaint.
DataLayout layoutOf(DataLayout::Block block, size_t blockSize, bool list = false, bool headerList = false,
                    size_t blocksPerList = 0, bool equalLength = true) {
    DataLayout layout;
    layout.block = block;
    layout.blockSize = blockSize;
    layout.list = list;
    layout.headerList = headerList;
    layout.blocksPerList = blocksPerList;
    layout.equalLength = equalLength;
    return layout;
}

// kCases copies this object during static initialisation, which runs in order of definition within
// a file, so it has to stay above the table.
const DataLayout kPlain = layoutOf(DataLayout::Block::Plain, 0);

// With 64 payload bytes a sorted CAN record is 8 + 16 + 64 = 88 bytes, and the block sizes are
// chosen not to match it. Size 100 cuts the second record after 12 bytes; size 1000 holds 11 whole
// records and 32 bytes of a twelfth.
const StorageCase kCases[] = {
    {"SortedDt", DataBytesStorage::Fixed, 64, kPlain, kPlain, -1, false, 40},
    {"SortedDtFixedEightBytes", DataBytesStorage::Fixed, 8, kPlain, kPlain, -1, false, 40},
    {"DlSplitsRecordsAcrossBlocks", DataBytesStorage::Fixed, 64, layoutOf(DataLayout::Block::Plain, 100, true),
     kPlain, -1, false, 40},
    {"DlChainWithOffsets", DataBytesStorage::Fixed, 64,
     layoutOf(DataLayout::Block::Plain, 333, true, false, 2, false), kPlain, -1, false, 40},
    {"DzDeflate", DataBytesStorage::Fixed, 64, layoutOf(DataLayout::Block::Deflate, 0), kPlain, -1, false, 40},
    {"DzTransposedWithRemainder", DataBytesStorage::Fixed, 64, layoutOf(DataLayout::Block::Transposed, 1000, true),
     kPlain, -1, false, 40},
    {"HlOverDzList", DataBytesStorage::Fixed, 64, layoutOf(DataLayout::Block::Deflate, 700, true, true, 3), kPlain,
     -1, false, 40},
    {"UnsortedRecordId1", DataBytesStorage::Fixed, 64, kPlain, kPlain, 1, true, 40},
    {"UnsortedRecordId2", DataBytesStorage::Fixed, 64, layoutOf(DataLayout::Block::Plain, 97, true), kPlain, 2, true,
     40},
    {"UnsortedRecordId4", DataBytesStorage::Fixed, 64, layoutOf(DataLayout::Block::Deflate, 500, true), kPlain, 4,
     true, 40},
    {"UnsortedRecordId8", DataBytesStorage::Fixed, 64, layoutOf(DataLayout::Block::Transposed, 0), kPlain, 8, true,
     40},
    {"SortedRecordIdOfOneGroup", DataBytesStorage::Fixed, 64, kPlain, kPlain, 2, false, 40},
    {"SdBlock", DataBytesStorage::SdBlock, 0, kPlain, kPlain, -1, false, 40},
    {"SdInDlOfTwoBlocks", DataBytesStorage::SdBlock, 0, kPlain, layoutOf(DataLayout::Block::Plain, 600, true), -1,
     false, 40},
    {"SdInDzList", DataBytesStorage::SdBlock, 0, kPlain, layoutOf(DataLayout::Block::Deflate, 300, true, true), -1,
     true, 40},
    {"VlsdChannelGroup", DataBytesStorage::VlsdGroup, 0, kPlain, kPlain, -1, false, 40},
    {"VlsdChannelGroupUnsortedId2InDl", DataBytesStorage::VlsdGroup, 0, layoutOf(DataLayout::Block::Plain, 128, true),
     kPlain, 2, true, 40},
    {"MaximumLengthWithLengthChannel", DataBytesStorage::Mlsd, 64, kPlain, kPlain, -1, false, 40},
};

// gtest finds this through argument-dependent lookup, so it must stay in the namespace of
// StorageCase. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const StorageCase& c, std::ostream* os) { *os << c.name; }

class StorageForm : public testing::TestWithParam<StorageCase> {};

// Nothing written is kept for the comparison: the expected frames are built anew from their index.
// canFrame and linFrame must therefore stay pure functions of that index.
TEST_P(StorageForm, ReadsEveryFrameOfEveryGroup) {
    const StorageCase& c = GetParam();
    mdfw::MdfWriter writer;
    auto& dataGroup = writer.addDataGroup();
    dataGroup.setLayout(c.layout);
    dataGroup.setRecordIdSize(c.recordIdSize);
    mdfw::GroupSpec canSpec = mdfw::busGroup(mdfw::BusKind::CanDataFrame);
    canSpec.dataBytes = c.storage;
    canSpec.fixedDataBytes = c.fixedDataBytes;
    canSpec.signalLayout = c.signalLayout;
    auto& can = dataGroup.addGroup(canSpec);
    // The reference to the CAN group is used again after this second addGroup, so the data group
    // must not move its groups when it grows.
    mdfw::ChannelGroupWriter* lin = c.withLinGroup ? &dataGroup.addGroup(mdfw::BusKind::LinFrame) : nullptr;
    for (uint64_t i = 0; i < c.frames; ++i) {
        can.addFrame(canFrame(i));
        // Adding the LIN frame between CAN frames makes the records of two ids alternate in the
        // stream. CAN frames 0, 3 and 6 bring LIN frames 0, 1 and 2, so the LIN index has no gaps.
        if (lin != nullptr && i % 3 == 0) {
            lin->addFrame(linFrame(i / 3));
        }
    }
    std::vector<mdfw::BlockInfo> blocks;
    const std::string bytes = writer.build(&blocks);

    // The capture is set up before the file is opened, so that messages logged while the block
    // tree is read count too.
    LogCapture log;
    auto reader = openTree(bytes);
    ASSERT_NE(reader->GetHeader(), nullptr) << log.All();
    ASSERT_EQ(reader->GetHeader()->DataGroups().size(), 1u);
    ReadResult result = readAll(*reader);
    EXPECT_TRUE(result.allRead) << log.All();
    EXPECT_FALSE(log.HasError()) << log.All();

    // Both groups have a channel of this name. Without an index the lookup gives the one of the
    // CAN group, which comes first.
    const auto* time = result.Find("Timestamp");
    const auto* id = result.Find("CAN_DataFrame.ID");
    const auto* ide = result.Find("CAN_DataFrame.IDE");
    const auto* dlc = result.Find("CAN_DataFrame.DLC");
    const auto* channel = result.Find("CAN_DataFrame.BusChannel");
    const auto* edl = result.Find("CAN_DataFrame.EDL");
    const auto* brs = result.Find("CAN_DataFrame.BRS");
    const auto* esi = result.Find("CAN_DataFrame.ESI");
    const auto* dir = result.Find("CAN_DataFrame.Dir");
    const auto* data = result.Find("CAN_DataFrame.DataBytes");
    ASSERT_TRUE(time && id && ide && dlc && channel && edl && brs && esi && dir && data);
    // This has to stop the test on a mismatch, because the loop below reads by frame index up to
    // c.frames.
    ASSERT_EQ(id->NofSamples(), c.frames);
    for (uint64_t i = 0; i < c.frames; ++i) {
        SCOPED_TRACE(std::string(c.name) + " CAN frame " + std::to_string(i));
        const mdfw::BusFrame want = canFrame(i);
        double t = 0;
        EXPECT_TRUE(time->GetEngValue(i, t));
        EXPECT_DOUBLE_EQ(t, want.timestamp);
        uint32_t value = 0;
        EXPECT_TRUE(id->GetEngValue(i, value));
        EXPECT_EQ(value, want.id);
        EXPECT_EQ(valueOf<uint8_t>(ide, i), want.ide);
        EXPECT_EQ(valueOf<uint8_t>(dlc, i), want.dlc);
        EXPECT_EQ(valueOf<uint8_t>(channel, i), want.busChannel);
        EXPECT_EQ(valueOf<uint8_t>(edl, i), want.edl);
        EXPECT_EQ(valueOf<uint8_t>(brs, i), want.brs);
        EXPECT_EQ(valueOf<uint8_t>(esi, i), want.esi);
        EXPECT_EQ(valueOf<uint8_t>(dir, i), want.dir);
        std::vector<uint8_t> expected = want.data;
        // A fixed-length payload carries no length of its own, so the reader returns the zero
        // filling as well: frame 3 has 3 bytes and comes back as 64. In the eight-byte row the
        // resize also cuts, from 64 to 8 for DLC 15. The other forms must return the exact length.
        if (c.storage == DataBytesStorage::Fixed) {
            expected.resize(c.fixedDataBytes, 0);
        }
        std::vector<uint8_t> payload;
        EXPECT_TRUE(data->GetEngValue(i, payload));
        EXPECT_EQ(hexOf(payload), hexOf(expected));
    }
    if (lin != nullptr) {
        const auto* linId = result.Find("LIN_Frame.ID");
        const auto* linCount = result.Find("LIN_Frame.ReceivedDataByteCount");
        const auto* linData = result.Find("LIN_Frame.DataBytes");
        // Index 1 is the LIN master even when a VLSD channel group lies between the two, since
        // that group has no channels.
        const auto* linTime = result.Find("Timestamp", 1);
        ASSERT_TRUE(linId && linCount && linData && linTime);
        ASSERT_EQ(linId->NofSamples(), lin->frameCount());
        // The LIN group is taken with back() because in the VLSD rows it is the third group, not
        // the second.
        EXPECT_EQ(&linId->Channel(), reader->GetHeader()->DataGroups()[0]->ChannelGroups().back()->Channels()[3]);
        for (uint64_t i = 0; i < lin->frameCount(); ++i) {
            SCOPED_TRACE(std::string(c.name) + " LIN frame " + std::to_string(i));
            const mdfw::BusFrame want = linFrame(i);
            EXPECT_DOUBLE_EQ(valueOf<double>(linTime, i), want.timestamp);
            EXPECT_EQ(valueOf<uint32_t>(linId, i), want.id);
            EXPECT_EQ(valueOf<uint8_t>(linCount, i), want.receivedDataByteCount);
            std::vector<uint8_t> payload = bytesOf(linData, i);
            // The LIN payload is stored at a fixed size, so it is cut to the received count first.
            // One read back too short would be filled with zeros and still differ, as linFrame
            // uses only 0xA0 to 0xAF.
            payload.resize(want.receivedDataByteCount);
            EXPECT_EQ(hexOf(payload), hexOf(want.data));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllForms, StorageForm, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<StorageCase>& info) { return std::string(info.param.name); });

// The copy avoids an unaligned read, and the caller must leave eight bytes after the offset.
uint64_t u64At(const std::string& bytes, uint64_t offset) {
    uint64_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 8);
    return value;
}

// The pointer leads into the caller's vector and is valid only while that stays unchanged. It is
// null when no block has the id, so callers assert before using it.
const mdfw::BlockInfo* firstBlock(const std::vector<mdfw::BlockInfo>& blocks, const char* id) {
    for (const auto& block : blocks) {
        if (block.id == id) {
            return &block;
        }
    }
    return nullptr;
}

// Checks the writer's bytes against the format's definition, so that writer and reader cannot share a mistake.
TEST(StorageFormBytes, TransposedDzAndUnsortedRecordIdsFollowTheFormat) {
    mdfw::MdfWriter writer;
    auto& dataGroup = writer.addDataGroup();
    dataGroup.setRecordIdSize(2);
    dataGroup.setLayout(layoutOf(DataLayout::Block::Transposed, 0));
    auto& can = dataGroup.addGroup(mdfw::BusKind::CanDataFrame);
    // This group stays empty on purpose: it makes the data group unsorted and later shows that a
    // group without samples gets no observer.
    dataGroup.addGroup(mdfw::BusKind::LinFrame);
    for (int i = 0; i < 5; ++i) {
        can.addFrame(canFrame(i));
    }
    std::vector<mdfw::BlockInfo> blocks;
    const std::string bytes = writer.build(&blocks);
    const auto* dz = firstBlock(blocks, "##DZ");
    ASSERT_NE(dz, nullptr);
    EXPECT_EQ(bytes.substr(dz->offset + 24, 2), "DT");  // dz_org_block_type
    EXPECT_EQ(bytes[dz->offset + 26], 1);               // dz_zip_type: transposition, then deflate
    // The 32 bytes are 8 of timestamp, 16 of fields and 8 of payload; frames 0 to 4 carry at most
    // 4 bytes. Five records of 34 bytes make 170.
    const uint64_t recordLength = 2 + 32;               // record id + cg_data_bytes of the CAN group
    EXPECT_EQ(u64At(bytes, dz->offset + 32), 5 * recordLength);  // dz_org_data_length
    const auto* dg = firstBlock(blocks, "##DG");
    ASSERT_NE(dg, nullptr);
    // A DG block has four links, which puts its data section at 24 + 32 = 56. The data link is the
    // third, at 24 + 16.
    EXPECT_EQ(bytes[dg->offset + 24 + 4 * 8], 2);       // dg_rec_id_size
    EXPECT_EQ(u64At(bytes, dg->offset + 24 + 2 * 8), dz->offset);  // dg_data
    const auto* cg = firstBlock(blocks, "##CG");
    ASSERT_NE(cg, nullptr);
    // A CG block has six links, so its data section starts at 24 + 48 = 72.
    EXPECT_EQ(u64At(bytes, cg->offset + 72), 1u);       // cg_record_id of the first group
    EXPECT_EQ(u64At(bytes, cg->offset + 80), 5u);       // cg_cycle_count

    LogCapture log;
    auto reader = openTree(bytes);
    ReadResult result = readAll(*reader);
    EXPECT_EQ(valueOf<uint32_t>(result.Find("CAN_DataFrame.ID"), 4), canFrame(4).id) << log.All();
    EXPECT_EQ(result.Find("LIN_Frame.ID"), nullptr);  // a group without samples gets no observers
}

}  // namespace

namespace {

TEST(StorageFormOrder, MaximumLengthValueFindsALengthChannelListedAfterIt) {
    mdfw::GroupSpec spec = mdfw::busGroup(mdfw::BusKind::CanDataFrame);
    spec.dataBytes = DataBytesStorage::Mlsd;
    spec.fixedDataBytes = 64;
    auto length = std::find_if(spec.members.begin(), spec.members.end(),
                               [](const mdfw::Member& m) { return m.field == mdfw::Field::DataLength; });
    ASSERT_NE(length, spec.members.end());
    // The member is copied out first because erase destroys it and invalidates the iterator. Its
    // byte offset goes along, so the record layout stays the same and only the order of the
    // channels changes.
    const mdfw::Member moved = *length;
    spec.members.erase(length);
    spec.members.push_back(moved);
    mdfw::MdfWriter writer;
    auto& group = writer.addDataGroup().addGroup(spec);
    for (uint64_t i = 0; i < 5; ++i) {
        // Starting at 9 picks payloads of 12, 16, 20, 24 and 32 bytes, all shorter than the 64
        // reserved. A reader that did not find the length channel could not return these lengths.
        group.addFrame(canFrame(i + 9));
    }
    LogCapture log;
    auto reader = openTree(writer.build());
    const auto channels = reader->GetHeader()->DataGroups()[0]->ChannelGroups()[0]->Channels();
    // Guards the premise: if the writer put the members back in order, the test would pass without
    // testing anything.
    ASSERT_EQ(channels.back()->Name(), "CAN_DataFrame.DataLength");
    ReadResult result = readAll(*reader);
    for (uint64_t i = 0; i < 5; ++i) {
        EXPECT_EQ(hexOf(bytesOf(result.Find("CAN_DataFrame.DataBytes"), i)), hexOf(canFrame(i + 9).data)) << i;
    }
    EXPECT_FALSE(log.HasError()) << log.All();
}

}  // namespace
