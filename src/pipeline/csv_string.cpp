#include "pipeline/csv_string.h"

#include <climits>
#include <cstdarg>
#include <cstdlib>

#include "core/out_of_memory.h"

// Static: no other part of the program sees these symbols. No unaligned loads, so the sanitizers stay quiet.
#define STB_SPRINTF_IMPLEMENTATION
#define STB_SPRINTF_STATIC
#define STB_SPRINTF_NOUNALIGNED
#include <stb/stb_sprintf.h>

cStrBuf_t::~cStrBuf_t() { std::free(data); }

bool strReserve(cStrBuf_t* s, uint64_t total) {
    if (total + 1 <= s->capacity) {
        return true;
    }
    if (total >= UINT64_MAX / 2) {
        return false;
    }
    auto* grown = static_cast<char*>(std::realloc(s->data, total + 1));
    if (grown == nullptr) {
        outOfMemoryNote();
        return false;
    }
    if (s->data == nullptr) {
        grown[0] = '\0';
    }
    s->data = grown;
    s->capacity = total + 1;
    return true;
}

void strClear(cStrBuf_t* s) {
    s->length = 0;
    if (s->data != nullptr) {
        s->data[0] = '\0';
    }
}

char* strExtend(cStrBuf_t* s, uint64_t n) {
    const uint64_t newLength = s->length + n;
    if (!strReserve(s, newLength)) {
        return nullptr;
    }
    char* start = s->data + s->length;
    s->length = newLength;
    s->data[newLength] = '\0';
    return start;
}

void strAppendFmtFast(cStrBuf_t* s, const char* format, ...) {
    // The formatter takes an int count; keep every attempt within it.
    auto spareOf = [s]() -> int {
        const uint64_t spare = s->capacity - s->length;
        return spare > INT_MAX ? INT_MAX : static_cast<int>(spare);
    };
    if (s->data == nullptr && !strReserve(s, 0)) {
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    va_list retry;
    va_copy(retry, arguments);
    int textLength = stbsp_vsnprintf(s->data + s->length, spareOf(), format, arguments);
    va_end(arguments);
    if (textLength >= spareOf()) {
        // The text did not fit: grow by its whole length and format again.
        if (!strReserve(s, s->capacity + static_cast<uint64_t>(textLength))) {
            s->data[s->length] = '\0';
            va_end(retry);
            return;
        }
        textLength = stbsp_vsnprintf(s->data + s->length, spareOf(), format, retry);
    }
    va_end(retry);
    if (textLength > 0) {
        strExtend(s, static_cast<uint64_t>(textLength));
    }
}

int strFormatFixedStb(char* out, int size, double value) { return stbsp_snprintf(out, size, "%f", value); }
