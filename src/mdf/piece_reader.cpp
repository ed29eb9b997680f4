/*
 * Turns a list of stored pieces into a sequence of byte chunks that the caller pulls with Next
 * until it returns false. Plain pieces are read in steps, while a zipped piece is inflated whole,
 * has its transposition undone, and comes out as one chunk. Chunks point into buffer_, so the next
 * call to Next invalidates them. The first error is final: it leaves its text in error_ and stops
 * the sequence.
 */
#include "mdf/piece_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "mdf/block.h"

namespace mdf {
namespace {

constexpr uint64_t kChunkSize = 8u << 20;

}  // namespace

// Byte r of column c moves from in[c * rows + r] to out[r * columns + c]. With length 7 and
// columns 3 there are 2 rows: a0 a1 b0 b1 c0 c1 x becomes a0 b0 c0 a1 b1 c1 x. The two buffers
// must not overlap.
void untranspose(const uint8_t* in, uint8_t* out, size_t length, size_t columns) {
    if (columns == 0) {
        std::memcpy(out, in, length);
        return;
    }
    const size_t rows = length / columns;
    // Rows in tiles, so that the rows being written stay in the cache while every column is visited.
    constexpr size_t kTileRows = 64;
    for (size_t firstRow = 0; firstRow < rows; firstRow += kTileRows) {
        const size_t tileRows = std::min(kTileRows, rows - firstRow);
        for (size_t c = 0; c < columns; ++c) {
            const uint8_t* column = in + c * rows + firstRow;
            uint8_t* target = out + firstRow * columns + c;
            for (size_t r = 0; r < tileRows; ++r) {
                target[r * columns] = column[r];
            }
        }
    }
    // Bytes that fill no whole row were never transposed and keep their place at the end.
    const size_t done = rows * columns;
    std::memcpy(out + done, in + done, length - done);
}

bool PieceReader::inflatePiece(const DataPiece& piece) {
    scratch_.resize(piece.storedLength);
    if (!input_.Read(piece.payloadOffset, scratch_.data(), scratch_.size())) {
        error_ = "cannot read the DZ data at " + hexOffset(piece.payloadOffset);
        return false;
    }
    buffer_.resize(piece.payloadLength);
    z_stream stream{};
    const int started = inflateInit(&stream);
    if (started == Z_MEM_ERROR) {
        throw std::bad_alloc();  // zlib's memory ran out, as any other: not a fault of the data
    }
    if (started != Z_OK) {
        error_ = "cannot start inflating";
        return false;
    }
    stream.next_in = scratch_.data();
    stream.next_out = buffer_.data();
    uint64_t inLeft = scratch_.size();
    uint64_t outLeft = buffer_.size();
    int status = Z_OK;
    while (status == Z_OK) {
        // avail_in and avail_out are narrower than the 64-bit lengths, so each round offers at
        // most 1 GiB; zlib advances next_in and next_out itself.
        const uInt inStep = static_cast<uInt>(std::min<uint64_t>(inLeft, 1u << 30));
        const uInt outStep = static_cast<uInt>(std::min<uint64_t>(outLeft, 1u << 30));
        stream.avail_in = inStep;
        stream.avail_out = outStep;
        status = inflate(&stream, Z_NO_FLUSH);
        inLeft -= inStep - stream.avail_in;
        outLeft -= outStep - stream.avail_out;
        if (status == Z_BUF_ERROR || (status == Z_OK && inStep == stream.avail_in && outStep == stream.avail_out)) {
            break;  // no progress: the input ended early or the output is full
        }
    }
    inflateEnd(&stream);
    if (status == Z_MEM_ERROR) {
        throw std::bad_alloc();
    }
    // Reaching the stream's end is not enough: it must also have produced exactly payloadLength
    // bytes.
    if (status != Z_STREAM_END || outLeft != 0) {
        error_ = "corrupt zlib data in the DZ block at " + hexOffset(piece.payloadOffset - 48) + " (" +
                 (status == Z_DATA_ERROR ? "invalid deflate data" : status == Z_STREAM_END ? "too few bytes"
                                                                                             : "incomplete stream") +
                 ")";
        return false;
    }
    // With one column the transposition changes nothing, so it is skipped.
    if (piece.zipType == 1 && piece.zipParameter > 1) {
        scratch_.resize(buffer_.size());
        untranspose(buffer_.data(), scratch_.data(), buffer_.size(), piece.zipParameter);
        // Next hands out buffer_, so the result must end up there.
        buffer_.swap(scratch_);
    }
    return true;
}

bool PieceReader::Next(const uint8_t*& data, size_t& size) {
    while (!failed_ && index_ < pieces_.size()) {
        const DataPiece& piece = pieces_[index_];
        if (piece.zipped) {
            ++index_;
            if (piece.payloadLength == 0) {
                continue;
            }
            if (!inflatePiece(piece)) {
                failed_ = true;
                return false;
            }
            data = buffer_.data();
            size = buffer_.size();
            return true;
        }
        const uint64_t left = piece.payloadLength - doneInPiece_;
        // Reached for an empty piece, or on the call after a piece's last chunk: 20 MiB comes out
        // as 8, 8 and 4 MiB, then the next piece starts from offset 0.
        if (left == 0) {
            ++index_;
            doneInPiece_ = 0;
            continue;
        }
        const uint64_t step = std::min(left, kChunkSize);
        buffer_.resize(step);
        if (!input_.Read(piece.payloadOffset + doneInPiece_, buffer_.data(), step)) {
            error_ = "cannot read the data at " + hexOffset(piece.payloadOffset + doneInPiece_);
            failed_ = true;
            return false;
        }
        doneInPiece_ += step;
        data = buffer_.data();
        size = step;
        return true;
    }
    return false;
}

}  // namespace mdf
