// Hands out the payloads of a data stream's leaf blocks in order, in bounded chunks: DT/SD bytes as
// stored, DZ bytes inflated (and their transposition undone).
#pragma once

#include <string>
#include <vector>

#include "mdf/file_input.h"
#include "mdf/tree.h"

namespace mdf {

class PieceReader {
public:
    PieceReader(FileInput& input, const std::vector<DataPiece>& pieces) : input_(input), pieces_(pieces) {}

    // The next chunk; false at the end of the stream or after an error (then Failed() is true).
    bool Next(const uint8_t*& data, size_t& size);
    bool Failed() const { return failed_; }
    const std::string& Error() const { return error_; }

private:
    bool inflatePiece(const DataPiece& piece);

    FileInput& input_;
    const std::vector<DataPiece>& pieces_;
    size_t index_ = 0;
    uint64_t doneInPiece_ = 0;
    std::vector<uint8_t> buffer_;
    std::vector<uint8_t> scratch_;
    bool failed_ = false;
    std::string error_;
};

// Undoes the byte transposition of a DZ payload: rows of columns bytes were stored column by column.
void untranspose(const uint8_t* in, uint8_t* out, size_t length, size_t columns);

}  // namespace mdf
