// Byte streams: every source and sink of bytes, stackable through one table of operations.
#pragma once

#include <cstdint>
#include <string>

enum eStreamWhence_t : uint32_t {
    STREAM_SEEK_SET = 0,
    STREAM_SEEK_CUR = 1,
    STREAM_SEEK_END = 2,
};

struct cStream_t;

// Any slot may be null when the kind does not offer the operation.
struct cStreamOps_t {
    int64_t (*read)(cStream_t* self, void* destination, uint64_t count);
    int64_t (*write)(cStream_t* self, const void* source, uint64_t count);
    int64_t (*tell)(cStream_t* self);
    int64_t (*seek)(cStream_t* self, int64_t offset, uint32_t whence);
    // 0: closed and freed with everything it owns; non-zero: failed, the object must not be used again.
    int32_t (*close)(cStream_t* self);
};

// The common head of every stream object; implementations derive from it (it stays the first member).
struct cStream_t {
    const cStreamOps_t* ops;
};

// Wrappers that every caller uses instead of the table: -2 for an absent slot (close: 0).
int64_t streamRead(cStream_t* s, void* destination, uint64_t count);
int64_t streamWrite(cStream_t* s, const void* source, uint64_t count);
int64_t streamTell(cStream_t* s);
int64_t streamSeek(cStream_t* s, int64_t offset, uint32_t whence);
int32_t streamClose(cStream_t* s);
// The length of the stream, leaving its position as it was; -1 for null.
int64_t streamSize(cStream_t* s);
// Copies source to destination in chunks of up to 4096 bytes until a read delivers nothing.
void streamCopy(cStream_t* source, cStream_t* destination);
// Appends size bytes of the stream to content, read in chunks, so that a size the stream misreports
// (a folder's, say) costs no allocation of that size. True only when all of them arrived.
bool streamReadWhole(cStream_t* s, int64_t size, std::string* content);

enum eFileStreamMode_t : uint32_t {
    FILE_STREAM_READ = 0,
    FILE_STREAM_WRITE = 1,  // created or truncated
    FILE_STREAM_READ_WRITE = 2,  // existing file, not truncated
    FILE_STREAM_APPEND = 3,  // written at its end; created when missing
    // Or-ed into a mode that writes: no runtime buffer, each write reaches the system at once. For a
    // writer that collects its own blocks, so that a block written is a block the system holds.
    FILE_STREAM_UNBUFFERED = 0x100,
};

// Null for a null path, a bad mode or a file that cannot be opened; logs nothing.
cStream_t* streamFileOpen(const char* path, uint32_t mode);
