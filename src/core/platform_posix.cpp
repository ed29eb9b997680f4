/*
 * Wraps POSIX calls for time, process ids, standard error, folders and limits as plain functions
 * that report failure through their return value. The reason for a failure stays in errno, which
 * platformClearLastError resets and platformLacksFileHandles reads, so that question has to come
 * before another library call overwrites it. The clock is the one part with state of its own: a
 * start time taken during static initialisation.
 */
#include "core/platform.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {
// Still zero while its own initialiser runs, so that call yields the raw clock: a start at 5000 is
// stored as 5000, and a reading of 5250 later gives 250.
const uint64_t processStartMs = platformClockMs();
}

cPlatformLocalTime_t platformLocalTime() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    return {local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
            static_cast<int>(now.tv_nsec / 1000000)};
}

int32_t platformProcessId() { return static_cast<int32_t>(getpid()); }

int32_t platformThreadId() { return static_cast<int32_t>(syscall(SYS_gettid)); }

void platformWriteStderr(const char* bytes, size_t length) {
    ssize_t written = write(STDERR_FILENO, bytes, length);
    (void)written;
}

uint64_t platformClockMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return ms - processStartMs;
}

bool platformStat(const char* path, cPlatformStat_t* out) {
    struct stat status{};
    *out = cPlatformStat_t{PLATFORM_ENTRY_MISSING, 0, 0, 0};
    if (stat(path, &status) != 0) {
        // A missing path is an answer, not a failure: true with PLATFORM_ENTRY_MISSING. Other
        // errors, such as a denied folder, give false.
        return errno == ENOENT || errno == ENOTDIR;
    }
    if (S_ISREG(status.st_mode)) {
        out->type = PLATFORM_ENTRY_FILE;
        out->size = static_cast<int64_t>(status.st_size);
    } else {
        out->type = S_ISDIR(status.st_mode) ? PLATFORM_ENTRY_DIR : PLATFORM_ENTRY_OTHER;
    }
    out->device = static_cast<uint64_t>(status.st_dev);
    out->node = static_cast<uint64_t>(status.st_ino);
    return true;
}

bool platformListFolder(const char* path, std::vector<std::string>* names) {
    DIR* folder = opendir(path);
    if (folder == nullptr) {
        return false;
    }
    for (;;) {
        // readdir returns null both at the end and on an error; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        dirent* entry = readdir(folder);
        if (entry == nullptr) {
            break;  // the end, or a read error when errno is set
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        names->emplace_back(entry->d_name);
    }
    // closedir may change errno, so the reason is kept across it for platformLacksFileHandles.
    const int readError = errno;
    closedir(folder);
    errno = readError;
    return readError == 0;
}

bool platformMakeFolder(const char* path) { return mkdir(path, 0777) == 0; }

bool platformRemoveFile(const char* path) { return unlink(path) == 0; }

bool platformCurrentFolder(char* buffer, size_t capacity) { return getcwd(buffer, capacity) != nullptr; }

bool platformIsAbsolutePath(const char* path, size_t length) { return length >= 1 && path[0] == '/'; }

void platformClearLastError() { errno = 0; }

bool platformLacksFileHandles() { return errno == EMFILE || errno == ENFILE; }

void platformIgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

// Never lowers the limit; 0 means it could not be read. With soft 1024, hard 4096 and wanted
// 10000, the target becomes 4096.
uint64_t platformRaiseOpenFileLimit(uint64_t wanted) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 0;
    }
    rlim_t target = wanted;
    if (limit.rlim_max != RLIM_INFINITY && target > limit.rlim_max) {
        target = limit.rlim_max;
    }
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= target) {
        return limit.rlim_cur;
    }
    limit.rlim_cur = target;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        // The refused target is still in rlim_cur, so the real limit is read again.
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    return limit.rlim_cur;
}
