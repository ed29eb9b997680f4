// The message part of a log line: the caller's format with its arguments, where the text that a
// conversion yields (a DBC line, a channel name, a path: bytes of some input) has its control bytes
// escaped, so that none reaches the terminal as it is; the format's own text is written unchanged.
#pragma once

#include <cstdarg>
#include <cstddef>

// Formats into [out, out + room): a byte below 0x20 or 0x7F of a conversion's text becomes "\x" and
// two upper-case hexadecimal digits. Answers the length the message needs (what does not fit is
// cut at room), or -1 when a conversion cannot be formatted (out is then undefined).
int logFormatMessage(char* out, size_t room, const char* format, va_list args);
