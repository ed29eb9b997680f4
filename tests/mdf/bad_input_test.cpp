// Damaged files: truncated, with links outside the file or in loops, lying lengths and counts, corrupt
// zlib data, unknown record ids, unfinalized files. Each gives a log message and an empty or partial
// result, never a crash, a hang or a read outside the data.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>

#include "mdf_test_support.h"
#include "support/mdf/mdf_writer.h"

namespace {

using namespace mdftest;

// A built file together with the position of its blocks. Tests copy it and overwrite bytes in
// place; since nothing is inserted or removed, the offsets in blocks still hold for the damaged
// copy.
struct Fixture {
    std::string bytes;
    std::vector<mdfw::BlockInfo> blocks;

    // Finds the block with this id that has occurrence others of the same id listed before it. The
    // count drops only when the id matches, because && skips its right side otherwise:
    // Block("##CN", 1) passes over the first ##CN and returns the second. The reference points
    // into blocks, so it is valid only while this fixture lives.
    const mdfw::BlockInfo& Block(const std::string& id, size_t occurrence = 0) const {
        for (const auto& block : blocks) {
            if (block.id == id && occurrence-- == 0) {
                return block;
            }
        }
        throw std::runtime_error("no block " + id);
    }
    // Copies eight bytes in the host's byte order, at any alignment. There is no range check:
    // offset + 8 must not exceed bytes.size().
    void PutU64(uint64_t offset, uint64_t value) { std::memcpy(&bytes[offset], &value, 8); }
    uint64_t U64(uint64_t offset) const {
        uint64_t value;
        std::memcpy(&value, &bytes[offset], 8);
        return value;
    }
};

// Derives the fields under test from i, so a test can tell from a value which frame it came from:
// frame(3) has time 0.03, id 0x103 and eight data bytes of 3.
mdfw::BusFrame frame(int i) {
    mdfw::BusFrame f;
    f.timestamp = 0.01 * i;
    f.busChannel = 1;
    f.id = 0x100 + i;
    f.dlc = 8;
    f.data.assign(8, static_cast<uint8_t>(i));
    return f;
}

// An unsorted data group (1-byte record ids): three CAN data frames, then remote and data frames in turn.
Fixture unsortedFile(mdfw::DataLayout layout = {}, mdfw::DataBytesStorage storage = mdfw::DataBytesStorage::Fixed,
                     int frames = 10) {
    mdfw::MdfWriter writer;
    auto& dataGroup = writer.addDataGroup();
    // Records of both channel groups share one data block, so each record starts with a byte that
    // says which group it belongs to.
    dataGroup.setRecordIdSize(1);
    dataGroup.setLayout(layout);
    mdfw::GroupSpec canSpec = mdfw::busGroup(mdfw::BusKind::CanDataFrame);
    canSpec.dataBytes = storage;
    auto& can = dataGroup.addGroup(canSpec);
    auto& remote = dataGroup.addGroup(mdfw::BusKind::CanRemoteFrame);
    for (int i = 0; i < frames; ++i) {
        can.addFrame(frame(i));
        // With the default 10 frames this gives 10 CAN records and 7 remote ones.
        // UnknownRecordIdStopsTheDataGroup relies on the first three records being CAN frames, and
        // the remote ids start at 0x100 + 103, apart from the CAN ids.
        if (i >= 3) {
            remote.addFrame(frame(100 + i));
        }
    }
    Fixture fixture;
    // build also fills in the block list, which is what lets tests address a field as block offset
    // plus a fixed distance.
    fixture.bytes = writer.build(&fixture.blocks);
    return fixture;
}

// Opens, reads every data group and asks every observer for every value, as the bus-log reader does.
struct Outcome {
    bool hasFile = false;
    bool treeComplete = false;
    // True only if the data groups could all be read; a damaged file may fail here although its
    // tree was complete, so many tests check the two flags together.
    bool dataRead = false;
    std::vector<uint32_t> ids;  // "CAN_DataFrame.ID" values
    std::string log;
    bool error = false;
};

// Runs the whole reading path on one file and gathers what the tests compare. It goes on to the
// data even if reading the tree failed, so the later steps are exercised on partial trees too.
Outcome readEverything(const std::string& bytes) {
    // Set up before the reader, so that messages logged while the reader is being constructed are
    // captured as well.
    LogCapture log;
    Outcome outcome;
    mdf::MdfReader reader(bufferOver(bytes));
    outcome.treeComplete = reader.ReadEverythingButData();
    outcome.hasFile = reader.GetFile() != nullptr;
    ReadResult result = readAll(reader);
    outcome.dataRead = result.allRead;
    for (const auto& observer : result.observers) {
        // A damaged cycle count can claim up to 2^64 - 1 samples; the cap keeps this loop short
        // whatever the observer reports.
        const uint64_t samples = std::min<uint64_t>(observer->NofSamples(), 100000);
        for (uint64_t i = 0; i < samples; ++i) {
            double number = 0;
            std::vector<uint8_t> data;
            // Both the number and the byte-array conversion are tried on each channel, whatever
            // its type. The results are dropped: what counts is that the calls return.
            observer->GetEngValue(i, number);
            observer->GetEngValue(i, data);
        }
    }
    // Without this channel ids stays empty, which differs from a list of zeros for samples that
    // exist but could not be read.
    if (const auto* id = result.Find("CAN_DataFrame.ID")) {
        for (uint64_t i = 0; i < id->NofSamples() && i < 100000; ++i) {
            outcome.ids.push_back(valueOf<uint32_t>(id, i));
        }
    }
    outcome.log = log.All();
    outcome.error = log.HasError();
    return outcome;
}

// The ids that frame(0) to frame(count - 1) carry: idsUpTo(3) is 0x100, 0x101, 0x102. It must
// change together with frame().
std::vector<uint32_t> idsUpTo(int count) {
    std::vector<uint32_t> ids;
    for (int i = 0; i < count; ++i) {
        ids.push_back(0x100 + i);
    }
    return ids;
}

// The control for the other tests: an error they see after patching this fixture comes from the
// patch only if the unpatched file reads without one.
TEST(BadInput, TheUndamagedFixturesReadCleanly) {
    const Outcome outcome = readEverything(unsortedFile().bytes);
    EXPECT_TRUE(outcome.hasFile && outcome.treeComplete && outcome.dataRead) << outcome.log;
    EXPECT_FALSE(outcome.error) << outcome.log;
    EXPECT_EQ(outcome.ids, idsUpTo(10));
}

TEST(BadInput, EveryTruncationIsReported) {
    mdfw::DataLayout zipped;
    zipped.block = mdfw::DataLayout::Block::Deflate;
    // One file with plain blocks and inline data bytes, and one with compressed blocks and
    // separate signal data, so the cuts also fall inside those kinds of block.
    const Fixture fixtures[] = {unsortedFile(), unsortedFile(zipped, mdfw::DataBytesStorage::SdBlock)};
    for (const Fixture& fixture : fixtures) {
        // Cuts at each length below 200, which covers the 64-byte identification block and the
        // 104-byte header block behind it, then at every seventh byte to save time. The full
        // length is left out, as that file is undamaged.
        for (size_t length = 0; length < fixture.bytes.size(); length += length < 200 ? 1 : 7) {
            SCOPED_TRACE(length);
            const Outcome outcome = readEverything(fixture.bytes.substr(0, length));
            EXPECT_TRUE(outcome.error) << outcome.log;
        }
    }
}

TEST(BadInput, LinksOutsideTheFileAreNotFollowed) {
    Fixture fixture = unsortedFile();
    // The header block directly follows the 64-byte identification block. In each block the links
    // start 24 bytes in, so link n is at offset + 24 + 8 * n.
    const uint64_t hd = 64;
    // The targets fail in different ways: a start past the end, a start 4 bytes before the end
    // where no block header fits, a position inside the identification block, and values so large
    // that adding a length to them can wrap around. UINT64_MAX + 24, for example, is 23, which a
    // plain comparison with the file size would accept.
    const struct {
        const char* name;
        uint64_t offset;  // of the link to patch
        uint64_t value;
    } cases[] = {
        {"FirstDataGroup", hd + 24, fixture.bytes.size() + 8},
        {"FirstFileHistory", hd + 24 + 8, fixture.bytes.size() - 4},
        {"HeaderComment", hd + 24 + 5 * 8, 1ull << 62},
        {"IntoTheIdentificationBlock", hd + 24, 8},
        {"ChannelName", fixture.Block("##CN").offset + 24 + 2 * 8, fixture.bytes.size() * 2},
        {"GroupData", fixture.Block("##DG").offset + 24 + 2 * 8, UINT64_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture damaged = fixture;
        damaged.PutU64(c.offset, c.value);
        const Outcome outcome = readEverything(damaged.bytes);
        EXPECT_TRUE(outcome.hasFile);  // the header itself is sound
        // Some of these links are needed for the tree and the data link for the records, so either
        // step may be the one that fails; it is enough that they do not both succeed.
        EXPECT_FALSE(outcome.treeComplete && outcome.dataRead);
        EXPECT_TRUE(outcome.error) << outcome.log;
    }
}

TEST(BadInput, ChainsThatLoopAreCutAtTheLoop) {
    mdfw::DataLayout listed;
    // Small blocks, two to a list, spread the records over several ##DT blocks and give the file
    // the ##DL chain that the last case needs.
    listed.list = true;
    listed.blockSize = 100;
    listed.blocksPerList = 2;
    Fixture fixture = unsortedFile(listed);
    const mdfw::BlockInfo& dg = fixture.Block("##DG");
    const mdfw::BlockInfo& fh = fixture.Block("##FH");
    const mdfw::BlockInfo& firstCn = fixture.Block("##CN");
    const mdfw::BlockInfo& dl = fixture.Block("##DL");
    const mdfw::BlockInfo& cg = fixture.Block("##CG");
    // Link 0 is the link to the next block of the same kind. Most cases point a block at itself;
    // ChannelBackToTheFirst returns to an earlier block, so a check against the current block
    // alone would miss it. MemberToItsParent patches link 1 instead, which leads down into a
    // nested chain rather than along it.
    const struct {
        const char* name;
        uint64_t offset;
        uint64_t value;
    } cases[] = {
        {"DataGroupToItself", dg.offset + 24, dg.offset},
        {"FileHistoryToItself", fh.offset + 24, fh.offset},
        {"ChannelGroupToItself", cg.offset + 24, cg.offset},
        {"ChannelBackToTheFirst", fixture.Block("##CN", 3).offset + 24, firstCn.offset},
        {"MemberToItsParent", fixture.Block("##CN", 1).offset + 24 + 8, fixture.Block("##CN", 1).offset},
        {"DataListToItself", dl.offset + 24, dl.offset},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture damaged = fixture;
        damaged.PutU64(c.offset, c.value);
        const Outcome outcome = readEverything(damaged.bytes);
        EXPECT_TRUE(outcome.error) << outcome.log;
        // The message must name the loop: a general error could also come from a limit hit after
        // going round many times.
        EXPECT_NE(outcome.log.find("loop"), std::string::npos) << outcome.log;
    }
}

TEST(BadInput, LyingBlockLengthsAreRefused) {
    Fixture fixture = unsortedFile();
    // The block length is at offset 8 and the link count at offset 16 of each block header.
    // UINT64_MAX - 7 is a multiple of 8, so it passes an alignment check, and adding the block's
    // offset wraps around to a small number. A length of 16 is less than the 24-byte header
    // itself, and 2^40 links would need 2^43 bytes.
    const struct {
        const char* name;
        uint64_t offset;
        uint64_t value;
    } cases[] = {
        {"DataBlockPastTheEnd", fixture.Block("##DT").offset + 8, fixture.bytes.size()},
        {"HugeDataBlock", fixture.Block("##DT").offset + 8, UINT64_MAX - 7},
        {"ChannelShorterThanItsHeader", fixture.Block("##CN").offset + 8, 16},
        {"MoreLinksThanTheBlockHolds", fixture.Block("##CG").offset + 16, 1ull << 40},
        {"TextPastTheEnd", fixture.Block("##TX").offset + 8, 1ull << 33},
        // Link counts the kind of the block contradicts: its fields would be read from other bytes.
        {"ChannelWithTheLinksOfItsDataSection", fixture.Block("##CN").offset + 16, 17},
        {"ChannelWithOneLinkMore", fixture.Block("##CN").offset + 16, 9},
        {"TextWithLinks", fixture.Block("##TX").offset + 16, 2},
        {"GroupWithASeventhLinkButNoRemoteMaster", fixture.Block("##CG").offset + 16, 7},
        {"DataGroupWithoutItsComment", fixture.Block("##DG").offset + 16, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture damaged = fixture;
        damaged.PutU64(c.offset, c.value);
        const Outcome outcome = readEverything(damaged.bytes);
        EXPECT_TRUE(outcome.error) << outcome.log;
        EXPECT_FALSE(outcome.treeComplete && outcome.dataRead);
    }
}

TEST(BadInput, MissingHeaderLeavesNoFileObject) {
    Fixture fixture = unsortedFile();
    // Turns the header block's id from ##HD into ##XD and leaves the identification block intact.
    // That is why the file object exists after construction and is dropped only once
    // ReadEverythingButData fails.
    fixture.bytes[64 + 2] = 'X';
    LogCapture log;
    mdf::MdfReader reader(bufferOver(fixture.bytes));
    ASSERT_NE(reader.GetFile(), nullptr);
    EXPECT_FALSE(reader.ReadEverythingButData());
    EXPECT_EQ(reader.GetFile(), nullptr);
    EXPECT_EQ(reader.GetHeader(), nullptr);
    EXPECT_TRUE(log.HasError());
}

TEST(BadInput, SampleCountsAreTakenFromTheDataWhenTheyDoNotFit) {
    // One more than the 10 records present, a plausible but far too large count, and two counts
    // whose product with the record size no longer fits in 64 bits.
    for (const uint64_t claimed : {uint64_t{11}, uint64_t{1000000}, uint64_t{1} << 62, UINT64_MAX}) {
        SCOPED_TRACE(claimed);
        Fixture fixture = unsortedFile();
        // The cycle count of a channel group: 24 header bytes, six links, then 8 bytes of record
        // id before it. The assertion below proves that the offset hits the count before it is
        // overwritten.
        const uint64_t cycleCount = fixture.Block("##CG").offset + 24 + 6 * 8 + 8;
        ASSERT_EQ(fixture.U64(cycleCount), 10u);
        fixture.PutU64(cycleCount, claimed);
        const Outcome outcome = readEverything(fixture.bytes);
        EXPECT_TRUE(outcome.error) << outcome.log;
        // All ten real ids arrive and no further samples are made up for the claimed ones.
        EXPECT_EQ(outcome.ids, idsUpTo(10));
    }
}

TEST(BadInput, SmallerSampleCountsDeliverOnlyThatManyAndAreReported) {
    Fixture fixture = unsortedFile();
    fixture.PutU64(fixture.Block("##CG").offset + 24 + 6 * 8 + 8, 4);
    const Outcome outcome = readEverything(fixture.bytes);
    EXPECT_TRUE(outcome.error) << outcome.log;
    // The text is checked because both numbers must reach the log: the 10 records found in the
    // data and the 4 the group announces.
    EXPECT_NE(outcome.log.find("holds 10 records, its cycle count announces 4"), std::string::npos) << outcome.log;
    EXPECT_EQ(outcome.ids, idsUpTo(4));
}

TEST(BadInput, VlsdGroupValuesBeyondItsCycleCountAreStillFound) {
    // The values of the data-bytes channel are stored as records of a second group, and the CAN
    // records refer to them by offset. Five values are written while that group claims none or
    // two, so a reader that stopped at the claimed count would lose at least three.
    for (const uint64_t claimed : {uint64_t{0}, uint64_t{2}}) {
        SCOPED_TRACE(claimed);
        mdfw::MdfWriter writer;
        mdfw::GroupSpec spec = mdfw::busGroup(mdfw::BusKind::CanDataFrame);
        spec.dataBytes = mdfw::DataBytesStorage::VlsdGroup;
        auto& can = writer.addDataGroup().addGroup(spec);
        for (int i = 0; i < 5; ++i) {
            can.addFrame(frame(i));
        }
        // Changes only the count written to the group block; the five value records themselves
        // stay in the file.
        can.setVlsdCycleCountOverride(claimed);
        Fixture fixture;
        fixture.bytes = writer.build(&fixture.blocks);
        // The value group is the second ##CG block. The two checks below confirm this and that the
        // override arrived, since the test would prove nothing on another block.
        const mdfw::BlockInfo& vlsdGroup = fixture.Block("##CG", 1);
        EXPECT_EQ(fixture.bytes[vlsdGroup.offset + 24 + 6 * 8 + 16], 1) << "cg_flags bit 0: a VLSD group";
        EXPECT_EQ(fixture.U64(vlsdGroup.offset + 24 + 6 * 8 + 8), claimed);

        LogCapture log;
        auto reader = openTree(fixture.bytes);
        ReadResult result = readAll(*reader);
        const auto* data = result.Find("CAN_DataFrame.DataBytes");
        ASSERT_NE(data, nullptr);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(bytesOf(data, i), std::vector<uint8_t>(8, static_cast<uint8_t>(i))) << i << log.All();
        }
    }
}

TEST(BadInput, CorruptZlibDataIsReported) {
    mdfw::DataLayout zipped;
    zipped.block = mdfw::DataLayout::Block::Transposed;
    const Fixture fixture = unsortedFile(zipped);
    const mdfw::BlockInfo& dz = fixture.Block("##DZ");
    // The compressed bytes start after the 24-byte header and 24 bytes of fields. Those fields
    // include the zip type at 26, the inflated length at 32 and the compressed length at 40.
    const uint64_t compressed = dz.offset + 48;
    // The first byte of a zlib stream holds the method in its low four bits, which must be 8; 0xFF
    // gives 15. The last byte belongs to the checksum of the inflated data. Inflated lengths one
    // off in either direction must be noticed as well, and 2^50 is far more than deflate can
    // produce from so few bytes, so it can be refused before memory is reserved.
    const struct {
        const char* name;
        uint64_t offset;
        uint64_t value;  // written as one byte when below 256, else as a UINT64
        bool asByte;
    } cases[] = {
        {"BrokenZlibHeader", compressed, 0xFF, true},
        {"BrokenDeflateData", compressed + 10, 0xA5, true},
        {"BrokenChecksum", compressed + fixture.U64(dz.offset + 40) - 1, 0x00, true},
        {"InflatedLengthTooLarge", dz.offset + 32, fixture.U64(dz.offset + 32) + 1, false},
        {"InflatedLengthTooSmall", dz.offset + 32, fixture.U64(dz.offset + 32) - 1, false},
        {"InflatedLengthBeyondAnyRatio", dz.offset + 32, 1ull << 50, false},
        {"UnknownZipType", dz.offset + 26, 7, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture damaged = fixture;
        // The width matters: writing the zip type at offset 26 as eight bytes would run up to
        // offset 33 and change the inflated length at 32 too, so the case would no longer test the
        // type alone.
        if (c.asByte) {
            damaged.bytes[c.offset] = static_cast<char>(c.value);
        } else {
            damaged.PutU64(c.offset, c.value);
        }
        const Outcome outcome = readEverything(damaged.bytes);
        EXPECT_TRUE(outcome.error) << outcome.log;
        EXPECT_FALSE(outcome.treeComplete && outcome.dataRead);
    }
}

TEST(BadInput, UnknownRecordIdStopsTheDataGroup) {
    Fixture fixture = unsortedFile();
    const uint64_t records = fixture.Block("##DT").offset + 24;
    const uint64_t canRecord = 1 + 32;  // record id and cg_data_bytes of the CAN group
    // Each CAN record takes 33 bytes, so the third starts 66 bytes into the data. The check guards
    // against a change in the fixture's record order or size.
    ASSERT_EQ(fixture.bytes[records + 2 * canRecord], 1);  // the third record is a CAN frame
    // No group has record id 9. The length of a record is known only through its group, so the
    // start of the next one cannot be found and reading has to end here.
    fixture.bytes[records + 2 * canRecord] = 9;
    const Outcome outcome = readEverything(fixture.bytes);
    EXPECT_TRUE(outcome.error) << outcome.log;
    EXPECT_FALSE(outcome.dataRead);
    std::vector<uint32_t> want = idsUpTo(2);
    // The cycle count of 10 is untouched, so the channel still has ten samples: 0x100, 0x101 and
    // eight zeros.
    want.resize(10, 0);  // values not delivered read as zero
    EXPECT_EQ(outcome.ids, want);
}

TEST(BadInput, UnfinalizedFilesAreRepairedFromTheRecordsPresent) {
    // The writer stopped after the last record: counts and the last DT length were never written. The
    // stale length is what the DT was opened with: its header only, nothing, or more than was written.
    const struct {
        const char* name;
        uint64_t staleLength;
    } cases[] = {{"HeaderOnly", 24}, {"Zero", 0}, {"PastTheEnd", uint64_t{1} << 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mdfw::MdfWriter writer;
        // The two flags combine to 0x05, the value checked at byte 60 below.
        writer.setUnfinalized(0x01 | 0x04);
        auto& dataGroup = writer.addDataGroup();
        dataGroup.setRecordIdSize(1);
        auto& can = dataGroup.addGroup(mdfw::BusKind::CanDataFrame);
        auto& remote = dataGroup.addGroup(mdfw::BusKind::CanRemoteFrame);
        for (int i = 0; i < 10; ++i) {
            can.addFrame(frame(i));
            // Only even frames get a remote record, which gives 5 of them against 10 CAN records.
            // The differing counts show that records are counted per group; the fifth remote
            // record is frame(8), with id 0x108.
            if (i % 2 == 0) remote.addFrame(frame(i));
        }
        // Both counts are stored as 0, so the 10 and 5 expected below can come only from the
        // records.
        can.setCycleCountOverride(0);
        remote.setCycleCountOverride(0);
        Fixture fixture;
        fixture.bytes = writer.build(&fixture.blocks);
        const mdfw::BlockInfo& dt = fixture.Block("##DT");
        // With a stale length, the end of the file is the only sign of where the records end.
        // Another block behind the data would be taken for records.
        ASSERT_EQ(dt.offset + dt.length, fixture.bytes.size()) << "the open DT must be the last block";
        fixture.PutU64(dt.offset + 8, c.staleLength);
        EXPECT_EQ(fixture.bytes.substr(0, 8), "UnFinMF ");
        EXPECT_EQ(static_cast<uint8_t>(fixture.bytes[60]), 0x05);  // id_unfin_flags

        LogCapture log;
        auto reader = openTree(fixture.bytes);
        ASSERT_NE(reader->GetFile(), nullptr) << log.All();
        EXPECT_FALSE(reader->GetFile()->IsFinalized());
        const auto groups = reader->GetHeader()->DataGroups()[0]->ChannelGroups();
        ASSERT_EQ(groups.size(), 2u);
        // Checked before readAll: the counts must be right as soon as the tree is open, because
        // callers use them before reading data.
        EXPECT_EQ(groups[0]->NofSamples(), 10u) << log.All();
        EXPECT_EQ(groups[1]->NofSamples(), 5u);
        ReadResult result = readAll(*reader);
        EXPECT_TRUE(result.allRead) << log.All();
        EXPECT_EQ(valueOf<uint32_t>(result.Find("CAN_DataFrame.ID"), 9), 0x109u);
        EXPECT_EQ(valueOf<uint32_t>(result.Find("CAN_RemoteFrame.ID"), 4), 0x108u);
    }
}

TEST(BadInput, UnfinalizedFilesThatCannotBeRepairedAreRefused) {
    mdfw::MdfWriter writer;
    // Here the flag alone decides: it names a repair that is not supported, so the reader must
    // refuse the file and drop its file object rather than deliver data that may be incomplete.
    writer.setUnfinalized(0x10);  // the last DL block is stale
    writer.addDataGroup().addGroup(mdfw::BusKind::CanDataFrame).addFrame(frame(0));
    LogCapture log;
    mdf::MdfReader reader(bufferOver(writer.build()));
    ASSERT_NE(reader.GetFile(), nullptr);
    EXPECT_FALSE(reader.ReadEverythingButData());
    EXPECT_EQ(reader.GetFile(), nullptr);
    EXPECT_TRUE(log.HasError());
}

TEST(BadInput, RandomDamageNeverEscapesTheFile) {
    mdfw::DataLayout zipped;
    zipped.block = mdfw::DataLayout::Block::Deflate;
    zipped.list = true;
    zipped.blockSize = 200;
    const Fixture fixtures[] = {unsortedFile(), unsortedFile(zipped, mdfw::DataBytesStorage::VlsdGroup),
                                unsortedFile({}, mdfw::DataBytesStorage::SdBlock)};
    // The fixed seed gives the same sequence of damage on each run, so a failing round can be
    // repeated.
    std::mt19937_64 random(20261221);
    for (const Fixture& fixture : fixtures) {
        for (int round = 0; round < 300; ++round) {
            std::string damaged = fixture.bytes;
            const int flips = 1 + static_cast<int>(random() % 4);
            for (int f = 0; f < flips; ++f) {
                // Damage starts behind the identification block. If its first bytes were hit, the
                // file would be turned away at once and the code behind it would not be exercised.
                const size_t at = 64 + random() % (damaged.size() - 64);
                damaged[at] = static_cast<char>(random());
            }
            // No error is expected in the result, since a changed byte may lie in padding or in a
            // sample value, where any content is valid.
            readEverything(damaged);  // must neither crash nor hang; the sanitizer build checks the reads
        }
    }
}

}  // namespace

namespace {

TEST(BadInput, ReadDataRefusesADataGroupOfAnotherReader) {
    const std::string bytes = unsortedFile().bytes;
    LogCapture log;
    auto owner = openTree(bytes);
    auto other = openTree(bytes);
    // Both readers hold the same bytes, so this group's offsets would fit the other reader too.
    // The refusal must rest on which reader the object belongs to, not on its contents.
    mdf::IDataGroup* foreign = owner->GetHeader()->DataGroups()[0];
    EXPECT_FALSE(other->ReadData(*foreign));
    EXPECT_TRUE(log.HasError());
    // The refused call must leave the group usable for the reader that owns it.
    EXPECT_TRUE(owner->ReadData(*foreign));
}

}  // namespace

namespace {

TEST(BadInput, SignalDataOffsetsThatPointNowhereGiveEmptyValues) {
    for (const auto storage : {mdfw::DataBytesStorage::SdBlock, mdfw::DataBytesStorage::VlsdGroup}) {
        SCOPED_TRACE(static_cast<int>(storage));
        Fixture fixture = unsortedFile({}, storage);
        const uint64_t records = fixture.Block("##DT").offset + 24;
        // The first CAN record's DataBytes offset (record id, then 24 bytes before DataBytes).
        uint64_t firstCan = records;
        if (storage == mdfw::DataBytesStorage::VlsdGroup) {
            // Skips the value record in front: 1 byte of record id, 4 bytes of length and the 8
            // data bytes, 13 in all. The assertion below then finds the CAN group's record id.
            firstCan += 1 + 4 + 8;  // the VLSD record of its value comes first
        }
        ASSERT_EQ(fixture.bytes[firstCan], 1);
        // Inside a VLSD group only a record's start is a value; signal data may hold one anywhere
        // (padding is allowed), so there the offset points past its end.
        fixture.PutU64(firstCan + 1 + 24, storage == mdfw::DataBytesStorage::VlsdGroup ? 3 : 1000);
        LogCapture log;
        auto reader = openTree(fixture.bytes);
        ReadResult result = readAll(*reader);
        const auto* data = result.Find("CAN_DataFrame.DataBytes");
        ASSERT_NE(data, nullptr);
        // Filled beforehand, so the check for an empty vector shows that the failed call clears
        // the output and leaves no old value behind.
        std::vector<uint8_t> value = {1};
        EXPECT_FALSE(data->GetEngValue(0, value));
        EXPECT_TRUE(value.empty());
        EXPECT_TRUE(data->IsValueLost(0));
        // One bad offset costs only its own sample; the second still gives its eight bytes of 1.
        EXPECT_FALSE(data->IsValueLost(1));
        EXPECT_TRUE(data->GetEngValue(1, value));
        EXPECT_EQ(value, std::vector<uint8_t>(8, 1));
    }
}

}  // namespace

namespace {

void putU64At(std::string& bytes, size_t at, uint64_t value) { std::memcpy(&bytes[at], &value, 8); }

// A block header by the format's layout: "##XX", reserved, length, link count, then the links.
void putBlockHeader(std::string& bytes, size_t at, const char* id, uint64_t length, std::vector<uint64_t> links) {
    // The four reserved bytes after the id are not written, so the caller's buffer must already
    // hold zeros there. It must also have room for 24 bytes plus 8 per link, and length has to
    // cover at least that much.
    std::memcpy(&bytes[at], id, 4);
    putU64At(bytes, at + 8, length);
    putU64At(bytes, at + 16, links.size());
    for (size_t i = 0; i < links.size(); ++i) {
        putU64At(bytes, at + 24 + 8 * i, links[i]);
    }
}

TEST(BadInput, BlocksThatAllShareOneLargeTextDoNotMakeTheWorkQuadratic) {
    // Hand-made: ID, HD, 9000 file-history entries whose comments are all one 512 KiB text block.
    const size_t histories = 9000;
    const size_t firstHistory = 64 + 104;
    // Each history entry takes 56 bytes, so the text starts at 168 + 9000 * 56 = 504168, a
    // multiple of 8 as block offsets should be. The file is only about 1 MB, but reading the text
    // anew for each entry would process about 4.4 GiB.
    const size_t text = firstHistory + histories * 56;
    const size_t textLength = 512 * 1024;
    std::string bytes(text + textLength, '\0');
    std::memcpy(&bytes[0], "MDF     4.11    ZQ      ", 24);
    // The version number 411 is 0x019B, stored low byte first: 0x9B, then 0x01.
    bytes[28] = static_cast<char>(411 & 0xFF);
    bytes[29] = static_cast<char>(411 >> 8);
    putBlockHeader(bytes, 64, "##HD", 104, {0, firstHistory, 0, 0, 0, 0});
    for (size_t i = 0; i < histories; ++i) {
        const size_t at = firstHistory + i * 56;
        // Each entry links to the one after it and the last has 0, which ends the chain. There is
        // no loop here; only the comment link is shared.
        putBlockHeader(bytes, at, "##FH", 56, {i + 1 < histories ? at + 56 : 0, text});
    }
    putBlockHeader(bytes, text, "##TX", textLength, {});
    // The text is 100 characters long and ends at the zero that follows; the rest of the 512 KiB
    // block is zeros.
    std::memset(&bytes[text + 24], 'a', 100);

    LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    mdf::MdfReader reader(bufferOver(bytes));
    // The reader is expected to give up part of the way and report it. The checks below bound the
    // result on both sides: more than 10 entries are kept, but fewer than 9000.
    EXPECT_FALSE(reader.ReadEverythingButData());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(log.HasError());
    EXPECT_LT(seconds, 5.0);
    ASSERT_NE(reader.GetHeader(), nullptr);
    EXPECT_LT(reader.GetHeader()->FileHistories().size(), histories);
    EXPECT_GT(reader.GetHeader()->FileHistories().size(), 10u);
    EXPECT_EQ(reader.GetHeader()->FileHistories()[0]->MetaData()->XmlSnippet(), std::string(100, 'a'));
}

}  // namespace

namespace {

TEST(BadInput, DataBlocksSharedBetweenDataGroupsAreReadOnce) {
    mdfw::MdfWriter writer;
    for (int g = 0; g < 2; ++g) {
        auto& group = writer.addDataGroup().addGroup(mdfw::BusKind::CanDataFrame);
        for (int i = 0; i < 3; ++i) {
            group.addFrame(frame(i));
        }
    }
    Fixture fixture;
    fixture.bytes = writer.build(&fixture.blocks);
    // Link 2 of a data group leads to its data. Copying the first group's link into the second
    // makes both claim the same records.
    const uint64_t firstData = fixture.U64(fixture.Block("##DG", 0).offset + 24 + 2 * 8);
    fixture.PutU64(fixture.Block("##DG", 1).offset + 24 + 2 * 8, firstData);
    LogCapture log;
    auto reader = openTree(fixture.bytes);
    EXPECT_TRUE(log.HasError());
    // The sharing is reported while the tree is opened, before any data is read.
    EXPECT_NE(log.All().find("shares its blocks"), std::string::npos) << log.All();
    // The data group that cannot be read has no samples, so no zeros are handed out for it.
    EXPECT_EQ(reader->GetHeader()->DataGroups()[1]->ChannelGroups()[0]->NofSamples(), 0u);
    ReadResult result = readAll(*reader);
    EXPECT_EQ(valueOf<uint32_t>(result.Find("CAN_DataFrame.ID", 0), 2), 0x102u);
    // The group that was refused gets no observers, so a search for a second ID channel finds
    // nothing.
    EXPECT_EQ(result.Find("CAN_DataFrame.ID", 1), nullptr);
}

}  // namespace

namespace {

// The bytes of one CAN group's data group, built with blocks listed; frames are frame(0..frames-1).
Fixture canFile(mdfw::GroupSpec spec, int frames = 6, mdfw::DataLayout layout = {}) {
    // A single channel group and no record id size set, in contrast to unsortedFile.
    mdfw::MdfWriter writer;
    auto& dataGroup = writer.addDataGroup();
    dataGroup.setLayout(layout);
    auto& can = dataGroup.addGroup(std::move(spec));
    for (int i = 0; i < frames; ++i) {
        can.addFrame(frame(i));
    }
    Fixture fixture;
    fixture.bytes = writer.build(&fixture.blocks);
    return fixture;
}

mdfw::GroupSpec canGroup(mdfw::DataBytesStorage storage) {
    mdfw::GroupSpec spec = mdfw::busGroup(mdfw::BusKind::CanDataFrame);
    spec.dataBytes = storage;
    return spec;
}

// One damaged file and the losses the reader must report for it. Records and data-bytes values are
// counted apart, because a record can be read while the value it refers to is gone.
struct LossCase {
    const char* name;
    std::string bytes;
    uint64_t read;      // NofReadSamples of the CAN group
    uint64_t lost;      // NofLostSamples of the CAN group
    bool complete;
    // False when the lost count rests on a cycle count too far from the data to be believed.
    bool lossKnown;
    size_t valuesFound;  // leading DataBytes values that are there; the rest are lost
};

std::vector<LossCase> lossCases() {
    std::vector<LossCase> cases;
    {
        const Fixture good = canFile(canGroup(mdfw::DataBytesStorage::SdBlock));
        cases.push_back({"undamaged", good.bytes, 6, 0, true, true, 6});
    }
    {
        const Fixture fixture = canFile(canGroup(mdfw::DataBytesStorage::Fixed));
        const mdfw::BlockInfo& dt = fixture.Block("##DT");
        EXPECT_EQ(dt.offset + dt.length, fixture.bytes.size()) << "the last block";
        // Six equal records fill the block behind its 24-byte header. The cut leaves three of them
        // and one byte of the fourth, and an incomplete record counts as lost.
        const uint64_t record = (dt.length - 24) / 6;
        cases.push_back({"cut inside the data block", fixture.bytes.substr(0, dt.offset + 24 + 3 * record + 1), 3, 3,
                         false, true, 3});
        // Ten bytes into the block its length field is cut as well, so no record can be delivered;
        // the 6 lost ones are known from the cycle count.
        cases.push_back({"cut inside the header of the data block", fixture.bytes.substr(0, dt.offset + 10), 0, 6,
                         false, true, 0});
    }
    {
        mdfw::DataLayout listed;
        // Two 32-byte records per block, so six records need three blocks and a list to join them.
        // The list is behind the cut, so even the first block, still whole, cannot be reached.
        listed.blockSize = 2 * 32;
        const Fixture fixture = canFile(canGroup(mdfw::DataBytesStorage::Fixed), 6, listed);
        const mdfw::BlockInfo& secondDt = fixture.Block("##DT", 1);
        cases.push_back({"cut that takes the block list with it", fixture.bytes.substr(0, secondDt.offset + 30), 0, 6,
                         false, true, 0});
    }
    {
        mdfw::DataLayout zipped;
        zipped.block = mdfw::DataLayout::Block::Deflate;
        const Fixture fixture = canFile(canGroup(mdfw::DataBytesStorage::Fixed), 6, zipped);
        const mdfw::BlockInfo& dz = fixture.Block("##DZ");
        EXPECT_EQ(dz.offset + dz.length, fixture.bytes.size()) << "the last block";
        // The cut leaves 12 compressed bytes. A compressed block is delivered whole or not at all,
        // so all six records are lost.
        cases.push_back({"cut inside a compressed data block", fixture.bytes.substr(0, dz.offset + 60), 0, 6, false,
                         true, 0});
    }
    {
        mdfw::GroupSpec spec = canGroup(mdfw::DataBytesStorage::SdBlock);
        // Places the signal data at the end of the file, so the cut below leaves the records
        // themselves whole.
        spec.signalDataLast = true;
        const Fixture fixture = canFile(spec);
        const mdfw::BlockInfo& sd = fixture.Block("##SD");
        EXPECT_EQ(sd.offset + sd.length, fixture.bytes.size()) << "the last block";
        // A value takes 12 bytes, 4 of length and 8 of data. The cut keeps two values and 11 bytes
        // of the third, one too few. All six records are read and none counts as lost, but the
        // group is still incomplete.
        cases.push_back({"cut inside the signal data", fixture.bytes.substr(0, sd.offset + 24 + 2 * 12 + 11), 6, 0,
                         false, true, 2});
    }
    {
        mdfw::GroupSpec spec = canGroup(mdfw::DataBytesStorage::SdBlock);
        // Gaps between values are allowed: they are found by offset, so this case must report no
        // loss and no error.
        spec.signalPadding = 3;
        cases.push_back({"padding between signal values", canFile(spec).bytes, 6, 0, true, true, 6});
    }
    {
        Fixture fixture = unsortedFile();
        // 14 announced and 10 present gives 4 lost. The next case is the reverse: 4 announced and
        // 10 present delivers 4 and counts the other 6 as lost.
        fixture.PutU64(fixture.Block("##CG").offset + 24 + 6 * 8 + 8, 14);
        cases.push_back({"cycle count above the records present", fixture.bytes, 10, 4, false, true, 10});
    }
    {
        Fixture fixture = unsortedFile();
        fixture.PutU64(fixture.Block("##CG").offset + 24 + 6 * 8 + 8, 4);
        cases.push_back({"cycle count below the records present", fixture.bytes, 4, 6, false, true, 4});
    }
    {
        mdfw::DataLayout zipped;
        zipped.block = mdfw::DataLayout::Block::Deflate;
        Fixture fixture = canFile(canGroup(mdfw::DataBytesStorage::Fixed), 6, zipped);
        fixture.PutU64(fixture.Block("##CG").offset + 24 + 6 * 8 + 8, 2);
        cases.push_back({"cycle count below the records of a sorted group", fixture.bytes, 2, 4, false, true, 2});
    }
    {
        Fixture fixture = unsortedFile();
        // The difference, 999990, is still reported as lost, but such a count cannot be relied on,
        // so the loss is marked as not known.
        fixture.PutU64(fixture.Block("##CG").offset + 24 + 6 * 8 + 8, 1000000);
        cases.push_back({"cycle count beyond the data", fixture.bytes, 10, 999990, false, false, 10});
    }
    {
        Fixture fixture = unsortedFile();
        // Without a record id nothing tells which of the two groups a record belongs to, so none
        // is delivered and the 10 announced CAN samples count as lost.
        fixture.bytes[fixture.Block("##DG").offset + 24 + 4 * 8] = 0;  // dg_rec_id_size
        cases.push_back({"two channel groups without record ids", fixture.bytes, 0, 10, false, true, 0});
    }
    return cases;
}

TEST(BadInput, ReportsWhatEachDataGroupLost) {
    for (const LossCase& c : lossCases()) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        auto reader = openTree(c.bytes);
        ASSERT_NE(reader->GetHeader(), nullptr);
        ReadResult result = readAll(*reader);
        const mdf::IDataGroup* dataGroup = reader->GetHeader()->DataGroups().at(0);
        const mdf::IChannelGroup* can = dataGroup->ChannelGroups().at(0);
        EXPECT_EQ(can->NofReadSamples(), c.read) << log.All();
        EXPECT_EQ(can->NofLostSamples(), c.lost);
        EXPECT_EQ(dataGroup->IsReadComplete(), c.complete);
        EXPECT_EQ(dataGroup->IsLossKnown(), c.lossKnown);
        // Ties the log to the flag: an error is logged exactly when the data group is incomplete,
        // so the harmless cases must stay silent.
        EXPECT_EQ(log.HasError(), !c.complete) << log.All();
        const auto* id = result.Find("CAN_DataFrame.ID");
        const auto* data = result.Find("CAN_DataFrame.DataBytes");
        // In the cases that read nothing this loop does not run, so id and data are not used there
        // even if the channel was not found.
        for (uint64_t i = 0; i < c.read; ++i) {
            EXPECT_EQ(valueOf<uint32_t>(id, i), 0x100 + i) << i;
            EXPECT_FALSE(id->IsValueLost(i));
            EXPECT_EQ(data->IsValueLost(i), i >= c.valuesFound) << i;
            if (i < c.valuesFound) {
                EXPECT_EQ(bytesOf(data, i), std::vector<uint8_t>(8, static_cast<uint8_t>(i))) << i;
            }
        }
        if (id != nullptr) {
            // The first index after the samples read must count as lost, whether or not the file
            // announced a sample there.
            EXPECT_TRUE(id->IsValueLost(c.read)) << "a sample past those read";
        }
    }
}

TEST(BadInput, BrokenTreeLinksLoseWhatTheyLeadTo) {
    // Far beyond the end of these small files and a multiple of 8, so it is refused for its
    // position and not for its alignment.
    const uint64_t outside = 0xFFFFFF00;
    {
        SCOPED_TRACE("a channel whose name cannot be read refuses its group");
        Fixture fixture = unsortedFile();
        const mdfw::BlockInfo& dlc = mdfw::channelBlock(fixture.bytes, fixture.blocks, "CAN_DataFrame.DLC");
        // Link 2 of a channel is its name. One unnamed channel is enough to refuse the whole
        // group: no samples, all 10 counted as lost, and no observer even for the intact ID
        // channel.
        fixture.PutU64(dlc.offset + 24 + 2 * 8, outside);
        LogCapture log;
        auto reader = openTree(fixture.bytes);
        ReadResult result = readAll(*reader);
        const mdf::IDataGroup* dataGroup = reader->GetHeader()->DataGroups().at(0);
        const mdf::IChannelGroup* can = dataGroup->ChannelGroups().at(0);
        EXPECT_EQ(can->NofSamples(), 0u);
        EXPECT_EQ(can->NofLostSamples(), 10u);
        EXPECT_FALSE(dataGroup->IsReadComplete());
        EXPECT_EQ(result.Find("CAN_DataFrame.ID"), nullptr);
        EXPECT_TRUE(log.HasError());
    }
    {
        SCOPED_TRACE("a conversion that cannot be read loses the channel's values");
        Fixture fixture = unsortedFile();
        const mdfw::BlockInfo& idChannel = mdfw::channelBlock(fixture.bytes, fixture.blocks, "CAN_DataFrame.ID");
        // Link 4 of a channel is its conversion. Here the damage stays with the one channel:
        // handing out unconverted numbers would be wrong without notice, so its values are lost,
        // while DLC in the same records can still be read.
        fixture.PutU64(idChannel.offset + 24 + 4 * 8, outside);
        LogCapture log;
        auto reader = openTree(fixture.bytes);
        ReadResult result = readAll(*reader);
        const auto* id = result.Find("CAN_DataFrame.ID");
        ASSERT_NE(id, nullptr);
        uint32_t value = 0;
        EXPECT_FALSE(id->GetEngValue(0, value));
        EXPECT_TRUE(id->IsValueLost(0));
        EXPECT_FALSE(result.Find("CAN_DataFrame.DLC")->IsValueLost(0));
    }
    {
        SCOPED_TRACE("a data-group chain that breaks hides the groups after it");
        mdfw::MdfWriter writer;
        writer.addDataGroup().addGroup(mdfw::BusKind::CanDataFrame).addFrame(frame(0));
        writer.addDataGroup().addGroup(mdfw::BusKind::CanDataFrame).addFrame(frame(1));
        Fixture fixture;
        fixture.bytes = writer.build(&fixture.blocks);
        // The unbroken round shows that both groups are found without the damage, so the single
        // group in the second round is due to the link.
        for (const bool broken : {false, true}) {
            Fixture file = fixture;
            if (broken) {
                file.PutU64(file.Block("##DG").offset + 24, outside);  // dg_dg_next
            }
            LogCapture log;
            auto reader = openTree(file.bytes);
            // The second group cannot be counted once the link to it is broken. This flag is how a
            // caller learns that the list of data groups may be too short.
            EXPECT_EQ(reader->GetHeader()->AllDataGroupsFound(), !broken);
            EXPECT_EQ(reader->GetHeader()->DataGroups().size(), broken ? 1u : 2u);
            EXPECT_EQ(log.HasError(), broken);
        }
    }
}

}  // namespace
