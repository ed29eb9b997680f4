// The stream buffer that the MDF layer reads through, laid over one of our byte streams.
#pragma once

#include <ios>
#include <streambuf>

#include "core/stream.h"

// Reads go through one 1024-character window, refilled by one stream read after a seek of the
// stream to `position`; every seek empties the window. The stream is not owned.
class cIO_wrapper : public std::streambuf {
public:
    static constexpr std::streamsize kBufferSize = 1024;

    // Throws std::invalid_argument("No input argument") for a null stream; seeks the stream to 0.
    explicit cIO_wrapper(cStream_t* stream);
    ~cIO_wrapper() override;
    cIO_wrapper(const cIO_wrapper&) = delete;
    cIO_wrapper& operator=(const cIO_wrapper&) = delete;

    // Offset in the stream of the first character of the window.
    std::streampos windowPosition() const { return position; }

protected:
    int_type overflow(int_type c) override;
    int_type underflow() override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode mode) override;
    pos_type seekpos(pos_type target, std::ios_base::openmode mode) override;
    int sync() override;

private:
    // Characters already taken from the get area (0 when it is empty).
    off_type consumed() const;

    char buffer[kBufferSize];
    std::streampos position;
    cStream_t* stream;
};
