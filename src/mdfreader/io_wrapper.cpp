#include "mdfreader/io_wrapper.h"

#include <cstring>
#include <stdexcept>

cIO_wrapper::cIO_wrapper(cStream_t* input) : position(0), stream(input) {
    std::memset(buffer, 0, sizeof(buffer));
    if (stream == nullptr) {
        throw std::invalid_argument("No input argument");
    }
    streamSeek(stream, 0, STREAM_SEEK_SET);
}

// Pending put-area characters are not written here: the MDF layer never writes.
cIO_wrapper::~cIO_wrapper() = default;

cIO_wrapper::off_type cIO_wrapper::consumed() const {
    return eback() == nullptr ? 0 : static_cast<off_type>(gptr() - eback());
}

cIO_wrapper::int_type cIO_wrapper::underflow() {
    sync();
    position += consumed();
    const int64_t target = static_cast<int64_t>(position);
    int64_t read = 0;
    if (target >= 0 && streamSeek(stream, target, STREAM_SEEK_SET) == target) {
        read = streamRead(stream, buffer, kBufferSize);
    }
    if (read <= 0) {
        setg(nullptr, nullptr, nullptr);
        return traits_type::eof();
    }
    setg(buffer, buffer, buffer + read);
    return traits_type::to_int_type(buffer[0]);
}

cIO_wrapper::int_type cIO_wrapper::overflow(int_type c) {
    const int64_t target = static_cast<int64_t>(position);
    if (target < 0 || streamSeek(stream, target, STREAM_SEEK_SET) != target) {
        return traits_type::eof();
    }
    const int64_t pending = pbase() == nullptr ? 0 : static_cast<int64_t>(pptr() - pbase());
    if (pending > 0) {
        if (streamWrite(stream, pbase(), static_cast<uint64_t>(pending)) != pending) {
            return traits_type::eof();
        }
        position += pending;
    }
    setg(nullptr, nullptr, nullptr);
    setp(buffer, buffer + kBufferSize);
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::not_eof(c);
    }
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

// A failed seek or short write empties the put area all the same and leaves `position` after
// whatever was written, so that the wrapper never retries a half-written area; it reports -1.
int cIO_wrapper::sync() {
    if (pptr() == nullptr) {
        return 0;
    }
    const int64_t pending = static_cast<int64_t>(pptr() - pbase());
    const int64_t target = static_cast<int64_t>(position);
    int result = 0;
    if (target < 0 || streamSeek(stream, target, STREAM_SEEK_SET) != target) {
        result = -1;
    } else if (pending > 0) {
        const int64_t written = streamWrite(stream, pbase(), static_cast<uint64_t>(pending));
        if (written > 0) {
            position += written;
        }
        if (written != pending) {
            result = -1;
        }
    }
    setp(nullptr, nullptr);
    return result;
}

cIO_wrapper::pos_type cIO_wrapper::seekoff(off_type offset, std::ios_base::seekdir direction,
                                           std::ios_base::openmode) {
    sync();
    int64_t answer;
    if (direction == std::ios_base::beg) {
        answer = streamSeek(stream, offset, STREAM_SEEK_SET);
    } else if (direction == std::ios_base::cur) {
        const off_type target = static_cast<off_type>(position) + consumed() + offset;
        answer = streamSeek(stream, target, STREAM_SEEK_SET);
    } else if (direction == std::ios_base::end) {
        answer = streamSeek(stream, offset, STREAM_SEEK_END);
    } else {
        return pos_type(off_type(-1));
    }
    position = pos_type(answer);
    setg(nullptr, nullptr, nullptr);
    // Every failure answers -1, the one value a stream-buffer caller recognises as failure; the
    // negative position stays and makes every refill fail until the next successful seek.
    return answer < 0 ? pos_type(off_type(-1)) : pos_type(answer);
}

cIO_wrapper::pos_type cIO_wrapper::seekpos(pos_type target, std::ios_base::openmode mode) {
    return seekoff(off_type(target), std::ios_base::beg, mode);
}
