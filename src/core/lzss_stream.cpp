// A read-only stream that decompresses the LZSS data of another stream, pulled in 1024-byte chunks.
#include <cstdlib>

#include "core/lzss.h"
#include "core/out_of_memory.h"

namespace {

constexpr uint16_t inputChunkSize = 1024;

struct cLzssStream_t : cStream_t {
    cStream_t* inner;  // the compressed bytes, not owned
    cLzssDecoder_t* decoder;
};

int64_t streamLzssRead(cStream_t* self, void* destination, uint64_t count);
int64_t streamLzssWrite(cStream_t*, const void*, uint64_t) { return -1; }
int64_t streamLzssTell(cStream_t*) { return -1; }
int64_t streamLzssSeek(cStream_t*, int64_t, uint32_t) { return -1; }
int32_t streamLzssClose(cStream_t* self);

const cStreamOps_t streamLzssOps = {streamLzssRead, streamLzssWrite, streamLzssTell, streamLzssSeek,
                                    streamLzssClose};

int64_t streamLzssRead(cStream_t* self, void* destination, uint64_t count) {
    auto* stream = static_cast<cLzssStream_t*>(self);
    auto* out = static_cast<uint8_t*>(destination);
    uint64_t delivered = 0;
    while (delivered < count) {
        uint64_t produced = 0;
        int32_t polled = lzssPoll(stream->decoder, out + delivered, count - delivered, &produced);
        delivered += produced;
        if (polled == 1) {
            continue;
        }
        if (polled != 0) {
            return -1;
        }
        uint8_t chunk[inputChunkSize];
        int64_t got = streamRead(stream->inner, chunk, sizeof(chunk));
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            // The input has ended; bits that complete no item are ignored. Stopping here whatever
            // lzssFinish says keeps a read from ever spinning on an exhausted input.
            return static_cast<int64_t>(delivered);
        }
        uint64_t taken = 0;
        // The decoder asks for input only once its 1024-byte buffer is empty, so a chunk goes in whole.
        if (lzssSink(stream->decoder, chunk, static_cast<uint64_t>(got), &taken) != 0 ||
            taken != static_cast<uint64_t>(got)) {
            return -1;
        }
    }
    return static_cast<int64_t>(delivered);
}

int32_t streamLzssClose(cStream_t* self) {
    if (self == nullptr) {
        return 0;
    }
    auto* stream = static_cast<cLzssStream_t*>(self);
    std::free(stream->decoder);
    std::free(stream);
    return 0;
}

}  // namespace

cStream_t* streamLzssCreate(cStream_t* inner, uint8_t windowBits, uint8_t lookaheadBits) {
    if (inner == nullptr) {
        return nullptr;
    }
    auto* stream = static_cast<cLzssStream_t*>(std::malloc(sizeof(cLzssStream_t)));
    if (stream == nullptr) {
        outOfMemoryNote();
        return nullptr;
    }
    stream->decoder = lzssDecoderCreate(inputChunkSize, windowBits, lookaheadBits);
    if (stream->decoder == nullptr) {
        std::free(stream);
        return nullptr;
    }
    stream->ops = &streamLzssOps;
    stream->inner = inner;
    return stream;
}
