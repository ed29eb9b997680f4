// Assembles the file: identification, header, file history, then each data group with its channel
// groups, channels and data blocks.
#include <cctype>
#include <fstream>
#include <algorithm>
#include <stdexcept>

#include "support/mdf/writer_internal.h"

namespace mdfw {

namespace {

// Cuts first, then fills, so the result is exactly width bytes: "4.20" at width 8 gains four pad
// characters. build() relies on that when it copies 8 bytes out of such strings.
std::string padded(const std::string& text, size_t width, char pad) {
    std::string out = text.substr(0, width);
    out.resize(width, pad);
    return out;
}

// A CN block; returns its offset. Links: next, composition, name, source, conversion, data, unit, comment.
struct ChannelFields {
    uint8_t type = 0;
    uint8_t syncType = 0;
    uint8_t dataType = 0;
    uint8_t bitOffset = 0;
    uint32_t byteOffset = 0;
    uint32_t bitCount = 0;
    uint32_t flags = 0;
    uint32_t invalidationBit = 0;
};

// The name text goes in first because the CN block needs its offset. The next, composition and
// data links (0, 1 and 5) start as 0, and build() fills them once their targets have offsets.
uint64_t addChannel(BlockFile& file, const std::string& name, const ChannelFields& f, uint64_t conversion,
                    uint64_t unit) {
    const uint64_t nameBlock = file.addText("##TX", name);
    // Bytes 20 to 71 (precision, attachment count, value ranges and limits) stay zero.
    std::string data(72, '\0');
    data[0] = static_cast<char>(f.type);
    data[1] = static_cast<char>(f.syncType);
    data[2] = static_cast<char>(f.dataType);
    data[3] = static_cast<char>(f.bitOffset);
    putU32(data, 4, f.byteOffset);
    putU32(data, 8, f.bitCount);
    putU32(data, 12, f.flags);
    putU32(data, 16, f.invalidationBit);
    return file.add("##CN", {0, 0, nameBlock, 0, conversion, 0, unit, 0}, data);
}

// Returns the CC block's offset, or 0 for no conversion, which serves directly as a null link.
// Texts are written before the block that refers to them.
uint64_t addConversion(BlockFile& file, const Conversion& conversion) {
    uint8_t type = 0;
    std::vector<uint64_t> refs;
    switch (conversion.kind) {
        case Conversion::Kind::None: return 0;
        case Conversion::Kind::Identity: type = 0; break;
        case Conversion::Kind::Linear: type = 1; break;
        case Conversion::Kind::Rational: type = 2; break;
        case Conversion::Kind::Algebraic:
            type = 3;
            // A missing formula becomes an empty text, so an algebraic conversion still has its
            // one reference.
            refs.push_back(file.addText("##TX", conversion.texts.empty() ? std::string() : conversion.texts[0]));
            break;
        case Conversion::Kind::TableInterpolated: type = 4; break;
        case Conversion::Kind::TableNearest: type = 5; break;
        case Conversion::Kind::ValueToText:
            type = 7;
            for (const std::string& text : conversion.texts) refs.push_back(file.addText("##TX", text));
            break;
    }
    // 24 fixed bytes, then 8 per value. linear(0.1, 0) holds [0, 0.1], which gives 40 bytes with
    // the offset at 24 and the factor at 32.
    std::string data(24 + 8 * conversion.values.size(), '\0');
    data[0] = static_cast<char>(type);
    putU16(data, 4, static_cast<uint16_t>(refs.size()));
    putU16(data, 6, static_cast<uint16_t>(conversion.values.size()));
    for (size_t i = 0; i < conversion.values.size(); ++i) putF64(data, 24 + 8 * i, conversion.values[i]);
    // The four fixed links (name, unit, comment, inverse) stay null and must come before the text
    // references.
    std::vector<uint64_t> links{0, 0, 0, 0};
    links.insert(links.end(), refs.begin(), refs.end());
    return file.add("##CC", links, data);
}

// Links: next group, first channel, acquisition name, source, sample reduction, comment. The first
// two are set later by build(), when the following group and the channels exist.
uint64_t addChannelGroupBlock(BlockFile& file, uint64_t recordId, uint64_t cycleCount, uint16_t flags,
                              uint16_t pathSeparator, uint32_t dataBytes, uint32_t invalidationBytes,
                              uint64_t acquisitionName, uint64_t source) {
    std::string data(32, '\0');
    putU64(data, 0, recordId);
    putU64(data, 8, cycleCount);
    putU16(data, 16, flags);
    putU16(data, 18, pathSeparator);
    putU32(data, 24, dataBytes);
    putU32(data, 28, invalidationBytes);
    return file.add("##CG", {0, 0, acquisitionName, source, 0, 0}, data);
}

}  // namespace

// A VLSD channel group: no channels; data and invalidation byte counts together hold the total of
// the value bytes (length prefixes not counted, as loggers write it).
uint64_t MdfWriter::addVlsdGroupBlock(BlockFile& file, const ChannelGroupWriter& group, uint64_t recordId) {
    // vlsdBytes_ includes a 4-byte length per record. Payloads of 3 and 5 bytes count as 16 there
    // and as 8 here.
    const uint64_t valueBytes = group.vlsdBytes_ - 4 * group.vlsdCount_;
    uint64_t cycleCount = group.vlsdCount_;
    // The ordinary override applies only to a standalone group. With VlsdGroup storage it belongs
    // to the referring group's own count, so it is ignored here. The VLSD override is tested last
    // and wins when both are set.
    if (group.standaloneVlsd_ && group.cycleCountOverridden_) cycleCount = group.cycleCountOverride_;
    if (group.vlsdCycleCountOverridden_) cycleCount = group.vlsdCycleCountOverride_;
    // The 64-bit total is split over two 32-bit fields, low half first: 0x100000005 gives 5 data
    // bytes and 1 invalidation byte.
    return addChannelGroupBlock(file, recordId, cycleCount, 0x0001, 0, static_cast<uint32_t>(valueBytes),
                                static_cast<uint32_t>(valueBytes >> 32), 0, 0);
}

namespace {

// Writes the low idSize bytes, least significant first, and nothing for size 0. Ids must fit the
// size to stay distinct, so one byte covers ids up to 255.
void putRecordId(std::string& out, int idSize, uint64_t id) {
    for (int i = 0; i < idSize; ++i) out.push_back(static_cast<char>(id >> (8 * i)));
}

}  // namespace

// The SD stream of a group's DataBytes channel, linked from that channel.
void MdfWriter::addSignalData(BlockFile& file, uint64_t dataBytesChannel, const ChannelGroupWriter& group) {
    const std::string sd(group.signalData_.begin(), group.signalData_.end());
    // Link 5 is the channel's data link. The SD stream has to be written first, since its offset
    // is the link's value.
    file.setLink(dataBytesChannel, 5, file.addStream(sd, group.spec_.signalLayout, "SD", 8));
}

MdfWriter::MdfWriter() {
    // programId_ has no initializer of its own, and build() copies 8 bytes from it, so it must be
    // padded here.
    setProgramId("ZQ");
    headerComment_ = Comment::md(loggerHeaderCommentXml("1A2B3C4D", 1, 1));
    // This entry stays in place when a test adds more; call clearFileHistories() first to replace
    // it.
    addFileHistory(FileHistoryComment{});
}

MdfWriter::~MdfWriter() = default;

void MdfWriter::setProgramId(const std::string& programId, char pad) { programId_ = padded(programId, 8, pad); }

void MdfWriter::setVersion(const std::string& text, uint16_t number) {
    version_ = padded(text, 8, ' ');
    versionNumber_ = number;
}

// Other characters are skipped, so "4.20" runs through 4 and 42 to 420. Text without digits gives
// 0.
void MdfWriter::setVersion(const std::string& text) {
    uint16_t number = 0;
    for (char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c))) number = static_cast<uint16_t>(number * 10 + (c - '0'));
    }
    setVersion(text, number);
}

