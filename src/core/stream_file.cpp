// A stream over a buffered file of the C runtime, with 64-bit positions.
#include <cstdio>
#include <new>

#include "core/out_of_memory.h"
#include "core/stream.h"

namespace {

struct cFileStream_t : cStream_t {
    FILE* file;
    int64_t position;  // exact: advanced by every read and write, re-read after every real seek
};

int64_t streamFileRead(cStream_t* self, void* destination, uint64_t count);
int64_t streamFileWrite(cStream_t* self, const void* source, uint64_t count);
int64_t streamFileTell(cStream_t* self);
int64_t streamFileSeek(cStream_t* self, int64_t offset, uint32_t whence);
int32_t streamFileClose(cStream_t* self);

const cStreamOps_t streamFileReadOps = {streamFileRead, nullptr, streamFileTell, streamFileSeek, streamFileClose};
const cStreamOps_t streamFileWriteOps = {nullptr, streamFileWrite, streamFileTell, streamFileSeek, streamFileClose};
const cStreamOps_t streamFileReadWriteOps = {streamFileRead, streamFileWrite, streamFileTell, streamFileSeek,
                                             streamFileClose};
const cStreamOps_t streamFileAppendOps = {nullptr, streamFileWrite, streamFileTell, streamFileSeek, streamFileClose};

int64_t streamFileRead(cStream_t* self, void* destination, uint64_t count) {
    auto* stream = static_cast<cFileStream_t*>(self);
    size_t delivered = std::fread(destination, 1, count, stream->file);
    stream->position += static_cast<int64_t>(delivered);
    return static_cast<int64_t>(delivered);
}

int64_t streamFileWrite(cStream_t* self, const void* source, uint64_t count) {
    auto* stream = static_cast<cFileStream_t*>(self);
    size_t taken = std::fwrite(source, 1, count, stream->file);
    stream->position += static_cast<int64_t>(taken);
    return static_cast<int64_t>(taken);
}

int64_t streamFileTell(cStream_t* self) {
    auto* stream = static_cast<cFileStream_t*>(self);
    off_t position = ftello(stream->file);
    return position < 0 ? -1 : static_cast<int64_t>(position);
}

int64_t streamFileSeek(cStream_t* self, int64_t offset, uint32_t whence) {
    auto* stream = static_cast<cFileStream_t*>(self);
    if (whence == STREAM_SEEK_SET && offset == stream->position) {
        return offset;  // a seek to where we are costs nothing: no flush, no repositioning
    }
    static const int origins[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (whence > STREAM_SEEK_END) {
        return -1;
    }
    int result = fseeko(stream->file, static_cast<off_t>(offset), origins[whence]);
    if (result != 0) {
        return result;
    }
    int64_t position = streamTell(self);
    stream->position = position;
    return position;
}

int32_t streamFileClose(cStream_t* self) {
    auto* stream = static_cast<cFileStream_t*>(self);
    // The runtime's file is gone whatever fclose reports, and a stream that failed to close may not
    // be closed again, so the object is freed in both cases.
    int result = std::fclose(stream->file);
    delete stream;
    return result;
}

}  // namespace

cStream_t* streamFileOpen(const char* path, uint32_t mode) {
    if (path == nullptr) {
        return nullptr;
    }
    const cStreamOps_t* ops = nullptr;
    const char* runtimeMode = nullptr;
    const bool unbuffered = (mode & FILE_STREAM_UNBUFFERED) != 0;
    switch (mode & ~FILE_STREAM_UNBUFFERED) {
        case FILE_STREAM_READ: ops = &streamFileReadOps; runtimeMode = "rb"; break;
        case FILE_STREAM_WRITE: ops = &streamFileWriteOps; runtimeMode = "wb"; break;
        case FILE_STREAM_READ_WRITE: ops = &streamFileReadWriteOps; runtimeMode = "r+b"; break;
        case FILE_STREAM_APPEND: ops = &streamFileAppendOps; runtimeMode = "ab"; break;
        default: return nullptr;
    }
    if (unbuffered && ops == &streamFileReadOps) {
        return nullptr;
    }
    auto* stream = new (std::nothrow) cFileStream_t{};
    if (stream == nullptr) {
        outOfMemoryNote();
        return nullptr;
    }
    stream->file = std::fopen(path, runtimeMode);
    if (stream->file == nullptr) {
        delete stream;
        return nullptr;
    }
    if (unbuffered) {
        std::setvbuf(stream->file, nullptr, _IONBF, 0);
    }
    stream->ops = ops;
    stream->position = 0;
    return stream;
}
