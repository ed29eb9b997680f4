// File systems: a root folder and a table of operations; callers speak in paths relative to the root.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/stream.h"

enum eFsEntryType_t : uint32_t {
    FS_ENTRY_OTHER = 0,  // exists, but neither regular file nor folder
    FS_ENTRY_FILE = 1,
    FS_ENTRY_DIR = 2,
    FS_ENTRY_MISSING = 3,
};

enum eFsOpenMode_t : uint32_t {
    FS_OPEN_READ = 1,
    FS_OPEN_WRITE = 2,
    FS_OPEN_APPEND = 8,       // with FS_OPEN_WRITE alone: written at its end, created when missing
    FS_OPEN_UNBUFFERED = 16,  // with FS_OPEN_WRITE: each write reaches the system at once
};

struct cFsStat_t {
    uint32_t type;    // eFsEntryType_t
    int64_t size;     // regular files only, 0 otherwise
    uint64_t device;  // with node, the identity of the entry whatever path leads to it; both 0: unknown
    uint64_t node;
};

// Entry name (bare, without folder) to its status, in byte-wise order of the names as unsigned bytes.
using cFsListing_t = std::map<std::string, cFsStat_t>;

struct cFileSystem_t;

struct cFileSystemOps_t {
    void (*destroy)(cFileSystem_t* self);                                         // required
    bool (*stat)(cFileSystem_t* self, std::string_view path, cFsStat_t* out);     // required
    bool (*list)(cFileSystem_t* self, std::string_view path, cFsListing_t* out);  // required; false: unreadable
    bool (*mkdir)(cFileSystem_t* self, std::string_view path);
    bool (*remove)(cFileSystem_t* self, std::string_view path);
    cStream_t* (*open)(cFileSystem_t* self, std::string_view path, uint32_t mode);
};

struct cFileSystem_t {
    const cFileSystemOps_t* ops;
    std::string root;  // never empty, always ends with "/"
};

bool fsInit(cFileSystem_t* fs, std::string_view root);
void fsDeinit(cFileSystem_t* fs);
void fsFree(cFileSystem_t* fs);

// A file system on a local folder; null unless root ends with "/" and names an existing folder.
cFileSystem_t* fsLocalCreate(std::string_view root);
// The local status call, usable without an object.
bool fsLocalStat(cFileSystem_t* self, std::string_view path, cFsStat_t* out);
// Opens a local file for reading unless it exists as something other than a regular file: a folder
// would open and claim an endless size, a pipe without a writer blocks the open. Null when refused
// or when the open fails.
cStream_t* fsLocalOpenRegularFile(const std::string& path);

// Appends root + path to out; nothing for the path "..".
void fsJoin(cFileSystem_t* fs, std::string_view path, std::string* out);
bool fsStat(cFileSystem_t* fs, std::string_view path, cFsStat_t* out);
// False when the folder could not be read (no such folder, no rights, no file handle left): out then
// holds nothing of it.
bool fsList(cFileSystem_t* fs, std::string_view path, cFsListing_t* out);
// True when path is a folder afterwards, also one that another process made at the same moment; on
// failure errno tells why.
bool fsEnsureDir(cFileSystem_t* fs, std::string_view path);
// Makes path and every missing folder above it, outermost first.
bool fsMkdirs(cFileSystem_t* fs, std::string_view path);
cStream_t* fsOpen(cFileSystem_t* fs, std::string_view path, uint32_t mode);
bool fsRemove(cFileSystem_t* fs, std::string_view path);
