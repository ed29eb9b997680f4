// The file-system wrappers and the base table every object starts with.
#include "core/fs.h"

#include <cerrno>
#include <new>

namespace {

void fsBaseDestroy(cFileSystem_t*) {}
bool fsBaseStat(cFileSystem_t*, std::string_view, cFsStat_t*) { return false; }
bool fsBaseList(cFileSystem_t*, std::string_view, cFsListing_t*) { return false; }
bool fsBaseMkdir(cFileSystem_t*, std::string_view) { return false; }

// The three required entries are real functions because fsDeinit, fsStat and fsList call them
// without a null test. The optional mkdir, remove and open may be null, and their callers test for
// that.
const cFileSystemOps_t fsBaseOps = {fsBaseDestroy, fsBaseStat, fsBaseList, fsBaseMkdir, nullptr, nullptr};

// Plain concatenation, relying on the root's closing slash. Nothing is normalised: root "/data/"
// with path "/a" gives "/data//a", the form that fsMkdirs produces.
std::string absolutePath(cFileSystem_t* fs, std::string_view path) {
    std::string joined;
    joined.reserve(fs->root.size() + path.size());
    joined.append(fs->root).append(path);
    return joined;
}

}  // namespace

bool fsInit(cFileSystem_t* fs, std::string_view root) {
    if (fs == nullptr || root.empty() || root.back() != '/') {
        return false;
    }
    fs->root.assign(root);
    // A file system of its own kind replaces this table after fsInit returns; until then stat and
    // list just answer false.
    fs->ops = &fsBaseOps;
    return true;
}

void fsDeinit(cFileSystem_t* fs) {
    if (fs == nullptr) {
        return;
    }
    // The destroy step runs while root is still intact, so an implementation may use it.
    if (fs->ops != nullptr) {
        fs->ops->destroy(fs);
    }
    // Swapping with a temporary releases the string's storage, which clear() need not do.
    std::string().swap(fs->root);
}

void fsFree(cFileSystem_t* fs) {
    if (fs == nullptr) {
        return;
    }
    fsDeinit(fs);
    // The object must have come from new, as in fsLocalCreate; one living elsewhere takes fsDeinit
    // alone.
    delete fs;
}

void fsJoin(cFileSystem_t* fs, std::string_view path, std::string* out) {
    if (out == nullptr || path == "..") {
        return;
    }
    out->append(fs->root).append(path);
}

bool fsStat(cFileSystem_t* fs, std::string_view path, cFsStat_t* out) {
    if (fs == nullptr || out == nullptr) {
        return false;
    }
    return fs->ops->stat(fs, absolutePath(fs, path), out);
}

bool fsList(cFileSystem_t* fs, std::string_view path, cFsListing_t* out) {
    if (fs == nullptr || out == nullptr) {
        return false;
    }
    return fs->ops->list(fs, absolutePath(fs, path), out);
}

bool fsEnsureDir(cFileSystem_t* fs, std::string_view path) {
    if (fs == nullptr) {
        return false;
    }
    std::string absolute = absolutePath(fs, path);
    cFsStat_t status{};
    if (!fs->ops->stat(fs, absolute, &status)) {
        return false;
    }
    if (status.type == FS_ENTRY_DIR) {
        return true;
    }
    if (status.type != FS_ENTRY_MISSING) {
        errno = ENOTDIR;  // a file or another entry stands where the folder should be
        return false;
    }
    if (fs->ops->mkdir == nullptr) {
        return false;
    }
    if (fs->ops->mkdir(fs, absolute)) {
        return true;
    }
    // Another process may have made the folder since the stat above: that is what was asked for.
    const int reason = errno;
    const bool madeByOther = fs->ops->stat(fs, absolute, &status) && status.type == FS_ENTRY_DIR;
    errno = reason;
    return madeByOther;
}

bool fsMkdirs(cFileSystem_t* fs, std::string_view path) {
    if (fs == nullptr) {
        return false;
    }
    std::string prefix;
    size_t start = 0;
    // Empty parts are skipped: "a//b/" ensures "/a" and then "/a/b". The bound includes
    // path.size() so that a trailing slash ends through the search finding nothing. An empty path
    // succeeds without touching the file system, and a failure midway leaves the folders made so
    // far.
    while (start <= path.size()) {
        size_t separator = path.find('/', start);
        size_t end = separator == std::string_view::npos ? path.size() : separator;
        if (end > start) {
            prefix.append("/").append(path.substr(start, end - start));
            if (!fsEnsureDir(fs, prefix)) {
                return false;
            }
        }
        if (separator == std::string_view::npos) {
            break;
        }
        start = separator + 1;
    }
    return true;
}

cStream_t* fsOpen(cFileSystem_t* fs, std::string_view path, uint32_t mode) {
    if (fs == nullptr || fs->ops->open == nullptr) {
        return nullptr;
    }
    return fs->ops->open(fs, absolutePath(fs, path), mode);
}

bool fsRemove(cFileSystem_t* fs, std::string_view path) {
    if (fs == nullptr || fs->ops->remove == nullptr) {
        return false;
    }
    return fs->ops->remove(fs, absolutePath(fs, path));
}
