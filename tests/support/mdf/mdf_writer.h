// Writes MDF 4 bus-log files in memory for test fixtures and benchmarks.
//
// The writer follows the public MDF 4 block layout on its own: it shares no code with the project's
// MDF reading layer, so that a mistake in one cannot hide the same mistake in the other.
//
// A file is built from a header (start time, XML comment with common properties), file-history
// entries and data groups. Each data group holds channel groups of bus events ("CAN_DataFrame", ...)
// laid out as composed channels: a "Timestamp" master, a structure channel named after the kind and
// its member channels ("CAN_DataFrame.ID", ...). Frames are added per channel group in the order
// their records are to appear in the data group's record stream (so interleaving in an unsorted data
// group is the order of the addFrame calls).
//
//   mdfw::MdfWriter writer;                                  // "ZQ", 4.11, one FH, logger HD comment
//   auto& dg = writer.addDataGroup();
//   auto& can = dg.addGroup(mdfw::busGroup(mdfw::BusKind::CanDataFrame));
//   can.addFrame(mdfw::canDataFrame(0.5, 1, 0x123, false, {0xAA, 0xBB}));
//   std::string bytes = writer.build();
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mdfw {

// ---------------------------------------------------------------------------------------------
// Comments and their XML

// A comment link target: nothing, a "##TX" block (plain text) or a "##MD" block (XML).
struct Comment {
    enum class Kind { None, Tx, Md };
    Kind kind = Kind::None;
    std::string text;

    static Comment none() { return {}; }
    static Comment tx(std::string text) { return {Kind::Tx, std::move(text)}; }
    static Comment md(std::string xml) { return {Kind::Md, std::move(xml)}; }
};

// One entry of `common_properties`: an `e` element (name, value) or a `tree` (name, children).
struct Property {
    bool isTree = false;
    std::string name;
    std::string value;                // text of an `e` element (escaped when written)
    std::vector<Property> children;   // entries of a `tree`

    static Property e(std::string name, std::string value);
    static Property tree(std::string name, std::vector<Property> children);
};

// The five predefined XML entities for '&', '<', '>', '"' and '\''.
std::string xmlEscape(const std::string& text);

// "<HDcomment xmlns=...><TX>text</TX><common_properties>...</common_properties></HDcomment>".
std::string headerCommentXml(const std::vector<Property>& commonProperties, const std::string& text = "");

// The header comment of a logger file: a tree "Device Information" with "serial number" and a tree
// "File Information" with "session" and "split".
std::string loggerHeaderCommentXml(const std::string& serialNumber, uint32_t session, uint32_t split);

// Fields of an FHcomment; an element whose `has...` is false is left out entirely.
struct FileHistoryComment {
    std::string text = "created";
    bool hasToolId = true;
    std::string toolId = "ZQ";
    bool hasToolVendor = false;
    std::string toolVendor;
    bool hasToolVersion = true;
    std::string toolVersion = "1.0.0";
    bool hasUserName = false;
    std::string userName;
    bool withNamespace = true;        // xmlns="http://www.asam.net/mdf/v4" on the root
};
std::string fileHistoryCommentXml(const FileHistoryComment& comment);

// ---------------------------------------------------------------------------------------------
// Channel layout

// The eight bus-event kinds whose groups the bus-log reader recognises.
enum class BusKind {
    CanDataFrame,
    CanRemoteFrame,
    CanErrorFrame,
    LinFrame,
    LinChecksumError,
    LinReceiveError,
    LinTransmissionError,
    LinSyncError,
};
// "CAN_DataFrame", "CAN_RemoteFrame", ..., "LIN_SyncError".
const char* busKindName(BusKind kind);

// Which value of a BusFrame a member channel stores.
enum class Field : uint8_t {
    BusChannel, Id, Ide, Dlc, DataLength, Dir, Srr, Edl, Brs, Esi, WakeUp, SingleWire, R0, R1,
    FrameDuration, Crc, BitPosition, ErrorType, ReceivedDataByteCount, SpecifiedDataByteCount,
    Checksum, ChecksumModel, Sof, Baudrate, ResponseBaudrate, BreakLength, BreakDelimiterLength,
    DataBytes,   // the payload, stored as the group's DataBytesStorage says
    Extra,       // BusFrame::extra[Member::extraIndex]
};

// Values of cn_data_type used here.
enum DataType : uint8_t {
    kUnsignedLe = 0, kUnsignedBe = 1, kSignedLe = 2, kSignedBe = 3, kFloatLe = 4, kFloatBe = 5,
    kStringUtf8 = 7, kByteArray = 10, kMimeSample = 11, kMimeStream = 12,
};

// A CC block on a channel. Values as the format orders them: linear [b, a] means a * raw + b.
struct Conversion {
    enum class Kind { None, Identity, Linear, Rational, Algebraic, TableInterpolated, TableNearest, ValueToText };
    Kind kind = Kind::None;
    std::vector<double> values;       // cc_val
    std::vector<std::string> texts;   // ValueToText: one text per key, then the default; Algebraic: the formula

    static Conversion none() { return {}; }
    static Conversion identity() { return {Kind::Identity, {}, {}}; }
    static Conversion linear(double factor, double offset) { return {Kind::Linear, {offset, factor}, {}}; }
    static Conversion rational(double p1, double p2, double p3, double p4, double p5, double p6) {
        return {Kind::Rational, {p1, p2, p3, p4, p5, p6}, {}};
    }
    // cc_type 3: the formula text in x.
    static Conversion algebraic(std::string formula) { return {Kind::Algebraic, {}, {std::move(formula)}}; }
    // cc_type 4 (with interpolation) and 5 (without): cc_val = [key0, value0, key1, value1, ...].
    static Conversion tableInterpolated(std::vector<double> keysAndValues) {
        return {Kind::TableInterpolated, std::move(keysAndValues), {}};
    }
    static Conversion tableNearest(std::vector<double> keysAndValues) {
        return {Kind::TableNearest, std::move(keysAndValues), {}};
    }
    static Conversion valueToText(std::vector<double> keys, std::vector<std::string> textsThenDefault) {
        return {Kind::ValueToText, std::move(keys), std::move(textsThenDefault)};
    }
};

// One member channel of the structure (or a top-level channel when the group has no structure).
// Offsets count from the first data byte of the record (after the record id), as cn_byte_offset does.
struct Member {
    std::string name;                 // full channel name, "CAN_DataFrame.ID"
    Field field = Field::Extra;
    uint8_t extraIndex = 0;           // for Field::Extra: index into BusFrame::extra
    uint32_t byteOffset = 0;
    uint8_t bitOffset = 0;
    uint32_t bitCount = 8;            // for DataBytes: set from the group's storage when built
    uint8_t dataType = kUnsignedLe;   // integer types take the low bitCount bits of the value
    uint8_t channelType = 0;          // cn_type; DataBytes gets 1 (VLSD) or 5 (MLSD) from the storage
    Conversion conversion;
    int32_t invalidationBit = -1;     // >= 0: cn_flags bit 1 and cn_inval_bit_pos
    uint32_t extraFlags = 0;          // ORed into cn_flags (bit 10, bus event, is always set)
};

// How a group stores the payload ("DataBytes" member).
enum class DataBytesStorage {
    Fixed,        // cn_type 0, fixedDataBytes bytes in the record, payload cut or filled with zeros
    SdBlock,      // cn_type 1, a 64-bit offset in the record into the channel's SD stream
    VlsdGroup,    // cn_type 1, a 64-bit offset into a VLSD channel group of the same data group
    Mlsd,         // cn_type 5, fixedDataBytes bytes in the record, length from the "DataLength" member
};

// The time master channel.
struct MasterSpec {
    enum class Encoding {
        Double,       // REAL seconds, no conversion
        LinearTicks,  // unsigned 64-bit ticks with a linear CC: seconds = tickSeconds * raw + offsetSeconds
    };
    bool present = true;
    std::string name = "Timestamp";
    Encoding encoding = Encoding::Double;
    double tickSeconds = 1e-9;
    double offsetSeconds = 0.0;
    uint8_t channelType = 2;          // 2 master; 3 virtual master (then no bytes in the record)
};

// How the bytes of a data stream (a data group's records, or an SD stream) are split into blocks.
struct DataLayout {
    enum class Block {
        Plain,        // DT (records) or SD (signal data)
        Deflate,      // DZ, zip type 0
        Transposed,   // DZ, zip type 1 (columns = transposeColumns, 0: the first group's record length)
    };
    Block block = Block::Plain;
    size_t blockSize = 0;             // payload bytes per block; 0: the whole stream in one block
    bool list = false;                // a DL even for a single block (more than one block always gets one)
    bool headerList = false;          // an HL in front of the DL chain
    size_t blocksPerList = 0;         // 0: one DL for all blocks; else a chain of DLs with this many links
    bool equalLength = true;          // DL flag bit 0 with dl_equal_length, else dl_offset values
    uint32_t transposeColumns = 0;
};

// Everything that makes one channel group. Start from busGroup() and change what a test needs.
struct GroupSpec {
    std::string structureName;        // "CAN_DataFrame"; empty: the members are top-level channels
    std::vector<Member> members;
    MasterSpec master;
    DataBytesStorage dataBytes = DataBytesStorage::Fixed;
    uint32_t fixedDataBytes = 8;      // Fixed / Mlsd: bytes kept in the record
    DataLayout signalLayout;          // SdBlock: blocks of the SD stream
    uint32_t signalPadding = 0;       // SdBlock: zero bytes after each value (the offsets still point at each)
    bool signalDataLast = false;      // SdBlock: the SD stream follows the data group's records in the file
    bool vlsdRecordAfter = false;     // VlsdGroup: a value's VLSD record follows the record that refers to it
    uint32_t invalidationBytes = 0;   // cg_inval_bytes; BusFrame::invalidation fills them
    uint32_t minDataBytes = 0;        // cg_data_bytes is at least this (room after the last member)
    uint16_t flags = 0x0006;          // cg_flags: bus event, plain bus event
    std::string acquisitionName;      // empty: structureName (or no TX block when that is empty too)
    uint8_t busType = 0;              // SI block with si_type bus and this si_bus_type (2 CAN, 3 LIN); 0: none
};

// The layout of a kind as bus loggers write it: "Timestamp" (REAL, bytes 0..7), the structure
// channel, and the members the bus-log reader maps (plus "DataLength" where the kind has one).
// withLoggerExtras adds the further members such loggers write (SRR, WakeUp, FrameDuration, CRC,
// BitPosition, SOF, Baudrate, ...), which the reader reports as unmapped.
GroupSpec busGroup(BusKind kind, bool withLoggerExtras = false);

// "CAN_OverloadFrame" (BusChannel, Dir), which loggers write beside the other CAN groups and which the
// bus-log reader does not handle.
GroupSpec canOverloadFrameGroup();

// A member of a group spec by its full name, or null.
Member* findMember(GroupSpec& spec, const std::string& name);

// ---------------------------------------------------------------------------------------------
// Frames

// The values of one record. Only the fields the group's members name are written.
struct BusFrame {
    double timestamp = 0.0;           // seconds relative to the header start time
    uint64_t busChannel = 0;
    uint64_t id = 0;
    uint64_t ide = 0;
    uint64_t dlc = 0;
    uint64_t dataLength = 0;          // written as given (the writer does not derive it)
    uint64_t dir = 0;
    uint64_t srr = 0;
    uint64_t edl = 0;
    uint64_t brs = 0;
    uint64_t esi = 0;
    uint64_t wakeUp = 0;
    uint64_t singleWire = 0;
    uint64_t r0 = 0;
    uint64_t r1 = 0;
    uint64_t frameDuration = 0;
    uint64_t crc = 0;
    uint64_t bitPosition = 0;
    uint64_t errorType = 0;
    uint64_t receivedDataByteCount = 0;
    uint64_t specifiedDataByteCount = 0;
    uint64_t checksum = 0;
    uint64_t checksumModel = 0;
    uint64_t sof = 0;
    uint64_t baudrate = 0;
    uint64_t responseBaudrate = 0;
    uint64_t breakLength = 0;
    uint64_t breakDelimiterLength = 0;
    uint64_t extra[8] = {};           // Field::Extra members; a float member takes the bit pattern
    std::vector<uint8_t> data;        // DataBytes
    uint64_t invalidation = 0;        // written little-endian into the group's invalidation bytes
};

// The value of a BusFrame that a field names (DataBytes and Extra give 0; use the members instead).
uint64_t fieldValue(const BusFrame& frame, Field field);

// The frames most fixtures need, every other field 0. A CAN data frame's DLC is its payload's
// length, above 8 bytes the smallest CAN FD code that holds it; a LIN frame's received data byte
// count is its payload's length. Both set dataLength to the payload's length.
BusFrame canDataFrame(double timestamp, uint64_t busChannel, uint64_t id, bool extended, std::vector<uint8_t> data);
BusFrame linFrame(double timestamp, uint64_t busChannel, uint64_t id, std::vector<uint8_t> data);

// ---------------------------------------------------------------------------------------------
// Writer

class BlockFile;
class DataGroupWriter;
class MdfWriter;

// Where build() placed each block, for tests that patch or check bytes.
struct BlockInfo {
    std::string id;                   // "##HD", "##DT", ... ("ID" for the identification block)
    uint64_t offset = 0;
    uint64_t length = 0;
};

class ChannelGroupWriter {
public:
    // Appends one record to the data group's record stream (and its payload to the signal data).
    void addFrame(const BusFrame& frame);
    // Frames added so far.
    uint64_t frameCount() const { return frameCount_; }
    // Writes this number as cg_cycle_count instead of the number of frames (for bad-input tests).
    void setCycleCountOverride(uint64_t cycleCount);
    // The same for the VLSD channel group that holds this group's payloads (VlsdGroup storage).
    void setVlsdCycleCountOverride(uint64_t cycleCount);
    const GroupSpec& spec() const { return spec_; }

private:
    friend class DataGroupWriter;
    friend class MdfWriter;
    struct Plan;
    ChannelGroupWriter(DataGroupWriter& owner, GroupSpec spec, size_t index);
    void appendVlsdRecord(const std::vector<uint8_t>& value);

    DataGroupWriter& owner_;
    GroupSpec spec_;
    size_t index_;
    uint64_t frameCount_ = 0;
    bool standaloneVlsd_ = false;           // made by addVlsdGroup: only VLSD records
    bool cycleCountOverridden_ = false;
    bool vlsdCycleCountOverridden_ = false;
    uint64_t vlsdCycleCountOverride_ = 0;
    uint64_t cycleCountOverride_ = 0;
    std::shared_ptr<Plan> plan_;
    std::vector<uint8_t> scratch_;
    std::vector<uint8_t> signalData_;       // SdBlock: the joined SD stream
    uint64_t vlsdBytes_ = 0;                // VlsdGroup: bytes of the VLSD group's own stream
    uint64_t vlsdCount_ = 0;                // VlsdGroup: records of the VLSD group
};

class DataGroupWriter {
public:
    // Channel groups get record ids 1, 2, ... in chain order; a VlsdGroup storage puts its VLSD
    // channel group right after the group that refers to it (and its VLSD record right before each
    // record of that group). Throws std::invalid_argument for a spec that cannot be laid out.
    ChannelGroupWriter& addGroup(GroupSpec spec);
    ChannelGroupWriter& addGroup(BusKind kind) { return addGroup(busGroup(kind)); }
    // A VLSD channel group on its own (cg_flags bit 0, no channels, referred to by no channel):
    // addFrame appends frame.data as one VLSD record (length, bytes).
    ChannelGroupWriter& addVlsdGroup();
    // dg_rec_id_size: 0, 1, 2, 4 or 8; -1 (the default) picks 0 for one channel group without a
    // VLSD channel group, else 1.
    void setRecordIdSize(int bytes) { recordIdSize_ = bytes; }
    // How the record stream is split into DT / DZ blocks, DL lists and an HL.
    void setLayout(const DataLayout& layout) { layout_ = layout; }
    // Channel groups added (the VLSD groups that VlsdGroup storage brings along not counted).
    size_t groupCount() const { return groups_.size(); }

private:
    friend class ChannelGroupWriter;
    friend class MdfWriter;
    DataGroupWriter() = default;

    std::vector<std::unique_ptr<ChannelGroupWriter>> groups_;
    int recordIdSize_ = -1;
    DataLayout layout_;
    // The record stream without record ids: records one after the other, with the group of each.
    // A VLSD record is stored as its UINT32 length and bytes and owned by group index | kVlsdRecordBit.
    std::vector<uint8_t> records_;
    std::vector<uint32_t> recordOwners_;
};

class MdfWriter {
public:
    // Defaults make a file the bus-log reader accepts: program identifier "ZQ", version "4.11" (411),
    // a start time of 2024-07-01 12:00:00 UTC, one file-history entry whose comment has tool_id "ZQ"
    // and no tool_vendor, and a header comment with serial number "1A2B3C4D", session 1, split 1.
    MdfWriter();
    ~MdfWriter();
    MdfWriter(const MdfWriter&) = delete;
    MdfWriter& operator=(const MdfWriter&) = delete;

    // id_prog: at most 8 bytes, padded with `pad` (blanks or zero bytes).
    void setProgramId(const std::string& programId, char pad = '\0');
    // id_vers text (padded with blanks to 8) and id_ver number.
    void setVersion(const std::string& text, uint16_t number);
    // The same with the number taken from the text's digits ("4.20" -> 420).
    void setVersion(const std::string& text);
    // "MDF     " (finished) or "UnFinMF " with id_unfin_flags and id_custom_unfin_flags.
    void setUnfinalized(uint16_t flags, uint16_t customFlags = 0);
    // id_file as given (8 bytes, blank padded), for refusal tests.
    void setFileId(const std::string& fileId);

    void setStartTime(uint64_t startNs, int16_t tzOffsetMin = 0, int16_t dstOffsetMin = 0,
                      uint8_t timeFlags = 0, uint8_t timeClass = 0);
    void setHeaderComment(const Comment& comment);

    struct FileHistory {
        uint64_t timeNs = 1719835200000000000ull;
        int16_t tzOffsetMin = 0;
        int16_t dstOffsetMin = 0;
        uint8_t timeFlags = 0;
        Comment comment;
    };
    void clearFileHistories();
    void addFileHistory(const FileHistory& entry);
    void addFileHistory(const FileHistoryComment& comment);   // an MD block with that XML

    DataGroupWriter& addDataGroup();

    // The whole file; `blocks` (when given) receives where each block went.
    std::string build(std::vector<BlockInfo>* blocks = nullptr) const;
    // build() written to a file; throws std::runtime_error when it cannot be written.
    void writeTo(const std::string& path) const;

private:
    static uint64_t addVlsdGroupBlock(BlockFile& file, const ChannelGroupWriter& group, uint64_t recordId);
    static void addSignalData(BlockFile& file, uint64_t dataBytesChannel, const ChannelGroupWriter& group);

    std::string fileId_ = "MDF     ";
    std::string version_ = "4.11    ";
    uint16_t versionNumber_ = 411;
    std::string programId_;
    uint16_t unfinalizedFlags_ = 0;
    uint16_t customUnfinalizedFlags_ = 0;
    uint64_t startNs_ = 1719835200000000000ull;
    int16_t tzOffsetMin_ = 0;
    int16_t dstOffsetMin_ = 0;
    uint8_t timeFlags_ = 0;
    uint8_t timeClass_ = 0;
    Comment headerComment_;
    std::vector<FileHistory> fileHistories_;
    std::vector<std::unique_ptr<DataGroupWriter>> dataGroups_;
};

// Writes bytes to a file; throws std::runtime_error when it cannot.
void writeBytesToFile(const std::string& path, const std::string& bytes);

// For bad-input tests: the n-th block (from 0) with this id among build()'s list, or null.
const BlockInfo* findBlock(const std::vector<BlockInfo>& blocks, const std::string& id, size_t nth = 0);
// For bad-input tests: the CN block of a built file whose name (its cn_tx_name text) is name; throws
// std::runtime_error when there is none.
const BlockInfo& channelBlock(const std::string& file, const std::vector<BlockInfo>& blocks, const std::string& name);
// Overwrites little-endian bytes of a built file (links, lengths, counts).
void patchU64(std::string& file, uint64_t offset, uint64_t value);
void patchU32(std::string& file, uint64_t offset, uint32_t value);
void patchU8(std::string& file, uint64_t offset, uint8_t value);

}  // namespace mdfw
