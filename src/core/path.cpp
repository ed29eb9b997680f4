#include "core/path.h"

#include <vector>

#include "core/fs.h"
#include "core/log.h"
#include "core/platform.h"

namespace {

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A drive letter, a colon and a separator, or the platform's own absolute form (a leading "/" here).
// Without the separator "a:b.mf4" is the name of a file in the current folder.
bool isAbsolute(const std::string& path) {
    if (path.size() >= 3 && isDriveLetter(path[0]) && path[1] == ':' && (path[2] == '/' || path[2] == '\\')) {
        return true;
    }
    return platformIsAbsolutePath(path.data(), path.size());
}

// One pass from left to right without overlap: "//" -> "/", "///" -> "//", "////" -> "//".
void collapseDoubledSeparators(std::string* path) {
    std::string result;
    result.reserve(path->size());
    for (size_t i = 0; i < path->size(); ++i) {
        result.push_back((*path)[i]);
        if ((*path)[i] == '/' && i + 1 < path->size() && (*path)[i + 1] == '/') {
            ++i;
        }
    }
    path->swap(result);
}

}  // namespace

std::string_view pathBasename(std::string_view path) {
    size_t separator = path.rfind('/');
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

std::string_view pathExtension(std::string_view path) {
    std::string_view name = pathBasename(path);
    size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

std::string_view pathDirname(std::string_view path) {
    size_t separator = path.rfind('/');
    return separator == std::string_view::npos ? std::string_view() : path.substr(0, separator + 1);
}

bool pathCurrentDir(std::string* out) {
    out->clear();
    std::vector<char> room(2048);
    if (!platformCurrentFolder(room.data(), room.size())) {
        return false;
    }
    out->assign(room.data());
    if (!isAbsolute(*out)) {
        out->clear();  // normalising a relative current folder would ask for the current folder again
        return false;
    }
    if (out->back() != '/') {
        out->push_back('/');
    }
    pathNormalize(out);
    return true;
}

void pathNormalize(std::string* path) {
    for (char& c : *path) {
        if (c == '\\') {
            c = '/';
        }
    }
    collapseDoubledSeparators(path);
    if (path->size() == 2 && isDriveLetter((*path)[0]) && (*path)[1] == ':') {
        path->push_back('/');
    }
    if (!isAbsolute(*path)) {
        // The current folder is absolute in the platform's own form, so this never comes back here.
        std::string current;
        if (!pathCurrentDir(&current)) {
            return;
        }
        cFileSystem_t* here = fsLocalCreate(current);
        if (here == nullptr) {
            return;
        }
        std::string joined;
        fsJoin(here, *path, &joined);
        fsFree(here);
        path->swap(joined);
    }
    cFsStat_t status{};
    if (!fsLocalStat(nullptr, *path, &status)) {
        LOG_ERROR("Could not stat path %s", path->c_str());
        return;
    }
    if (status.type == FS_ENTRY_DIR) {
        if (path->empty() || path->back() != '/') {
            path->push_back('/');
        }
    } else if (status.type == FS_ENTRY_FILE) {
        if (!path->empty() && path->back() == '/') {
            path->pop_back();
        }
    }
}
