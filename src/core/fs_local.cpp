// The local file system over the platform's file and folder calls.
#include <new>
#include <vector>

#include "core/fs.h"
#include "core/out_of_memory.h"
#include "core/platform.h"

namespace {

// Nothing to release here: the object holds only its root, which fsDeinit clears.
void fsLocalDestroy(cFileSystem_t*) {}
bool fsLocalList(cFileSystem_t* self, std::string_view path, cFsListing_t* out);
bool fsLocalMkdir(cFileSystem_t* self, std::string_view path);
bool fsLocalRemove(cFileSystem_t* self, std::string_view path);
cStream_t* fsLocalOpen(cFileSystem_t* self, std::string_view path, uint32_t mode);

const cFileSystemOps_t fsLocalOps = {fsLocalDestroy, fsLocalStat, fsLocalList, fsLocalMkdir, fsLocalRemove,
                                     fsLocalOpen};

bool fsLocalList(cFileSystem_t*, std::string_view path, cFsListing_t* out) {
    std::string folder(path);
    std::vector<std::string> names;
    if (!platformListFolder(folder.c_str(), &names)) {
        return false;
    }
    for (const std::string& name : names) {
        cFsStat_t status{};
        std::string entry = folder + "/" + name;
        // Special entries (a FIFO, a device) are listed too: the caller decides what they mean.
        if (fsLocalStat(nullptr, entry, &status) && status.type != FS_ENTRY_MISSING) {
            out->emplace(name, status);  // a name already present keeps its old entry
        }
    }
    return true;
}

// The copy into a string supplies the closing zero that a string_view does not promise.
bool fsLocalMkdir(cFileSystem_t*, std::string_view path) { return platformMakeFolder(std::string(path).c_str()); }

bool fsLocalRemove(cFileSystem_t*, std::string_view path) { return platformRemoveFile(std::string(path).c_str()); }

cStream_t* fsLocalOpen(cFileSystem_t*, std::string_view path, uint32_t mode) {
    bool read = (mode & FS_OPEN_READ) != 0;
    bool write = (mode & FS_OPEN_WRITE) != 0;
    if (!read && !write) {
        return nullptr;
    }
    uint32_t streamMode = read && write ? FILE_STREAM_READ_WRITE : read ? FILE_STREAM_READ : FILE_STREAM_WRITE;
    if (streamMode == FILE_STREAM_WRITE && (mode & FS_OPEN_APPEND) != 0) {
        streamMode = FILE_STREAM_APPEND;
    }
    if (write && (mode & FS_OPEN_UNBUFFERED) != 0) {
        streamMode |= FILE_STREAM_UNBUFFERED;
    }
    return streamFileOpen(std::string(path).c_str(), streamMode);
}

}  // namespace

bool fsLocalStat(cFileSystem_t*, std::string_view path, cFsStat_t* out) {
    cPlatformStat_t status{};
    if (!platformStat(std::string(path).c_str(), &status)) {
        return false;
    }
    // The platform's type is stored unchanged, so its numbers must agree with eFsEntryType_t; the
    // comparisons with FS_ENTRY_FILE and FS_ENTRY_DIR depend on that.
    out->type = status.type;
    out->size = status.type == PLATFORM_ENTRY_FILE ? status.size : 0;
    out->device = status.device;
    out->node = status.node;
    return true;
}

cStream_t* fsLocalOpenRegularFile(const std::string& path) {
    cFsStat_t status{};
    // The check must precede the open, since the open itself is what could block. A missing entry
    // or a failed status call goes on to the open, whose own failure then answers null.
    if (fsLocalStat(nullptr, path, &status) && status.type != FS_ENTRY_FILE && status.type != FS_ENTRY_MISSING) {
        return nullptr;
    }
    return streamFileOpen(path.c_str(), FILE_STREAM_READ);
}

cFileSystem_t* fsLocalCreate(std::string_view root) {
    auto* fs = new (std::nothrow) cFileSystem_t{};
    if (fs == nullptr) {
        outOfMemoryNote();
        return nullptr;
    }
    if (!fsInit(fs, root)) {
        delete fs;
        return nullptr;
    }
    fs->ops = &fsLocalOps;
    cFsStat_t status{};
    if (!fsLocalStat(fs, fs->root, &status) || status.type != FS_ENTRY_DIR) {
        fsFree(fs);
        return nullptr;
    }
    return fs;
}
