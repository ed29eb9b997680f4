#include "core/log_format.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Escaping only lengthens the text, so no byte of the plain message past a line's room is written.
constexpr size_t kPlainRoom = 1024;

}  // namespace

int logFormatMessage(char* out, size_t room, const char* format, va_list args) {
    char plain[kPlainRoom];
    const int plainLength = std::vsnprintf(plain, sizeof(plain), format, args);
    if (plainLength < 0) {
        return -1;
    }
    const bool whole = static_cast<size_t>(plainLength) < sizeof(plain);
    const size_t kept = whole ? static_cast<size_t>(plainLength) : sizeof(plain) - 1;
    const size_t formatLength = std::strlen(format);
    const bool ownLineFeed = whole && kept > 0 && formatLength > 0 && format[formatLength - 1] == '\n';

    static const char digits[] = "0123456789ABCDEF";
    size_t length = 0;
    const auto put = [&](char byte) {
        if (length < room) {
            out[length] = byte;
        }
        ++length;
    };
    for (size_t i = 0; i < kept; ++i) {
        const auto byte = static_cast<unsigned char>(plain[i]);
        if ((byte < 0x20u || byte == 0x7Fu) && !(ownLineFeed && i + 1 == kept && byte == '\n')) {
            put('\\');
            put('x');
            put(digits[byte >> 4]);
            put(digits[byte & 0x0Fu]);
        } else {
            put(plain[i]);
        }
    }
    // What the plain buffer could not hold lies past the room as well.
    const size_t needed = length + (static_cast<size_t>(plainLength) - kept);
    return needed > static_cast<size_t>(INT32_MAX) ? -1 : static_cast<int>(needed);
}
