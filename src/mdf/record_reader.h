// Splits the data stream of a data group into the records of its channel groups.
#pragma once

#include <cstdint>
#include <vector>

#include "mdf/byte_buffer.h"
#include "mdf/file_input.h"
#include "mdf/tree.h"

namespace mdf {

// The fixed-length records of one channel group, back to back (record ids dropped).
struct GroupSamples {
    uint64_t recordSize = 0;
    uint64_t count = 0;
    ByteBuffer records;
};

// Variable-length values as stored: a UINT32 length, then the bytes; starts holds where each begins.
struct VlsdValues {
    ByteBuffer bytes;
    std::vector<uint64_t> starts;

    // The value that begins at offset; false when no value begins there. hint: the value's likely index
    // (the n-th value usually belongs to the n-th sample), tried before a search.
    bool ValueAt(uint64_t offset, uint64_t hint, const uint8_t*& data, uint32_t& length) const;
    // The index-th value in stream order.
    bool ValueByIndex(uint64_t index, const uint8_t*& data, uint32_t& length) const;
};

// Where ReadData puts each channel group's records; null entries are skipped (by group index).
struct RecordTargets {
    std::vector<GroupSamples*> fixed;
    std::vector<VlsdValues*> variable;
};

// Reads the records of every group (up to its sample count) into the targets; false after an error message.
bool readRecords(FileInput& input, const DataGroupImpl& dataGroup, RecordTargets& targets);

// Counts the records of each group that the data holds, without a limit; false after an error message.
bool countRecords(FileInput& input, const DataGroupImpl& dataGroup, std::vector<uint64_t>& counts);

// Joins the payloads of an SD chain and indexes its values; false after an error message.
bool readSignalData(FileInput& input, const std::vector<DataPiece>& pieces, const std::string& channelName,
                    VlsdValues& values);

}  // namespace mdf