// Sets the marker and both flag words together. A later setFileId() replaces the marker but leaves
// the flags as they are.
void MdfWriter::setUnfinalized(uint16_t flags, uint16_t customFlags) {
    fileId_ = "UnFinMF ";
    unfinalizedFlags_ = flags;
    customUnfinalizedFlags_ = customFlags;
}

void MdfWriter::setFileId(const std::string& fileId) { fileId_ = padded(fileId, 8, ' '); }

void MdfWriter::setStartTime(uint64_t startNs, int16_t tzOffsetMin, int16_t dstOffsetMin, uint8_t timeFlags,
                             uint8_t timeClass) {
    startNs_ = startNs;
    tzOffsetMin_ = tzOffsetMin;
    dstOffsetMin_ = dstOffsetMin;
    timeFlags_ = timeFlags;
    timeClass_ = timeClass;
}

void MdfWriter::setHeaderComment(const Comment& comment) { headerComment_ = comment; }

void MdfWriter::clearFileHistories() { fileHistories_.clear(); }

void MdfWriter::addFileHistory(const FileHistory& entry) { fileHistories_.push_back(entry); }

// The entry keeps FileHistory's default time; setStartTime() does not change it.
void MdfWriter::addFileHistory(const FileHistoryComment& comment) {
    FileHistory entry;
    entry.comment = Comment::md(fileHistoryCommentXml(comment));
    fileHistories_.push_back(entry);
}

