// Small builders shared by the decoding tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/db.h"
#include "db/db_bits.h"
#include "db/db_decode.h"

namespace dbtest {

// Blanks may stand between byte pairs: "12 34" gives 0x12, skips the blank at index 2 and reads
// 0x34 from index 3. A lone last digit, as in "123", is dropped because the loop needs two
// characters to go on.
inline std::vector<uint8_t> bytesFromHex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        while (i < hex.size() && hex[i] == ' ') {
            ++i;
        }
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Params as the DBC loader makes them: the DBC start bit goes through dbStartBitToIndex.
inline cDbSignalParams_t dbcParams(uint32_t byteOrder, uint16_t dbcStartBit, uint8_t length,
                                   uint32_t valueType = SIGNAL_TYPE_UNSIGNED, double factor = 1.0,
                                   double offset = 0.0) {
    cDbSignalParams_t params;
    params.byteOrder = byteOrder;
    params.valueType = valueType;
    params.startIndex = dbStartBitToIndex(dbcStartBit, byteOrder);
    params.bitLength = length;
    params.factor = factor;
    params.offset = offset;
    return params;
}

// The view points into the vector, so the vector must outlive it and must not be resized while the
// view is in use.
inline cDbByteView_t view(const std::vector<uint8_t>& bytes) {
    return cDbByteView_t{bytes.data(), static_cast<int64_t>(bytes.size())};
}

}  // namespace dbtest
