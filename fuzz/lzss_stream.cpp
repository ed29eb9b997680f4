// Decodes arbitrary bytes as LZSS data: the first byte picks W and L and the read size, the rest
// is the compressed stream. The stream's output must equal that of a decoder fed one byte at a
// time, which never holds enough input for the whole-item shortcut.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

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
    constexpr uint64_t outputLimit = uint64_t{16} << 20;  // a bounded amount of output per input
    std::vector<uint8_t> viaStream;
    cStream_t* lzss = streamLzssCreate(inner, windowBits, lookaheadBits);
    if (lzss != nullptr) {
        uint8_t out[4096];
        for (int64_t got; viaStream.size() < outputLimit && (got = streamRead(lzss, out, readSize)) > 0;) {
            viaStream.insert(viaStream.end(), out, out + got);
        }
        streamClose(lzss);
    }
    streamClose(inner);

    cLzssDecoder_t* decoder = lzssDecoderCreate(1, windowBits, lookaheadBits);
    if (decoder == nullptr) {
        return 0;
    }
    std::vector<uint8_t> bytewise;
    uint8_t out[512];
    for (size_t i = 1; i < size && bytewise.size() < outputLimit; ++i) {
        uint64_t taken = 0;
        if (lzssSink(decoder, data + i, 1, &taken) != 0 || taken != 1) {
            std::abort();
        }
        int32_t polled;
        do {
            uint64_t produced = 0;
            polled = lzssPoll(decoder, out, sizeof(out), &produced);
            bytewise.insert(bytewise.end(), out, out + produced);
        } while (polled == 1);
        if (polled != 0) {
            std::abort();
        }
    }
    std::free(decoder);
    if (viaStream.size() < outputLimit && bytewise.size() < outputLimit && viaStream != bytewise) {
        std::abort();
    }
    return 0;
}
