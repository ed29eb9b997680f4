// Which file a row goes to: the row's identity, and the row cache that computes it once per distinct row of
// the output set.
#include <cstring>

#include "core/md5.h"
#include "core/out_of_memory.h"
#include "pipeline/csv_writer.h"

namespace {

void putLittleEndian(uint8_t* bytes, uint64_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// The key with the addresses that the writer merges cleared (their has-flags stay).
cCsvFileKey_t mergedKey(const cCsvWriter_t* writer, const cCsvFileKey_t* key) {
    cCsvFileKey_t merged = *key;
    merged.reserved[0] = merged.reserved[1] = merged.reserved[2] = 0;
    if (writer->pgnSrcMerge == 1) {
        merged.source = 0;
    }
    if (writer->pgnDstMerge == 1) {
        merged.destination = 0;
    }
    return merged;
}

// The MD5 of device, key bytes, value name hashes and the from values of the groups decoded, as the first
// 8 bytes of the digest. The groups keep apart rows that name other groups in their path although their
// values carry the same names (an empty group, or a short payload that drops a group's signals).
uint64_t identityOf(const cCsvWriter_t* writer, const cCsvFileKey_t& key, const cDbDecodeResult_t* result) {
    uint8_t keyBytes[sizeof(cCsvFileKey_t)] = {};
    putLittleEndian(keyBytes, key.nameHash, 8);
    putLittleEndian(keyBytes + 8, key.frameType, 4);
    keyBytes[12] = key.channel;
    putLittleEndian(keyBytes + 16, key.key, 4);
    keyBytes[20] = key.source;
    keyBytes[21] = key.hasSource;
    keyBytes[22] = key.destination;
    keyBytes[23] = key.hasDestination;
    cMd5Context_t ctx;
    md5Init(&ctx);
    md5Update(&ctx, writer->device.data(), static_cast<uint32_t>(writer->device.size()));
    md5Update(&ctx, keyBytes, sizeof keyBytes);
    for (const cDbDecodedSignal_t& value : result->values) {
        uint8_t hashBytes[4];
        putLittleEndian(hashBytes, value.nameHash, 4);
        md5Update(&ctx, hashBytes, sizeof hashBytes);
    }
    for (const cDbDecodedGroup_t& decoded : result->groups) {
        uint8_t fromBytes[4];
        putLittleEndian(fromBytes, decoded.group->from, 4);
        md5Update(&ctx, fromBytes, sizeof fromBytes);
    }
    uint8_t digest[16];
    md5Final(&ctx, digest);
    uint64_t identity = 0;
    for (int i = 7; i >= 0; --i) {
        identity = identity << 8 | digest[i];
    }
    return identity;
}

// The row's key for the cache; false when it followed more groups than the key holds.
bool rowKeyOf(const cCsvFileKey_t& key, const cDbDecodeResult_t* result, uint64_t payloadSize, cCsvRowKey_t* row) {
    const size_t groupCount = result->groups.size();
    if (groupCount > kCsvRowKeyGroups) {
        return false;
    }
    *row = cCsvRowKey_t{key, result->msg, payloadSize, groupCount, {}};
    for (size_t i = 0; i < groupCount; ++i) {
        row->groups[i] = result->groups[i].group;
    }
    return true;
}

uint64_t mix(uint64_t hash, uint64_t word) {
    hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
    return hash ^ (hash >> 32);
}

}  // namespace

size_t cCsvRowKeyHash_t::operator()(const cCsvRowKey_t& key) const noexcept {
    uint64_t words[3];
    std::memcpy(words, &key.file, sizeof words);
    uint64_t hash = 0x9E3779B97F4A7C15ull;
    for (const uint64_t word : words) {
        hash = mix(hash, word);
    }
    hash = mix(hash, reinterpret_cast<uintptr_t>(key.msg));
    hash = mix(hash, key.payloadSize);
    for (uint64_t i = 0; i < key.groupCount; ++i) {
        hash = mix(hash, reinterpret_cast<uintptr_t>(key.groups[i]));
    }
    return static_cast<size_t>(hash ^ (hash >> 29));
}

cCsvFile_t* csvWriterGetFile(cCsvWriter_t* writer, const cCsvFileKey_t* key, const cDbDecodeResult_t* result,
                             uint64_t payloadSize) {
    try {
        const cCsvFileKey_t merged = mergedKey(writer, key);
        cCsvRowKey_t row;
        const bool cached = rowKeyOf(merged, result, payloadSize, &row);
        if (cached) {
            if (const auto known = writer->rowFiles.find(row); known != writer->rowFiles.end()) {
                return writer->outputs->reuse(known->second);
            }
        }
        cCsvFile_t* file = writer->outputs->fileFor(identityOf(writer, merged, result), result,
                                                    csvWriterBuildPath(writer, key, result));
        if (file != nullptr && cached) {
            writer->rowFiles.emplace(row, file);
        }
        return file;
    } catch (...) {
        outOfMemoryNote();
        return nullptr;
    }
}
