// A growable byte array as a stream; capacity doubles so that filling it costs O(log n) reallocations.
#include <cstdlib>
#include <cstring>

#include "core/out_of_memory.h"
#include "core/streams.h"

namespace {

struct cMemoryStream_t : cStream_t {
    uint64_t capacity;  // 0, then 2, 4, 8, ...
    uint64_t size;      // the highest position ever written to
    uint64_t position;  // 0..capacity
    unsigned char* data;
};

int64_t streamMemoryRead(cStream_t* self, void* destination, uint64_t count);
int64_t streamMemoryWrite(cStream_t* self, const void* source, uint64_t count);
int64_t streamMemoryTell(cStream_t* self);
int64_t streamMemorySeek(cStream_t* self, int64_t offset, uint32_t whence);
int32_t streamMemoryClose(cStream_t* self);

const cStreamOps_t streamMemoryOps = {streamMemoryRead, streamMemoryWrite, streamMemoryTell, streamMemorySeek,
                                      streamMemoryClose};

const unsigned char zeroBlock[512] = {};

// Makes room for count bytes at position; false (data and capacity untouched) when memory is short.
bool reserve(cMemoryStream_t* stream, uint64_t count) {
    if (count > INT64_MAX || stream->position > INT64_MAX - count) {
        return false;
    }
    uint64_t capacity = stream->capacity;
    while (capacity - stream->position < count) {
        capacity = capacity == 0 ? 2 : capacity * 2;
    }
    if (capacity == stream->capacity) {
        return true;
    }
    void* grown = std::realloc(stream->data, capacity);
    if (grown == nullptr) {
        outOfMemoryNote();
        return false;
    }
    stream->data = static_cast<unsigned char*>(grown);
    stream->capacity = capacity;
    return true;
}

int64_t streamMemoryRead(cStream_t* self, void* destination, uint64_t count) {
    auto* stream = static_cast<cMemoryStream_t*>(self);
    if (stream->position >= stream->size) {
        return 0;  // also where a seek left the position between size and capacity
    }
    uint64_t left = stream->size - stream->position;
    uint64_t piece = count < left ? count : left;
    std::memcpy(destination, stream->data + stream->position, piece);
    stream->position += piece;
    return static_cast<int64_t>(piece);
}

int64_t streamMemoryWrite(cStream_t* self, const void* source, uint64_t count) {
    auto* stream = static_cast<cMemoryStream_t*>(self);
    if (count == 0) {
        return 0;
    }
    if (!reserve(stream, count)) {
        return -1;
    }
    if (stream->position > stream->size) {
        // A write after a seek past the end: the gap reads as zeros, never as old heap bytes.
        std::memset(stream->data + stream->size, 0, stream->position - stream->size);
    }
    std::memcpy(stream->data + stream->position, source, count);
    stream->position += count;
    if (stream->position > stream->size) {
        stream->size = stream->position;
    }
    return static_cast<int64_t>(count);
}

int64_t streamMemoryTell(cStream_t* self) {
    return static_cast<int64_t>(static_cast<cMemoryStream_t*>(self)->position);
}

int64_t streamMemorySeek(cStream_t* self, int64_t offset, uint32_t whence) {
    auto* stream = static_cast<cMemoryStream_t*>(self);
    uint64_t target;
    switch (whence) {
    case STREAM_SEEK_SET:
        target = static_cast<uint64_t>(offset);
        break;
    case STREAM_SEEK_CUR:
        target = stream->position + static_cast<uint64_t>(offset);
        break;
    case STREAM_SEEK_END:
        if (offset > 0) {
            // Extends the data with zeros from the old end onwards.
            stream->position = stream->size;
            uint64_t left = static_cast<uint64_t>(offset);
            while (left > 0) {
                uint64_t piece = left < sizeof(zeroBlock) ? left : sizeof(zeroBlock);
                if (streamMemoryWrite(self, zeroBlock, piece) < 0) {
                    return -1;
                }
                left -= piece;
            }
            return static_cast<int64_t>(stream->position);
        }
        target = stream->size + static_cast<uint64_t>(offset);
        break;
    default:
        return -1;
    }
    if (target > stream->capacity) {
        return -1;  // below 0 is a huge unsigned target and fails here too
    }
    stream->position = target;
    return static_cast<int64_t>(target);
}

int32_t streamMemoryClose(cStream_t* self) {
    if (self == nullptr) {
        return -1;
    }
    auto* stream = static_cast<cMemoryStream_t*>(self);
    std::free(stream->data);
    std::free(stream);
    return 0;
}

}  // namespace

cStream_t* streamMemoryCreate() {
    auto* stream = static_cast<cMemoryStream_t*>(std::calloc(1, sizeof(cMemoryStream_t)));
    if (stream == nullptr) {
        outOfMemoryNote();
        return nullptr;
    }
    stream->ops = &streamMemoryOps;
    return stream;
}
