/*
 * Follows the block links of an MDF 4 file from the header down and builds the tree of data
 * groups, channel groups and channels, without handing out sample values. Reading goes on past
 * damage where it can: an error is logged, marked on the group it concerns and remembered in
 * complete_, and what was found before it stays in the tree. A data group is read in a fixed
 * order: its channel groups, then the links between channels, then the list of its data blocks.
 * Once all data groups are known, three passes over the whole tree run in order: the length of an
 * open last block, blocks shared between streams, and the sample counts. Each pass relies on the
 * lengths or flags left by the one before it.
 */
#include "mdf/tree_reader.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "mdf/block.h"
#include "mdf/data_pieces.h"
#include "mdf/log_internal.h"
#include "mdf/record_reader.h"
#include "mdf/value_decode.h"

namespace mdf {
namespace {

// Bytes of each block's data section that the reader uses (fields past them read as 0).
constexpr uint64_t kHeaderData = 32;
constexpr uint64_t kFileHistoryData = 16;
constexpr uint64_t kDataGroupData = 8;
constexpr uint64_t kChannelGroupData = 32;
constexpr uint64_t kChannelData = 24;
// 24 bytes of fixed fields and as many 8-byte values as a 16-bit count can state: 24 + 8 * 65535 =
// 524304 bytes.
constexpr uint64_t kConversionData = 24 + 8 * uint64_t{UINT16_MAX};

// Unfinalized flags this layer repairs, or that concern blocks it never reads.
constexpr uint16_t kUnfinCycleCounts = 0x01;
constexpr uint16_t kUnfinSrCounts = 0x02;
constexpr uint16_t kUnfinLastDt = 0x04;
constexpr uint16_t kUnfinLastRd = 0x08;
constexpr uint16_t kUnfinVlsdBytes = 0x20;
// Read refuses a file with a flag outside this mask, so a flag may be added here only when its
// effect is dealt with or does not matter to this reader.
constexpr uint16_t kUnfinHandled =
    kUnfinCycleCounts | kUnfinSrCounts | kUnfinLastDt | kUnfinLastRd | kUnfinVlsdBytes | kUnfinVlsdOffsets;

// Serves one read of one file: complete_ and channelOwners_ gather state over all data groups and
// are not reset.
class TreeReader {
public:
    TreeReader(FileInput& input, const TreeOptions& options) : input_(input), options_(options) {}

    std::unique_ptr<HeaderBlock> Read(bool& complete);

private:
    // Logs and records the error but does not stop anything; each caller decides whether to
    // return, leave its loop or carry on.
    void fail(const std::string& text) {
        complete_ = false;
        MDF_ERROR(text);
    }
    // An error about a channel group or one of its channels fails the data group that holds it.
    void failGroup(ChannelGroupImpl& group, const std::string& text) {
        // Needs group.dataGroup, so readChannelGroup sets that pointer before it reads any
        // channel.
        group.damaged = true;
        group.dataGroup->complete = false;
        fail(text);
    }
    bool readText(uint64_t link, std::string& text, bool* isXml);
    std::unique_ptr<MetaDataImpl> readComment(uint64_t link);
    void readFileHistory(HeaderBlock& header, uint64_t first);
    void readDataGroups(HeaderBlock& header, uint64_t first);
    bool readDataGroup(const Block& block, DataGroupImpl& group);
    bool readChannelGroup(const Block& block, DataGroupImpl& dataGroup, ChannelGroupImpl& group);
    bool readChannels(ChannelGroupImpl& group, uint64_t first);
    bool readChannel(const Block& block, ChannelImpl& channel);
    void readConversion(uint64_t link, ChannelImpl& channel);
    void linkChannels(DataGroupImpl& dataGroup, std::unordered_map<uint64_t, ChannelGroupImpl*>& groupsAt);
    void repairOpenDataBlock(HeaderBlock& header);
    void refuseSharedDataBlocks(HeaderBlock& header);
    void checkSampleCounts(HeaderBlock& header);

