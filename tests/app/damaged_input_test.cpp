// Damaged and unusual inputs through the per-file conversion: what still reaches the handlers, the
// exit code, the log line that names the file, and whether -d keeps the input.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/exit_codes.h"
#include "input_reader_fixture.h"
#include "support/common/captured_stderr.h"
#include "support/common/payload_bytes.h"
#include "support/common/text_search.h"

using inputtest::ReaderTest;

namespace {

// Copies eight raw bytes in host order. MDF stores its integers little-endian, so the value is
// right on a little-endian host. The caller keeps offset + 8 within bytes, since nothing here
// checks it.
uint64_t u64At(const std::string& bytes, uint64_t offset) {
    uint64_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 8);
    return value;
}

// Uppercase digits without leading zeros, so 424 gives 0x1A8. The text has to match how the reader
// prints offsets, because a cause in the case table is built with it.
std::string hex(uint64_t offset) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(offset));
    return text;
}

// Goes in front of comment XML whose text holds single Latin-1 bytes such as E9, which would be
// malformed if read as UTF-8. The declaration is what tells the parser how to decode them.
const char kLatin1Declaration[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";

// CAN data frame i: id 0x100 + i, eight bytes that tell it apart (CAN FD: 64 bytes, DLC 15).
mdfw::BusFrame canFrame(int i, bool fd = false) {
    std::vector<uint8_t> data(fd ? 64 : 8);
    for (size_t b = 0; b < data.size(); ++b) {
        // Frame 2 carries 02 12 22 up to 72, so the low digit names the frame and the high digit
        // the position. With 64 bytes the pattern repeats every 16 bytes. The index must stay
        // below 16, or frames would no longer be told apart by the low digit.
        data[b] = static_cast<uint8_t>(0x10 * (b % 16) + i);
    }
    // Frames lie one millisecond apart, which leaves room for a remote frame halfway between two
    // of them.
    mdfw::BusFrame frame = mdfw::canDataFrame(0.001 * i, 1, 0x100 + static_cast<uint64_t>(i), false, std::move(data));
    frame.edl = fd ? 1 : 0;
    return frame;
}

// The timestamp falls half a millisecond after CAN data frame i, so a merge by time gives the same
// order as the order of writing. No data is set, which is why the expected payload of these frames
// is empty. The error frame cases use the same frames as input.
mdfw::BusFrame remoteFrame(int i) {
    mdfw::BusFrame frame;
    frame.timestamp = 0.001 * i + 0.0005;
    frame.busChannel = 1;
    frame.id = 0x200 + static_cast<uint64_t>(i);
    return frame;
}

// The offsets in blocks describe the file as it was built. Patches overwrite bytes in place and
// move nothing, so the offsets stay valid afterwards, but a patched length or link count in bytes
// no longer agrees with the entry in blocks.
struct Built {
    std::string bytes;
    std::vector<mdfw::BlockInfo> blocks;
};

Built build(const mdfw::MdfWriter& writer) {
    Built built;
    built.bytes = writer.build(&built.blocks);
    return built;
}

// One data group of one CAN data frame group with `frames` frames; setUp, when given, shapes the data
// group first (its layout, its record ids).
Built canLog(const mdfw::GroupSpec& spec, int frames = 6, bool fd = false,
             const std::function<void(mdfw::DataGroupWriter&)>& setUp = {}) {
    // The writer lives only as long as this call; what leaves it is the finished bytes and the
    // block list, so a case can patch its copy without affecting another case.
    mdfw::MdfWriter writer;
    auto& dataGroup = writer.addDataGroup();
    if (setUp) {
        setUp(dataGroup);
    }
    auto& can = dataGroup.addGroup(spec);
    for (int i = 0; i < frames; ++i) {
        can.addFrame(canFrame(i, fd));
    }
    return build(writer);
}

// Starts from the default CAN data frame group and replaces just the storage of the payload:
// inside the record, in a signal data block, or in a VLSD channel group of its own.
mdfw::GroupSpec canSpec(mdfw::DataBytesStorage storage) {
    mdfw::GroupSpec spec = mdfw::busGroup(mdfw::BusKind::CanDataFrame);
    spec.dataBytes = storage;
    return spec;
}

// An unsorted data group: CAN data frame i, then remote frame i, six times.
Built interleavedLog(int recordIdSize) {
    mdfw::MdfWriter writer;
    auto& dataGroup = writer.addDataGroup();
    dataGroup.setRecordIdSize(recordIdSize);
    auto& can = dataGroup.addGroup(mdfw::BusKind::CanDataFrame);
    auto& remote = dataGroup.addGroup(mdfw::BusKind::CanRemoteFrame);
    // Adding the frames alternately sets the order of the records in the shared data block: CAN 0,
    // remote 0, CAN 1, remote 1 and so on. The unknown record id case relies on this to find the
    // fifth record.
    for (int i = 0; i < 6; ++i) {
        can.addFrame(canFrame(i));
        remote.addFrame(remoteFrame(i));
    }
    return build(writer);
}

// A CN block's link at index (0: cn_cn_next, 1: cn_composition, 2: cn_tx_name, ...).
uint64_t channelLink(const Built& built, const std::string& channel, int index) {
    // A block starts with a 24-byte header of id, reserved bytes, length and link count, followed
    // by links of 8 bytes. Index 2 therefore lies at 24 + 16 = 40 bytes into the block.
    return mdfw::channelBlock(built.bytes, built.blocks, channel).offset + 24 + 8 * static_cast<uint64_t>(index);
}

// CAN data frames 0..5 in one data group; the patch redirects one link of a channel of theirs.
std::string canLogWithChannelLink(const std::string& channel, int index, const std::string& target) {
    Built built = canLog(canSpec(mdfw::DataBytesStorage::Fixed));
    // An empty target gives the null link, which ends the chain at this channel, so the channels
    // behind it vanish from the group. A named target that lies further along the chain drops the
    // channels in between instead.
    const uint64_t value = target.empty() ? 0 : mdfw::channelBlock(built.bytes, built.blocks, target).offset;
    mdfw::patchU64(built.bytes, channelLink(built, channel, index), value);
    return built.bytes;
}

// Six CAN data frames and two error frames in a data group of their own, with the channel chain of the
// data frames led from BusChannel into the error group's channels at target.
std::string canChainLedIntoErrorFrames(const mdfw::GroupSpec& errorGroup, const char* target) {
    // The two groups sit in separate data groups, so the error frames have records and a channel
    // chain of their own. They must still arrive when the data frames are given up, which is why
    // the cases expect exactly two frames.
    mdfw::MdfWriter writer;
    auto& can = writer.addDataGroup().addGroup(canSpec(mdfw::DataBytesStorage::Fixed));
    auto& errors = writer.addDataGroup().addGroup(errorGroup);
    for (int i = 0; i < 6; ++i) {
        can.addFrame(canFrame(i));
    }
    errors.addFrame(remoteFrame(0));
    errors.addFrame(remoteFrame(1));
    Built built = build(writer);
    // Link 0 is cn_cn_next. From BusChannel on, the reader would walk channels that describe the
    // record layout of the other group.
    mdfw::patchU64(built.bytes, channelLink(built, "CAN_DataFrame.BusChannel", 0),
                   mdfw::channelBlock(built.bytes, built.blocks, target).offset);
    return built.bytes;
}

// nth counts from 0 among the blocks with this id. A missing block throws instead of handing on a
// null pointer, so a change in the writer's layout stops the test here rather than patching a
// wrong place. The reference is meant for use while built is alive.
const mdfw::BlockInfo& blockOf(const Built& built, const char* id, size_t nth = 0) {
    const mdfw::BlockInfo* block = mdfw::findBlock(built.blocks, id, nth);
    if (block == nullptr) {
        throw std::runtime_error(std::string("no block ") + id);
    }
    return *block;
}

// What must reach the handlers: id and payload of each frame, in order.
struct Expected {
    uint32_t id;
    std::vector<uint8_t> data;
};

// Covers first up to but not including end, so canFrames(0, 4) is frames 0 to 3. The payload comes
// from the same function that fills the log, so both sides stay in step.
std::vector<Expected> canFrames(int first, int end, bool fd = false) {
    std::vector<Expected> frames;
    for (int i = first; i < end; ++i) {
        frames.push_back({static_cast<uint32_t>(0x100 + i), canFrame(i, fd).data});
    }
    return frames;
}

// Both ends are exclusive. interleaved(2, 2) gives ids 0x100, 0x200, 0x101, 0x201, and
// interleaved(1, 0) gives 0x100 alone. Past the shorter end the frames of the other kind go on by
// themselves.
std::vector<Expected> interleaved(int canEnd, int remoteEnd) {
    std::vector<Expected> frames;
    for (int i = 0; i < canEnd || i < remoteEnd; ++i) {
        if (i < canEnd) {
            frames.push_back({static_cast<uint32_t>(0x100 + i), canFrame(i).data});
        }
        if (i < remoteEnd) {
            frames.push_back({static_cast<uint32_t>(0x200 + i), {}});
        }
    }
    return frames;
}

// A log whose one DZ block holds fewer bytes than the DZ header that its data starts with. With stale cycle
// counts (unfinalizedFlags 0x01) the records present set the counts, so nothing else tells of the loss.
std::string dzShorterThanItsHeader(uint16_t unfinalizedFlags) {
    mdfw::DataLayout zipped;
    zipped.block = mdfw::DataLayout::Block::Deflate;
    mdfw::MdfWriter writer;
    // A plain finalized file results from flags of 0, so one function serves both cases. They
    // differ in the reported loss: 6 where the cycle count can be relied on, an unknown number
    // where it is marked stale.
    if (unfinalizedFlags != 0) {
        writer.setUnfinalized(unfinalizedFlags);
    }
    auto& dataGroup = writer.addDataGroup();
    dataGroup.setLayout(zipped);
    auto& can = dataGroup.addGroup(canSpec(mdfw::DataBytesStorage::Fixed));
    for (int i = 0; i < 6; ++i) {
        can.addFrame(canFrame(i));
    }
    Built built = build(writer);
    const mdfw::BlockInfo& dz = blockOf(built, "##DZ");
    // The fields of a DZ block end 48 bytes into it, 24 of common header and 24 of its own. A
    // length of 34 stops inside those fields, so the size of the unpacked data cannot be relied on
    // and no record is read.
    mdfw::patchU64(built.bytes, dz.offset + 8, 24 + 10);  // block length: 10 data bytes
    return built.bytes;
}

// Six frames in three DT blocks of two records, each behind a DL of its own.
Built chainedListsLog() {
    mdfw::DataLayout listed;
    // A record with its payload inside takes 32 bytes, so one block holds two of them. Frames 0
    // and 1 come with the first list, 2 and 3 with the second, 4 and 5 with the third.
    listed.blockSize = 2 * 32;
    listed.blocksPerList = 1;
    return canLog(canSpec(mdfw::DataBytesStorage::Fixed), 6, false,
                  [&](mdfw::DataGroupWriter& dataGroup) { dataGroup.setLayout(listed); });
}

// Offset of the nth DL of the chain that the data group's dg_data starts.
uint64_t listInChain(const Built& built, int nth) {
    // dg_data is the third link of the data group, at 24 + 16 bytes. From there the walk follows
    // the links in the file itself, because the order in which the writer places the lists need
    // not be the order of the chain.
    uint64_t list = u64At(built.bytes, blockOf(built, "##DG").offset + 24 + 2 * 8);
    for (int i = 0; i < nth; ++i) {
        list = u64At(built.bytes, list + 24);  // dl_dl_next
    }
    // Confirms that the walk ended on a list. Without it a wrong link would make the callers patch
    // some other block and test damage they do not name.
    EXPECT_EQ(built.bytes.substr(list, 4), "##DL");
    return list;
}

// One row of the table: how to make the file and what its conversion must give. In every row an
// empty lossLine goes with EXITCODE_OK, and the test also takes it as the sign that no error line
// may appear.
struct DamageCase {
    const char* name;
    // Runs inside the test loop and not while the table is built, so a failed EXPECT in it is
    // reported under the name of its case.
    std::function<std::string()> file;
    std::vector<Expected> frames;
    int exitCode;
    std::string lossLine;  // after "Input file a.mf4 is damaged: "; empty for a sound file
    std::string cause;     // part of the MDF layer's error line
};

std::vector<DamageCase> damageCases() {
    const Built chained = chainedListsLog();
    // List 2 is the last of the chain, and its first data link follows dl_dl_next. Going 24 + 5
    // bytes into that DT lands in the middle of a record, where no block begins. It is computed
    // out here because the expected error text needs it too, and the lambda captures the same
    // bytes it was taken from.
    const uint64_t insideData = u64At(chained.bytes, listInChain(chained, 2) + 24 + 8) + 24 + 5;  // the last DT
    return {
        {"signal data cut short",
         [] {
             mdfw::GroupSpec spec = canSpec(mdfw::DataBytesStorage::SdBlock);
             // With the signal data at the end of the file, cutting the tail leaves the records
             // and the metadata whole. The six records are all there; two of them just have no
             // payload to point to.
             spec.signalDataLast = true;
             Built built = canLog(spec);
             const mdfw::BlockInfo& sd = blockOf(built, "##SD");
             EXPECT_EQ(sd.offset + sd.length, built.bytes.size()) << "the SD block is the last one";
             // Each value: a UINT32 length, then its 8 bytes; the cut falls inside the fifth value.
             EXPECT_EQ(u64At(built.bytes, sd.offset + 24) & 0xFFFFFFFFu, 8u);
             // Four values of 12 bytes stay, then 6 bytes of the fifth: its length and two of its
             // eight data bytes. Frames 0 to 3 are whole, and the fifth must not be delivered with
             // a shortened payload.
             return built.bytes.substr(0, sd.offset + 24 + 4 * 12 + 6);
         },
         canFrames(0, 4), EXITCODE_CONVERSION_FAILED, "4 records read, 2 lost",
         "\"CAN_DataFrame.DataBytes\" runs past the end of the file; the values past the end are lost"},
        {"compressed signal data damaged",
         [] {
             mdfw::GroupSpec spec = canSpec(mdfw::DataBytesStorage::SdBlock);
             spec.signalLayout.block = mdfw::DataLayout::Block::Deflate;
             // Three values go into each compressed block, so six frames need two blocks and
             // damage to the second leaves the first three frames readable.
             spec.signalLayout.blockSize = 3 * 12;
             Built built = canLog(spec);
             const mdfw::BlockInfo& second = blockOf(built, "##DZ", 1);
             // Makes sure that the block holds signal data. If the record data were compressed as
             // well, the index could hit that instead and the case would test something else.
             EXPECT_EQ(built.bytes.substr(second.offset + 24, 2), "SD");  // dz_org_block_type
             // The compressed stream starts at byte 48 of the block, so this changes its fifth
             // byte. The length fields stay right, and the fault shows up when the stream is
             // unpacked.
             built.bytes[second.offset + 48 + 4] ^= 0x5A;
             return built.bytes;
         },
         canFrames(0, 3), EXITCODE_CONVERSION_FAILED, "3 records read, 3 lost", "Cannot read the signal data"},
        {"VLSD records cut short",
         [] {
             mdfw::GroupSpec spec = canSpec(mdfw::DataBytesStorage::VlsdGroup);
             // Writes the payload record behind the record that refers to it, so the last bytes of
             // the file belong to the payload of frame 5. The cut leaves the CAN record of that
             // frame whole, yet the frame counts as lost.
             spec.vlsdRecordAfter = true;
             Built built = canLog(spec);
             const mdfw::BlockInfo& dt = blockOf(built, "##DT");
             EXPECT_EQ(dt.offset + dt.length, built.bytes.size()) << "the DT block is the last one";
             return built.bytes.substr(0, built.bytes.size() - 5);  // inside the last VLSD record
         },
         canFrames(0, 5), EXITCODE_CONVERSION_FAILED, "5 records read, 1 lost",
         "runs past the end of the file; only the records before the end are read"},
        {"data block cut short",
         [] {
             Built built = canLog(canSpec(mdfw::DataBytesStorage::Fixed));
             const mdfw::BlockInfo& dt = blockOf(built, "##DT");
             const uint64_t recordSize = (dt.length - 24) / 6;
             EXPECT_EQ(recordSize * 6 + 24, dt.length);
             // Keeps the block header, three whole records and half of the fourth. The check above
             // guards the division: if other records shared the block, the cut would fall
             // somewhere else.
             return built.bytes.substr(0, dt.offset + 24 + 3 * recordSize + recordSize / 2);
         },
         canFrames(0, 3), EXITCODE_CONVERSION_FAILED, "3 records read, 3 lost",
         "runs past the end of the file; only the records before the end are read"},
        {"compressed data block damaged",
         [] {
             mdfw::DataLayout zipped;
             zipped.block = mdfw::DataLayout::Block::Deflate;
             // Splits the six records into two compressed blocks of three, so the first can be
             // read while the second is damaged.
             zipped.blockSize = 3 * 32;
             Built built = canLog(canSpec(mdfw::DataBytesStorage::Fixed), 6, false,
                                  [&](mdfw::DataGroupWriter& dataGroup) { dataGroup.setLayout(zipped); });
             const mdfw::BlockInfo& second = blockOf(built, "##DZ", 1);
             EXPECT_EQ(built.bytes.substr(second.offset + 24, 2), "DT");  // dz_org_block_type
             built.bytes[second.offset + 48 + 4] ^= 0x5A;
             return built.bytes;
         },
         canFrames(0, 3), EXITCODE_CONVERSION_FAILED, "3 records read, 3 lost", "Cannot read the data of data group"},
        {"compressed block shorter than its own header",
         [] { return dzShorterThanItsHeader(0); },
         {}, EXITCODE_CONVERSION_FAILED, "0 records read, 6 lost", "is too short"},
        {"compressed block shorter than its own header in an unfinalized file",
         [] { return dzShorterThanItsHeader(0x01); },
         {}, EXITCODE_CONVERSION_FAILED, "0 records read, an unknown number lost", "is too short"},
        {"data block list with a broken link",
         [] {
             mdfw::DataLayout listed;
             listed.blockSize = 2 * 32;
             Built built = canLog(canSpec(mdfw::DataBytesStorage::Fixed), 6, false,
                                  [&](mdfw::DataGroupWriter& dataGroup) { dataGroup.setLayout(listed); });
             EXPECT_EQ(blockOf(built, "##DT", 1).length, 24u + 2 * 32) << "two records a block";
             // The DL's second data link (link 2) leads to a text block.
             mdfw::patchU64(built.bytes, blockOf(built, "##DL").offset + 24 + 2 * 8, blockOf(built, "##TX").offset);
             return built.bytes;
         },
         canFrames(0, 2), EXITCODE_CONVERSION_FAILED, "2 records read, 4 lost", "cannot hold ##DT data"},
        {"data block claiming more links than its length holds",
         [] {
             Built built = canLog(canSpec(mdfw::DataBytesStorage::Fixed));
             // The link count lies at byte 16 of the header. 1000 links would take 8000 bytes, far
             // more than this block has, so the start of its data cannot be found and all six
             // records are lost.
             mdfw::patchU64(built.bytes, blockOf(built, "##DT").offset + 16, 1000);  // link count
             return built.bytes;
         },
         {}, EXITCODE_CONVERSION_FAILED, "0 records read, 6 lost", "claims 1000 links, more than its length holds"},
        {"second block list running past the end of the file",
         [chained] {
             Built built = chained;
             // A list as long as the whole file that starts behind its beginning must end past it.
             // The first list is untouched, so its two records still count.
             mdfw::patchU64(built.bytes, listInChain(built, 1) + 8, built.bytes.size());  // block length
             return built.bytes;
         },
         canFrames(0, 2), EXITCODE_CONVERSION_FAILED, "2 records read, 4 lost",
         "runs past the end of the file; only the records before the end are read"},
        {"block list whose next list lies inside a data block",
         [chained, insideData] {
             Built built = chained;
             // The first list keeps its data link and loses just the way to the next one, so
             // frames 0 and 1 arrive before the chain breaks.
             mdfw::patchU64(built.bytes, listInChain(built, 0) + 24, insideData);  // dl_dl_next
             return built.bytes;
         },
         canFrames(0, 2), EXITCODE_CONVERSION_FAILED, "2 records read, 4 lost", "no block at " + hex(insideData)},
        {"signal data list with a broken link",
         [] {
             mdfw::GroupSpec spec = canSpec(mdfw::DataBytesStorage::SdBlock);
             spec.signalLayout.blockSize = 3 * 12;
             Built built = canLog(spec);
             const mdfw::BlockInfo& list = blockOf(built, "##DL");
             // The records lie in a single block here, so the list found first should be that of
             // the signal data. The check proves it by comparing its first data link with the
             // first SD block.
             EXPECT_EQ(u64At(built.bytes, list.offset + 24 + 8), blockOf(built, "##SD").offset) << "the SD list";
             // The second data link now leads to a text block. Values 0 to 2 come from the first
             // SD block, while the records of frames 3 to 5 are intact but have no payload.
             mdfw::patchU64(built.bytes, list.offset + 24 + 2 * 8, blockOf(built, "##TX").offset);
             return built.bytes;
         },
         canFrames(0, 3), EXITCODE_CONVERSION_FAILED, "3 records read, 3 lost", "cannot hold ##SD data"},
        {"unfinalized file that stopped inside a record",
         [] {
             mdfw::MdfWriter writer;
             writer.setUnfinalized(0x05);  // cycle counts and the last DT's length were never written
             auto& can = writer.addDataGroup().addGroup(canSpec(mdfw::DataBytesStorage::Fixed));
             for (int i = 0; i < 6; ++i) {
                 can.addFrame(canFrame(i));
             }
             Built built = build(writer);
             EXPECT_EQ(built.bytes.substr(0, 8), "UnFinMF ");
             // Cuts into the sixth record and leaves five whole ones. The cycle count is marked as
             // never written, so the reader cannot say how many records are missing and reports an
             // unknown number.
             return built.bytes.substr(0, built.bytes.size() - 7);
         },
         canFrames(0, 5), EXITCODE_CONVERSION_FAILED, "5 records read, an unknown number lost",
         "ends inside a record"},
        {"unknown record id",
         [] {
             Built built = interleavedLog(1);
             const mdfw::BlockInfo& dt = blockOf(built, "##DT");
             const uint64_t canRecord = 1 + 32;
             // A CAN record is one id byte and 32 bytes of data. Dividing the block by six gives
             // the size of a CAN and remote pair, and taking the CAN part away leaves the remote
             // record.
             const uint64_t remoteRecord = (dt.length - 24) / 6 - canRecord;
             const uint64_t third = dt.offset + 24 + 2 * (canRecord + remoteRecord);
             EXPECT_EQ(built.bytes[third], 1) << "the fifth record is CAN data frame 2";
             // No group has record id 9, so the length of this record is unknown and the start of
             // the next one cannot be found. Reading stops after four of the twelve records, which
             // makes eight lost.
             built.bytes[third] = 9;
             return built.bytes;
         },
         interleaved(2, 2), EXITCODE_CONVERSION_FAILED, "4 records read, 8 lost", "matches no channel group"},
        {"unknown record id in a data group of one channel group",
         [] {
             // With one group the record size is known whatever the id says, so a reader could
             // skip the check. The case demands that the id is compared here too and that reading
             // stops at the third record.
             Built built = canLog(canSpec(mdfw::DataBytesStorage::Fixed), 6, false,
                                  [](mdfw::DataGroupWriter& dataGroup) { dataGroup.setRecordIdSize(1); });
             const mdfw::BlockInfo& dt = blockOf(built, "##DT");
             const uint64_t third = dt.offset + 24 + 2 * ((dt.length - 24) / 6);
             EXPECT_EQ(built.bytes[third], 1) << "the third record's id";
             built.bytes[third] = 9;
             return built.bytes;
         },
         canFrames(0, 2), EXITCODE_CONVERSION_FAILED, "2 records read, 4 lost", "matches no channel group"},
        {"channel-group chain that breaks",
         [] {
             Built built = interleavedLog(1);
             // The offset lies far beyond the end of this small file, so the remote group is never
             // found. CAN record 0 is read, then the id of the first remote record matches no
             // known group and reading stops. The size of the missing group is unknown, and so is
             // the loss.
             mdfw::patchU64(built.bytes, blockOf(built, "##CG").offset + 24, 0xFFFFFF00);  // cg_cg_next
             return built.bytes;
         },
         interleaved(1, 0), EXITCODE_CONVERSION_FAILED, "1 records read, an unknown number lost",
         "Cannot read a channel group"},
        {"SD values with padding between them",
         [] {
             mdfw::GroupSpec spec = canSpec(mdfw::DataBytesStorage::SdBlock);
             // Five unused bytes follow each value, so value 1 starts at 4 + 8 + 5 = 17 and not at
             // 12. A reader that walks the values one after another would go wrong here; one that
             // follows the offset in each record finds them. The file is sound.
             spec.signalPadding = 5;
             Built built = canLog(spec);
             const mdfw::BlockInfo& sd = blockOf(built, "##SD");
             const mdfw::BlockInfo& dt = blockOf(built, "##DT");
             const uint64_t recordSize = (dt.length - 24) / 6;
             // Record 1's DataBytes offset (byte 24 of the record) points past value 0 and its padding.
             EXPECT_EQ(u64At(built.bytes, dt.offset + 24 + recordSize + 24), 4u + 8 + 5);
             EXPECT_EQ(sd.length, 24u + 6 * (4 + 8 + 5));
             return built.bytes;
         },
         canFrames(0, 6), EXITCODE_OK, "", ""},
        {"cycle count above the records present",
         [] {
             mdfw::MdfWriter writer;
             auto& dataGroup = writer.addDataGroup();
             auto& can = dataGroup.addGroup(canSpec(mdfw::DataBytesStorage::VlsdGroup));
             for (int i = 0; i < 6; ++i) {
                 can.addFrame(canFrame(i, true));
             }
             // The count in the file says 10 while six records follow, and the file is not marked
             // as unfinalized, so the difference of four is reported as lost although the data
             // itself ends cleanly.
             can.setCycleCountOverride(10);
             return build(writer).bytes;
         },
         canFrames(0, 6, true), EXITCODE_CONVERSION_FAILED, "6 records read, 4 lost", "has 6 of its 10 records"},
        {"unfinalized file whose stale cycle count is above the records present",
         [] {
             mdfw::MdfWriter writer;
             // The flag tells the reader not to rely on the count, so the same 10 against six
             // records is no loss here: the run succeeds and the input may be deleted.
             writer.setUnfinalized(0x01);  // only the cycle counts are stale
             auto& can = writer.addDataGroup().addGroup(canSpec(mdfw::DataBytesStorage::Fixed));
             for (int i = 0; i < 6; ++i) {
                 can.addFrame(canFrame(i));
             }
             can.setCycleCountOverride(10);
             return build(writer).bytes;
         },
         canFrames(0, 6), EXITCODE_OK, "", ""},
        {"cycle count below the records present",
         [] {
             mdfw::MdfWriter writer;
             auto& can = writer.addDataGroup().addGroup(canSpec(mdfw::DataBytesStorage::VlsdGroup));
             for (int i = 0; i < 6; ++i) {
                 can.addFrame(canFrame(i, true));
             }
             // The count wins over the data. Records beyond the announced three are not delivered
             // but reported as lost, so the file is kept and nobody misses them silently.
             can.setCycleCountOverride(3);
             return build(writer).bytes;
         },
         canFrames(0, 3, true), EXITCODE_CONVERSION_FAILED, "3 records read, 3 lost",
         "holds 6 records, its cycle count announces 3"},
        {"cycle count below the records of a sorted group",
         [] {
             // The same mismatch with a single fixed-length group, where the number of records
             // follows from the size of the block: 6 × 32 bytes against a count of 4.
             mdfw::MdfWriter writer;
             auto& can = writer.addDataGroup().addGroup(canSpec(mdfw::DataBytesStorage::Fixed));
             for (int i = 0; i < 6; ++i) {
                 can.addFrame(canFrame(i));
             }
             can.setCycleCountOverride(4);
             return build(writer).bytes;
         },
         canFrames(0, 4), EXITCODE_CONVERSION_FAILED, "4 records read, 2 lost",
         "holds 6 records, its cycle count announces 4"},
        {"cycle count beyond anything the data holds",
         [] {
             mdfw::MdfWriter writer;
             auto& can = writer.addDataGroup().addGroup(canSpec(mdfw::DataBytesStorage::VlsdGroup));
             for (int i = 0; i < 6; ++i) {
                 can.addFrame(canFrame(i));
             }
             // A million records cannot fit into a file this small, so the count is given up and
             // the records present are counted instead. The six frames arrive, and since the true
             // total is unknown no number is given for the loss.
             can.setCycleCountOverride(1000000);
             return build(writer).bytes;
         },
         canFrames(0, 6), EXITCODE_CONVERSION_FAILED, "6 records read, an unknown number lost",
         "counting the records present"},
        {"data-group chain that breaks",
         [] {
             mdfw::MdfWriter writer;
             auto& first = writer.addDataGroup().addGroup(mdfw::BusKind::CanDataFrame);
             auto& second = writer.addDataGroup().addGroup(mdfw::BusKind::CanDataFrame);
             for (int i = 0; i < 3; ++i) {
                 first.addFrame(canFrame(i));
                 // The second group holds frames 3 to 5, so the ids that arrive show which data
                 // group was read.
                 second.addFrame(canFrame(3 + i));
             }
             Built built = build(writer);
             mdfw::patchU64(built.bytes, blockOf(built, "##DG").offset + 24, 0xFFFFFF00);  // dg_dg_next
             return built.bytes;
         },
         canFrames(0, 3), EXITCODE_CONVERSION_FAILED, "3 records read, an unknown number lost",
         "Cannot read a data group"},
        {"conversion of the identifiers unreadable",
         [] {
             Built built = canLog(canSpec(mdfw::DataBytesStorage::Fixed));
             const mdfw::BlockInfo& id = mdfw::channelBlock(built.bytes, built.blocks, "CAN_DataFrame.ID");
             // cn_cc_conversion is link 4 of the channel. Without its conversion the raw
             // identifier might mean something else, so the frames are dropped rather than
             // delivered with a doubtful id.
             mdfw::patchU64(built.bytes, id.offset + 24 + 4 * 8, 0xFFFFFF00);  // cn_cc_conversion
             return built.bytes;
         },
         {}, EXITCODE_CONVERSION_FAILED, "0 records read, 6 lost", "Cannot read the conversion"},
        {"channel chain led into the channels of another group",
         [] {
             // The error group's members reach byte 34; the data frame record has 32 bytes.
             return canChainLedIntoErrorFrames(mdfw::busGroup(mdfw::BusKind::CanErrorFrame, true), "CAN_ErrorFrame.ID");
         },
         {{0, {}}, {0, {}}}, EXITCODE_CONVERSION_FAILED, "2 records read, an unknown number lost",
         "Range check error: channel \"CAN_ErrorFrame.DataBytes\" reaches past the 32-byte record"},
        {"channel chain led into the channels of another group that fit its record",
         [] { return canChainLedIntoErrorFrames(mdfw::busGroup(mdfw::BusKind::CanErrorFrame), "CAN_ErrorFrame.ErrorType"); },
         {{0, {}}, {0, {}}}, EXITCODE_CONVERSION_FAILED, "2 records read, an unknown number lost",
         "belongs to the channel groups at"},
        {"channel without a handler that reaches past the record",
         [] {
             Built built = canLog(canSpec(mdfw::DataBytesStorage::Fixed));
             const uint64_t dataLength = mdfw::channelBlock(built.bytes, built.blocks, "CAN_DataFrame.DataLength").offset;
             // The channel's data section starts after 24 bytes of header and 8 links, and the
             // byte offset lies 4 bytes into it. A start at byte 40 is beyond the 32-byte record.
             // The frames do not need this channel, so all six arrive, but the file still counts
             // as damaged.
             mdfw::patchU32(built.bytes, dataLength + 24 + 8 * 8 + 4, 40);  // cn_byte_offset
             return built.bytes;
         },
         canFrames(0, 6), EXITCODE_CONVERSION_FAILED, "6 records read, 0 lost",
         "Range check error: channel \"CAN_DataFrame.DataLength\" reaches past the 32-byte record"},
        {"data frames without their data bytes",
         [] { return canLogWithChannelLink("CAN_DataFrame.ESI", 0, ""); },
         {}, EXITCODE_CONVERSION_FAILED, "0 records read, 6 lost",
         "A CAN_DataFrame group has no channel CAN_DataFrame.DataBytes; its 6 records are lost"},
        {"data frames whose data bytes are of a type that holds no bytes",
         [] {
             Built built = canLog(canSpec(mdfw::DataBytesStorage::Fixed));
             const uint64_t dataType =
                 mdfw::channelBlock(built.bytes, built.blocks, "CAN_DataFrame.DataBytes").offset + 24 + 8 * 8 + 2;
             EXPECT_EQ(built.bytes[dataType], 10) << "cn_data_type: byte array";
             // Changes the type alone; position and length still fit the record. The group must be
             // refused for the type itself, since a payload taken from a number would look valid.
             built.bytes[dataType] = 0;  // an unsigned integer of the same 64 bits
             return built.bytes;
         },
         {}, EXITCODE_CONVERSION_FAILED, "0 records read, 6 lost",
         "A CAN_DataFrame group has channel CAN_DataFrame.DataBytes of data type 0, which holds no bytes; its 6 "
         "records are lost"},
        {"data frames without their identifier",
         [] { return canLogWithChannelLink("CAN_DataFrame.BusChannel", 0, "CAN_DataFrame.IDE"); },
         {}, EXITCODE_CONVERSION_FAILED, "0 records read, 6 lost",
         "A CAN_DataFrame group has no channel CAN_DataFrame.ID; its 6 records are lost"},
        {"channel block with more links than its kind has",
         [] {
             Built built = canLog(canSpec(mdfw::DataBytesStorage::Fixed));
             const mdfw::BlockInfo& time = mdfw::channelBlock(built.bytes, built.blocks, "Timestamp");
             EXPECT_EQ(u64At(built.bytes, time.offset + 16), 8u) << "cn links";
             // The block has 24 + 8 × 8 + 72 = 160 bytes. Seventeen links end at 24 + 17 × 8 = 160
             // too, so they just fit the length and leave nothing for the fields. A check of links
             // against length alone would let this pass.
             mdfw::patchU64(built.bytes, time.offset + 16, 17);  // the data section no longer fits its length
             return built.bytes;
         },
         {}, EXITCODE_CONVERSION_FAILED, "0 records read, an unknown number lost",
         "0 bytes of data after its 17 links, where they take 72"},
        {"name block with links",
         [] {
             Built built = canLog(canSpec(mdfw::DataBytesStorage::Fixed));
             const uint64_t name = u64At(built.bytes, channelLink(built, "CAN_DataFrame.ID", 2));
             EXPECT_EQ(built.bytes.substr(name, 4), "##TX");
             // The name itself stays in the file, but two claimed links shift the place where its
             // text would start. The reader must reject the block and not take a shifted name,
             // which could hide the ID channel.
             mdfw::patchU64(built.bytes, name + 16, 2);
             return built.bytes;
         },
         {}, EXITCODE_CONVERSION_FAILED, "0 records read, 6 lost", "has 2 links where its fields call for 0"},
        {"VLSD flag on a channel group with channels",
         [] {
             Built built = canLog(canSpec(mdfw::DataBytesStorage::Fixed));
             // The flags follow the six links of the channel group and two 8-byte fields, the
             // record id and the cycle count.
             const uint64_t flags = blockOf(built, "##CG").offset + 24 + 6 * 8 + 16;
             EXPECT_EQ(built.bytes[flags], 0x06) << "cg_flags: bus event, plain bus event";
             // Adds the VLSD bit to the flags, 0x06 to 0x07. Such a group has records of variable
             // length and no channels, so the two statements contradict each other and the records
             // cannot be laid out.
             built.bytes[flags] |= 0x01;
             return built.bytes;
         },
         {}, EXITCODE_CONVERSION_FAILED, "0 records read, an unknown number lost",
         "is marked as a VLSD group but has channels"},
        {"data list with more links than it counts",
         [] {
             mdfw::DataLayout listed;
             listed.blockSize = 2 * 32;
             Built built = canLog(canSpec(mdfw::DataBytesStorage::Fixed), 6, false,
                                  [&](mdfw::DataGroupWriter& dataGroup) { dataGroup.setLayout(listed); });
             const uint64_t list = blockOf(built, "##DL").offset;
             EXPECT_EQ(u64At(built.bytes, list + 16), 4u) << "dl_dl_next and three data links";
             // dl_count lies 4 bytes behind the last link. A count of 2 calls for three links,
             // dl_dl_next and two for data, but the block has four. The list is refused as a
             // whole, so not even the first two records are read.
             mdfw::patchU32(built.bytes, list + 24 + 4 * 8 + 4, 2);  // dl_count
             return built.bytes;
         },
         {}, EXITCODE_CONVERSION_FAILED, "0 records read, 6 lost", "has 4 links where its fields call for 3"},
        {"data group without channel groups that holds records",
         [] {
             Built built = canLog(canSpec(mdfw::DataBytesStorage::Fixed));
             // The data block still holds six records, but no group remains to describe them. An
             // empty group with an empty block would be fine; here the data must be reported as
             // lost, in unknown number.
             mdfw::patchU64(built.bytes, blockOf(built, "##DG").offset + 24 + 8, 0);  // dg_cg_first
             return built.bytes;
         },
         {}, EXITCODE_CONVERSION_FAILED, "0 records read, an unknown number lost",
         "none of its channel groups announces one"},
        {"data group whose first channel group link skips the group of its records",
         [] {
             Built built = canLog(canSpec(mdfw::DataBytesStorage::VlsdGroup), 6, true);
             const mdfw::BlockInfo& vlsd = blockOf(built, "##CG", 1);
             EXPECT_EQ(built.bytes[vlsd.offset + 24 + 6 * 8 + 16] & 0x01, 1) << "the VLSD group";
             // The data group now starts at the payload group and the CAN data frame group in
             // front of it is never seen. The payload records alone do not make frames, so nothing
             // is delivered.
             mdfw::patchU64(built.bytes, blockOf(built, "##DG").offset + 24 + 8, vlsd.offset);
             return built.bytes;
         },
         {}, EXITCODE_CONVERSION_FAILED, "0 records read, an unknown number lost",
         "none of its channel groups announces one"},
        {"several channel groups without record ids",
         [] {
             mdfw::MdfWriter writer;
             auto& bad = writer.addDataGroup();
             // Two groups share one data block without a record id, so no record can be assigned
             // to its group. Both of its records are lost, but the next data group must still be
             // read, which gives frames 1 to 3.
             bad.setRecordIdSize(0);
             bad.addGroup(mdfw::BusKind::CanDataFrame).addFrame(canFrame(0));
             bad.addGroup(mdfw::BusKind::CanRemoteFrame).addFrame(remoteFrame(0));
             auto& good = writer.addDataGroup().addGroup(mdfw::BusKind::CanDataFrame);
             for (int i = 1; i < 4; ++i) {
                 good.addFrame(canFrame(i));
             }
             Built built = build(writer);
             EXPECT_EQ(built.bytes[blockOf(built, "##DG").offset + 24 + 4 * 8], 0) << "dg_rec_id_size";
             return built.bytes;
         },
         canFrames(1, 4), EXITCODE_CONVERSION_FAILED, "3 records read, 2 lost", "2 channel groups but no record ids"},
    };
}

}  // namespace

