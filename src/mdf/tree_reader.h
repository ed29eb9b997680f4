// Builds the block tree of ReadEverythingButData: header, file history, data groups, channel groups,
// channels with their compositions and conversions, and the shape of every data stream.
#pragma once

#include <memory>

#include "mdf/file_input.h"
#include "mdf/tree.h"

namespace mdf {

// Unfinalized flag: the offsets of VLSD values are stale, so values pair with records by order.
constexpr uint16_t kUnfinVlsdOffsets = 0x40;

struct TreeOptions {
    bool unfinalized = false;
    uint16_t unfinalizedFlags = 0;
};

// Null (after an error message) when the header cannot be read. Otherwise the tree; complete is false
// when a later block could not be read (the error was logged and what was read is kept).
std::unique_ptr<HeaderBlock> readTree(FileInput& input, const TreeOptions& options, bool& complete);

}  // namespace mdf