    FileInput& input_;
    TreeOptions options_;
    // Goes from true to false and never back; handed to the caller at the end of Read.
    bool complete_ = true;
    // Covers the whole file, not one data group, so a channel reached from two data groups is
    // noticed too. The pointers stay valid because a group is kept in the tree even when reading
    // it failed.
    std::unordered_map<uint64_t, ChannelGroupImpl*> channelOwners_;  // by CN offset, the group that read it first
};

// A zero link is a success with empty text, and isXml then keeps the value the caller gave it.
// False means that an error was logged and complete_ is false.
bool TreeReader::readText(uint64_t link, std::string& text, bool* isXml) {
    text.clear();
    if (link == 0) {
        return true;
    }
    Block block;
    std::string error;
    // No block type is given because two are allowed, TX and MD; the check follows below. The
    // length is not limited either, as a text has no fixed size.
    if (!readBlock(input_, link, nullptr, UINT64_MAX, block, error)) {
        fail("Cannot read a text block: " + error);
        return false;
    }
    if (!block.Is("TX") && !block.Is("MD")) {
        fail("expected a ##TX or ##MD block at " + hexOffset(link) + ", found " + block.Name());
        return false;
    }
    // The text ends at the first zero byte, or with the data when there is none, so padding after
    // the terminator does not get into names.
    const auto end = std::find(block.data.begin(), block.data.end(), uint8_t{0});
    text.assign(block.data.begin(), end);
    if (isXml != nullptr) {
        *isXml = block.Is("MD");
    }
    return true;
}

// Null stands both for no comment and for one that cannot be read; the two differ only in that
// readText has logged the second and cleared complete_. A lost comment does not stop the block
// that refers to it.
std::unique_ptr<MetaDataImpl> TreeReader::readComment(uint64_t link) {
    if (link == 0) {
        return nullptr;
    }
    std::string text;
    bool isXml = false;
    if (!readText(link, text, &isXml)) {
        return nullptr;
    }
    return std::make_unique<MetaDataImpl>(std::move(text), isXml);
}

// Entries read before a loop or an unreadable block stay in the header; the rest of the chain is
// given up, as the link to the next entry is inside the block that failed.
void TreeReader::readFileHistory(HeaderBlock& header, uint64_t first) {
    std::unordered_set<uint64_t> visited;
    for (uint64_t link = first; link != 0;) {
        // Ends the walk on a chain that points back to itself, which would otherwise add entries
        // forever.
        if (!visited.insert(link).second) {
            fail("The file-history chain loops back to " + hexOffset(link));
            return;
        }
        Block block;
        std::string error;
        if (!readBlock(input_, link, "FH", kFileHistoryData, block, error)) {
            fail("Cannot read a file-history entry: " + error);
            return;
        }
        auto history = std::make_unique<FileHistoryImpl>();
        history->time = block.U64(0);
        history->comment = readComment(block.Link(1));
        header.histories.push_back(std::move(history));
        link = block.Link(0);
    }
}

// Does not fail the channel: without a usable conversion the channel stays in the tree with kind
// Unsupported. A zero link leaves kind None. channel.group and channel.name must be set before the
// call, since the error path uses both.
void TreeReader::readConversion(uint64_t link, ChannelImpl& channel) {
    Conversion& conversion = channel.conversion;
    if (link == 0) {
        return;
    }
    Block block;
    std::string error;
    if (!readBlock(input_, link, "CC", kConversionData, block, error)) {
        failGroup(*channel.group, "Cannot read the conversion of channel \"" + channel.name + "\": " + error);
        conversion.kind = Conversion::Kind::Unsupported;
        channel.conversionLost = true;
        return;
    }
    conversion.ccType = block.U8(0);
    // Takes the smaller of the stated count and what the data can hold. With 40 bytes of data and
    // a stated count of 6, (40 - 24) / 8 = 2 values are read; the other four would otherwise come
    // in as 0 and pass for real parameters.
    const uint64_t valueCount =
        std::min<uint64_t>(block.U16(6), block.data.size() >= 24 ? (block.data.size() - 24) / 8 : 0);
    for (uint64_t i = 0; i < valueCount; ++i) {
        conversion.values.push_back(block.Real(24 + 8 * i));
    }
    // The kind is chosen by type and by the number of values really read, so code that applies it
    // can count on the minimum: 2 for linear, 6 for rational, one pair for a table. A linear
    // conversion with one value becomes Unsupported, as does type 3, which falls to the default.
    const size_t n = conversion.values.size();
    switch (conversion.ccType) {
        case 0:
            conversion.kind = Conversion::Kind::None;
            break;
        case 1:
            conversion.kind = n >= 2 ? Conversion::Kind::Linear : Conversion::Kind::Unsupported;
            break;
        case 2:
            conversion.kind = n >= 6 ? Conversion::Kind::Rational : Conversion::Kind::Unsupported;
            break;
        case 4:
            conversion.kind = n >= 2 ? Conversion::Kind::Table : Conversion::Kind::Unsupported;
            break;
        case 5:
            conversion.kind = n >= 2 ? Conversion::Kind::TableNearest : Conversion::Kind::Unsupported;
            break;
        case 6:
            conversion.kind = n >= 1 ? Conversion::Kind::RangeToValue : Conversion::Kind::Unsupported;
            break;
        case 7:
        case 8:
        case 9:
        case 10:
        case 11:
            conversion.kind = Conversion::Kind::Text;  // numbers are answered with the raw value
            break;
        default:
            conversion.kind = Conversion::Kind::Unsupported;
            break;
    }
    if (conversion.kind == Conversion::Kind::Unsupported) {
        MDF_WARNING("Channel \"" + channel.name + "\" has a conversion of type " +
                    std::to_string(conversion.ccType) + " that cannot be applied; its values read as invalid");
    }
}

// False only when the name cannot be read. The name comes first because the messages about the
// conversion quote it.
bool TreeReader::readChannel(const Block& block, ChannelImpl& channel) {
    channel.offset = block.offset;
    if (!readText(block.Link(2), channel.name, nullptr)) {
        return false;
    }
    channel.dataLink = block.Link(5);
    channel.type = block.U8(0);
    channel.syncType = block.U8(1);
    channel.dataType = block.U8(2);
    channel.bitOffset = block.U8(3);
    channel.byteOffset = block.U32(4);
    channel.bitCount = block.U32(8);
    channel.flags = block.U32(12);
    channel.invalidBitPosition = block.U32(16);
    readConversion(block.Link(4), channel);
    return true;
}

// On false the channels read so far remain in the group, and readDataGroup marks the group as
// refused because the list may have gaps.
bool TreeReader::readChannels(ChannelGroupImpl& group, uint64_t first) {
    // Depth first without recursion: a pending stack of CN links, members before the next sibling.
    std::unordered_set<uint64_t> visited;
    std::vector<uint64_t> pending;
    bool sharedReported = false;
    if (first != 0) {
        pending.push_back(first);
    }
    while (!pending.empty()) {
        const uint64_t link = pending.back();
        pending.pop_back();
        // Each CN may be reached once within a group, whether through a sibling link or a member
        // link, so the loop ends after at most as many steps as there are distinct links.
        if (!visited.insert(link).second) {
            fail("The channels of group at " + hexOffset(group.offset) + " loop back to " + hexOffset(link));
            return false;
        }
        Block block;
        std::string error;
        // No type is asked for, because the link to the members may also lead to a CA block, which
        // is skipped and not an error.
        if (!readBlock(input_, link, nullptr, kChannelData, block, error)) {
            fail("Cannot read a channel: " + error);
            return false;
        }
        if (block.Is("CA")) {
            continue;  // arrays are read at index 0, as plain channels
        }
        if (!block.Is("CN")) {
            fail("expected a ##CN block at " + hexOffset(link) + ", found " + block.Name());
            return false;
        }
        // A channel belongs to one group: a chain that reaches the channels of another was damaged,
        // and which of the two chains it is cannot be told.
        const auto owner = channelOwners_.emplace(link, &group).first->second;
        // emplace leaves an existing entry alone, so owner is the group that reached the channel
        // first, possibly this one. Both groups are marked damaged and both keep the channel; one
        // message per walk is enough, as a shared chain usually shares all channels that follow.
        if (owner != &group && !sharedReported) {
            sharedReported = true;
            owner->damaged = true;
            owner->dataGroup->complete = false;
            failGroup(group, "The channel at " + hexOffset(link) + " belongs to the channel groups at " +
                                 hexOffset(owner->offset) + " and " + hexOffset(group.offset));
        }
        auto channel = std::make_unique<ChannelImpl>();
        channel->group = &group;
        if (!readChannel(block, *channel)) {
            return false;
        }
        group.channels.push_back(std::move(channel));
        // The sibling is pushed before the first member, so the member is popped first. For A with
        // member B and sibling C the stack holds C, B after A, and the channels come out as A, B,
        // C.
        if (block.Link(0) != 0) {
            pending.push_back(block.Link(0));
        }
        if (block.Link(1) != 0) {
            pending.push_back(block.Link(1));
        }
    }
    return true;
}

// False makes readDataGroup refuse the group, while the groups after it are still read. The offset
// and the data group are set first because readChannels and failGroup use them.
bool TreeReader::readChannelGroup(const Block& block, DataGroupImpl& dataGroup, ChannelGroupImpl& group) {
    group.offset = block.offset;
    group.dataGroup = &dataGroup;
    group.recordId = block.U64(0);
    group.cycleCount = block.U64(8);
    // checkSampleCounts may lower cycleCount later; the stored count is kept so that the loss can
    // be told. With 100 stored, 80 counted and 80 read, NofLostSamples gives 20.
    group.storedCycleCount = group.cycleCount;
    group.flags = block.U16(16);
    group.dataBytes = block.U32(24);
    group.invalidBytes = block.U32(28);
    if (!readText(block.Link(2), group.name, nullptr)) {
        return false;
    }
    if (group.IsVlsd()) {
        if (block.Link(1) != 0) {
            // Either the flag or the channels are wrong: how its records are laid out, and so what
            // they held, is unknown.
            dataGroup.lossKnown = false;
            fail("Channel group at " + hexOffset(block.offset) + " is marked as a VLSD group but has channels; it is not read");
            return false;
        }
        return true;  // a VLSD group has no channels
    }
    return readChannels(group, block.Link(1));
}

// Runs after all channel groups of the data group are read, since a VLSD channel may refer to a
// group that comes later in the chain. It decides each channel's layout, where its variable-length
// values are and which channel holds its length.
void TreeReader::linkChannels(DataGroupImpl& dataGroup,
                              std::unordered_map<uint64_t, ChannelGroupImpl*>& groupsAt) {
    for (auto& group : dataGroup.groups) {
        std::unordered_map<uint64_t, const ChannelImpl*> channelsAt;
        for (const auto& channel : group->channels) {
            channelsAt.emplace(channel->offset, channel.get());
        }
        for (auto& channel : group->channels) {
            channel->layout = makeValueLayout(*channel, group->RecordSize());
            // Virtual channels take no bytes from the record and kind Other has no numeric layout
            // to check, so neither is an error here. A 16-bit value at byte 7 of an 8-byte record
            // is one: it would need a ninth byte. The channel stays in the tree.
            if (!channel->layout.fits && channel->layout.kind != ValueLayout::Kind::Other &&
                channel->Type() != ChannelType::VirtualMaster && channel->Type() != ChannelType::VirtualData) {
                failGroup(*group, "Range check error: channel \"" + channel->name + "\" reaches past the " +
                                      std::to_string(group->RecordSize()) + "-byte record; its values read as invalid");
            }
        }
        // Every layout is known before a channel is linked to its length channel.
        for (auto& channel : group->channels) {
            // A VLSD channel without a link keeps source None and is no error.
            if (channel->Type() == ChannelType::VariableLength && channel->dataLink != 0) {
                const auto vlsdGroup = groupsAt.find(channel->dataLink);
                // The same link may lead to a channel group or to signal data; what it means is
                // told by whether it is the offset of a group in this data group. Whatever is not
                // found there is followed as an SD chain.
                if (vlsdGroup != groupsAt.end()) {
                    if (!vlsdGroup->second->IsVlsd()) {
                        failGroup(*group, "Channel \"" + channel->name +
                                              "\" refers to a channel group that is not a VLSD group");
                        // The source stays None, so records of fixed length are never taken for
                        // length-prefixed values.
                        continue;
                    }
                    channel->vlsdSource = VlsdSource::VlsdGroup;
                    channel->vlsdGroup = vlsdGroup->second;
                    continue;
                }
                std::string error;
                if (!collectDataPieces(input_, channel->dataLink, "SD", channel->signalData, error)) {
                    // The values in the blocks before the break are as good as any.
                    stopStream(channel->signalData);
                    failGroup(*group, "Cannot follow the signal data of channel \"" + channel->name + "\": " + error +
                         "; the values after it are lost");
                } else if (isCutShort(channel->signalData)) {
                    failGroup(*group, "The signal data of channel \"" + channel->name +
                         "\" runs past the end of the file; the values past the end are lost");
                }
                // Set even when the chain broke, so that the blocks found before the break are
                // still used.
                channel->vlsdSource = VlsdSource::SignalData;
            }
            // For this type the link names another channel of the same group, looked up by its CN
            // offset.
            if (channel->Type() == ChannelType::MaxLength) {
                const auto found = channelsAt.find(channel->dataLink);
                const ChannelImpl* length = found == channelsAt.end() ? nullptr : found->second;
                // A length must be an integer that lies inside the record. Data types 0 to 3 are
                // the integer types of MDF 4; the layout is tested as well, since an integer type
                // alone does not say that the bits can be read as a number.
                const auto isInteger = [](const ChannelImpl* c) {
                    return c != nullptr && c->dataType <= 3 && c->layout.fits &&
                           (c->layout.kind == ValueLayout::Kind::Unsigned || c->layout.kind == ValueLayout::Kind::Signed);
                };
                if (!isInteger(length)) {
                    // Fall back to the group's ".DataLength" channel of the same structure.
                    const size_t dot = channel->name.rfind('.');
                    // The prefix keeps its dot: "Frame.DataBytes" looks for "Frame.DataLength",
                    // and a name without a dot looks for plain "DataLength".
                    const std::string wanted =
                        (dot == std::string::npos ? std::string() : channel->name.substr(0, dot + 1)) + "DataLength";
                    length = nullptr;
                    for (const auto& other : group->channels) {
                        if (other->name == wanted && isInteger(other.get())) {
                            length = other.get();
                        }
                    }
                }
                channel->lengthChannel = length;
                if (length == nullptr) {
                    failGroup(*group, "Channel \"" + channel->name + "\" has no length channel; its values read as empty");
                }
            }
        }
    }
}

// Carries on after most errors, so the group is filled as far as the blocks allow. False tells
// that a chain broke or a channel group was refused.
bool TreeReader::readDataGroup(const Block& block, DataGroupImpl& dataGroup) {
    dataGroup.offset = block.offset;
    dataGroup.recordIdSize = block.U8(0);
    // In an unfinalized file, records beyond the stored counts are expected and not a sign of
    // damage.
    dataGroup.countsFinal = !options_.unfinalized;
    const uint8_t idSize = dataGroup.recordIdSize;
    // Only the data becomes unreadable; the channel groups and channels are still read, and
    // checkSampleCounts later sets their sample counts to 0.
    if (idSize != 0 && idSize != 1 && idSize != 2 && idSize != 4 && idSize != 8) {
        fail("Data group at " + hexOffset(block.offset) + " has a record id of " + std::to_string(idSize) +
             " bytes; its data cannot be read");
        dataGroup.readable = false;
    }
    std::unordered_map<uint64_t, ChannelGroupImpl*> groupsAt;
    std::unordered_set<uint64_t> visited;
    bool ok = true;
    for (uint64_t link = block.Link(1); link != 0;) {
        if (!visited.insert(link).second) {
            dataGroup.complete = false;
            fail("The channel groups of data group at " + hexOffset(block.offset) + " loop back to " +
                 hexOffset(link));
            ok = false;
            break;
        }
        Block groupBlock;
        std::string error;
        if (!readBlock(input_, link, "CG", kChannelGroupData, groupBlock, error)) {
            dataGroup.complete = false;  // the groups after it are unknown, and so is what they held
            dataGroup.lossKnown = false;
            fail("Cannot read a channel group: " + error);
            ok = false;
            break;
        }
        auto group = std::make_unique<ChannelGroupImpl>();
        const bool groupOk = readChannelGroup(groupBlock, dataGroup, *group);
        // Must come before the move below, which leaves group empty. The key is the CG offset, the
        // same value a VLSD channel stores in its link.
        groupsAt.emplace(link, group.get());
        dataGroup.groups.push_back(std::move(group));
        if (!groupOk) {
            // Records of a group whose channels are not all known cannot be read whole; the groups
            // after it, whose blocks are sound, still can.
            dataGroup.groups.back()->refused = true;
            dataGroup.groups.back()->damaged = true;
            dataGroup.complete = false;
            ok = false;
        }
        link = groupBlock.Link(0);
    }
    // One group without record ids is fine, as every record is its own. A VLSD group counts as a
    // second one here.
    if (idSize == 0 && dataGroup.groups.size() > 1 && dataGroup.readable) {
        // Without record ids the records of several groups cannot be told apart.
        fail("Data group at " + hexOffset(block.offset) + " holds " + std::to_string(dataGroup.groups.size()) +
             " channel groups but no record ids; its data cannot be read");
        dataGroup.readable = false;
    }
    linkChannels(dataGroup, groupsAt);
    std::string error;
    // The stored length of the last DT is not final then; repairOpenDataBlock sets it once the
    // blocks of all data groups are known.
    const bool staleLengths = options_.unfinalized && (options_.unfinalizedFlags & kUnfinLastDt) != 0;
    if (!collectDataPieces(input_, block.Link(2), "DT", dataGroup.pieces, error, staleLengths)) {
        // The records in the blocks before the break are as good as any.
        stopStream(dataGroup.pieces);
        // The marker added by stopStream makes isCutShort true, so checkSampleCounts later takes
        // too few records as explained by the break.
        dataGroup.complete = false;
        fail("Cannot follow the data of data group at " + hexOffset(block.offset) + ": " + error +
             "; only the records before it are read");
        ok = false;
    } else if (isCutShort(dataGroup.pieces)) {
        dataGroup.complete = false;
        fail("The data of data group at " + hexOffset(block.offset) +
             " runs past the end of the file; only the records before the end are read");
    }
    return ok;
}

// A data group is added whatever happened inside it, and the walk goes on; only a loop or an
// unreadable DG ends the chain, because the next link is then of no use.
void TreeReader::readDataGroups(HeaderBlock& header, uint64_t first) {
    std::unordered_set<uint64_t> visited;
    for (uint64_t link = first; link != 0;) {
        if (!visited.insert(link).second) {
            header.dataGroupsComplete = false;
            fail("The data-group chain loops back to " + hexOffset(link));
            return;
        }
        Block block;
        std::string error;
        if (!readBlock(input_, link, "DG", kDataGroupData, block, error)) {
            header.dataGroupsComplete = false;  // the data groups from here on are unknown
            fail("Cannot read a data group: " + error);
            return;
        }
        auto dataGroup = std::make_unique<DataGroupImpl>();
        readDataGroup(block, *dataGroup);
        header.dataGroups.push_back(std::move(dataGroup));
        link = block.Link(0);
    }
}

// The last DT of an unfinalized file was still being written: its data runs to the end of the file.
// Every leaf block of every data stream (records and signal data), with what to disable when it is bad.
struct PieceOwner {
    // Points into the vectors of the tree, so the list holds good only while no piece is added to
    // or removed from a stream. One of the two owners is set, the other is null.
    DataPiece* piece;
    DataGroupImpl* dataGroup;  // set for a data group's records
    ChannelImpl* channel;      // set for a channel's signal data
};

// The pieces are not copied: a caller that writes through the pointers changes the tree itself.
std::vector<PieceOwner> allPieces(HeaderBlock& header) {
    std::vector<PieceOwner> pieces;
    for (auto& dataGroup : header.dataGroups) {
        for (DataPiece& piece : dataGroup->pieces) {
            pieces.push_back({&piece, dataGroup.get(), nullptr});
        }
        for (auto& group : dataGroup->groups) {
            for (auto& channel : group->channels) {
                for (DataPiece& piece : channel->signalData) {
                    pieces.push_back({&piece, nullptr, channel.get()});
                }
            }
        }
    }
    return pieces;
}

// The last DT of an unfinalized file was still being written: its data runs up to the next data
// block or the end of the file.
void TreeReader::repairOpenDataBlock(HeaderBlock& header) {
    // Picks the plain record block with the highest offset in the whole file. Zipped blocks are
    // passed over, and so are pieces marked as cut, among them the end markers, which have no
    // place in the file.
    const std::vector<PieceOwner> pieces = allPieces(header);
    DataPiece* last = nullptr;
    for (const PieceOwner& owner : pieces) {
        if (owner.dataGroup != nullptr && !owner.piece->zipped && !owner.piece->cut &&
            (last == nullptr || owner.piece->payloadOffset > last->payloadOffset)) {
            last = owner.piece;
        }
    }
    if (last == nullptr) {
        return;
    }
    // Starts from the file size and moves down to the nearest block behind the last DT. If the
    // DT's payload starts at 1000 and a zipped block has its payload at 5048, that block starts at
    // 5000 and the DT gets 4000 bytes.
    uint64_t end = input_.Size();
    for (const PieceOwner& owner : pieces) {
        // The subtraction wraps for an end marker, whose offset is 0, but the first test below is
        // false for it, so the result is not used.
        const uint64_t blockStart = owner.piece->payloadOffset - (owner.piece->zipped ? 48 : kBlockHeaderSize);
        if (owner.piece->payloadOffset > last->payloadOffset && blockStart < end) {
            end = blockStart;
        }
    }
    last->storedLength = end - last->payloadOffset;
    // Both lengths are equal because the block is not zipped.
    last->payloadLength = last->storedLength;
    last->openEnded = true;
}

// Data blocks of conforming files never overlap; blocks shared between streams would let one small
// file make every data group read the same bytes again, so the later stream is not read.
void TreeReader::refuseSharedDataBlocks(HeaderBlock& header) {
    // Sorted by offset, an overlap shows in one sweep: a piece that starts below the end of the
    // last accepted one shares bytes with it. With 100 to 150 accepted, a piece at 120 is refused
    // and one at 150 is not.
    std::vector<PieceOwner> pieces = allPieces(header);
    std::sort(pieces.begin(), pieces.end(), [](const PieceOwner& a, const PieceOwner& b) {
        return a.piece->payloadOffset < b.piece->payloadOffset;
    });
    uint64_t coveredUpTo = 0;
    for (const PieceOwner& owner : pieces) {
        const DataPiece& piece = *owner.piece;
        // Empty pieces and end markers occupy no bytes and cannot overlap.
        if (piece.storedLength == 0) {
            continue;
        }
        if (piece.payloadOffset < coveredUpTo) {
            // The flag tested here is the one cleared below, so a stream with many shared blocks
            // is reported once. checkSampleCounts then marks an unreadable data group as
            // incomplete; for signal data that is done here.
            if (owner.dataGroup != nullptr && owner.dataGroup->readable) {
                owner.dataGroup->readable = false;
                fail("The data of data group at " + hexOffset(owner.dataGroup->offset) +
                     " shares its blocks with other data; it is not read");
            } else if (owner.channel != nullptr && owner.channel->vlsdSource == VlsdSource::SignalData) {
                owner.channel->vlsdSource = VlsdSource::None;
                owner.channel->group->dataGroup->complete = false;
                fail("The signal data of channel \"" + owner.channel->name +
                     "\" shares its blocks with other data; it is not read");
            }
            continue;
        }
        coveredUpTo = piece.payloadOffset + piece.storedLength;
    }
}

// Stops at the maximum instead of wrapping, so an absurd cycle count looks too large for the data
// and not small enough to fit.
uint64_t saturatingAdd(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

uint64_t saturatingMul(uint64_t a, uint64_t b) {
    uint64_t product;
    return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

// Sample counts that the data cannot hold, or the stale counts of an unfinalized file, are taken
// from the records actually present.
void TreeReader::checkSampleCounts(HeaderBlock& header) {
    // Each data group takes one of three ways: its counts are zeroed, kept as stored, or replaced
    // by a count of the records present.
    const bool stale = options_.unfinalized && (options_.unfinalizedFlags & kUnfinCycleCounts) != 0;
    for (auto& dataGroup : header.dataGroups) {
        if (!dataGroup->readable) {
            // Samples that cannot be read are not handed out as zeros.
            for (auto& group : dataGroup->groups) {
                // storedCycleCount is left alone, so the samples still show up as lost.
                group->cycleCount = 0;
            }
            dataGroup->complete = false;
            continue;
        }
        // Relies on the piece lengths being settled, which is why this pass runs last.
        const uint64_t present = payloadTotal(dataGroup->pieces);
        // VLSD groups do not count here, as their records only serve channels of other groups.
        const bool announced = std::any_of(dataGroup->groups.begin(), dataGroup->groups.end(),
                                           [](const auto& group) { return !group->IsVlsd() && group->cycleCount > 0; });
        if (dataGroup->countsFinal && dataGroup->complete && present > 0 && !announced) {
            // Records that no group of its own announces: the link to its groups, or their counts, are wrong.
            dataGroup->complete = false;
            dataGroup->lossKnown = false;
            fail("Data group at " + hexOffset(dataGroup->offset) + " holds " + std::to_string(present) +
                 " bytes of records, but none of its channel groups announces one; they are not read");
            continue;
        }
        if (dataGroup->groups.empty()) {
            continue;
        }
        // A lower bound of the bytes the counts call for: a VLSD record is taken as its 4-byte
        // length alone. With 1-byte ids, 10 records of 7 bytes and 10 VLSD records need 10 * 8 +
        // 10 * 5 = 130 bytes; if only 120 are present, the counts cannot be right.
        uint64_t needed = 0;
        for (const auto& group : dataGroup->groups) {
            const uint64_t recordBytes =
                dataGroup->recordIdSize + (group->IsVlsd() ? uint64_t{4} : group->RecordSize());
            needed = saturatingAdd(needed, saturatingMul(group->cycleCount, recordBytes));
        }
        if (stale) {
            dataGroup->lossKnown = false;
        } else if (needed <= present) {
            // The data can hold what is announced, so the stored counts stand and the costly walk
            // through all records is spared.
            continue;
        } else if (!isCutShort(dataGroup->pieces)) {
            // A cut file explains itself. Otherwise the counts announce records the data does not
            // hold; counts that not even the whole file could hold tell nothing of what was lost.
            dataGroup->lossKnown = needed <= input_.Size();
            MDF_ERROR("The sample counts of data group at " + hexOffset(dataGroup->offset) + " need " +
                      std::to_string(needed) + " bytes, its data holds " + std::to_string(present) +
                      "; counting the records present");
        }
        std::vector<uint64_t> counts;
        bool whole = true;
        if (!countRecords(input_, *dataGroup, counts, whole)) {
            complete_ = false;  // countRecords said why; the counts found so far are used
            dataGroup->complete = false;
        }
        if (!whole) {
            dataGroup->complete = false;  // part of a record is lost (said by countRecords)
        }
        // Both sizes are tested because the list of counts is used even after countRecords failed.
        for (size_t i = 0; i < dataGroup->groups.size() && i < counts.size(); ++i) {
            dataGroup->groups[i]->cycleCount = counts[i];
            if (stale) {
                dataGroup->groups[i]->storedCycleCount = counts[i];  // the records present are all it announces
            }
        }
    }
    // Comes after the counting, which would otherwise give refused groups a count again. Their
    // records are still part of the stream, so their counts had to take part in the sum above.
    for (auto& dataGroup : header.dataGroups) {
        for (auto& group : dataGroup->groups) {
            if (group->refused) {
                group->cycleCount = 0;  // its samples are not handed out as zeros
            }
        }
    }
}

// Null means that no tree could be made: an unknown unfinalized flag or an unreadable header
// block. Otherwise there is a tree, and complete tells whether it was read without an error.
std::unique_ptr<HeaderBlock> TreeReader::Read(bool& complete) {
    complete = false;
    if (options_.unfinalized) {
        const uint16_t unknown = options_.unfinalizedFlags & ~kUnfinHandled;
        if (unknown != 0) {
            MDF_ERROR("The file is not finalized (flags " + hexOffset(options_.unfinalizedFlags) +
                      ") in a way that cannot be repaired");
            return nullptr;
        }
        MDF_WARNING("The file is not finalized; its counts are taken from the data present");
    }
    Block block;
    std::string error;
    // The header block has a fixed place, right after the 64-byte identification block; everything
    // else is found through links.
    if (!readBlock(input_, 64, "HD", kHeaderData, block, error)) {
        MDF_ERROR("Cannot read the header block: " + error);
        return nullptr;
    }
    auto header = std::make_unique<HeaderBlock>();
    header->startTime = block.U64(0);
    header->tzOffsetMinutes = block.I16(8);
    header->dstOffsetMinutes = block.I16(10);
    header->timeFlags = block.U8(12);
    header->comment = readComment(block.Link(5));
    readFileHistory(*header, block.Link(1));
    readDataGroups(*header, block.Link(0));
    // The order matters: the open block gets its real length first, then overlaps are judged by
    // these lengths, then the counts are checked against the streams that are still readable.
    if (options_.unfinalized && (options_.unfinalizedFlags & kUnfinLastDt) != 0) {
        repairOpenDataBlock(*header);
    }
    refuseSharedDataBlocks(*header);
    checkSampleCounts(*header);
    // Taken last, as the passes above can still clear complete_.
    complete = complete_;
    return header;
}

}  // namespace

// Makes a new reader for each call, so no error state or channel owner carries over from another
// file. The caller owns the returned tree.
std::unique_ptr<HeaderBlock> readTree(FileInput& input, const TreeOptions& options, bool& complete) {
    TreeReader reader(input, options);
    return reader.Read(complete);
}

}  // namespace mdf
