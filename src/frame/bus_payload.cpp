/*
 * Manages the payload's storage, in which the inline bytes and the heap pointer share one union.
 * capacity_ alone tells which of them is live, so the two change together. Growth goes through
 * reserve, and shrinking keeps the block.
 */
#include "frame/bus_payload.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

void cBusPayload_t::release() noexcept {
    if (onHeap()) {
        delete[] heap_;
        capacity_ = kInlineBytes;
    }
    size_ = 0;
}

// Overwrites the union without freeing anything, so this payload must own no heap block on entry;
// move assignment calls release first.
void cBusPayload_t::take(cBusPayload_t& other) noexcept {
    size_ = other.size_;
    capacity_ = other.capacity_;
    if (other.onHeap()) {
        heap_ = other.heap_;
    } else {
        std::memcpy(inline_, other.inline_, kInlineBytes);
    }
    other.size_ = 0;
    other.capacity_ = kInlineBytes;
}

void cBusPayload_t::reserve(size_t count) {
    if (count <= capacity_) {
        return;
    }
    if (count > std::numeric_limits<uint32_t>::max()) {
        throw std::bad_alloc();
    }
    // Grow by half again at least, so that bytes appended one by one are not copied each time.
    const size_t grown = std::min<size_t>(std::max<size_t>(count, size_t{capacity_} + capacity_ / 2),
                                          std::numeric_limits<uint32_t>::max());
    // From capacity 8, a count of 9 allocates 12 bytes and a count of 64 allocates 64.
    auto* bytes = new uint8_t[grown];
    // Copied before heap_ is set, because inline bytes share their memory with that pointer.
    std::memcpy(bytes, data(), size_);
    if (onHeap()) {
        delete[] heap_;
    }
    heap_ = bytes;
    capacity_ = static_cast<uint32_t>(grown);
}

void cBusPayload_t::resize(size_t count, uint8_t value) {
    reserve(count);
    if (count > size_) {
        std::memset(data() + size_, value, count - size_);
    }
    size_ = static_cast<uint32_t>(count);
}

void cBusPayload_t::assign(const uint8_t* bytes, size_t count) {
    if (count > capacity_) {
        size_ = 0;  // nothing of the old bytes needs to move
        reserve(count);
    }
    if (count > 0) {
        // The source may overlap this payload's own storage.
        std::memmove(data(), bytes, count);
    }
    size_ = static_cast<uint32_t>(count);
}

void cBusPayload_t::swap(cBusPayload_t& other) noexcept {
    cBusPayload_t held(std::move(other));
    other = std::move(*this);
    *this = std::move(held);
}
