// Decodes arbitrary bytes as LZSS data: the first byte picks W and L and the read size, the rest
// is the compressed stream.
#include <cstddef>
#include <cstdint>

#include "core/lzss.h"
#include "core/streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    uint8_t windowBits = static_cast<uint8_t>(4 + (data[0] & 0x0F) % 12);  // 4..15
    uint8_t lookaheadBits = static_cast<uint8_t>(3 + ((data[0] >> 4) % (windowBits - 3)));
    static const uint64_t readSizes[] = {1, 7, 300, 4096};
    uint64_t readSize = readSizes[(data[0] >> 2) & 3];

    cStream_t* inner = streamMemoryCreate();
    if (inner == nullptr) {
        return 0;
    }
    if (size > 1) {
        streamWrite(inner, data + 1, size - 1);
    }
    streamSeek(inner, 0, STREAM_SEEK_SET);
    cStream_t* lzss = streamLzssCreate(inner, windowBits, lookaheadBits);
    if (lzss != nullptr) {
        uint8_t out[4096];
        uint64_t total = 0;
        for (int64_t got; (got = streamRead(lzss, out, readSize)) > 0;) {
            total += static_cast<uint64_t>(got);
            if (total > (uint64_t{64} << 20)) {
                break;  // a bounded amount of output per input
            }
        }
        streamClose(lzss);
    }
    streamClose(inner);
    return 0;
}
