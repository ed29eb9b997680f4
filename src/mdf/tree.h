// The objects that ReadEverythingButData builds, behind the public interfaces of iheader.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mdf/iheader.h"
#include "mdf/imetadata.h"

namespace mdf {

class ChannelGroupImpl;
class DataGroupImpl;
class ObserverImpl;

// A comment: MD (XML) or TX (plain text), parsed on each query.
class MetaDataImpl : public IMetaData {
public:
    MetaDataImpl(std::string text, bool isXml) : text_(std::move(text)), isXml_(isXml) {}
    const std::string& XmlSnippet() const override { return text_; }
    std::string StringProperty(const std::string& tag) const override;
    std::vector<ETag> CommonProperties() const override;

private:
    std::string text_;
    bool isXml_;
};

// A CC block, reduced to what turns a raw number into an engineering value.
struct Conversion {
    enum class Kind : uint8_t { None, Linear, Rational, Table, TableNearest, RangeToValue, Text, Unsupported };
    Kind kind = Kind::None;
    uint8_t ccType = 0;
    std::vector<double> values;
};

// One leaf block of a data stream: a DT / SD payload or a DZ that inflates to one.
struct DataPiece {
    uint64_t payloadOffset = 0;  // absolute offset of the stored bytes
    uint64_t storedLength = 0;   // bytes stored in the file
    uint64_t payloadLength = 0;  // bytes after inflating
    bool zipped = false;
    uint8_t zipType = 0;
    uint32_t zipParameter = 0;
    bool openEnded = false;  // the last DT of an unfinalized file: its length is taken from the file size
    bool cut = false;        // the stream stops here: the file ends inside this block or before it, or
                             // the link to the block is broken
};

// True when the stream stops before its end: its last piece was cut short.
inline bool isCutShort(const std::vector<DataPiece>& pieces) { return !pieces.empty() && pieces.back().cut; }

// Ends a stream whose next block cannot be followed: the blocks before it are read, nothing after.
inline void stopStream(std::vector<DataPiece>& pieces) {
    DataPiece end;
    end.cut = true;
    pieces.push_back(end);
}

// Where the bytes of a VLSD channel's values are kept.
enum class VlsdSource : uint8_t { None, SignalData, VlsdGroup };

// How a raw value is read out of a record; decided once per channel.
struct ValueLayout {
    enum class Kind : uint8_t { Unsigned, Signed, Float, Bytes, Other };
    Kind kind = Kind::Other;
    uint32_t firstByte = 0;
    uint32_t byteCount = 0;  // bytes touched in the record
    uint8_t shift = 0;
    uint64_t mask = 0;
    bool bigEndian = false;
    uint32_t bitCount = 0;
    bool fits = false;  // false when the value reaches past the record: every sample then is invalid
    bool load8 = false;  // little-endian within 8 bytes, with 8 bytes of record from firstByte on
};

class ChannelImpl : public IChannel {
public:
    const std::string& Name() const override { return name; }
    ChannelType Type() const override { return static_cast<ChannelType>(type); }
    ChannelDataType DataType() const override { return static_cast<ChannelDataType>(dataType); }
    uint32_t Flags() const override { return flags; }
    uint32_t ByteOffset() const override { return byteOffset; }
    uint8_t BitOffset() const override { return bitOffset; }
    uint32_t BitCount() const override { return bitCount; }
    const IChannelGroup* ChannelGroup() const override;

