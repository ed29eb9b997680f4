// Reads byte ranges of the input through its stream buffer, tracking the position itself so that
// a read where the last one ended needs no seek (every seek empties the adapter's window).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <streambuf>

namespace mdf {

class FileInput {
public:
    explicit FileInput(std::shared_ptr<std::streambuf> buffer);

    // Finds the input's size by seeking to its end; false when the buffer cannot seek.
    bool Open();
    uint64_t Size() const { return size_; }
    // True when [offset, offset + length) lies inside the input.
    bool Contains(uint64_t offset, uint64_t length) const {
        return offset <= size_ && length <= size_ - offset;
    }
    // Reads exactly length bytes at offset; false on a failed seek, a range outside the input or a short read.
    bool Read(uint64_t offset, void* destination, size_t length);
    // True once the blocks read have taken far more bytes than the input holds: overlapping blocks
    // that all link to one another would otherwise make the work grow with the square of the size.
    bool OverBudget() const { return bytesRead_ / 16 > size_ + (4u << 20); }

private:
    std::shared_ptr<std::streambuf> buffer_;
    uint64_t size_ = 0;
    uint64_t position_ = 0;
    bool positionKnown_ = false;
    uint64_t bytesRead_ = 0;
};

}  // namespace mdf
