// A growable byte string that rows are formatted into in place, and the two operations that do it.
#pragma once

#include <cstdint>

// data holds capacity bytes (terminating zero included); length counts the characters before it.
struct cStrBuf_t {
    char* data = nullptr;
    uint64_t length = 0;
    uint64_t capacity = 0;

    cStrBuf_t() = default;
    cStrBuf_t(const cStrBuf_t&) = delete;
    cStrBuf_t& operator=(const cStrBuf_t&) = delete;
    ~cStrBuf_t();
};

// Makes room for at least total characters plus the terminating zero; false when memory runs out.
bool strReserve(cStrBuf_t* s, uint64_t total);
// Length 0, capacity kept.
void strClear(cStrBuf_t* s);
// Appends printf-style text formatted straight into the spare capacity (grown when it does not fit).
// Numbers use stb_sprintf, whose "%f" prints NaN and Inf. Leaves the string unchanged when it cannot grow.
void strAppendFmtFast(cStrBuf_t* s, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Grows the length by n; returns where the n new characters begin, or null (string unchanged).
char* strExtend(cStrBuf_t* s, uint64_t n);
// stb_sprintf's "%f" of one value into out (size bytes, terminating zero included); returns the text length.
int strFormatFixedStb(char* out, int size, double value);
