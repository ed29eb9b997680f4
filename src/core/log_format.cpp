#include "core/log_format.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace {

// Where the message goes; length counts every byte the message needs, written or cut.
struct cMessageOut_t {
    char* out;
    size_t room;
    size_t length;
};

void putByte(cMessageOut_t* message, char byte) {
    if (message->length < message->room) {
        message->out[message->length] = byte;
    }
    ++message->length;
}

void putEscaped(cMessageOut_t* message, const char* text, size_t length) {
    static const char digits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20u || byte == 0x7Fu) {
            putByte(message, '\\');
            putByte(message, 'x');
            putByte(message, digits[byte >> 4]);
            putByte(message, digits[byte & 0x0Fu]);
        } else {
            putByte(message, text[i]);
        }
    }
}

enum eLengthModifier_t {
    LENGTH_NONE,
    LENGTH_HH,
    LENGTH_H,
    LENGTH_L,
    LENGTH_LL,
    LENGTH_J,
    LENGTH_Z,
    LENGTH_T,
    LENGTH_LD,
};

// One conversion directive, copied so that the platform's formatter can format it alone.
struct cConversion_t {
    char spec[32];
    size_t specLength;
    int stars;  // width and precision given as arguments
    eLengthModifier_t lengthModifier;
    char kind;
};

// Reads the conversion directive after a "%"; false for one this formatter does not know (the format
// attribute of the log writers rules such formats out at compile time).
bool readConversion(const char** cursor, cConversion_t* conversion) {
    const char* c = *cursor;
    conversion->spec[0] = '%';
    size_t length = 1;
    auto take = [&](char ch) {
        if (length + 2 >= sizeof(conversion->spec)) {
            return false;
        }
        conversion->spec[length++] = ch;
        return true;
    };
    conversion->stars = 0;
    while (*c != '\0' && std::strchr("-+ #0'", *c) != nullptr) {
        if (!take(*c++)) return false;
    }
    for (int part = 0; part < 2; ++part) {
        if (part == 1) {
            if (*c != '.') break;
            if (!take(*c++)) return false;
        }
        if (*c == '*') {
            ++conversion->stars;
            if (!take(*c++)) return false;
        } else {
            while (*c >= '0' && *c <= '9') {
                if (!take(*c++)) return false;
            }
        }
    }
    conversion->lengthModifier = LENGTH_NONE;
    if (*c == 'h') {
        conversion->lengthModifier = c[1] == 'h' ? LENGTH_HH : LENGTH_H;
    } else if (*c == 'l') {
        conversion->lengthModifier = c[1] == 'l' ? LENGTH_LL : LENGTH_L;
    } else if (*c == 'j') {
        conversion->lengthModifier = LENGTH_J;
    } else if (*c == 'z') {
        conversion->lengthModifier = LENGTH_Z;
    } else if (*c == 't') {
        conversion->lengthModifier = LENGTH_T;
    } else if (*c == 'L') {
        conversion->lengthModifier = LENGTH_LD;
    }
    const eLengthModifier_t modifier = conversion->lengthModifier;
    const size_t modifierLength =
        modifier == LENGTH_NONE ? 0 : (modifier == LENGTH_HH || modifier == LENGTH_LL ? 2 : 1);
    for (size_t i = 0; i < modifierLength; ++i) {
        if (!take(*c++)) return false;
    }
    if (*c == '\0' || std::strchr("diouxXcspfFeEgGaA", *c) == nullptr) {
        return false;
    }
    conversion->kind = *c;
    take(*c++);
    conversion->spec[length] = '\0';
    conversion->specLength = length;
    *cursor = c;
    return true;
}

// Formats one conversion with its value (and the widths its stars take) into chunk.
template <typename Value>
int formatOne(char* chunk, size_t size, const cConversion_t& conversion, const int* starValues, Value value) {
    switch (conversion.stars) {
        case 0:
            return std::snprintf(chunk, size, conversion.spec, value);
        case 1:
            return std::snprintf(chunk, size, conversion.spec, starValues[0], value);
        default:
            return std::snprintf(chunk, size, conversion.spec, starValues[0], starValues[1], value);
    }
}