// Groups are held by pointer so that returned references survive growth of the vector. Plain new
// is used because the constructor is private and open to this class only as a friend;
// std::make_unique could not call it.
DataGroupWriter& MdfWriter::addDataGroup() {
    dataGroups_.push_back(std::unique_ptr<DataGroupWriter>(new DataGroupWriter()));
    return *dataGroups_.back();
}

// Reads the writer's state without changing it, so it can be called again after more frames are
// added. Blocks are written front to back; a link to a block that comes later starts as 0 and is
// set when that block's offset is known.
std::string MdfWriter::build(std::vector<BlockInfo>* blocks) const {
    // Offsets from an earlier build must not mix with this one's.
    if (blocks) blocks->clear();
    BlockFile file(blocks);
    std::string& out = file.bytes();

    // Identification block.
    out.assign(64, '\0');
    // The other two strings were already brought to 8 bytes by their setters or initializers.
    std::memcpy(out.data(), padded(fileId_, 8, ' ').data(), 8);
    std::memcpy(out.data() + 8, version_.data(), 8);
    std::memcpy(out.data() + 16, programId_.data(), 8);
    putU16(out, 28, versionNumber_);
    putU16(out, 60, unfinalizedFlags_);
    putU16(out, 62, customUnfinalizedFlags_);
    // The identification block has no ordinary block header and does not go through add(), so it
    // is listed by hand.
    if (blocks) blocks->push_back({"ID", 0, 64});

    // Header: links dg_first, fh_first, ch_first, at_first, ev_first, md_comment.
    std::string hdData(32, '\0');
    putU64(hdData, 0, startNs_);
    // The cast keeps the two's complement bits: -60 minutes is stored as 0xFFC4.
    putU16(hdData, 8, static_cast<uint16_t>(tzOffsetMin_));
    putU16(hdData, 10, static_cast<uint16_t>(dstOffsetMin_));
    hdData[12] = static_cast<char>(timeFlags_);
    hdData[13] = static_cast<char>(timeClass_);
    const uint64_t hd = file.add("##HD", {0, 0, 0, 0, 0, 0}, hdData);
    file.setLink(hd, 5, file.addComment(headerComment_));

    // 0 means no predecessor yet, which is unambiguous because offset 0 belongs to the
    // identification block. The first entry is linked from the header, later ones from the entry
    // before. The data group, channel group and channel chains below work the same way.
    uint64_t previousFh = 0;
    for (const FileHistory& entry : fileHistories_) {
        const uint64_t comment = file.addComment(entry.comment);
        std::string data(16, '\0');
        putU64(data, 0, entry.timeNs);
        putU16(data, 8, static_cast<uint16_t>(entry.tzOffsetMin));
        putU16(data, 10, static_cast<uint16_t>(entry.dstOffsetMin));
        data[12] = static_cast<char>(entry.timeFlags);
        const uint64_t fh = file.add("##FH", {0, comment}, data);
        if (previousFh) file.setLink(previousFh, 0, fh); else file.setLink(hd, 1, fh);
        previousFh = fh;
    }

    uint64_t previousDg = 0;
    for (const auto& dgPtr : dataGroups_) {
        const DataGroupWriter& dg = *dgPtr;
        bool hasVlsdGroup = false;
        for (const auto& cg : dg.groups_) {
            hasVlsdGroup |= cg->standaloneVlsd_ || cg->spec_.dataBytes == DataBytesStorage::VlsdGroup;
        }
        // An explicit size wins, 0 included. Otherwise ids are needed as soon as two kinds of
        // record share the stream: one group with fixed payloads gets 0, and the same group with
        // VlsdGroup storage gets 1.
        const int idSize = dg.recordIdSize_ >= 0 ? dg.recordIdSize_ : (dg.groups_.size() > 1 || hasVlsdGroup ? 1 : 0);

        std::string dgData(8, '\0');
        dgData[0] = static_cast<char>(idSize);
        // Links: next data group, first channel group, data, comment.
        const uint64_t dgBlock = file.add("##DG", {0, 0, 0, 0}, dgData);
        if (previousDg) file.setLink(previousDg, 0, dgBlock); else file.setLink(hd, 0, dgBlock);
        previousDg = dgBlock;

        // Record ids in chain order; a VLSD group follows the group that refers to it.
        std::vector<uint64_t> recordIds(dg.groups_.size());
        std::vector<uint64_t> vlsdRecordIds(dg.groups_.size());
        // If the first of two groups uses VlsdGroup storage, it gets id 1, its VLSD group 2 and
        // the second group 3. Entries of vlsdRecordIds for groups without VLSD records stay 0.
        uint64_t nextId = 1;
        for (size_t i = 0; i < dg.groups_.size(); ++i) {
            recordIds[i] = nextId++;
            // A standalone group has one id, entered in both tables because the stream loop looks
            // up VLSD records in vlsdRecordIds.
            if (dg.groups_[i]->standaloneVlsd_) vlsdRecordIds[i] = recordIds[i];
            else if (dg.groups_[i]->spec_.dataBytes == DataBytesStorage::VlsdGroup) vlsdRecordIds[i] = nextId++;
        }

        // SD streams that must follow the records are remembered here until the record stream has
        // been written.
        std::vector<std::pair<uint64_t, const ChannelGroupWriter*>> signalDataLast;
        uint64_t previousCg = 0;
        // Groups must be chained in the order in which the ids were given out above.
        auto chainGroup = [&](uint64_t cg) {
            if (previousCg) file.setLink(previousCg, 0, cg); else file.setLink(dgBlock, 1, cg);
            previousCg = cg;
        };
        for (size_t i = 0; i < dg.groups_.size(); ++i) {
            const ChannelGroupWriter& group = *dg.groups_[i];
            const GroupSpec& spec = group.spec_;
            const ChannelGroupWriter::Plan& plan = *group.plan_;
            if (group.standaloneVlsd_) {
                chainGroup(addVlsdGroupBlock(file, group, recordIds[i]));
                continue;
            }

            // acquisition may end up empty; then the name and the source path become null links.
            const std::string& acquisition = spec.acquisitionName.empty() ? spec.structureName : spec.acquisitionName;
            const uint64_t acquisitionName = acquisition.empty() ? 0 : file.addText("##TX", acquisition);
            uint64_t source = 0;
            if (spec.busType != 0) {
                const uint64_t sourceName = file.addText("##TX", spec.busType == 2 ? "CAN" : spec.busType == 3 ? "LIN" : "BUS");
                const uint64_t sourcePath = acquisition.empty() ? 0 : file.addText("##TX", acquisition);
                std::string siData(8, '\0');
                siData[0] = 2;  // bus
                siData[1] = static_cast<char>(spec.busType);
                source = file.add("##SI", {sourceName, sourcePath, 0}, siData);
            }
            // The override changes only the stored count. The records in the stream stay the same,
            // which is how a test gets a mismatch.
            const uint64_t cycleCount = group.cycleCountOverridden_ ? group.cycleCountOverride_ : group.frameCount_;
            const uint64_t cg = addChannelGroupBlock(file, recordIds[i], cycleCount, spec.flags, '.', plan.dataBytes,
                                                     spec.invalidationBytes, acquisitionName, source);
            chainGroup(cg);

            uint64_t previousCn = 0;
            auto chainTop = [&](uint64_t cn) {
                if (previousCn) file.setLink(previousCn, 0, cn); else file.setLink(cg, 1, cn);
                previousCn = cn;
            };
            if (spec.master.present) {
                ChannelFields f;
                f.type = spec.master.channelType;
                // Sync type 1 is time.
                f.syncType = 1;
                const bool ticks = spec.master.encoding == MasterSpec::Encoding::LinearTicks;
                f.dataType = ticks ? kUnsignedLe : kFloatLe;
                // A virtual master occupies no record bytes, hence 0 bits. Otherwise it is the 8
                // bytes at offset 0, the default byteOffset.
                f.bitCount = spec.master.channelType == 3 ? 0 : 64;
                // With tickSeconds 1e-9 and no offset, a raw value of 500000000 reads as 0.5 s.
                // Double masters already hold seconds and need no conversion.
                const uint64_t conversion =
                    ticks ? addConversion(file, Conversion::linear(spec.master.tickSeconds, spec.master.offsetSeconds)) : 0;
                chainTop(addChannel(file, spec.master.name, f, conversion, file.addText("##TX", "s")));
            }

            uint64_t structure = 0;
            if (!spec.structureName.empty() && !spec.members.empty()) {
                // The structure channel spans from the lowest member byte to the end of the
                // highest, partial bytes rounded up. With 32 bits at byte 8 and 4 bits at byte 12,
                // bit 4, it runs from 8 to 13, so 40 bits.
                uint32_t first = UINT32_MAX;
                uint32_t end = 0;
                for (const Member& m : spec.members) {
                    first = std::min(first, m.byteOffset);
                    end = std::max(end, m.byteOffset + (m.bitOffset + m.bitCount + 7) / 8);
                }
                ChannelFields f;
                f.dataType = kByteArray;
                f.byteOffset = first;
                f.bitCount = 8 * (end - first);
                f.flags = 0x400;
                structure = addChannel(file, spec.structureName, f, 0, 0);
                chainTop(structure);
            }

            uint64_t previousMember = 0;
            uint64_t dataLengthChannel = 0;
            uint64_t dataBytesChannel = 0;
            for (const Member& m : spec.members) {
                ChannelFields f;
                f.type = m.channelType;
                f.dataType = m.dataType;
                f.bitOffset = m.bitOffset;
                f.byteOffset = m.byteOffset;
                f.bitCount = m.bitCount;
                f.flags = 0x400 | m.extraFlags;
                // The bit position counts only together with the flag, so both are set or neither
                // is.
                if (m.invalidationBit >= 0) {
                    f.flags |= 0x02;
                    f.invalidationBit = static_cast<uint32_t>(m.invalidationBit);
                }
                const uint64_t cn = addChannel(file, m.name, f, addConversion(file, m.conversion), 0);
                // The first member with the field wins if several name it.
                if (m.field == Field::DataLength && !dataLengthChannel) dataLengthChannel = cn;
                if (m.field == Field::DataBytes && !dataBytesChannel) dataBytesChannel = cn;
                // With a structure, the members form their own chain below its composition link;
                // without one they join the group's top-level channels after the master.
                if (structure) {
                    if (previousMember) file.setLink(previousMember, 0, cn); else file.setLink(structure, 1, cn);
                    previousMember = cn;
                } else {
                    chainTop(cn);
                }
            }

            // Done after the loop because the length channel may come later in the member list
            // than the payload channel.
            if (dataBytesChannel) {
                switch (spec.dataBytes) {
                    case DataBytesStorage::Fixed: break;
                    case DataBytesStorage::Mlsd: file.setLink(dataBytesChannel, 5, dataLengthChannel); break;
                    case DataBytesStorage::SdBlock:
                        if (spec.signalDataLast) {
                            signalDataLast.push_back({dataBytesChannel, &group});
                        } else {
                            addSignalData(file, dataBytesChannel, group);
                        }
                        break;
                    case DataBytesStorage::VlsdGroup: {
                        // The block is chained directly behind its referring group, matching the
                        // id reserved for it. The channel's data link then points to a channel
                        // group instead of an SD stream.
                        const uint64_t vlsd = addVlsdGroupBlock(file, group, vlsdRecordIds[i]);
                        chainGroup(vlsd);
                        file.setLink(dataBytesChannel, 5, vlsd);
                        break;
                    }
                }
            }
        }

        // The record stream with its record ids.
        std::string stream;
        // Without ids, the collected records already are the stream.
        if (idSize == 0) {
            stream.assign(dg.records_.begin(), dg.records_.end());
        } else {
            stream.reserve(dg.records_.size() + dg.recordOwners_.size() * static_cast<size_t>(idSize));
            // at walks through records_ in step with the owners. Records carry no separators, so
            // each length must be exact or all later records shift.
            size_t at = 0;
            for (uint32_t owner : dg.recordOwners_) {
                const size_t index = owner & ~kVlsdRecordBit;
                size_t length;
                if (owner & kVlsdRecordBit) {
                    putRecordId(stream, idSize, vlsdRecordIds[index]);
                    const uint8_t* p = dg.records_.data() + at;
                    // A VLSD record's size comes from its own little-endian prefix, which is
                    // copied along: a 3-byte payload starts 03 00 00 00 and takes 7 bytes.
                    length = 4 + (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
                } else {
                    putRecordId(stream, idSize, recordIds[index]);
                    // Other records have the fixed length their group's plan gives.
                    length = dg.groups_[index]->plan_->recordBytes;
                }
                stream.append(reinterpret_cast<const char*>(dg.records_.data() + at), length);
                at += length;
            }
        }
        // Transposition works best when a column step is one whole record, id included: a 1-byte
        // id and 24-byte records give 25. The first group's length stands for all.
        const uint32_t columns =
            dg.groups_.empty() ? 8 : static_cast<uint32_t>(idSize) + dg.groups_[0]->plan_->recordBytes;
        file.setLink(dgBlock, 2, file.addStream(stream, dg.layout_, "DT", columns));
        for (const auto& [channel, group] : signalDataLast) {
            addSignalData(file, channel, *group);
        }
    }
    // out refers to the buffer inside the local file object, so without the move the whole file
    // would be copied.
    return std::move(out);
}

// The bytes are complete before the file is opened, so an exception from build() leaves an
// existing file untouched.
void MdfWriter::writeTo(const std::string& path) const { writeBytesToFile(path, build()); }

// nth is decremented only on a matching id, since the id is compared first. The pointer refers
// into the caller's list and is invalid once that list is cleared or refilled, for example by
// another build().
const BlockInfo* findBlock(const std::vector<BlockInfo>& blocks, const std::string& id, size_t nth) {
    for (const BlockInfo& info : blocks) {
        if (info.id == id && nth-- == 0) return &info;
    }
    return nullptr;
}

const BlockInfo& channelBlock(const std::string& file, const std::vector<BlockInfo>& blocks, const std::string& name) {
    // The name is the third link, so it is at 24 + 16 = 40 from the block's start.
    constexpr uint64_t nameLink = 24 + 2 * 8;  // cn_tx_name; a TX block's text follows its 24-byte header
    for (const BlockInfo& info : blocks) {
        // Skips a block whose name link would lie past the end, as in a file that a test has cut
        // short.
        if (info.id != "##CN" || info.offset + nameLink + 8 > file.size()) continue;
        uint64_t text = 0;
        for (int i = 0; i < 8; ++i) text |= uint64_t{static_cast<uint8_t>(file[info.offset + nameLink + i])} << (8 * i);
        // Comparing one character more takes in the terminating zero, so "CAN_DataFrame.ID" does
        // not match "CAN_DataFrame.IDE". An offset of 0 means the channel has no name.
        if (text != 0 && file.compare(text + 24, name.size() + 1, name.c_str(), name.size() + 1) == 0) return info;
    }
    throw std::runtime_error("mdfw: no channel " + name);
}

// Replaces bytes in place and never grows the file, so the offsets in build()'s block list stay
// valid.
void patchU64(std::string& file, uint64_t offset, uint64_t value) {
    if (offset + 8 > file.size()) throw std::out_of_range("mdfw: patch past the end of the file");
    putU64(file, offset, value);
}
void patchU32(std::string& file, uint64_t offset, uint32_t value) {
    if (offset + 4 > file.size()) throw std::out_of_range("mdfw: patch past the end of the file");
    putU32(file, offset, value);
}
// at() does the range check here and throws std::out_of_range itself.
void patchU8(std::string& file, uint64_t offset, uint8_t value) { file.at(offset) = static_cast<char>(value); }

void writeBytesToFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes buffered bytes, so the check comes afterwards to catch a late write error as
    // well as a failed open.
    out.close();
    if (!out) throw std::runtime_error("mdfw: cannot write " + path);
}

}  // namespace mdfw
