// The compressed container: LZSS data after two parameter words, with an optional CRC-32 footer,
// unpacked at open into a memory stream that then serves every read.
#include <bit>
#include <cinttypes>

#include "core/container.h"
#include "core/container_stream.h"
#include "core/crc32.h"
#include "core/log.h"
#include "core/lzss.h"
#include "core/streams.h"

namespace {

constexpr int64_t lookaheadWordOffset = 20;
constexpr int64_t dataOffset = 28;
constexpr int64_t footerSize = 4;

// The format's window sizes are the powers of two 2^4 .. 2^15; any other value names no window
// (a changed bit of the word, which the footer does not cover, must not pass as another window).
bool windowBitsOf(uint32_t windowSize, uint8_t* windowBits) {
    if (windowSize == 0 || (windowSize & (windowSize - 1)) != 0) {
        return false;
    }
    *windowBits = static_cast<uint8_t>(std::countr_zero(windowSize));
    return true;
}

// The register over the compressed bytes from the data offset up to dataEnd, read once; false when a
// read fails. Nothing is decompressed, so damaged data costs no memory.
bool checksumData(cStream_t* s, int64_t dataEnd, uint32_t* crc) {
    cStream_t* window = streamWindowCreate(s, dataOffset, dataEnd);
    cStream_t* crcStream = window != nullptr ? streamCrcCreate(window) : nullptr;
    bool ok = crcStream != nullptr;
    if (ok) {
        streamSeek(window, 0, STREAM_SEEK_SET);
        unsigned char chunk[4096];
        int64_t delivered;
        while ((delivered = streamRead(crcStream, chunk, sizeof(chunk))) > 0) {
        }
        ok = delivered == 0;
        *crc = streamCrcValue(crcStream);
    }
    streamClose(crcStream);
    streamClose(window);
    return ok;
}

bool checkFooter(cStream_t* s, uint32_t computed) {
    uint8_t bytes[footerSize];
    streamSeek(s, -footerSize, STREAM_SEEK_END);
    if (streamRead(s, bytes, sizeof(bytes)) != footerSize) {
        LOG_ERROR("Expected to read out CRC from footer, but found none");
        return false;
    }
    const uint32_t stored = fieldU32Be(bytes);
    if (stored != computed) {
        LOG_ERROR("Could not validate checksum, expected %08X but found %08X", stored, computed);
        return false;
    }
    return true;
}

// Copies every decompressed byte into content, never more than limit. Unlike streamCopy it notices a
// read error of the compressed data and a write the memory stream could not take: either would leave
// a content that is silently short.
bool copyContent(cStream_t* lzss, cStream_t* content, uint64_t limit) {
    unsigned char chunk[4096];
    uint64_t total = 0;
    for (;;) {
        int64_t delivered = streamRead(lzss, chunk, sizeof(chunk));
        if (delivered == 0) {
            return true;
        }
        if (delivered < 0) {
            return false;
        }
        total += static_cast<uint64_t>(delivered);
        if (total > limit) {
            LOG_ERROR("Decompressed data exceeds the %" PRIu64 " bytes its compressed size can hold", limit);
            return false;
        }
        if (streamWrite(content, chunk, static_cast<uint64_t>(delivered)) != delivered) {
            return false;
        }
    }
}

// Decompresses s from its data offset up to dataEnd (<= 0: its end) into content.
bool unpack(cStream_t* s, int64_t dataEnd, uint8_t windowBits, uint8_t lookaheadBits, uint64_t limit,
            cStream_t* content) {
    cStream_t* window = streamWindowCreate(s, dataOffset, dataEnd);
    cStream_t* lzss = window != nullptr ? streamLzssCreate(window, windowBits, lookaheadBits) : nullptr;
    bool ok = lzss != nullptr;
    if (ok) {
        streamSeek(window, 0, STREAM_SEEK_SET);
        ok = copyContent(lzss, content, limit);
    }
    streamClose(lzss);
    streamClose(window);
    return ok;
}

// The most the data can decompress to; no limit when the size of s cannot be told.
uint64_t contentLimit(cStream_t* s, int64_t dataEnd, uint8_t windowBits, uint8_t lookaheadBits) {
    int64_t end = dataEnd > 0 ? dataEnd : streamSize(s);
    if (end < 0) {
        return ~uint64_t{0};
    }
    uint64_t dataBytes = end > dataOffset ? static_cast<uint64_t>(end - dataOffset) : 0;
    return lzssMaxOutput(dataBytes, windowBits, lookaheadBits);
}

}  // namespace

cStream_t* containerOpenCompressed(cStream_t* s, const cContainerHeader_t* header) {
    if (s == nullptr || header == nullptr || header->type != CONTAINER_TYPE_COMPRESSED || header->version != 1 ||
        header->flags > 1 || header->crcFlag != header->flags) {
        return nullptr;
    }
    cContainerStream_t* container = containerStreamCreate(header);
    if (container == nullptr) {
        return nullptr;
    }

    streamSeek(s, lookaheadWordOffset, STREAM_SEEK_SET);
    cFieldReader_t reader;
    fieldReaderInit(&reader, s);
    uint32_t lookaheadWord = 0;
    uint32_t windowSize = 0;
    bool ok = fieldReaderU32Be(&reader, &lookaheadWord) && fieldReaderU32Be(&reader, &windowSize);

    uint8_t windowBits = 0;
    const auto lookaheadBits = static_cast<uint8_t>(lookaheadWord & 0xFF);
    ok = ok && windowBitsOf(windowSize, &windowBits) && lzssParametersValid(windowBits, lookaheadBits);

    int64_t dataEnd = 0;
    if (ok && header->crcFlag == 1) {
        dataEnd = streamSize(s) - footerSize;
        if (dataEnd <= 0) {
            // No size, so no end for the data: the footer would be decompressed as data.
            LOG_ERROR("Expected to read out CRC from footer, but found none");
            ok = false;
        }
        // The footer is checked before anything is decompressed.
        uint32_t crc = 0;
        ok = ok && checksumData(s, dataEnd, &crc) && checkFooter(s, crc);
    }
    if (ok) {
        container->content = streamMemoryCreate();
        ok = container->content != nullptr &&
             unpack(s, dataEnd, windowBits, lookaheadBits, contentLimit(s, dataEnd, windowBits, lookaheadBits),
                    container->content);
    }
    if (!ok) {
        streamClose(container);
        return nullptr;
    }
    return container;
}
