/*
 * Serves exact byte ranges from a stream buffer and seeks only when the wanted offset differs from
 * the tracked position. Open() must succeed first, since Read() checks ranges against the size it
 * finds.
 */
#include "mdf/file_input.h"

namespace mdf {

FileInput::FileInput(std::shared_ptr<std::streambuf> buffer) : buffer_(std::move(buffer)) {}

bool FileInput::Open() {
    if (!buffer_) {
        return false;
    }
    const std::streampos end = buffer_->pubseekoff(0, std::ios_base::end, std::ios_base::in);
    positionKnown_ = false;
    if (end == std::streampos(std::streamoff(-1)) || std::streamoff(end) < 0) {
        return false;
    }
    size_ = static_cast<uint64_t>(std::streamoff(end));
    position_ = size_;
    positionKnown_ = true;
    return true;
}

bool FileInput::Read(uint64_t offset, void* destination, size_t length) {
    if (!Contains(offset, length)) {
        return false;
    }
    // After 24 bytes read at 64 the position is 88, so a read at 88 skips the seek.
    if (!positionKnown_ || position_ != offset) {
        const std::streampos target(static_cast<std::streamoff>(offset));
        const std::streampos reached = buffer_->pubseekpos(target, std::ios_base::in);
        if (reached != target) {
            positionKnown_ = false;
            return false;
        }
        position_ = offset;
        positionKnown_ = true;
    }
    char* out = static_cast<char*>(destination);
    size_t done = 0;
    while (done < length) {
        // sgetn may deliver less than asked, so it is repeated until nothing more comes.
        const std::streamsize got =
            buffer_->sgetn(out + done, static_cast<std::streamsize>(length - done));
        if (got <= 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    // A short read also moves the stream, so the bytes received count either way.
    position_ += done;
    bytesRead_ += done;
    return done == length;
}

}  // namespace mdf
