// Container layers of input files: a 20-byte "Generic File" header, then either LZSS-compressed
// data (with an optional CRC-32 footer) or AES-256-GCM-encrypted data. Each opener unpacks its
// whole layer into memory and answers a stream over the content; layers nest in any order.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/stream.h"

enum eContainerType_t : uint8_t {
    CONTAINER_TYPE_ENCRYPTED = 0x11,
    CONTAINER_TYPE_COMPRESSED = 0x22,
};

struct cContainerHeader_t {
    char magic[12];     // "Generic File", no terminator
    uint32_t deviceId;  // stored big-endian
    uint8_t flags;
    uint8_t crcFlag;
    uint8_t version;
    uint8_t type;  // eContainerType_t
};

// A cursor over fixed fields: every read seeks to base + offset first, whatever moved the stream.
struct cFieldReader_t {
    cStream_t* stream;  // not owned
    int64_t base;       // the stream's position when the reader was made
    int64_t offset;     // bytes consumed
};

cFieldReader_t* fieldReaderInit(cFieldReader_t* r, cStream_t* s);
bool fieldReaderBytes(cFieldReader_t* r, void* out, uint64_t n);
bool fieldReaderU32Be(cFieldReader_t* r, uint32_t* out);
// The big-endian u32 in bytes[0..3].
uint32_t fieldU32Be(const uint8_t* bytes);
bool fieldReaderU8(cFieldReader_t* r, uint8_t* out);

// True when s begins with a container header, which then fills *out. Leaves s anywhere.
bool containerProbe(cStream_t* s, cContainerHeader_t* out);

// Both openers answer a stream over the whole content (the caller still owns and closes s), or
// null; no content is handed out unless its check (CRC footer, GCM tag) has passed.
cStream_t* containerOpenCompressed(cStream_t* s, const cContainerHeader_t* header);
cStream_t* containerOpenEncrypted(cStream_t* s, const cContainerHeader_t* header, std::string_view password);
