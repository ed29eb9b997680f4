/*
 * Parses one block in stages, each relying on the checks before it: header, id, length, link
 * count, links, then at most maxData bytes of data. Lengths and counts are checked before they
 * size a buffer, so a corrupt header cannot ask for more memory than the file's size justifies. On
 * failure the block may be partly filled.
 */
#include "mdf/block.h"

#include <cstdio>

namespace mdf {

std::string hexOffset(uint64_t offset) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(offset));
    return text;
}

bool readBlock(FileInput& input, uint64_t offset, const char* expected, uint64_t maxData, Block& block,
               std::string& error) {
    block = Block();
    block.offset = offset;
    uint8_t head[kBlockHeaderSize];
    // Checked once per block, so a walk over overlapping blocks ends here with an error.
    if (input.OverBudget()) {
        error = "the blocks refer to far more data than the file holds";
        return false;
    }
    // The lower bound also turns away a link of 0, so callers test for an absent link themselves.
    if (offset < 64 || !input.Contains(offset, kBlockHeaderSize)) {
        error = "link " + hexOffset(offset) + " lies outside the file";
        return false;
    }
    if (!input.Read(offset, head, sizeof head)) {
        error = "cannot read the block at " + hexOffset(offset);
        return false;
    }
    std::memcpy(block.id, head, 4);
    if (head[0] != '#' || head[1] != '#') {
        error = "no block at " + hexOffset(offset);
        return false;
    }
    if (expected != nullptr && !block.Is(expected)) {
        error = "expected a ##" + std::string(expected) + " block at " + hexOffset(offset) + ", found " +
                std::string(reinterpret_cast<const char*>(head), 4);
        return false;
    }
    uint64_t linkCount = 0;
    for (int i = 0; i < 8; ++i) {
        block.length |= static_cast<uint64_t>(head[8 + i]) << (8 * i);
        linkCount |= static_cast<uint64_t>(head[16 + i]) << (8 * i);
    }
    // A length of at least 24 keeps the subtractions below from wrapping.
    if (block.length < kBlockHeaderSize || !input.Contains(offset, block.length)) {
        error = "block " + block.Name() + " at " + hexOffset(offset) + " has a length of " +
                std::to_string(block.length) + " bytes that does not fit the file";
        return false;
    }
    // Dividing the room rather than multiplying linkCount by 8 avoids overflow with a huge count.
    if (linkCount > (block.length - kBlockHeaderSize) / 8) {
        error = "block " + block.Name() + " at " + hexOffset(offset) + " claims " + std::to_string(linkCount) +
                " links, more than its length holds";
        return false;
    }
    // With length 64 and 2 links, the data starts at offset + 40 and is 24 bytes long.
    block.dataOffset = offset + kBlockHeaderSize + 8 * linkCount;
    block.dataLength = block.length - kBlockHeaderSize - 8 * linkCount;
    if (linkCount > 0) {
        std::vector<uint8_t> raw(linkCount * 8);
        if (!input.Read(offset + kBlockHeaderSize, raw.data(), raw.size())) {
            error = "cannot read the links of block " + block.Name() + " at " + hexOffset(offset);
            return false;
        }
        block.links.resize(linkCount);
        for (uint64_t l = 0; l < linkCount; ++l) {
            uint64_t link = 0;
            for (int i = 0; i < 8; ++i) {
                link |= static_cast<uint64_t>(raw[l * 8 + i]) << (8 * i);
            }
            block.links[l] = link;
        }
    }
    // dataLength keeps the full length even when fewer bytes are read; a maxData of 0 yields just
    // the header and links.
    const uint64_t wanted = block.dataLength < maxData ? block.dataLength : maxData;
    if (wanted > 0) {
        block.data.resize(wanted);
        if (!input.Read(block.dataOffset, block.data.data(), wanted)) {
            error = "cannot read the data of block " + block.Name() + " at " + hexOffset(offset);
            return false;
        }
    }
    return true;
}

}  // namespace mdf
