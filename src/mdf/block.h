// One block of the file: its 24-byte header, its links and (when asked for) its data section,
// read only after the header's length and link count have been checked against the input's size.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "mdf/file_input.h"

namespace mdf {

constexpr uint64_t kBlockHeaderSize = 24;

struct Block {
    uint64_t offset = 0;
    char id[4] = {0, 0, 0, 0};
    uint64_t length = 0;
    std::vector<uint64_t> links;
    uint64_t dataOffset = 0;  // absolute offset of the data section
    uint64_t dataLength = 0;  // length of the data section as the header gives it
    std::vector<uint8_t> data;  // the data section, or its first bytes, as read

    bool Is(const char* twoLetters) const { return id[2] == twoLetters[0] && id[3] == twoLetters[1]; }
    std::string Name() const { return std::string(id, 4); }
    uint64_t Link(size_t index) const { return index < links.size() ? links[index] : 0; }

    // Little-endian fields of the data section; a field past the bytes read reads as 0.
    uint64_t Unsigned(size_t at, size_t bytes) const {
        if (at > data.size() || bytes > data.size() - at) {
            return 0;
        }
        uint64_t value = 0;
        for (size_t i = 0; i < bytes; ++i) {
            value |= static_cast<uint64_t>(data[at + i]) << (8 * i);
        }
        return value;
    }
    uint8_t U8(size_t at) const { return static_cast<uint8_t>(Unsigned(at, 1)); }
    uint16_t U16(size_t at) const { return static_cast<uint16_t>(Unsigned(at, 2)); }
    uint32_t U32(size_t at) const { return static_cast<uint32_t>(Unsigned(at, 4)); }
    uint64_t U64(size_t at) const { return Unsigned(at, 8); }
    int16_t I16(size_t at) const { return static_cast<int16_t>(U16(at)); }
    double Real(size_t at) const {
        const uint64_t bits = U64(at);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
};

// Reads the block at offset. With expected ("DG", ...; null for any) the id must match. At most
// maxData bytes of the data section are read. On failure error says why and false is returned.
bool readBlock(FileInput& input, uint64_t offset, const char* expected, uint64_t maxData, Block& block,
               std::string& error);

// "0x1A2B" for messages.
std::string hexOffset(uint64_t offset);

}  // namespace mdf