// Runs one file through the same two steps as a real run, conversion and then deletion, so a test
// can look at the exit code, the frames and the fate of the input together.
class DamagedInputTest : public ReaderTest {
protected:
    // Converts one file as the last input of a run, which then deletes what -d may delete.
    int convert(const std::string& name) {
        const int result = inputReaderConvertFile(reader, name);
        // Deletion is a separate step after the conversion. Without this call the input would
        // still be there whatever the result, and the checks on kept files would prove nothing.
        inputReaderDeleteConverted(reader);
        return result;
    }
    bool kept(const std::string& name) const { return std::filesystem::exists(folder.file(name)); }
};

TEST_F(DamagedInputTest, WritesWhatADamagedFileHoldsAndKeepsIt) {
    for (const DamageCase& c : damageCases()) {
        SCOPED_TRACE(c.name);
        // The cases share one reader and one handler and reuse the name a.mf4, so frames, file
        // records and message count of the case before must go first, or they would add to the
        // results of this one.
        handler.frames.clear();
        forgetEarlierFiles();
        reader->messages = 0;
        folder.writeFile("a.mf4", c.file());
        options.deleteConverted = 1;

        // Has to exist before the conversion starts, or the log lines of the reader would miss it.
        CapturedStderr captured;
        EXPECT_EQ(convert("a.mf4"), c.exitCode);
        const std::string log = captured.text();
        // Ends the test on a wrong number, because the loop below indexes both lists by the same i
        // and would run past the shorter one.
        ASSERT_EQ(handler.frames.size(), c.frames.size()) << log;
        for (size_t i = 0; i < c.frames.size(); ++i) {
            EXPECT_EQ(handler.frames[i].id, c.frames[i].id) << i;
            EXPECT_EQ(bytesOf(handler.frames[i].data), c.frames[i].data) << i;
        }
        EXPECT_EQ(reader->messages, c.frames.size());
        // A file with any loss must survive even though deletion was asked for, and a sound one
        // must be gone. Both directions are checked by one comparison.
        EXPECT_EQ(kept("a.mf4"), c.exitCode != EXITCODE_OK);
        if (c.lossLine.empty()) {
            EXPECT_FALSE(contains(log, " E ")) << log;
        } else {
            // Matches the whole line with its newline, for example "4 records read, 2 lost", so
            // wrong numbers or trailing text fail. Exactly one such line may appear for the file.
            EXPECT_EQ(occurrences(log, " E Input file a.mf4 is damaged: " + c.lossLine + "\n"), 1u) << log;
            EXPECT_EQ(occurrences(log, c.cause), 1u) << "the cause once\n" << log;
            // Most damaged cases lose several frames; the limit of three keeps a message per lost
            // frame from slipping in.
            EXPECT_LE(occurrences(log, " E "), 3u) << "one line per cause, none per frame\n" << log;
        }
    }
}

