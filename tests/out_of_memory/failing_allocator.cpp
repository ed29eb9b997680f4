/*
 * Routes the wrapped C allocation calls and every operator new here through one shared counter,
 * which turns a single chosen request into a failure. Until arm() is called, requests pass through
 * uncounted.
 */
#include "out_of_memory/failing_allocator.h"

#include <cstdlib>
#include <new>

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* pointer, size_t size);
}

namespace {

bool armed = false;
uint64_t allocations = 0;
uint64_t failingAllocation = 0;

// True for the allocation that must fail.
bool failsNow() {
    if (!armed) {
        return false;
    }
    ++allocations;
    // Counting comes before comparing, so numbering starts at 1: with a target of 3, the third
    // request fails and the fourth succeeds again.
    return allocations == failingAllocation;
}

// Going straight to __real_malloc keeps one new from being counted a second time in __wrap_malloc.
// Size 0 becomes 1 because malloc(0) may return null, which would pass for a failure.
void* allocate(size_t size) { return failsNow() ? nullptr : __real_malloc(size == 0 ? 1 : size); }

void* allocateOrThrow(size_t size) {
    void* memory = allocate(size);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

}  // namespace

namespace failing_allocator {

void arm(uint64_t failAt) {
    allocations = 0;
    failingAllocation = failAt;
    armed = true;
}

void disarm() { armed = false; }

uint64_t counted() { return allocations; }

}  // namespace failing_allocator

extern "C" {
void* __wrap_malloc(size_t size) { return failsNow() ? nullptr : __real_malloc(size); }
void* __wrap_calloc(size_t count, size_t size) { return failsNow() ? nullptr : __real_calloc(count, size); }
// On the injected failure the old block stays valid and still belongs to the caller, as with a
// real realloc.
void* __wrap_realloc(void* pointer, size_t size) { return failsNow() ? nullptr : __real_realloc(pointer, size); }
}

void* operator new(size_t size) { return allocateOrThrow(size); }
void* operator new[](size_t size) { return allocateOrThrow(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
// Plain free fits because the new operators take their memory from __real_malloc.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
