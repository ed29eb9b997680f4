// The block tree that ReadEverythingButData builds: header, file history, data and channel groups, channels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mdf/imetadata.h"

namespace mdf {

class IChannelGroup;

// cn_type of a channel.
enum class ChannelType : uint8_t {
    FixedLength = 0,
    VariableLength = 1,
    Master = 2,
    VirtualMaster = 3,
    Sync = 4,
    MaxLength = 5,
    VirtualData = 6,
};

// cn_data_type of a channel.
enum class ChannelDataType : uint8_t {
    UnsignedIntegerLe = 0,
    UnsignedIntegerBe = 1,
    SignedIntegerLe = 2,
    SignedIntegerBe = 3,
    FloatLe = 4,
    FloatBe = 5,
    StringAscii = 6,
    StringUTF8 = 7,
    StringUTF16Le = 8,
    StringUTF16Be = 9,
    ByteArray = 10,
    MimeSample = 11,
    MimeStream = 12,
    CanOpenDate = 13,
    CanOpenTime = 14,
    ComplexLe = 15,
    ComplexBe = 16,
};

// cg_flags bit 0: the group holds the variable-length values of another group's channel.
constexpr uint16_t CgFlagVlsd = 0x0001;

class IChannel {
public:
    virtual ~IChannel() = default;
    // The channel's name (cn_tx_name).
    virtual const std::string& Name() const = 0;
    // Master (2), virtual master (3), fixed length (0), VLSD (1), ...
    virtual ChannelType Type() const = 0;
    // How the value's bytes are to be read.
    virtual ChannelDataType DataType() const = 0;
    // cn_flags as stored.
    virtual uint32_t Flags() const = 0;
    // Byte offset of the value in the record data (after the record id).
    virtual uint32_t ByteOffset() const = 0;
    // Bit offset (0..7) inside the first byte.
    virtual uint8_t BitOffset() const = 0;
    // Number of bits of the value.
    virtual uint32_t BitCount() const = 0;
    // The channel group whose records hold this channel (also for members of a composition).
    virtual const IChannelGroup* ChannelGroup() const = 0;
};

class IChannelGroup {
public:
    virtual ~IChannelGroup() = default;
    // The acquisition name, empty when none.
    virtual const std::string& Name() const = 0;
    // cg_record_id: the id that marks this group's records in an unsorted data group.
    virtual uint64_t RecordId() const = 0;
    // Number of samples (records) of the group.
    virtual uint64_t NofSamples() const = 0;
    // cg_flags; bit 0 (CgFlagVlsd) marks a VLSD channel group.
    virtual uint16_t Flags() const = 0;
    // Bytes of data per record (record id not counted).
    virtual uint32_t NofDataBytes() const = 0;
    // Invalidation bytes per record.
    virtual uint32_t NofInvalidBytes() const = 0;
    // Every channel, depth first: each channel followed at once by the members of its composition.
    virtual std::vector<IChannel*> Channels() const = 0;
    // After ReadData of its data group: the samples read whole (at most NofSamples()).
    virtual uint64_t NofReadSamples() const = 0;
    // After ReadData: samples that cg_cycle_count as stored announces but that could not be read,
    // plus the records the data holds beyond that count in a finalized file (0 for a VLSD group,
    // whose values are found by the records that refer to them).
    virtual uint64_t NofLostSamples() const = 0;
    // True when the layer logged an error about the group or one of its channels: its samples, or
    // the kind of its records, may be lost beyond what the counts say.
    virtual bool IsDamaged() const = 0;
};

class IDataGroup {
public:
    virtual ~IDataGroup() = default;
    // Bytes of the record id in front of each record: 0, 1, 2, 4 or 8.
    virtual uint8_t RecordIdSize() const = 0;
    // Its channel groups in file order.
    virtual std::vector<IChannelGroup*> ChannelGroups() const = 0;
    // After ReadData: false when records, parts of records or signal data of the group were lost
    // (data cut short or unreadable, a record id of no group, a refused group, fewer records than
    // announced). The error message that says why has been logged.
    virtual bool IsReadComplete() const = 0;
    // False when the lost counts cannot be trusted: the stored cycle counts were stale (an
    // unfinalized file) or announce more than the data ever held.
    virtual bool IsLossKnown() const = 0;
};

class IFileHistory {
public:
    virtual ~IFileHistory() = default;
    // When the entry was made, nanoseconds since 1970 as stored.
    virtual uint64_t Time() const = 0;
    // The entry's comment, or null when it has none.
    virtual const IMetaData* MetaData() const = 0;
};

class IHeader {
public:
    virtual ~IHeader() = default;
    // Start of the measurement, nanoseconds since 1970-01-01 as stored in the header.
    virtual uint64_t StartTime() const = 0;
    // The header's comment, or null when it has none.
    virtual const IMetaData* MetaData() const = 0;
    // Every file-history entry in chain order.
    virtual std::vector<IFileHistory*> FileHistories() const = 0;
    // Every data group in file order.
    virtual std::vector<IDataGroup*> DataGroups() const = 0;
    // False when the chain of data groups could not be followed to its end: the data groups after
    // the break, and their records, are unknown.
    virtual bool AllDataGroupsFound() const = 0;
};

}  // namespace mdf
