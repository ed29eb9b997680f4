#include "core/stream.h"

#include <new>

#include "core/out_of_memory.h"

int64_t streamRead(cStream_t* s, void* destination, uint64_t count) {
    return s->ops->read != nullptr ? s->ops->read(s, destination, count) : -2;
}

int64_t streamWrite(cStream_t* s, const void* source, uint64_t count) {
    return s->ops->write != nullptr ? s->ops->write(s, source, count) : -2;
}

int64_t streamTell(cStream_t* s) { return s->ops->tell != nullptr ? s->ops->tell(s) : -2; }

int64_t streamSeek(cStream_t* s, int64_t offset, uint32_t whence) {
    return s->ops->seek != nullptr ? s->ops->seek(s, offset, whence) : -2;
}

int32_t streamClose(cStream_t* s) {
    if (s == nullptr || s->ops->close == nullptr) {
        return 0;
    }
    return s->ops->close(s);
}

int64_t streamSize(cStream_t* s) {
    if (s == nullptr) {
        return -1;
    }
    // The length is the position after seeking to the end, so the old position is kept to return
    // to. A stream without tell gives -2.
    int64_t remembered = streamTell(s);
    if (s->ops->seek != nullptr) {
        s->ops->seek(s, 0, STREAM_SEEK_END);
    }
    int64_t size = streamTell(s);
    if (s->ops->seek != nullptr) {
        s->ops->seek(s, remembered, STREAM_SEEK_SET);
    }
    return size;
}

void streamCopy(cStream_t* source, cStream_t* destination) {
    if (source == nullptr || destination == nullptr) {
        return;
    }
    unsigned char chunk[4096];
    for (;;) {
        int64_t delivered = streamRead(source, chunk, sizeof(chunk));
        if (delivered <= 0) {
            return;
        }
        if (destination->ops->write != nullptr) {
            // Passes on the bytes delivered, not the chunk size, since a read may return fewer
            // than asked.
            destination->ops->write(destination, chunk, static_cast<uint64_t>(delivered));
        }
    }
}

bool streamReadWhole(cStream_t* s, int64_t size, std::string* content) {
    constexpr uint64_t chunkSize = 64 * 1024;
    if (s == nullptr || size < 0) {
        return false;
    }
    const uint64_t expected = content->size() + static_cast<uint64_t>(size);
    try {
        while (content->size() < expected) {
            uint64_t want = expected - content->size();
            if (want > chunkSize) {
                want = chunkSize;
            }
            const size_t had = content->size();
            content->resize(had + want);
            const int64_t got = streamRead(s, content->data() + had, want);
            if (got <= 0) {
                content->resize(had);
                return false;
            }
            content->resize(had + static_cast<uint64_t>(got));
        }
    } catch (const std::bad_alloc&) {
        outOfMemoryNote();
        return false;
    }
    return true;
}
