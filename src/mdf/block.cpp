/*
 * Reads one block in steps, each relying on the checks before it: the header's range and id, its
 * length, its link count, then the links and as much data as the caller asked for. Last, the
 * header's sizes are compared with what the block's own fields call for. The first failure ends
 * the read with a message, and the block may then be partly filled.
 */
#include "mdf/block.h"

#include <cstdio>

namespace mdf {

std::string hexOffset(uint64_t offset) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(offset));
    return text;
}

namespace {

// What a block of a kind the layer reads must hold: the bytes of data its fields take, and its link
// count. Some counts depend on fields of the data section; they are known once those were read.
struct BlockShape {
    uint64_t dataBytes = 0;
    uint64_t links = 0;
    // While false, checkShape leaves the link count unchecked.
    bool linksKnown = false;
};

// A kind not listed gets the empty shape, which any block passes.
BlockShape expectedShape(const Block& block) {
    // True when the first bytes of data are loaded, or when the whole section is and a missing
    // field really counts as 0. With maxData 0 on a longer section it is false, so counts that
    // were merely not loaded are not held against the block.
    const auto read = [&](size_t bytes) { return block.data.size() >= bytes || block.data.size() == block.dataLength; };
    if (block.Is("HD")) return {32, 6, true};
    if (block.Is("FH")) return {16, 2, true};
    if (block.Is("DG")) return {8, 4, true};
    if (block.Is("HL")) return {8, 1, true};
    if (block.Is("DZ")) return {24, 0, true};
    if (block.Is("TX") || block.Is("MD") || block.Is("DT") || block.Is("SD") || block.Is("RD")) return {0, 0, true};
    if (block.Is("CG")) {
        // The remote master of MDF 4.2 (flag bit 3) brings a seventh link.
        return {32, 6 + uint64_t{(block.U16(16) & 0x08) != 0}, read(18)};
    }
    if (block.Is("CN")) {
        // The attachments, and with flag bit 12 a default x axis of three links, follow the eight.
        const uint64_t axis = (block.U32(12) & 0x1000) != 0 ? 3 : 0;
        // With 2 attachments and flag bit 12 set, 8 + 2 + 3 = 13 links are expected.
        return {72, 8 + uint64_t{block.U16(22)} + axis, read(24)};
    }
    if (block.Is("CC")) {
        // Each reference adds a link and each value 8 bytes: 3 references and 2 values call for 7
        // links and 24 + 16 = 40 bytes.
        return {24 + (read(8) ? 8 * uint64_t{block.U16(6)} : 0), 4 + uint64_t{block.U16(4)}, read(8)};
    }
    if (block.Is("DL")) {
        const uint64_t count = block.U32(4);
        // With flag bit 0 set, one 8-byte field serves all listed blocks; otherwise each has its
        // own. For 5 blocks that makes 16 or 48 bytes, and 6 links either way, the first leading
        // to the next DL.
        return {8 + (read(8) ? ((block.U8(0) & 0x01) != 0 ? 8 : 8 * count) : 0), 1 + count, read(8)};
    }
    return {};
}

// A block whose header contradicts its kind would have its fields read from the wrong bytes.
bool checkShape(const Block& block, std::string& error) {
    const BlockShape shape = expectedShape(block);
    // Compares the length stated in the header, not the bytes loaded, so a partial read passes.
    // Extra data is accepted.
    if (block.dataLength < shape.dataBytes) {
        error = "block " + block.Name() + " at " + hexOffset(block.offset) + " is too short for its fields: " +
                std::to_string(block.dataLength) + " bytes of data after its " + std::to_string(block.links.size()) +
                " links, where they take " + std::to_string(shape.dataBytes);
        return false;
    }
    if (shape.linksKnown && block.links.size() != shape.links) {
        error = "block " + block.Name() + " at " + hexOffset(block.offset) + " has " +
                std::to_string(block.links.size()) + " links where its fields call for " + std::to_string(shape.links);
        return false;
    }
    return true;
}

}  // namespace

bool readBlock(FileInput& input, uint64_t offset, const char* expected, uint64_t maxData, Block& block,
               std::string& error) {
    // Drops links and data left from an earlier use of the same object.
    block = Block();
    block.offset = offset;
    uint8_t head[kBlockHeaderSize];
    if (input.OverBudget()) {
        error = "the blocks refer to far more data than the file holds";
        return false;
    }
    // The first 64 bytes are the file's identification block, so no link may point there; this
    // also refuses a null link.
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
    // Once the length is known to fit the file, the offsets computed below stay inside it and
    // cannot overflow.
    if (block.length < kBlockHeaderSize || !input.Contains(offset, block.length)) {
        error = "block " + block.Name() + " at " + hexOffset(offset) + " has a length of " +
                std::to_string(block.length) + " bytes that does not fit the file";
        return false;
    }
    // Dividing avoids the overflow that 8 * linkCount could have. A length of 40 leaves 16 bytes,
    // so at most 2 links; this also bounds the allocation for them by the file's size.
    if (linkCount > (block.length - kBlockHeaderSize) / 8) {
        error = "block " + block.Name() + " at " + hexOffset(offset) + " claims " + std::to_string(linkCount) +
                " links, more than its length holds";
        return false;
    }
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
    // dataLength keeps the full length even when fewer bytes are loaded, so a caller can look at
    // the fields of a large block cheaply.
    const uint64_t wanted = block.dataLength < maxData ? block.dataLength : maxData;
    if (wanted > 0) {
        block.data.resize(wanted);
        if (!input.Read(block.dataOffset, block.data.data(), wanted)) {
            error = "cannot read the data of block " + block.Name() + " at " + hexOffset(offset);
            return false;
        }
    }
    // Comes last because some expected counts are taken from the data just loaded.
    return checkShape(block, error);
}

}  // namespace mdf
