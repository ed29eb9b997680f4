// The allocator of the entries: a failed allocation ends the process, as callers never check.
#include <cstdio>
#include <cstdlib>

#include "argtable/argtable3.h"

namespace {

[[noreturn]] void outOfMemory() {
    fputs("Out of memory!\n", stderr);
    exit(EXIT_FAILURE);
}

}  // namespace

void* xmalloc(size_t size) {
    void* p = malloc(size ? size : 1);
    if (!p) outOfMemory();
    return p;
}

void xfree(void* ptr) { free(ptr); }
