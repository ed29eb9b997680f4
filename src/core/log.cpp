#include "core/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/log_format.h"
#include "core/platform.h"

// At 255 the macros' test fails for levels 1 to 6.
int32_t logOutputLevel = LOG_LEVEL_NONE;

namespace {

const cLogContextSource_t kPlatformContext = {platformLocalTime, platformProcessId, platformThreadId};
const cLogContextSource_t* contextSource = &kPlatformContext;

// Written in place of a message that the formatter refused (an encoding error): what it left in the
// buffer is not defined.
constexpr char kUnformattableMessage[] = "(message could not be formatted)";

constexpr size_t kLineBufferSize = 512;
// Text may fill offsets 0 to 509, and offset 510 is kept for the terminator.
constexpr size_t kLineRoom = 510;

struct cLogMessage_t {
    int32_t level;
    const char* tag;
    char* start;
    char* end;  // start + 510: only the zero of the formatting and the final line feed may land here
    char* position;
};

struct cLogSource_t {
    const char* function;
    const char* file;
    uint32_t line;
};

char levelLetter(int32_t level) {
    static const char letters[] = {'V', 'D', 'I', 'W', 'E', 'F'};
    // Level 3 picks letters[2], an 'I'. Any number outside 1 to 6 prints '?' instead of reading
    // past the array.
    return level >= 1 && level <= 6 ? letters[level - 1] : '?';
}

void putText(cLogMessage_t* message, const char* text, size_t length) {
    // Position never passes end, so this difference cannot wrap. A full line gives a room of 0 and
    // further text is dropped silently.
    size_t room = static_cast<size_t>(message->end - message->position);
    if (length > room) {
        length = room;
    }
    std::memcpy(message->position, text, length);
    message->position += length;
}

void putCString(cLogMessage_t* message, const char* text) { putText(message, text, std::strlen(text)); }

// Writes value right-aligned in at least `width` columns, right to left ending before `cursor`.
char* putNumberBackwards(char* cursor, int64_t value, int width, char pad) {
    bool negative = value < 0;
    // Negating the lowest int64_t would overflow, so one is added before the negation and given
    // back afterwards in unsigned arithmetic: -5 becomes 4, then 5.
    uint64_t magnitude = negative ? static_cast<uint64_t>(-(value + 1)) + 1u : static_cast<uint64_t>(value);
    int written = 0;
    // The body runs at least once so that zero still prints a digit.
    do {
        *--cursor = static_cast<char>('0' + magnitude % 10u);
        magnitude /= 10u;
        ++written;
    } while (magnitude != 0);
    if (negative) {
        *--cursor = '-';
        ++written;
    }
    // The width is a minimum: a six-digit id in a five-column field is printed whole and shifts
    // the rest of the line.
    while (written < width) {
        *--cursor = pad;
        ++written;
    }
    return cursor;
}

void logPutContext(cLogMessage_t* message) {
    cPlatformLocalTime_t now = contextSource->localTime();
    int32_t processId = contextSource->processId();
    int32_t threadId = contextSource->threadId();

    char scratch[96];
    char* end = scratch + sizeof(scratch);
    // The context is assembled from its last character to its first, so these statements read in
    // reverse of the output. Process 812, thread 7 at info level gives "03-07 09:05:02.041   812
    // 7 I ", which is 33 characters when no number exceeds its width.
    char* cursor = end;
    *--cursor = ' ';
    *--cursor = levelLetter(message->level);
    *--cursor = ' ';
    cursor = putNumberBackwards(cursor, threadId, 5, ' ');
    *--cursor = ' ';
    cursor = putNumberBackwards(cursor, processId, 5, ' ');
    *--cursor = ' ';
    cursor = putNumberBackwards(cursor, now.milliseconds, 3, '0');
    *--cursor = '.';
    cursor = putNumberBackwards(cursor, now.seconds, 2, '0');
    *--cursor = ':';
    cursor = putNumberBackwards(cursor, now.minutes, 2, '0');
    *--cursor = ':';
    cursor = putNumberBackwards(cursor, now.hours, 2, '0');
    *--cursor = ' ';
    cursor = putNumberBackwards(cursor, now.day, 2, '0');
    *--cursor = '-';
    cursor = putNumberBackwards(cursor, now.month, 2, '0');
    putText(message, cursor, static_cast<size_t>(end - cursor));
}

void logPutSource(cLogMessage_t* message, const cLogSource_t& source) {
    putCString(message, source.function != nullptr ? source.function : "");
    putText(message, "@", 1);
    const char* file = source.file != nullptr ? source.file : "";
    const char* name = file;
    // Keeps what follows the last slash of either kind, so "src/core/log.cpp" prints as "log.cpp"
    // and a name without slashes stays whole.
    for (const char* c = file; *c != '\0'; ++c) {
        if (*c == '/' || *c == '\\') {
            name = c + 1;
        }
    }
    putCString(message, name);
    putText(message, ":", 1);
    // A 32-bit line number has at most ten digits, so 16 bytes are enough.
    char digits[16];
    char* digitsEnd = digits + sizeof(digits);
    char* first = putNumberBackwards(digitsEnd, source.line, 1, ' ');
    putText(message, first, static_cast<size_t>(digitsEnd - first));
    putText(message, " ", 1);
}

// The line feed overwrites the formatter's terminator at position, at offset 510 at the latest,
// and the length passed on includes it.
void logOutputStderr(cLogMessage_t* message) {
    *message->position = '\n';
    platformWriteStderr(message->start, static_cast<size_t>(message->position - message->start) + 1u);
}

void logFormatLine(int32_t level, const char* tag, const cLogSource_t* source, const char* format, va_list args) {
    char buffer[kLineBufferSize];
    cLogMessage_t message{level, tag, buffer, buffer + kLineRoom, buffer};

    logPutContext(&message);
    if (tag != nullptr && tag[0] != '\0') {
        putCString(&message, tag);
        putText(&message, " ", 1);
    }
    if (source != nullptr) {
        logPutSource(&message, *source);
    }

    size_t room = static_cast<size_t>(message.end - message.position);
    int length = logFormatMessage(message.position, room, format, args);
    if (length < 0) {
        putText(&message, kUnformattableMessage, sizeof(kUnformattableMessage) - 1);
    } else if (static_cast<size_t>(length) > room) {
        message.position = message.end;
    } else {
        message.position += length;
    }
    logOutputStderr(&message);
}

}  // namespace

void logSetOutputLevel(int32_t level) { logOutputLevel = level; }

void logSetContextSource(const cLogContextSource_t* source) {
    // Only the pointer is kept, so the source must stay alive until another is set.
    contextSource = source != nullptr ? source : &kPlatformContext;
}

void logWrite(int32_t level, const char* tag, const char* format, ...) {
    va_list args;
    va_start(args, format);
    logFormatLine(level, tag, nullptr, format, args);
    va_end(args);
}

void logWriteSrc(const char* function, const char* file, uint32_t line, int32_t level, const char* tag,
                 const char* format, ...) {
    // The strings are borrowed, which suffices because the line is written before this call
    // returns.
    cLogSource_t source{function, file, line};
    va_list args;
    va_start(args, format);
    logFormatLine(level, tag, &source, format, args);
    va_end(args);
}