TEST_F(DamagedInputTest, CommentsDeclaredLatin1AreReadInThatEncoding) {
    mdfw::MdfWriter writer;
    // E9 is é in Latin-1. The split into declaration and XML matters: the declaration must be the
    // very start of the comment text to take effect.
    writer.setHeaderComment(
        mdfw::Comment::md(kLatin1Declaration + mdfw::loggerHeaderCommentXml("Z\xE9RO", 3, 4)));
    mdfw::FileHistoryComment history;
    history.text = "cr\xE9\xE9 \xE0 l'atelier";
    // Removes the histories the writer already has, so the Latin-1 entry added below is the one
    // that the reader meets.
    writer.clearFileHistories();
    mdfw::MdfWriter::FileHistory entry;
    entry.comment = mdfw::Comment::md(kLatin1Declaration + mdfw::fileHistoryCommentXml(history));
    writer.addFileHistory(entry);
    auto& can = writer.addDataGroup().addGroup(mdfw::BusKind::CanDataFrame);
    can.addFrame(canFrame(0));
    can.addFrame(canFrame(1));
    folder.writeFile("a.mf4", writer.build());
    options.deleteConverted = 1;

    CapturedStderr captured;
    EXPECT_EQ(convert("a.mf4"), EXITCODE_OK) << captured.text();
    // Guards the access to element 0 in the lines below and shows that the file was announced to
    // the handler exactly once.
    ASSERT_EQ(handler.newFiles.size(), 1u);
    // The single byte E9 must come out as the UTF-8 pair C3 A9. If the declared encoding were
    // ignored, the serial number would be wrong or the comment could not be parsed at all.
    EXPECT_EQ(handler.newFiles[0].file.serialNumber, "Z\xC3\xA9RO");
    EXPECT_EQ(handler.newFiles[0].file.session, 3u);
    EXPECT_EQ(handler.ids, (std::vector<uint32_t>{0x100, 0x101}));
    EXPECT_FALSE(kept("a.mf4"));  // a good file: converted and deleted
}
