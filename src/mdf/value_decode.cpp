/*
 * Splits value decoding into a step done for a channel and a step done for a value.
 * makeValueLayout turns the channel's offsets, width and data type into a byte range, shift, mask
 * and byte order. The inline readRawBits applies these to a record without checking them again,
 * which is why it relies on the fits flag worked out here. The numeric helpers then act on the
 * extracted value: halfToDouble serves bitsToFloat for 16-bit floats, and convertNumber applies
 * the channel's conversion.
 */
#include "mdf/value_decode.h"

namespace mdf {

ValueLayout makeValueLayout(const ChannelImpl& channel, uint64_t recordSize) {
    ValueLayout layout;
    layout.firstByte = channel.byteOffset;
    layout.bitCount = channel.bitCount;
    layout.shift = channel.bitOffset & 7;
    const ChannelType type = channel.Type();
    if (type == ChannelType::VirtualMaster || type == ChannelType::VirtualData) {
        layout.kind = ValueLayout::Kind::Other;  // the sample index stands for the value
        layout.fits = true;
        return layout;
    }
    const uint8_t dataType = channel.dataType;
    const bool vlsd = type == ChannelType::VariableLength;
    // VLSD is tested before the data type, because the record holds the offset and not a value of
    // that type.
    if (vlsd || dataType <= 1) {
        layout.kind = ValueLayout::Kind::Unsigned;  // a VLSD channel's record holds an unsigned offset
        layout.bigEndian = !vlsd && dataType == 1;
    } else if (dataType <= 3) {
        layout.kind = ValueLayout::Kind::Signed;
        layout.bigEndian = dataType == 3;
    } else if (dataType <= 5) {
        layout.kind = ValueLayout::Kind::Float;
        layout.bigEndian = dataType == 5;
        if (channel.bitCount != 16 && channel.bitCount != 32 && channel.bitCount != 64) {
            layout.kind = ValueLayout::Kind::Other;
        }
    } else if (dataType <= 12) {
        layout.kind = ValueLayout::Kind::Bytes;
        layout.shift = 0;
        layout.byteCount = channel.bitCount / 8;
    } else {
        layout.kind = ValueLayout::Kind::Other;
    }
    if (layout.kind == ValueLayout::Kind::Unsigned || layout.kind == ValueLayout::Kind::Signed ||
        layout.kind == ValueLayout::Kind::Float) {
        if (channel.bitCount == 0 || channel.bitCount > 64) {
            layout.kind = ValueLayout::Kind::Other;
        } else {
            // Counts each byte the bits touch: shift 4 with 12 bits gives 23 / 8 = 2 bytes. Shift
            // 3 with 64 bits gives 9, which is why readRawBits has a path wider than 64 bits.
            layout.byteCount = (layout.shift + channel.bitCount + 7) / 8;
            // Shifting a 64-bit one by 64 is undefined, so the full width has its own case.
            layout.mask = channel.bitCount == 64 ? UINT64_MAX : (uint64_t{1} << channel.bitCount) - 1;
        }
    }
    const uint64_t end = static_cast<uint64_t>(layout.firstByte) + layout.byteCount;
    layout.fits = layout.kind != ValueLayout::Kind::Other && end <= recordSize;
    // The fast path loads eight bytes whatever the value's width, so all eight must lie inside the
    // record. A 2-byte value at byte 4 of a 10-byte record fits but is read the slower way, since
    // 4 + 8 > 10.
    layout.load8 = layout.fits && !layout.bigEndian && layout.kind != ValueLayout::Kind::Bytes &&
                   layout.byteCount <= 8 && uint64_t{layout.firstByte} + 8 <= recordSize;
    return layout;
}

double halfToDouble(uint16_t half) {
    const int exponent = (half >> 10) & 0x1F;
    const int mantissa = half & 0x3FF;
    const double sign = (half & 0x8000) != 0 ? -1.0 : 1.0;
    if (exponent == 0) {
        return sign * std::ldexp(mantissa, -24);
    }
    if (exponent == 31) {
        return mantissa == 0 ? sign * INFINITY : NAN;
    }
    // Adding 1024 restores the implicit leading bit, and 25 is the exponent bias 15 plus 10
    // fraction bits: 0x3C00 gives 1024 * 2^-10 = 1.
    return sign * std::ldexp(mantissa + 1024, exponent - 25);
}

// Indexes the values unchecked: Linear needs at least 2, Rational 6, the tables one key and value
// pair, RangeToValue 1.
double convertNumber(const Conversion& conversion, double x) {
    const std::vector<double>& v = conversion.values;
    switch (conversion.kind) {
        case Conversion::Kind::Linear:
            return v[1] * x + v[0];
        case Conversion::Kind::Rational:
            return (v[0] * x * x + v[1] * x + v[2]) / (v[3] * x * x + v[4] * x + v[5]);
        case Conversion::Kind::Table:
        case Conversion::Kind::TableNearest: {
            const size_t pairs = v.size() / 2;
            if (x <= v[0]) {
                return v[1];
            }
            if (x >= v[2 * (pairs - 1)]) {
                return v[2 * (pairs - 1) + 1];
            }
            for (size_t i = 1; i < pairs; ++i) {
                const double key = v[2 * i];
                // Stops at the first key above x. With pairs (0, 10) and (10, 30), x = 4
                // interpolates to 18, while TableNearest gives 10; at the midpoint 5 it takes the
                // upper value, 30.
                if (x < key) {
                    const double lowKey = v[2 * (i - 1)];
                    const double lowValue = v[2 * (i - 1) + 1];
                    const double highValue = v[2 * i + 1];
                    if (conversion.kind == Conversion::Kind::TableNearest) {
                        return (x - lowKey) < (key - x) ? lowValue : highValue;
                    }
                    if (key == lowKey) {
                        return lowValue;
                    }
                    return lowValue + (highValue - lowValue) * (x - lowKey) / (key - lowKey);
                }
            }
            // A NaN fails each comparison above and ends here.
            return v[2 * (pairs - 1) + 1];
        }
        case Conversion::Kind::RangeToValue: {
            // Triples of low, high and value, followed by one default: 7 values make 2 ranges.
            // Both bounds are inclusive and the first match wins.
            const size_t ranges = (v.size() - 1) / 3;
            for (size_t i = 0; i < ranges; ++i) {
                if (x >= v[3 * i] && x <= v[3 * i + 1]) {
                    return v[3 * i + 2];
                }
            }
            return v.back();
        }
        default:
            return x;
    }
}

}  // namespace mdf
