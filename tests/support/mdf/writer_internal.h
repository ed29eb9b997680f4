// Shared by the writer's source files: the byte-level helpers and a channel group's record plan.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/mdf/mdf_writer.h"

namespace mdfw {

// Owner entries of DataGroupWriter::recordOwners_ with this bit are records of the group's VLSD group.
constexpr uint32_t kVlsdRecordBit = 0x80000000u;

// Where each value of a frame goes in the record, worked out once per channel group.
struct ChannelGroupWriter::Plan {
    struct Op {
        Field field;
        uint8_t extraIndex;
        uint32_t byteOffset;
        uint8_t bitOffset;
        uint32_t bitCount;
        uint32_t byteCount;
        bool bigEndian;
    };
    std::vector<Op> ops;
    uint32_t dataBytes = 0;        // cg_data_bytes
    uint32_t recordBytes = 0;      // data and invalidation bytes, record id not counted
    bool writesMaster = false;
    bool masterTicks = false;
    int dataBytesMember = -1;      // index into spec_.members
    uint32_t dataBytesOffset = 0;
};

inline void putU16(std::string& out, size_t at, uint16_t v) {
    for (int i = 0; i < 2; ++i) out[at + i] = static_cast<char>(v >> (8 * i));
}
inline void putU32(std::string& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(v >> (8 * i));
}
inline void putU64(std::string& out, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) out[at + i] = static_cast<char>(v >> (8 * i));
}
inline void putF64(std::string& out, size_t at, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    putU64(out, at, bits);
}

inline void putU32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void putU64(uint8_t* at, uint64_t v) {
    for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace mdfw

namespace mdfw {

// The file being built: blocks appended at 8-byte aligned offsets, links patched afterwards.
class BlockFile {
public:
    explicit BlockFile(std::vector<BlockInfo>* infos) : infos_(infos) {}

    // Appends a block with its header, links and data section; returns its offset. The length field
    // is exactly 24 + 8 * links + data (no padding counted in).
    uint64_t add(const char* id, const std::vector<uint64_t>& links, const std::string& data);
    // A "##TX" / "##MD" block with the text, its zero byte and zero padding to a multiple of 8.
    uint64_t addText(const char* id, const std::string& text);
    // The comment's block, or 0 for none.
    uint64_t addComment(const Comment& comment);
    void setLink(uint64_t block, size_t index, uint64_t target);

    // The blocks of one stream (records or signal data) laid out as `layout` says; 0 when empty.
    // blockKind is "DT" or "SD"; columns is the transposition width when the layout does not give one.
    uint64_t addStream(const std::string& payload, const DataLayout& layout, const char* blockKind,
                       uint32_t columns);

    std::string& bytes() { return bytes_; }

private:
    uint64_t addDataBlock(const std::string& payload, size_t from, size_t length, const DataLayout& layout,
                          const char* blockKind, uint32_t columns);

    std::string bytes_;
    std::vector<BlockInfo>* infos_;
};

}  // namespace mdfw
