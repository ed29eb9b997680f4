// Diagnostics as single time-stamped lines on standard error.
#pragma once

#include <cstdint>

#include "core/platform.h"

enum eLogLevel_t : int32_t {
    LOG_LEVEL_VERBOSE = 1,
    LOG_LEVEL_DEBUG = 2,
    LOG_LEVEL_INFO = 3,
    LOG_LEVEL_WARN = 4,
    LOG_LEVEL_ERROR = 5,
    LOG_LEVEL_FATAL = 6,
    LOG_LEVEL_NONE = 255,
};

// A message of level L is written when logOutputLevel <= L. Silent until the command line sets it.
extern int32_t logOutputLevel;

void logSetOutputLevel(int32_t level);

// Where each line's context takes its time and ids: the platform's calls, unless a test puts fixed
// ones in their place to pin the layout. Null restores the platform's.
struct cLogContextSource_t {
    cPlatformLocalTime_t (*localTime)();
    int32_t (*processId)();
    int32_t (*threadId)();
};
void logSetContextSource(const cLogContextSource_t* source);

// Neither writer looks at logOutputLevel: call them through the LOG_* macros, which test it first.
void logWrite(int32_t level, const char* tag, const char* format, ...) __attribute__((format(printf, 3, 4)));
void logWriteSrc(const char* function, const char* file, uint32_t line, int32_t level, const char* tag,
                 const char* format, ...) __attribute__((format(printf, 6, 7)));

// The level test stays at the call site so that a suppressed message evaluates none of its arguments.
#define LOG_AT(level, ...)                               \
    do {                                                 \
        if (logOutputLevel <= (level)) {                 \
            logWrite((level), nullptr, __VA_ARGS__);     \
        }                                                \
    } while (0)

#define LOG_INFO(...) LOG_AT(LOG_LEVEL_INFO, __VA_ARGS__)
#define LOG_WARN(...) LOG_AT(LOG_LEVEL_WARN, __VA_ARGS__)
#define LOG_ERROR(...) LOG_AT(LOG_LEVEL_ERROR, __VA_ARGS__)
#define LOG_FATAL(...) LOG_AT(LOG_LEVEL_FATAL, __VA_ARGS__)
