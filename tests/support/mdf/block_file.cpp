// Block placement and the layouts of a data stream: DT / SD, DZ, DL chains and HL.
#include <algorithm>
#include <stdexcept>

#include <zlib.h>

#include "support/mdf/writer_internal.h"

namespace mdfw {

namespace {

// Builds an MDF file image in memory by appending blocks to bytes_ and using their offsets as
// links. Every block goes through add, which aligns it, writes the header and links, and returns
// the offset. addStream cuts a payload into pieces, has addDataBlock store each one plain or
// compressed, and ties them together with DL blocks and an optional HL. Targets are therefore
// normally written before the blocks that point to them; setLink patches a link afterwards.
std::string deflateBytes(const char* data, size_t length) {
    // capacity goes in as the worst-case size and comes back as the real one, to which out is then
    // trimmed.
    uLongf capacity = compressBound(static_cast<uLong>(length));
    std::string out(capacity, '\0');
    const int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &capacity,
                             reinterpret_cast<const Bytef*>(data), static_cast<uLong>(length), Z_BEST_SPEED);
    if (rc != Z_OK) throw std::runtime_error("mdfw: zlib compress2 failed");
    out.resize(capacity);
    return out;
}

// Column after column: output byte c * R + r is input byte r * C + c; the tail past R * C stays.
std::string transpose(const char* data, size_t length, uint32_t columns) {
    // Starting from a copy keeps the tail in place: abcdefg with 3 columns has 2 full rows and
    // becomes adbecfg.
    std::string out(data, length);
    if (columns == 0) return out;
    const size_t rows = length / columns;
    for (size_t r = 0; r < rows; ++r) {
        for (size_t c = 0; c < columns; ++c) out[c * rows + r] = data[r * columns + c];
    }
    return out;
}

}  // namespace

uint64_t BlockFile::add(const char* id, const std::vector<uint64_t>& links, const std::string& data) {
    // Blocks start at multiples of 8, so a size of 100 grows to 104 first. This padding belongs to
    // no block and is not counted in any length.
    bytes_.resize((bytes_.size() + 7) & ~size_t{7}, '\0');
    const uint64_t offset = bytes_.size();
    const uint64_t length = 24 + 8 * links.size() + data.size();
    bytes_.resize(offset + 24 + 8 * links.size(), '\0');
    std::memcpy(bytes_.data() + offset, id, 4);
    putU64(bytes_, offset + 8, length);
    putU64(bytes_, offset + 16, links.size());
    for (size_t i = 0; i < links.size(); ++i) putU64(bytes_, offset + 24 + 8 * i, links[i]);
    bytes_ += data;
    if (infos_) infos_->push_back({id, offset, length});
    return offset;
}

// The terminating zero is added before rounding up to 8 bytes: 7 characters fill 8 bytes, 8
// characters need 16.
uint64_t BlockFile::addText(const char* id, const std::string& text) {
    std::string data = text;
    data.push_back('\0');
    data.resize((data.size() + 7) & ~size_t{7}, '\0');
    return add(id, {}, data);
}

uint64_t BlockFile::addComment(const Comment& comment) {
    switch (comment.kind) {
        // Offset 0 serves as the null link, so the result can be stored as a link without a check.
        case Comment::Kind::None: return 0;
        case Comment::Kind::Tx: return addText("##TX", comment.text);
        case Comment::Kind::Md: return addText("##MD", comment.text);
    }
    return 0;
}

// block must be an offset returned by add, and index must be below the number of links given then,
// or the write lands in the block's data.
void BlockFile::setLink(uint64_t block, size_t index, uint64_t target) {
    putU64(bytes_, block + 24 + 8 * index, target);
}

uint64_t BlockFile::addDataBlock(const std::string& payload, size_t from, size_t length, const DataLayout& layout,
                                 const char* blockKind, uint32_t columns) {
    const char* data = payload.data() + from;
    if (layout.block == DataLayout::Block::Plain) {
        return add(blockKind[0] == 'S' ? "##SD" : "##DT", {}, std::string(data, length));
    }
    const bool transposed = layout.block == DataLayout::Block::Transposed;
    uint32_t zipColumns = 0;
    // The layout's own column count wins over the caller's. The floor of 1 gives a valid count,
    // with which transposition leaves the bytes as they are.
    if (transposed) zipColumns = std::max<uint32_t>(1, layout.transposeColumns ? layout.transposeColumns : columns);
    const std::string compressed =
        transposed ? [&] { const std::string t = transpose(data, length, zipColumns); return deflateBytes(t.data(), t.size()); }()
                   : deflateBytes(data, length);
    // The DZ data starts with the two letters of the replaced block type, the zip type, the column
    // count, and the sizes before and after compression.
    std::string head(24, '\0');
    head[0] = blockKind[0];
    head[1] = blockKind[1];
    head[2] = transposed ? 1 : 0;
    putU32(head, 4, zipColumns);
    putU64(head, 8, length);
    putU64(head, 16, compressed.size());
    return add("##DZ", {}, head + compressed);
}

uint64_t BlockFile::addStream(const std::string& payload, const DataLayout& layout, const char* blockKind,
                              uint32_t columns) {
    // An empty payload gives a null link unless a list or header was asked for; then the do loop
    // below still writes one empty block.
    if (payload.empty() && !layout.list && !layout.headerList) return 0;
    const size_t blockSize = layout.blockSize ? layout.blockSize : (payload.empty() ? 1 : payload.size());
    std::vector<uint64_t> blocks;
    std::vector<uint64_t> starts;
    size_t from = 0;
    do {
        const size_t length = std::min(blockSize, payload.size() - from);
        starts.push_back(from);
        blocks.push_back(addDataBlock(payload, from, length, layout, blockKind, columns));
        from += length;
    } while (from < payload.size());

    if (blocks.size() == 1 && !layout.list && !layout.headerList) return blocks[0];

    const size_t perList = layout.blocksPerList ? layout.blocksPerList : blocks.size();
    // Written last to first so that every DL knows its successor.
    uint64_t next = 0;
    // Rounds up: 5 blocks with 2 per list make 3 lists, holding 2, 2 and 1 blocks.
    const size_t listCount = (blocks.size() + perList - 1) / perList;
    for (size_t list = listCount; list-- > 0;) {
        const size_t first = list * perList;
        const size_t count = std::min(perList, blocks.size() - first);
        // The first link is the next DL, 0 in the last list; the data blocks follow in stream
        // order.
        std::vector<uint64_t> links{next};
        links.insert(links.end(), blocks.begin() + first, blocks.begin() + first + count);
        std::string data(8, '\0');
        // With equal lengths one block size replaces the offsets; otherwise each block's start is
        // stored, counted from the beginning of the whole stream and not of this list.
        data[0] = layout.equalLength ? 1 : 0;
        putU32(data, 4, static_cast<uint32_t>(count));
        if (layout.equalLength) {
            data.resize(16, '\0');
            putU64(data, 8, blockSize);
        } else {
            data.resize(8 + 8 * count, '\0');
            for (size_t i = 0; i < count; ++i) putU64(data, 8 + 8 * i, starts[first + i]);
        }
        next = add("##DL", links, data);
    }
    if (!layout.headerList) return next;
    std::string data(8, '\0');
    putU16(data, 0, layout.equalLength ? 1 : 0);
    data[2] = layout.block == DataLayout::Block::Transposed ? 1 : 0;
    return add("##HL", {next}, data);
}

}  // namespace mdfw
