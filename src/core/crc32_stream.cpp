// A pass-through stream that runs every byte it hands on through the CRC-32 register.
#include <cstdlib>

#include "core/crc32.h"
#include "core/out_of_memory.h"
#include "core/streams.h"

namespace {

// The stream base comes first and is recognised by its operation table, which is how
// streamCrcValue tells this type from other streams.
struct cCrcStream_t : cStream_t {
    uint32_t crc;
    cStream_t* inner;  // not owned
};

int64_t streamCrcRead(cStream_t* self, void* destination, uint64_t count);
int64_t streamCrcWrite(cStream_t* self, const void* source, uint64_t count);

// Close frees the object alone, as a window's does.
const cStreamOps_t streamCrcOps = {streamCrcRead, streamCrcWrite, nullptr, nullptr, streamWindowClose};

// The register is carried in a local and stored back once. The signed count lets a failed
// transfer's negative result skip the loop and leave the register as it was.
void feed(cCrcStream_t* stream, const void* bytes, int64_t count) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    uint32_t crc = stream->crc;
    for (int64_t i = 0; i < count; ++i) {
        crc = crc32Update(crc, p[i]);
    }
    stream->crc = crc;
}

int64_t streamCrcRead(cStream_t* self, void* destination, uint64_t count) {
    auto* stream = static_cast<cCrcStream_t*>(self);
    // Only the bytes that arrived are counted: a request for 100 that yields 40 feeds 40.
    int64_t got = streamRead(stream->inner, destination, count);
    feed(stream, destination, got);  // a zero or negative result feeds nothing
    return got;
}

int64_t streamCrcWrite(cStream_t* self, const void* source, uint64_t count) {
    auto* stream = static_cast<cCrcStream_t*>(self);
    // The write comes before the feed because the inner stream may take less than offered. A
    // caller that sends the remainder again then has each byte counted once.
    int64_t taken = streamWrite(stream->inner, source, count);
    feed(stream, source, taken);
    return taken;
}

}  // namespace

cStream_t* streamCrcCreate(cStream_t* inner) {
    if (inner == nullptr) {
        return nullptr;
    }
    auto* stream = static_cast<cCrcStream_t*>(std::malloc(sizeof(cCrcStream_t)));
    if (stream == nullptr) {
        outOfMemoryNote();
        return nullptr;
    }
    stream->ops = &streamCrcOps;
    stream->crc = 0xFFFFFFFFu;
    stream->inner = inner;
    return stream;
}

uint32_t streamCrcValue(cStream_t* crcStream) {
    // Comparing the table address proves the type before the downcast. Reading the value neither
    // resets nor finishes the register, so it can be taken midway and more bytes passed
    // afterwards.
    if (crcStream == nullptr || crcStream->ops != &streamCrcOps) {
        return 0;
    }
    return static_cast<cCrcStream_t*>(crcStream)->crc;
}
