#include "mdf/data_pieces.h"

#include <cstring>
#include <unordered_set>

#include "mdf/block.h"

namespace mdf {
namespace {

// Deflate cannot expand data by more than about 1032:1; a DZ claiming more is lying.
constexpr uint64_t kMaxInflateRatio = 1032;
constexpr uint64_t kDzHeadSize = 24;

uint64_t u64At(const uint8_t* p) {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        value |= static_cast<uint64_t>(p[i]) << (8 * i);
    }
    return value;
}

// The 24-byte header of a block whose stated length cannot be taken as it stands: an open DT and a
// block cut by the end of the file both claim more than the file holds.
struct BlockHead {
    uint8_t bytes[kBlockHeaderSize];

    bool Is(const char* kind) const {
        return bytes[2] == static_cast<uint8_t>(kind[0]) && bytes[3] == static_cast<uint8_t>(kind[1]);
    }
    uint64_t Length() const { return u64At(bytes + 8); }
    uint64_t LinkCount() const { return u64At(bytes + 16); }
};

// False when the header is not in the file or is no block header.
bool readBlockHead(FileInput& input, uint64_t link, BlockHead& head) {
    return link >= 64 && input.Contains(link, kBlockHeaderSize) && input.Read(link, head.bytes, kBlockHeaderSize) &&
           head.bytes[0] == '#' && head.bytes[1] == '#';
}

// The data of a leaf block without links, taken to run from its header to the end of the file.
DataPiece pieceToEndOfFile(const FileInput& input, uint64_t link) {
    DataPiece piece;
    piece.payloadOffset = link + kBlockHeaderSize;
    piece.storedLength = input.Size() - piece.payloadOffset;
    piece.payloadLength = piece.storedLength;
    return piece;
}

// A DT still open when its writer stopped may carry the length it was opened with (0, or one past the
// end of the file); only its header is checked, and its data is taken to run to the end of the file.
bool addOpenDataBlock(FileInput& input, uint64_t link, std::vector<DataPiece>& pieces) {
    BlockHead head;
    if (!readBlockHead(input, link, head) || !head.Is("DT") || head.LinkCount() != 0) {
        return false;
    }
    pieces.push_back(pieceToEndOfFile(input, link));
    return true;
}

// A file cut short (a logger that lost power, a copy that stopped) ends inside a data block or
// before it: the stream keeps the bytes present up to there and stops. True when the block at link
// is such a block; one of the plain kind (null: none) adds the bytes present, any other only the mark
// that the stream ends.
bool addCutBlock(FileInput& input, uint64_t link, const char* leafKind, std::vector<DataPiece>& pieces) {
    if (link < 64) {
        return false;
    }
    DataPiece piece;
    if (input.Contains(link, kBlockHeaderSize)) {  // else not even the block header is in the file
        BlockHead head;
        if (!readBlockHead(input, link, head)) {
            return false;
        }
        if (head.Length() < kBlockHeaderSize || input.Contains(link, head.Length())) {
            return false;  // the block fits: whatever is wrong with it, the file was not cut inside it
        }
        if (leafKind != nullptr && head.Is(leafKind) && head.LinkCount() == 0) {
            piece = pieceToEndOfFile(input, link);
        }
    }
    piece.cut = true;
    pieces.push_back(piece);
    return true;
}

bool addLeaf(FileInput& input, uint64_t link, const char* leafKind, std::vector<DataPiece>& pieces,
             std::string& error, bool staleLengths) {
    Block block;
    if (!readBlock(input, link, nullptr, kDzHeadSize, block, error)) {
        if (staleLengths && std::strcmp(leafKind, "DT") == 0 && addOpenDataBlock(input, link, pieces)) {
            error.clear();
            return true;
        }
        if (addCutBlock(input, link, leafKind, pieces)) {
            error.clear();
            return true;
        }
        return false;
    }
    DataPiece piece;
    if (block.Is(leafKind)) {
        piece.payloadOffset = block.dataOffset;
        piece.storedLength = block.dataLength;
        piece.payloadLength = block.dataLength;
        pieces.push_back(piece);
        return true;
    }
    if (!block.Is("DZ")) {
        error = "block " + block.Name() + " at " + hexOffset(link) + " cannot hold ##" + leafKind + " data";
        return false;
    }
    if (block.data[0] != static_cast<uint8_t>(leafKind[0]) || block.data[1] != static_cast<uint8_t>(leafKind[1])) {
        error = "DZ block at " + hexOffset(link) + " replaces a " +
                std::string(reinterpret_cast<const char*>(block.data.data()), 2) + " block, not " + leafKind;
        return false;
    }
    piece.zipped = true;
    piece.zipType = block.U8(2);
    piece.zipParameter = block.U32(4);
    piece.payloadLength = block.U64(8);
    piece.storedLength = block.U64(16);
    piece.payloadOffset = block.dataOffset + kDzHeadSize;
    if (piece.zipType > 1) {
        error = "DZ block at " + hexOffset(link) + " uses the unknown zip type " + std::to_string(piece.zipType);
        return false;
    }
    if (piece.storedLength > block.dataLength - kDzHeadSize) {
        error = "DZ block at " + hexOffset(link) + " claims " + std::to_string(piece.storedLength) +
                " compressed bytes, more than the block holds";
        return false;
    }
    if (piece.payloadLength / kMaxInflateRatio > piece.storedLength + 1) {
        error = "DZ block at " + hexOffset(link) + " claims " + std::to_string(piece.payloadLength) +
                " bytes from " + std::to_string(piece.storedLength) + " compressed bytes";
        return false;
    }
    pieces.push_back(piece);
    return true;
}

}  // namespace

