// The message part of a log line: the caller's format with its arguments, where the control bytes
// of the text (a DBC line, a channel name, a path: bytes of some input) are escaped, so that none
// reaches the terminal as it is. The formats themselves hold no control byte but a line feed that
// ends one of them; that one is written as it stands.
#pragma once

#include <cstdarg>
#include <cstddef>

// Formats into [out, out + room): a byte below 0x20 or 0x7F becomes "\x" and two upper-case
// hexadecimal digits, except a line feed that ends the format and the text. Answers a length above
// room when the message was cut at room, else its length; -1 when the platform's formatter refuses
// the arguments (out is then undefined).
int logFormatMessage(char* out, size_t room, const char* format, va_list args);
