// A read buffer in front of another stream: seeks inside the buffered block touch only readPos.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/out_of_memory.h"
#include "core/streams.h"

namespace {

struct cBufferedStream_t : cStream_t {
    uint64_t capacity;
    uint64_t valid;         // bytes the buffer holds
    uint64_t readPos;       // 0..valid
    uint64_t bufferOffset;  // position in inner of buffer[0]
    cStream_t* inner;
    uint8_t ownsInner;
    unsigned char* buffer;  // capacity bytes, allocated apart so that it can be swapped for a smaller one
};

// What a stream keeps once its large block has been released: enough for the odd late read.
constexpr uint64_t kReleasedCapacity = 64 * 1024;

int64_t streamBufferedRead(cStream_t* self, void* destination, uint64_t count);
int64_t streamBufferedTell(cStream_t* self);
int64_t streamBufferedSeek(cStream_t* self, int64_t offset, uint32_t whence);
int32_t streamBufferedClose(cStream_t* self);

const cStreamOps_t streamBufferedOps = {streamBufferedRead, nullptr, streamBufferedTell, streamBufferedSeek,
                                        streamBufferedClose};

// Loads up to capacity bytes from inner at target; answers the count read (0 on failure or at the end).
// A seek that inner does not carry out loads nothing: the bytes where inner stayed belong elsewhere.
uint64_t loadBlock(cBufferedStream_t* stream, uint64_t target) {
    if (stream->inner == nullptr ||
        streamSeek(stream->inner, static_cast<int64_t>(target), STREAM_SEEK_SET) != static_cast<int64_t>(target)) {
        return 0;
    }
    int64_t got = streamRead(stream->inner, stream->buffer, stream->capacity);
    return got > 0 ? static_cast<uint64_t>(got) : 0;
}

int64_t streamBufferedRead(cStream_t* self, void* destination, uint64_t count) {
    auto* stream = static_cast<cBufferedStream_t*>(self);
    auto* out = static_cast<unsigned char*>(destination);
    uint64_t delivered = 0;
    while (delivered < count) {
        if (stream->readPos == stream->valid) {
            uint64_t position = stream->bufferOffset + stream->readPos;
            uint64_t got = loadBlock(stream, position);
            if (got == 0) {
                break;  // state unchanged: the position stays at the end of the old block
            }
            stream->bufferOffset = position;
            stream->readPos = 0;
            stream->valid = got;
        }
        uint64_t piece = stream->valid - stream->readPos;
        if (piece > count - delivered) {
            piece = count - delivered;
        }
        std::memcpy(out + delivered, stream->buffer + stream->readPos, piece);
        stream->readPos += piece;
        delivered += piece;
    }
    return static_cast<int64_t>(delivered);
}

int64_t streamBufferedTell(cStream_t* self) {
    auto* stream = static_cast<cBufferedStream_t*>(self);
    return static_cast<int64_t>(stream->bufferOffset + stream->readPos);
}

int64_t streamBufferedSeek(cStream_t* self, int64_t offset, uint32_t whence) {
    auto* stream = static_cast<cBufferedStream_t*>(self);
    int64_t target;
    switch (whence) {
    case STREAM_SEEK_SET:
        target = offset;
        break;
    case STREAM_SEEK_CUR:
        target = static_cast<int64_t>(stream->bufferOffset + stream->readPos) + offset;
        break;
    case STREAM_SEEK_END:
        if (stream->inner == nullptr) {
            return -1;
        }
        streamSeek(stream->inner, offset, STREAM_SEEK_END);
        target = streamTell(stream->inner);  // a failing inner answers negative and is refused below
        break;
    default:
        return -1;
    }
    if (target < 0) {
        return -1;
    }
    uint64_t wanted = static_cast<uint64_t>(target);
    if (wanted >= stream->bufferOffset && wanted <= stream->bufferOffset + stream->valid) {
        stream->readPos = wanted - stream->bufferOffset;
        return target;
    }
    stream->valid = loadBlock(stream, wanted);
    stream->bufferOffset = wanted;
    stream->readPos = 0;
    return target;
}

int32_t streamBufferedClose(cStream_t* self) {
    if (self == nullptr) {
        return -1;
    }
    auto* stream = static_cast<cBufferedStream_t*>(self);
    if (stream->inner != nullptr && stream->ownsInner == 1) {
        int32_t result = streamClose(stream->inner);
        if (result != 0) {
            return result;
        }
    }
    std::free(stream->buffer);
    std::free(stream);
    return 0;
}

}  // namespace

cStream_t* streamBufferedCreate(cStream_t* inner, uint8_t ownsInner, uint64_t size) {
    if (size == 0 || size > UINT64_MAX - 8) {
        return nullptr;
    }
    uint64_t capacity = (size + 7) & ~static_cast<uint64_t>(7);
    auto* stream = static_cast<cBufferedStream_t*>(std::malloc(sizeof(cBufferedStream_t)));
    void* buffer = capacity <= SIZE_MAX ? std::malloc(static_cast<size_t>(capacity)) : nullptr;
    if (stream == nullptr || buffer == nullptr) {
        outOfMemoryNote();
        std::free(stream);
        std::free(buffer);
        return nullptr;
    }
    stream->ops = &streamBufferedOps;
    stream->buffer = static_cast<unsigned char*>(buffer);
    stream->capacity = capacity;
    stream->valid = 0;
    stream->readPos = 0;
    stream->bufferOffset = 0;
    stream->inner = inner;
    stream->ownsInner = ownsInner;
    return stream;
}

void streamBufferedRelease(cStream_t* self) {
    if (self == nullptr || self->ops != &streamBufferedOps) {
        return;
    }
    auto* stream = static_cast<cBufferedStream_t*>(self);
    if (stream->capacity <= kReleasedCapacity) {
        return;
    }
    auto* smaller = static_cast<unsigned char*>(std::malloc(kReleasedCapacity));
    if (smaller == nullptr) {
        return;  // the large block keeps serving
    }
    std::free(stream->buffer);
    stream->buffer = smaller;
    stream->capacity = kReleasedCapacity;
    // Empty at the same position: the next read loads from inner where the last one ended.
    stream->bufferOffset += stream->readPos;
    stream->readPos = 0;
    stream->valid = 0;
}