uint64_t payloadTotal(const std::vector<DataPiece>& pieces) {
    uint64_t total = 0;
    for (const DataPiece& piece : pieces) {
        total = piece.payloadLength > UINT64_MAX - total ? UINT64_MAX : total + piece.payloadLength;
    }
    return total;
}

bool collectDataPieces(FileInput& input, uint64_t link, const char* leafKind, std::vector<DataPiece>& pieces,
                       std::string& error, bool staleLengths) {
    if (link == 0) {
        return true;
    }
    Block block;
    if (!readBlock(input, link, nullptr, 0, block, error)) {
        return addLeaf(input, link, leafKind, pieces, error, staleLengths);
    }
    if (!block.Is("DL") && !block.Is("HL")) {
        return addLeaf(input, link, leafKind, pieces, error, staleLengths);
    }
    uint64_t listLink = link;
    if (block.Is("HL")) {
        listLink = block.Link(0);
        if (listLink == 0) {
            return true;
        }
    }
    std::unordered_set<uint64_t> visited;
    std::unordered_set<uint64_t> leaves;
    while (listLink != 0) {
        if (!visited.insert(listLink).second) {
            error = "the DL chain loops back to " + hexOffset(listLink);
            return false;
        }
        Block list;
        if (!readBlock(input, listLink, "DL", 8, list, error)) {
            if (addCutBlock(input, listLink, nullptr, pieces)) {
                error.clear();  // the blocks a cut list would name are not in the file either
                return true;
            }
            return false;
        }
        for (size_t i = 1; i < list.links.size(); ++i) {
            const uint64_t leaf = list.links[i];
            if (leaf == 0) {
                continue;
            }
            if (!leaves.insert(leaf).second) {
                error = "the DL at " + hexOffset(listLink) + " lists the block at " + hexOffset(leaf) + " twice";
                return false;
            }
            if (!addLeaf(input, leaf, leafKind, pieces, error, staleLengths)) {
                return false;
            }
            if (isCutShort(pieces)) {
                return true;  // nothing after a cut is in the file
            }
        }
        listLink = list.Link(0);
    }
    return true;
}

}  // namespace mdf