    uint64_t offset = 0;  // of the CN block
    std::string name;
    uint8_t type = 0;
    uint8_t syncType = 0;
    uint8_t dataType = 0;
    uint8_t bitOffset = 0;
    uint32_t byteOffset = 0;
    uint32_t bitCount = 0;
    uint32_t flags = 0;
    uint32_t invalidBitPosition = 0;
    uint64_t dataLink = 0;
    Conversion conversion;
    bool conversionLost = false;  // the CC block could not be read: no value of the channel is known
    ValueLayout layout;
    VlsdSource vlsdSource = VlsdSource::None;
    std::vector<DataPiece> signalData;            // SD chain of a VLSD channel
    ChannelGroupImpl* vlsdGroup = nullptr;        // VLSD channel group of a VLSD channel
    const ChannelImpl* lengthChannel = nullptr;   // the length channel of an MLSD channel
    ChannelGroupImpl* group = nullptr;
};

class ChannelGroupImpl : public IChannelGroup {
public:
    const std::string& Name() const override { return name; }
    uint64_t RecordId() const override { return recordId; }
    uint64_t NofSamples() const override { return cycleCount; }
    uint16_t Flags() const override { return flags; }
    uint32_t NofDataBytes() const override { return dataBytes; }
    uint32_t NofInvalidBytes() const override { return invalidBytes; }
    std::vector<IChannel*> Channels() const override;
    uint64_t NofReadSamples() const override { return readCount; }
    uint64_t NofLostSamples() const override {
        if (IsVlsd()) {
            return 0;
        }
        return (storedCycleCount > readCount ? storedCycleCount - readCount : 0) + extraCount;
    }

    bool IsDamaged() const override { return damaged; }

    bool IsVlsd() const { return (flags & CgFlagVlsd) != 0; }
    // Bytes of one fixed-length record after the record id.
    uint64_t RecordSize() const { return static_cast<uint64_t>(dataBytes) + invalidBytes; }

    uint64_t offset = 0;
    std::string name;
    uint64_t recordId = 0;
    uint64_t cycleCount = 0;        // samples to read: as stored, or counted from the data when it cannot hold them
    uint64_t storedCycleCount = 0;  // cg_cycle_count as stored
    uint64_t readCount = 0;         // samples ReadData read whole
    uint64_t extraCount = 0;        // records ReadData found beyond the cycle count; not handed out
    bool refused = false;           // its channels could not all be read: none of its samples is handed out
    bool damaged = false;           // an error about the group or one of its channels was logged
    uint16_t flags = 0;
    uint32_t dataBytes = 0;
    uint32_t invalidBytes = 0;
    std::vector<std::unique_ptr<ChannelImpl>> channels;  // depth-first, pre-order
    DataGroupImpl* dataGroup = nullptr;
};

// The observers made for a data group; shared so that either side may go first.
struct ObserverRegistry {
    std::vector<ObserverImpl*> observers;
};

class DataGroupImpl : public IDataGroup {
public:
    DataGroupImpl() : registry(std::make_shared<ObserverRegistry>()) {}
    uint8_t RecordIdSize() const override { return recordIdSize; }
    std::vector<IChannelGroup*> ChannelGroups() const override;
    bool IsReadComplete() const override { return complete; }
    bool IsLossKnown() const override { return lossKnown; }

    uint64_t offset = 0;
    uint8_t recordIdSize = 0;
    std::vector<std::unique_ptr<ChannelGroupImpl>> groups;
    std::vector<DataPiece> pieces;  // the data stream, in order
    bool readable = true;           // false when the data uses blocks the layer cannot read
    bool complete = true;           // false once records, parts of them or signal data are known lost
    bool lossKnown = true;          // false when the stored cycle counts cannot be trusted
    bool countsFinal = true;        // records beyond the cycle counts are damage (not so while unfinalized)
    std::shared_ptr<ObserverRegistry> registry;
};

class FileHistoryImpl : public IFileHistory {
public:
    uint64_t Time() const override { return time; }
    const IMetaData* MetaData() const override { return comment.get(); }

    uint64_t time = 0;
    std::unique_ptr<MetaDataImpl> comment;
};

class HeaderBlock : public IHeader {
public:
    uint64_t StartTime() const override { return startTime; }
    const IMetaData* MetaData() const override { return comment.get(); }
    std::vector<IFileHistory*> FileHistories() const override;
    std::vector<IDataGroup*> DataGroups() const override;
    bool AllDataGroupsFound() const override { return dataGroupsComplete; }

    uint64_t startTime = 0;
    int16_t tzOffsetMinutes = 0;
    int16_t dstOffsetMinutes = 0;
    uint8_t timeFlags = 0;
    std::unique_ptr<MetaDataImpl> comment;
    std::vector<std::unique_ptr<FileHistoryImpl>> histories;
    std::vector<std::unique_ptr<DataGroupImpl>> dataGroups;
    bool dataGroupsComplete = true;  // false when the data-group chain could not be followed to its end
};

}  // namespace mdf
