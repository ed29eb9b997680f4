// The few calls that differ between operating systems. This file is the POSIX form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct cPlatformLocalTime_t {
    int month;  // 1..12
    int day;    // 1..31
    int hours;
    int minutes;
    int seconds;
    int milliseconds;
};

cPlatformLocalTime_t platformLocalTime();
int32_t platformProcessId();
int32_t platformThreadId();
// One write of the whole buffer to standard error; the result is not examined.
void platformWriteStderr(const char* bytes, size_t length);

// Milliseconds of wall time since the process started (monotonic).
uint64_t platformClockMs();

enum ePlatformEntry_t : uint32_t {
    PLATFORM_ENTRY_OTHER = 0,
    PLATFORM_ENTRY_FILE = 1,
    PLATFORM_ENTRY_DIR = 2,
    PLATFORM_ENTRY_MISSING = 3,
};

struct cPlatformStat_t {
    ePlatformEntry_t type;
    int64_t size;     // regular files only
    uint64_t device;  // device and node name one folder or file whatever path leads to it; both 0: unknown
    uint64_t node;
};

// File status of a zero-terminated path, following links: false only for an error other than "does
// not exist".
bool platformStat(const char* path, cPlatformStat_t* out);
// Names in a folder, "." and ".." left out, in the order the system gives them; false when it cannot be read.
bool platformListFolder(const char* path, std::vector<std::string>* names);
bool platformMakeFolder(const char* path);
bool platformRemoveFile(const char* path);
// The current folder into buffer (capacity bytes with the terminating zero); false when it does not fit.
bool platformCurrentFolder(char* buffer, size_t capacity);
// Whether a path is absolute in this system's own form (a leading "/" here).
bool platformIsAbsolutePath(const char* path, size_t length);
// Forgets the reason of the last failed call, so that platformLacksFileHandles speaks of the next one.
void platformClearLastError();
// Whether the last failed call failed because the process or the system had no file handle left.
bool platformLacksFileHandles();
// Lets a write beyond the file-size limit fail as a write (EFBIG) instead of ending the process.
void platformIgnoreFileSizeSignal();
// Raises the soft limit of open files towards wanted; returns the limit now in force.
uint64_t platformRaiseOpenFileLimit(uint64_t wanted);
