// An allocator for tests that makes one chosen allocation fail: the global operator new (every
// form) and the malloc, calloc and realloc calls of the program's own code (the test binary is
// linked with --wrap for them) count each allocation and fail the k-th one while armed.
#pragma once

#include <cstdint>

namespace failing_allocator {

// Counts from 0 again; failAt 0 counts without failing.
void arm(uint64_t failAt);
void disarm();
// Allocations counted since arm().
uint64_t counted();

}  // namespace failing_allocator