int formatSigned(char* chunk, size_t size, const cConversion_t& conversion, const int* stars, va_list& args) {
    switch (conversion.lengthModifier) {
        case LENGTH_L:
            return formatOne(chunk, size, conversion, stars, va_arg(args, long));
        case LENGTH_LL:
            return formatOne(chunk, size, conversion, stars, va_arg(args, long long));
        case LENGTH_J:
            return formatOne(chunk, size, conversion, stars, va_arg(args, intmax_t));
        case LENGTH_Z:
            return formatOne(chunk, size, conversion, stars, va_arg(args, ptrdiff_t));
        case LENGTH_T:
            return formatOne(chunk, size, conversion, stars, va_arg(args, ptrdiff_t));
        default:
            return formatOne(chunk, size, conversion, stars, va_arg(args, int));
    }
}

int formatUnsigned(char* chunk, size_t size, const cConversion_t& conversion, const int* stars, va_list& args) {
    switch (conversion.lengthModifier) {
        case LENGTH_L:
            return formatOne(chunk, size, conversion, stars, va_arg(args, unsigned long));
        case LENGTH_LL:
            return formatOne(chunk, size, conversion, stars, va_arg(args, unsigned long long));
        case LENGTH_J:
            return formatOne(chunk, size, conversion, stars, va_arg(args, uintmax_t));
        case LENGTH_Z:
            return formatOne(chunk, size, conversion, stars, va_arg(args, size_t));
        case LENGTH_T:
            return formatOne(chunk, size, conversion, stars, va_arg(args, size_t));
        default:
            return formatOne(chunk, size, conversion, stars, va_arg(args, unsigned int));
    }
}

int formatConversion(char* chunk, size_t size, const cConversion_t& conversion, va_list& args) {
    int stars[2] = {};
    for (int i = 0; i < conversion.stars; ++i) {
        stars[i] = va_arg(args, int);
    }
    const bool wide = conversion.lengthModifier == LENGTH_L;
    switch (conversion.kind) {
        case 'd':
        case 'i':
            return formatSigned(chunk, size, conversion, stars, args);
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            return formatUnsigned(chunk, size, conversion, stars, args);
        case 'c':
            return wide ? formatOne(chunk, size, conversion, stars, va_arg(args, wint_t))
                        : formatOne(chunk, size, conversion, stars, va_arg(args, int));
        case 's':
            return wide ? formatOne(chunk, size, conversion, stars, va_arg(args, const wchar_t*))
                        : formatOne(chunk, size, conversion, stars, va_arg(args, const char*));
        case 'p':
            return formatOne(chunk, size, conversion, stars, va_arg(args, void*));
        default:
            return conversion.lengthModifier == LENGTH_LD
                       ? formatOne(chunk, size, conversion, stars, va_arg(args, long double))
                       : formatOne(chunk, size, conversion, stars, va_arg(args, double));
    }
}

}  // namespace

int logFormatMessage(char* out, size_t room, const char* format, va_list args) {
    cMessageOut_t message{out, room, 0};
    va_list rest;
    va_copy(rest, args);
    int result = 0;
    for (const char* c = format; *c != '\0' && result == 0;) {
        if (*c != '%') {
            putByte(&message, *c++);
            continue;
        }
        ++c;
        if (*c == '%') {
            putByte(&message, *c++);
            continue;
        }
        cConversion_t conversion{};
        // A conversion's text is cut at the room the message has left: escaping only lengthens it.
        char chunk[512];
        const int length =
            readConversion(&c, &conversion) ? formatConversion(chunk, sizeof(chunk), conversion, rest) : -1;
        if (length < 0) {
            result = -1;
        } else if (static_cast<size_t>(length) < sizeof(chunk)) {
            putEscaped(&message, chunk, static_cast<size_t>(length));
        } else {
            putEscaped(&message, chunk, sizeof(chunk) - 1);
            message.length += static_cast<size_t>(length) - (sizeof(chunk) - 1);
        }
    }
    va_end(rest);
    if (result < 0 || message.length > static_cast<size_t>(INT32_MAX)) {
        return -1;
    }
    return static_cast<int>(message.length);
}
