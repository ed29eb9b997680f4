// Reading fixed fields of a container, each from its own place in the stream.
#include "core/container.h"

// The base is the stream's position at this moment, so a caller must place the stream first;
// containerProbe seeks to 0 beforehand.
cFieldReader_t* fieldReaderInit(cFieldReader_t* r, cStream_t* s) {
    r->stream = s;
    r->base = streamTell(s);
    r->offset = 0;
    return r;
}

bool fieldReaderBytes(cFieldReader_t* r, void* out, uint64_t n) {
    if (r == nullptr || r->stream == nullptr) {
        return false;
    }
    // The seek before each read makes a field independent of where the stream was left. The offset
    // moves on only after a full read, so after a short one the next field starts at the same
    // place.
    streamSeek(r->stream, r->base + r->offset, STREAM_SEEK_SET);
    if (streamRead(r->stream, out, n) != static_cast<int64_t>(n)) {
        return false;
    }
    r->offset += static_cast<int64_t>(n);
    return true;
}

uint32_t fieldU32Be(const uint8_t* bytes) {
    // Each byte is widened before its shift, as an int could not hold a top byte of 0x80 or more
    // shifted by 24. Bytes 00 01 02 03 give 0x00010203.
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}

bool fieldReaderU32Be(cFieldReader_t* r, uint32_t* out) {
    uint8_t bytes[4];
    if (out == nullptr || !fieldReaderBytes(r, bytes, sizeof(bytes))) {
        return false;
    }
    *out = fieldU32Be(bytes);
    return true;
}

bool fieldReaderU8(cFieldReader_t* r, uint8_t* out) {
    if (out == nullptr) {
        return false;
    }
    return fieldReaderBytes(r, out, 1);
}
