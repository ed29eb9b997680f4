// Writes container files in memory for fixtures and benchmarks: the 20-byte "Generic File" header,
// then a compressed layer (LZSS data, optional CRC footer) or an encrypted layer (AES-256-GCM with a
// PBKDF2-HMAC-SHA-256 key). Outputs are plain byte strings, so layers nest by building one from
// the bytes of another:
//
//   std::string inner = ctrw::buildCompressed(mdfBytes, {});
//   std::string outer = ctrw::buildEncrypted(inner, {.password = "secret"});
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/stream.h"

namespace ctrw {

struct CompressedOptions {
    unsigned windowBits = 10;
    unsigned lookaheadBits = 4;
    bool withCrc = true;  // sets flags and crcFlag to 1 and appends the footer
    uint32_t deviceId = 0x12345678;
    // Raw overrides of what the header and parameter words say; the data stays encoded with the bits above.
    int flagsOverride = -1;
    int crcFlagOverride = -1;
    int versionOverride = -1;
    int64_t windowSizeOverride = -1;
    int64_t lookaheadWordOverride = -1;
};

struct EncryptedOptions {
    std::string password = "correct horse";
    uint32_t iterations = 1000;
    uint32_t deviceId = 0x12345678;
    uint8_t flags = 0;
    std::array<uint8_t, 12> iv = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B};
    std::array<uint8_t, 16> salt = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                                    0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
};

// Byte offsets of the layouts, for tests that change a field.
inline constexpr size_t compressedDataOffset = 28;
inline constexpr size_t encryptedIvOffset = 20;
inline constexpr size_t encryptedIterationsOffset = 32;
inline constexpr size_t encryptedSaltOffset = 36;
inline constexpr size_t encryptedTextOffset = 52;
inline constexpr size_t encryptedTagSize = 16;

std::string header(uint8_t type, uint8_t flags, uint8_t crcFlag, uint8_t version, uint32_t deviceId);
std::string buildCompressed(std::string_view content, const CompressedOptions& options);
std::string buildEncrypted(std::string_view content, const EncryptedOptions& options);

// The footer's checksum: reflected CRC-32 (0xEDB88320) from 0xFFFFFFFF, not inverted; bit by bit.
uint32_t footerCrc(std::string_view bytes);

void putU32Be(std::string& out, uint32_t value);
uint32_t getU32Be(std::string_view bytes, size_t offset);

// A memory stream holding bytes, positioned at 0; close it with streamClose.
cStream_t* memoryStreamOf(std::string_view bytes);
// Everything from position 0 to the end of s.
std::string readAll(cStream_t* s);

}  // namespace ctrw
