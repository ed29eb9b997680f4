// The compressed container: LZSS data after two parameter words, with an optional CRC-32 footer,
// unpacked at open into a memory stream that then serves every read.
#include <cstdlib>

#include "core/container.h"
#include "core/crc32.h"
#include "core/log.h"
#include "core/lzss.h"
#include "core/streams.h"

namespace {

constexpr int64_t lookaheadWordOffset = 20;
constexpr int64_t dataOffset = 28;
constexpr int64_t footerSize = 4;

struct cCompressedContainer_t : cStream_t {
    cContainerHeader_t header;
    uint32_t windowSize;
    uint32_t lookaheadWord;
    cStream_t* content;  // memory stream, owned
};

int64_t containerCompressedRead(cStream_t* self, void* destination, uint64_t count) {
    return streamRead(static_cast<cCompressedContainer_t*>(self)->content, destination, count);
}
int64_t containerCompressedWrite(cStream_t* self, const void* source, uint64_t count) {
    return streamWrite(static_cast<cCompressedContainer_t*>(self)->content, source, count);
}
int64_t containerCompressedTell(cStream_t* self) {
    return streamTell(static_cast<cCompressedContainer_t*>(self)->content);
}
int64_t containerCompressedSeek(cStream_t* self, int64_t offset, uint32_t whence) {
    return streamSeek(static_cast<cCompressedContainer_t*>(self)->content, offset, whence);
}
int32_t containerCompressedClose(cStream_t* self) {
    if (self == nullptr) {
        return 0;
    }
    auto* container = static_cast<cCompressedContainer_t*>(self);
    int32_t result = streamClose(container->content);
    std::free(container);
    return result;
}

const cStreamOps_t containerCompressedOps = {containerCompressedRead, containerCompressedWrite,
                                             containerCompressedTell, containerCompressedSeek,
                                             containerCompressedClose};

uint8_t lowestSetBit(uint32_t value) {
    if (value == 0) {
        return 0;
    }
    uint8_t bit = 0;
    while ((value & 1) == 0) {
        value >>= 1;
        ++bit;
    }
    return bit;
}

// Copies every decompressed byte into content. Unlike streamCopy it notices a read error of the
// compressed data and a write the memory stream could not take: either would leave a content
// that is silently short, which a CRC over the compressed bytes cannot catch.
bool copyContent(cStream_t* lzss, cStream_t* content) {
    unsigned char chunk[4096];
    for (;;) {
        int64_t delivered = streamRead(lzss, chunk, sizeof(chunk));
        if (delivered == 0) {
            return true;
        }
        if (delivered < 0 || streamWrite(content, chunk, static_cast<uint64_t>(delivered)) != delivered) {
            return false;
        }
    }
}

// Decompresses s from its data offset up to dataEnd (<= 0: its end) into content; *crc gets the
// register over the compressed bytes that were read.
bool unpack(cStream_t* s, int64_t dataEnd, uint8_t windowBits, uint8_t lookaheadBits, cStream_t* content,
            uint32_t* crc) {
    cStream_t* window = streamWindowCreate(s, dataOffset, dataEnd);
    cStream_t* crcStream = window != nullptr ? streamCrcCreate(window) : nullptr;
    cStream_t* lzss = crcStream != nullptr ? streamLzssCreate(crcStream, windowBits, lookaheadBits) : nullptr;
    bool ok = lzss != nullptr;
    if (ok) {
        streamSeek(window, 0, STREAM_SEEK_SET);
        ok = copyContent(lzss, content);
        *crc = streamCrcValue(crcStream);
    }
    streamClose(lzss);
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
    uint32_t stored = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
    if (stored != computed) {
        LOG_ERROR("Could not validate checksum, expected %08X but found %08X", stored, computed);
        return false;
    }
    return true;
}

}  // namespace

cStream_t* containerOpenCompressed(cStream_t* s, const cContainerHeader_t* header) {
    if (s == nullptr || header == nullptr || header->type != CONTAINER_TYPE_COMPRESSED || header->version != 1 ||
        header->flags > 1 || header->crcFlag != header->flags) {
        return nullptr;
    }
    auto* container = static_cast<cCompressedContainer_t*>(std::calloc(1, sizeof(cCompressedContainer_t)));
    if (container == nullptr) {
        return nullptr;
    }
    container->ops = &containerCompressedOps;
    container->header = *header;

    streamSeek(s, lookaheadWordOffset, STREAM_SEEK_SET);
    cFieldReader_t reader;
    fieldReaderInit(&reader, s);
    bool ok = fieldReaderU32Be(&reader, &container->lookaheadWord) &&
              fieldReaderU32Be(&reader, &container->windowSize);
    if (ok) {
        container->content = streamMemoryCreate();
        ok = container->content != nullptr;
    }

    int64_t dataEnd = 0;
    if (ok && header->crcFlag == 1) {
        dataEnd = streamSize(s) - footerSize;
        if (dataEnd <= 0) {
            // No size, so no end for the data: the footer would be decompressed as data.
            LOG_ERROR("Expected to read out CRC from footer, but found none");
            ok = false;
        }
    }
    uint32_t crc = 0;
    if (ok) {
        uint8_t windowBits = lowestSetBit(container->windowSize);
        uint8_t lookaheadBits = static_cast<uint8_t>(container->lookaheadWord & 0xFF);
        ok = unpack(s, dataEnd, windowBits, lookaheadBits, container->content, &crc);
    }
    if (ok && header->crcFlag == 1) {
        ok = checkFooter(s, crc);
    }
    if (!ok) {
        containerCompressedClose(container);
        return nullptr;
    }
    return container;
}
