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

// Variable-length values as stored: a UINT32 length, then the bytes. The records of a VLSD channel
// group follow each other, and starts holds where each begins; the values of signal data are found
// by their offsets alone, wherever these point (padding between values is allowed).
struct VlsdValues {
    ByteBuffer bytes;
    std::vector<uint64_t> starts;
    bool indexed = false;  // starts lists every value (a VLSD channel group)

    // The value that begins at offset; false when none does (for signal data: when no whole value
    // fits there). hint: the value's likely index (the n-th value usually belongs to the n-th
    // sample), tried before a search.
    bool ValueAt(uint64_t offset, uint64_t hint, const uint8_t*& data, uint32_t& length) const;
    // The index-th value in stream order.
    bool ValueByIndex(uint64_t index, const uint8_t*& data, uint32_t& length) const;
};

// Where ReadData puts each channel group's records; null entries are skipped (by group index).
struct RecordTargets {
    std::vector<GroupSamples*> fixed;
    std::vector<VlsdValues*> variable;
};

// Reads the records of every group (up to its sample count) into the targets, and notes in the data
// group how many each group gave and whether anything was lost; false after an error message.
bool readRecords(FileInput& input, DataGroupImpl& dataGroup, RecordTargets& targets);

// Counts the records of each group that the data holds, without a limit; false after an error message.
// whole: false when the data ends inside a record.
bool countRecords(FileInput& input, const DataGroupImpl& dataGroup, std::vector<uint64_t>& counts, bool& whole);

// Joins the payloads of an SD chain; false after an error message.
bool readSignalData(FileInput& input, const std::vector<DataPiece>& pieces, const std::string& channelName,
                    VlsdValues& values);

}  // namespace mdf
