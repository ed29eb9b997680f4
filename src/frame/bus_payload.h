// The payload bytes of one bus-frame record. Up to kInlineBytes live inside the record, so a classic
// CAN or LIN frame takes no heap memory; longer payloads (CAN FD, reassembled messages) use the heap.
// The interface is the part of std::vector<uint8_t> that frame handlers use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

class cBusPayload_t {
public:
    static constexpr uint32_t kInlineBytes = 8;

    using value_type = uint8_t;
    using size_type = size_t;
    using iterator = uint8_t*;
    using const_iterator = const uint8_t*;
    using reference = uint8_t&;
    using const_reference = const uint8_t&;

    cBusPayload_t() noexcept : inline_{}, size_(0), capacity_(kInlineBytes) {}
    cBusPayload_t(std::initializer_list<uint8_t> bytes) : cBusPayload_t() { assign(bytes.begin(), bytes.size()); }
    cBusPayload_t(const std::vector<uint8_t>& bytes) : cBusPayload_t() { assign(bytes.data(), bytes.size()); }
    template <std::contiguous_iterator It>
    cBusPayload_t(It first, It last) : cBusPayload_t() {
        assign(first, last);
    }
    cBusPayload_t(const cBusPayload_t& other) : cBusPayload_t() { assign(other.data(), other.size()); }
    cBusPayload_t(cBusPayload_t&& other) noexcept : cBusPayload_t() { take(other); }
    cBusPayload_t& operator=(const cBusPayload_t& other) {
        if (this != &other) {
            assign(other.data(), other.size());
        }
        return *this;
    }
    cBusPayload_t& operator=(cBusPayload_t&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    cBusPayload_t& operator=(const std::vector<uint8_t>& bytes) {
        assign(bytes.data(), bytes.size());
        return *this;
    }
    cBusPayload_t& operator=(std::initializer_list<uint8_t> bytes) {
        assign(bytes.begin(), bytes.size());
        return *this;
    }
    ~cBusPayload_t() { release(); }

    uint8_t* data() noexcept { return onHeap() ? heap_ : inline_; }
    const uint8_t* data() const noexcept { return onHeap() ? heap_ : inline_; }
    size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    size_t capacity() const noexcept { return capacity_; }

    iterator begin() noexcept { return data(); }
    iterator end() noexcept { return data() + size_; }
    const_iterator begin() const noexcept { return data(); }
    const_iterator end() const noexcept { return data() + size_; }
    uint8_t& operator[](size_t i) noexcept { return data()[i]; }
    const uint8_t& operator[](size_t i) const noexcept { return data()[i]; }
    uint8_t& front() noexcept { return data()[0]; }
    uint8_t& back() noexcept { return data()[size_ - 1]; }

    // The storage is kept, as a vector keeps it.
    void clear() noexcept { size_ = 0; }
    // Throws std::bad_alloc when the heap cannot give the room; the payload is then unchanged.
    void reserve(size_t count);
    void resize(size_t count, uint8_t value = 0);
    void assign(const uint8_t* bytes, size_t count);
    template <std::contiguous_iterator It>
    void assign(It first, It last) {
        assign(std::to_address(first), static_cast<size_t>(last - first));
    }
    // Exchanges the bytes of the two payloads without copying a heap block.
    void swap(cBusPayload_t& other) noexcept;

private:
    bool onHeap() const noexcept { return capacity_ > kInlineBytes; }
    void release() noexcept;
    // Takes other's bytes (its heap block, if any) and leaves other empty and inline.
    void take(cBusPayload_t& other) noexcept;

    union {
        uint8_t inline_[kInlineBytes];
        uint8_t* heap_;
    };
    uint32_t size_;
    uint32_t capacity_;  // kInlineBytes while the bytes are inline
};

static_assert(sizeof(cBusPayload_t) == 16);
