// Growable text buffer of the error and usage printing.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "argtable/argtable3.h"

// The body behind the arg_dstr_t handle. arg_dstr_create allocates it with new, so it must be
// released by arg_dstr_destroy and not by xfree.
struct _internal_arg_dstr {
    std::string text;
};

arg_dstr_t arg_dstr_create(void) { return new _internal_arg_dstr(); }

void arg_dstr_destroy(arg_dstr_t ds) { delete ds; }

void arg_dstr_reset(arg_dstr_t ds) {
    if (ds) ds->text.clear();
}

void arg_dstr_cat(arg_dstr_t ds, const char* str) {
    if (ds && str) ds->text.append(str);
}

void arg_dstr_catc(arg_dstr_t ds, char c) {
    if (ds) ds->text.push_back(c);
}

void arg_dstr_catf(arg_dstr_t ds, const char* fmt, ...) {
    if (!ds || !fmt) return;
    va_list args;
    va_start(args, fmt);
    // The measuring call uses up its argument list, so it gets a copy and args stays fresh for the
    // writing call.
    va_list copy;
    va_copy(copy, args);
    const int n = vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n > 0) {
        const size_t old = ds->text.size();
        // vsnprintf also writes a terminating zero: for n = 5 the text grows by 6 and is then cut
        // back by 1.
        ds->text.resize(old + static_cast<size_t>(n) + 1);
        vsnprintf(&ds->text[old], static_cast<size_t>(n) + 1, fmt, args);
        ds->text.resize(old + static_cast<size_t>(n));
    }
    va_end(args);
}

// The pointer holds only until the buffer is next changed or destroyed.
const char* arg_dstr_cstr(arg_dstr_t ds) { return ds ? ds->text.c_str() : ""; }
