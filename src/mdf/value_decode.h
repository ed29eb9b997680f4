// Reading a channel's raw value out of one record, and turning it into an engineering value.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "mdf/tree.h"

namespace mdf {

// Decides how the channel's value is read from records of recordSize bytes (after the record id).
ValueLayout makeValueLayout(const ChannelImpl& channel, uint64_t recordSize);

// The layout's bits of the record as an unsigned number (shifted and masked); the layout must fit.
inline uint64_t readRawBits(const ValueLayout& layout, const uint8_t* record) {
    const uint8_t* bytes = record + layout.firstByte;
    if (layout.load8) {
        uint64_t word;
        std::memcpy(&word, bytes, sizeof word);  // the platform is little-endian
        return (word >> layout.shift) & layout.mask;
    }
    unsigned __int128 value = 0;
    if (layout.bigEndian) {
        for (uint32_t i = 0; i < layout.byteCount; ++i) {
            value = (value << 8) | bytes[i];
        }
    } else if (layout.byteCount <= 8) {
        uint64_t low = 0;
        std::memcpy(&low, bytes, layout.byteCount);  // the platform is little-endian
        value = low;
    } else {
        for (uint32_t i = layout.byteCount; i-- > 0;) {
            value = (value << 8) | bytes[i];
        }
    }
    return static_cast<uint64_t>(value >> layout.shift) & layout.mask;
}

inline int64_t signExtend(uint64_t bits, uint32_t bitCount) {
    if (bitCount == 0 || bitCount >= 64) {
        return static_cast<int64_t>(bits);
    }
    const uint64_t sign = uint64_t{1} << (bitCount - 1);
    return static_cast<int64_t>((bits ^ sign) - sign);
}

double halfToDouble(uint16_t half);

inline double bitsToFloat(uint64_t bits, uint32_t bitCount) {
    if (bitCount == 32) {
        const uint32_t narrow = static_cast<uint32_t>(bits);
        float value;
        std::memcpy(&value, &narrow, sizeof value);
        return value;
    }
    if (bitCount == 16) {
        return halfToDouble(static_cast<uint16_t>(bits));
    }
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Applies a numeric conversion to x; Kind::None and text conversions are not passed here.
double convertNumber(const Conversion& conversion, double x);

}  // namespace mdf
