#include "db/db_bits.h"

uint16_t dbStartBitToIndex(uint16_t startBit, uint32_t byteOrder) {
    if (byteOrder != 0) {
        return startBit;
    }
    return static_cast<uint16_t>((startBit & 0xFFF8u) + 7u - (startBit & 7u));
}

// Both readers walk bit by bit with 32-bit positions, so that every bit of a long reassembled
// payload is reached; the decoder's word reader gives the same values faster.
uint64_t dbBitsMsbFirst(const uint8_t* data, uint16_t index, uint8_t length) {
    uint64_t raw = 0;
    const uint32_t end = static_cast<uint32_t>(index) + length;
    for (uint32_t p = index; p < end; ++p) {
        raw = (raw << 1) | ((data[p / 8] >> (7 - p % 8)) & 1u);
    }
    return raw;
}

uint64_t dbBitsLsbFirst(const uint8_t* data, uint16_t start, uint8_t length) {
    uint64_t raw = 0;
    for (uint32_t i = static_cast<uint32_t>(start) + length; i > start; --i) {
        const uint32_t bit = i - 1;
        raw = (raw << 1) | ((data[bit / 8] >> (bit % 8)) & 1u);
    }
    return raw;
}
