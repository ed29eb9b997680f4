// A window onto part of another stream; it keeps no position of its own, only inner's.
#include <cstdlib>

#include "core/out_of_memory.h"
#include "core/streams.h"

namespace {

// Lets a caller work in positions that start at 0 while the bytes come from inner, starting at
// base. Reads and writes go to wherever inner stands, after limitToEnd has cut the count; tell and
// seek convert by subtracting or adding base. As the position lives in inner alone, whatever else
// moves inner moves the window too, so two windows over one inner must each seek before they read.
// Inner has to outlive the window, since closing frees only the window object.
struct cWindowStream_t : cStream_t {
    cStream_t* inner;  // not owned
    int64_t base;      // position in inner of the window's position 0
    int64_t end;       // absolute position in inner where the window ends; <= 0: no end
};

int64_t streamWindowRead(cStream_t* self, void* destination, uint64_t count);
int64_t streamWindowWrite(cStream_t* self, const void* source, uint64_t count);
int64_t streamWindowTell(cStream_t* self);
int64_t streamWindowSeek(cStream_t* self, int64_t offset, uint32_t whence);

const cStreamOps_t streamWindowOps = {streamWindowRead, streamWindowWrite, streamWindowTell, streamWindowSeek,
                                      streamWindowClose};

// Cuts count to what is left before end; -1 when inner cannot say where it stands.
int64_t limitToEnd(cWindowStream_t* window, uint64_t* count) {
    if (window->end <= 0) {
        return 0;
    }
    int64_t position = streamTell(window->inner);
    if (position < 0) {
        return -1;
    }
    // With end 100 and inner at 90, a count of 25 becomes 10. Testing for position >= end first
    // keeps a negative difference from turning into a huge unsigned count.
    uint64_t left = position >= window->end ? 0 : static_cast<uint64_t>(window->end - position);
    if (*count > left) {
        *count = left;
    }
    return 0;
}

int64_t streamWindowRead(cStream_t* self, void* destination, uint64_t count) {
    auto* window = static_cast<cWindowStream_t*>(self);
    if (window->inner == nullptr || limitToEnd(window, &count) < 0) {
        return -1;
    }
    // A count cut to 0 answers 0 without calling inner, so the window's end looks like the end of
    // a stream.
    return count == 0 ? 0 : streamRead(window->inner, destination, count);
}

int64_t streamWindowWrite(cStream_t* self, const void* source, uint64_t count) {
    auto* window = static_cast<cWindowStream_t*>(self);
    if (window->inner == nullptr || limitToEnd(window, &count) < 0) {
        return -1;
    }
    return count == 0 ? 0 : streamWrite(window->inner, source, count);
}

int64_t streamWindowTell(cStream_t* self) {
    auto* window = static_cast<cWindowStream_t*>(self);
    if (window->inner == nullptr) {
        return -1;
    }
    int64_t position = streamTell(window->inner);
    if (position < 0) {
        return -1;
    }
    int64_t relative = position - window->base;
    // Standing exactly at the end is valid; only a position beyond it, where inner was moved from
    // outside, is refused.
    if (window->end > 0 && relative > window->end - window->base) {
        return -1;
    }
    return relative;
}

int64_t streamWindowSeek(cStream_t* self, int64_t offset, uint32_t whence) {
    auto* window = static_cast<cWindowStream_t*>(self);
    if (window->inner == nullptr) {
        return -1;
    }
    int64_t target;
    switch (whence) {
    case STREAM_SEEK_SET:
        target = window->base + offset;
        break;
    case STREAM_SEEK_CUR: {
        int64_t position = streamTell(window->inner);
        if (position < 0) {
            return -1;
        }
        target = position + offset;
        break;
    }
    case STREAM_SEEK_END:
        // Already absolute, so base is not added: with base 100, end 300 and offset -50 the target
        // is 250 and the answer 150.
        target = (window->end > 0 ? window->end : streamSize(window->inner)) + offset;
        break;
    default:
        return -1;
    }
    // A seek past the end lands on it: with base 100 and end 300, a seek to 500 gives 600, is cut
    // to 300 and answers 200.
    if (window->end > 0 && target > window->end) {
        target = window->end;
    }
    if (target < window->base) {
        target = window->base;  // a seek before the window's start lands on it
    }
    // Reached only with a negative base, since target is at least base by now.
    if (target < 0) {
        return -1;
    }
    if (streamSeek(window->inner, target, STREAM_SEEK_SET) != target) {
        return -1;
    }
    return target - window->base;
}

}  // namespace

int32_t streamWindowClose(cStream_t* self) {
    std::free(self);
    return 0;
}

cStream_t* streamWindowCreate(cStream_t* inner, int64_t base, int64_t end) {
    if (inner == nullptr) {
        return nullptr;
    }
    auto* window = static_cast<cWindowStream_t*>(std::malloc(sizeof(cWindowStream_t)));
    if (window == nullptr) {
        outOfMemoryNote();
        return nullptr;
    }
    window->ops = &streamWindowOps;
    window->inner = inner;
    window->base = base;
    window->end = end;
    streamSeek(inner, base, STREAM_SEEK_SET);
    return window;
}
