// A growable byte array that does not zero what it grows by: sample data is written over at once,
// and zeroing hundreds of megabytes first would cost as much as reading them.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace mdf {

class ByteBuffer {
public:
    ByteBuffer() = default;
    ~ByteBuffer() { std::free(data_); }
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

    void reserve(size_t capacity) {
        if (capacity > capacity_) {
            reallocate(capacity);
        }
    }
    // Makes room for length more bytes and returns where they go; the caller fills them.
    uint8_t* grow(size_t length) {
        if (length > capacity_ - size_) {
            const size_t needed = size_ + length;
            if (needed < size_) {
                throw std::bad_alloc();
            }
            reallocate(needed > 2 * capacity_ ? needed : 2 * capacity_);
        }
        uint8_t* at = data_ + size_;
        size_ += length;
        return at;
    }
    void append(const uint8_t* bytes, size_t length) {
        if (length > 0) {
            std::memcpy(grow(length), bytes, length);
        }
    }
    void truncate(size_t length) {
        if (length < size_) {
            size_ = length;
        }
    }

private:
    void reallocate(size_t capacity) {
        void* moved = std::realloc(data_, capacity == 0 ? 1 : capacity);
        if (moved == nullptr) {
            throw std::bad_alloc();
        }
        data_ = static_cast<uint8_t*>(moved);
        capacity_ = capacity;
    }

    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace mdf
