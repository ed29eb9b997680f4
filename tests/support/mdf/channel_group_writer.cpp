// Turns frames into records: the plan of a channel group and the per-frame packing.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "support/mdf/writer_internal.h"

namespace mdfw {

namespace {

// Packs bus frames into the binary records of a channel group. The constructor checks the
// specification and reduces it to a plan of bit-copy steps; addFrame then runs that plan on a
// zeroed scratch record for each frame. Finished records go to the buffer of the owning
// DataGroupWriter, shared by its groups, together with an entry in recordOwners_ naming the group.
// Variable-length data goes to signalData_ or into separate VLSD records, and the record keeps
// only an offset.
uint32_t bytesSpanned(uint8_t bitOffset, uint32_t bitCount) { return (bitOffset + bitCount + 7) / 8; }

// ORs the low bitCount bits of value, shifted by bitOffset, into byteCount bytes at `at`.
void orBits(uint8_t* at, uint32_t byteCount, bool bigEndian, uint8_t bitOffset, uint32_t bitCount, uint64_t value) {
    // A full 64-bit width is handled apart because shifting by 64 is undefined in C++.
    const uint64_t mask = bitCount >= 64 ? ~0ull : ((1ull << bitCount) - 1);
    const uint64_t bits = (value & mask) << bitOffset;
    for (uint32_t i = 0; i < byteCount; ++i) {
        // Value 0x123 with 12 bits at bit offset 4 becomes 0x1230: bytes 30 12 in little-endian
        // order, 12 30 in big-endian.
        const uint32_t byteIndex = bigEndian ? byteCount - 1 - i : i;
        at[byteIndex] |= static_cast<uint8_t>(bits >> (8 * i));
    }
}

}  // namespace

ChannelGroupWriter::ChannelGroupWriter(DataGroupWriter& owner, GroupSpec spec, size_t index)
    : owner_(owner), spec_(std::move(spec)), index_(index), plan_(std::make_shared<Plan>()) {
    Plan& plan = *plan_;
    uint32_t end = 0;
    // A master of channel type 3 is virtual: its value follows from the record index, so it takes
    // no bytes.
    if (spec_.master.present && spec_.master.channelType != 3) {
        plan.writesMaster = true;
        plan.masterTicks = spec_.master.encoding == MasterSpec::Encoding::LinearTicks;
        end = 8;
    }
    bool hasDataLength = false;
    for (size_t i = 0; i < spec_.members.size(); ++i) {
        Member& member = spec_.members[i];
        if (member.field == Field::DataLength) hasDataLength = true;
        // DataBytes gets no Op, as it can exceed 64 bits; addFrame writes it after the other
        // members.
        if (member.field == Field::DataBytes && plan.dataBytesMember < 0) {
            plan.dataBytesMember = static_cast<int>(i);
            plan.dataBytesOffset = member.byteOffset;
            member.bitOffset = 0;
            switch (spec_.dataBytes) {
                case DataBytesStorage::Fixed: member.channelType = 0; member.bitCount = 8 * spec_.fixedDataBytes; break;
                case DataBytesStorage::Mlsd: member.channelType = 5; member.bitCount = 8 * spec_.fixedDataBytes; break;
                // Both variable-length kinds keep a 64-bit offset in the record instead of the
                // bytes.
                case DataBytesStorage::SdBlock:
                case DataBytesStorage::VlsdGroup: member.channelType = 1; member.bitCount = 64; break;
            }
            end = std::max(end, member.byteOffset + member.bitCount / 8);
            continue;
        }
        if (member.field == Field::DataBytes) {
            throw std::invalid_argument("mdfw: a channel group holds at most one DataBytes member: " + member.name);
        }
        // Guarantees that the shifted value in orBits loses no bits at the top.
        if (member.bitOffset + member.bitCount > 64 || member.bitCount == 0) {
            throw std::invalid_argument("mdfw: member does not fit in 64 bits: " + member.name);
        }
        if (member.field == Field::Extra && member.extraIndex >= std::size(BusFrame{}.extra)) {
            throw std::invalid_argument("mdfw: extra index out of range: " + member.name);
        }
        // A negative bit number means the member has none; with 2 invalidation bytes, 0 to 15 are
        // valid.
        if (member.invalidationBit >= 0 &&
            static_cast<uint32_t>(member.invalidationBit) >= 8 * spec_.invalidationBytes) {
            throw std::invalid_argument("mdfw: invalidation bit outside the invalidation bytes: " + member.name);
        }
        Plan::Op op;
        op.field = member.field;
        op.extraIndex = member.extraIndex;
        op.byteOffset = member.byteOffset;
        op.bitOffset = member.bitOffset;
        op.bitCount = member.bitCount;
        op.byteCount = bytesSpanned(member.bitOffset, member.bitCount);
        op.bigEndian = member.dataType == kUnsignedBe || member.dataType == kSignedBe || member.dataType == kFloatBe;
        if (op.byteCount > 8) throw std::invalid_argument("mdfw: member spans more than 8 bytes: " + member.name);
        plan.ops.push_back(op);
        // The record reaches to the farthest member, so gaps and any member order are allowed.
        end = std::max(end, member.byteOffset + op.byteCount);
    }
    // MLSD reserves a fixed maximum, so a reader needs DataLength to know how many bytes count.
    if (spec_.dataBytes == DataBytesStorage::Mlsd && plan.dataBytesMember >= 0 && !hasDataLength) {
        throw std::invalid_argument("mdfw: MLSD DataBytes needs a DataLength member");
    }
    // Eight fixed bytes at offset 24 give end = 32; with one invalidation byte the record has 33,
    // unless minDataBytes asks for more.
    plan.dataBytes = std::max(end, spec_.minDataBytes);
    plan.recordBytes = plan.dataBytes + spec_.invalidationBytes;
    scratch_.resize(plan.recordBytes);
}

// A separate flag marks the override, so that 0 can be set as a count too.
void ChannelGroupWriter::setCycleCountOverride(uint64_t cycleCount) {
    cycleCountOverridden_ = true;
    cycleCountOverride_ = cycleCount;
}

void ChannelGroupWriter::setVlsdCycleCountOverride(uint64_t cycleCount) {
    vlsdCycleCountOverridden_ = true;
    vlsdCycleCountOverride_ = cycleCount;
}

void ChannelGroupWriter::appendVlsdRecord(const std::vector<uint8_t>& value) {
    const uint32_t length = static_cast<uint32_t>(value.size());
    std::vector<uint8_t>& records = owner_.records_;
    const size_t at = records.size();
    records.resize(at + 4 + length);
    putU32(records.data() + at, length);
    if (length > 0) std::memcpy(records.data() + at + 4, value.data(), length);
    owner_.recordOwners_.push_back(static_cast<uint32_t>(index_) | kVlsdRecordBit);
    // Counts the length prefix as well: after an 8-byte first value, the second one starts at
    // offset 12.
    vlsdBytes_ += 4 + uint64_t{length};
    ++vlsdCount_;
}

void ChannelGroupWriter::addFrame(const BusFrame& frame) {
    // A standalone VLSD group stores just the frame's data; the other fields are ignored.
    if (standaloneVlsd_) {
        appendVlsdRecord(frame.data);
        ++frameCount_;
        return;
    }
    const Plan& plan = *plan_;
    uint8_t* record = scratch_.data();
    // Needed because orBits only sets bits; leftovers of the previous frame would mix into this
    // one.
    std::fill(scratch_.begin(), scratch_.end(), 0);

    if (plan.writesMaster) {
        if (plan.masterTicks) {
            const double ticks = (frame.timestamp - spec_.master.offsetSeconds) / spec_.master.tickSeconds;
            // Rounding to nearest matters, as the division can land just below a whole tick.
            putU64(record, static_cast<uint64_t>(std::llround(ticks)));
        } else {
            uint64_t bits;
            std::memcpy(&bits, &frame.timestamp, sizeof bits);
            putU64(record, bits);
        }
    }
    for (const Plan::Op& op : plan.ops) {
        const uint64_t value = op.field == Field::Extra ? frame.extra[op.extraIndex] : fieldValue(frame, op.field);
        orBits(record + op.byteOffset, op.byteCount, op.bigEndian, op.bitOffset, op.bitCount, value);
    }
    if (plan.dataBytesMember >= 0) {
        const uint32_t length = static_cast<uint32_t>(frame.data.size());
        switch (spec_.dataBytes) {
            case DataBytesStorage::Fixed:
            case DataBytesStorage::Mlsd:
                // Longer data is cut to fixedDataBytes, shorter data leaves zeros behind it;
                // DataLength is written as the frame gives it.
                if (length > 0) {
                    std::memcpy(record + plan.dataBytesOffset, frame.data.data(),
                                std::min<size_t>(length, spec_.fixedDataBytes));
                }
                break;
            case DataBytesStorage::SdBlock: {
                // The offset must be taken before the buffer grows, so that it points at this
                // value's length prefix.
                putU64(record + plan.dataBytesOffset, signalData_.size());
                const size_t at = signalData_.size();
                signalData_.resize(at + 4 + length + spec_.signalPadding);
                putU32(signalData_.data() + at, length);
                if (length > 0) std::memcpy(signalData_.data() + at + 4, frame.data.data(), length);
                break;
            }
            case DataBytesStorage::VlsdGroup: {
                // The value's record goes first, as loggers write it; the offset counts in the VLSD
                // group's own stream of (length, bytes) records.
                putU64(record + plan.dataBytesOffset, vlsdBytes_);
                if (!spec_.vlsdRecordAfter) {
                    appendVlsdRecord(frame.data);
                }
                break;
            }
        }
    }
    // The frame carries at most 64 invalidation bits; further bytes stay zero.
    for (uint32_t i = 0; i < spec_.invalidationBytes && i < 8; ++i) {
        record[plan.dataBytes + i] = static_cast<uint8_t>(frame.invalidation >> (8 * i));
    }
    owner_.records_.insert(owner_.records_.end(), scratch_.begin(), scratch_.end());
    owner_.recordOwners_.push_back(static_cast<uint32_t>(index_));
    // The offset in the record was fixed before this append, so it is the same whichever record
    // comes first.
    if (plan.dataBytesMember >= 0 && spec_.dataBytes == DataBytesStorage::VlsdGroup && spec_.vlsdRecordAfter) {
        appendVlsdRecord(frame.data);
    }
    ++frameCount_;
}

// Groups are held by pointer, so the returned reference stays valid when more are added. The index
// is the group's position in groups_.
ChannelGroupWriter& DataGroupWriter::addGroup(GroupSpec spec) {
    groups_.push_back(std::unique_ptr<ChannelGroupWriter>(new ChannelGroupWriter(*this, std::move(spec), groups_.size())));
    return *groups_.back();
}

// Makes a group without master or members, flagged as VLSD, whose frames bypass the plan.
ChannelGroupWriter& DataGroupWriter::addVlsdGroup() {
    GroupSpec spec;
    spec.master.present = false;
    spec.flags = 0x0001;
    spec.busType = 0;
    ChannelGroupWriter& group = addGroup(std::move(spec));
    group.standaloneVlsd_ = true;
    return group;
}

}  // namespace mdfw
