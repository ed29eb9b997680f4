// Bit numbering of signals in a payload.
#pragma once

#include <cstdint>

// Start index stored for a DBC start bit: little endian (byteOrder non-zero) unchanged; big endian
// keeps the byte and mirrors the bit, giving the MSB-first position (7 -> 0, 0 -> 7, 8 -> 15).
uint16_t dbStartBitToIndex(uint16_t startBit, uint32_t byteOrder);

// Raw value of length bits from MSB-first position index (big endian). The caller has checked that
// the bits lie in the data. Fields longer than 64 bits give their 64 least significant bits.
uint64_t dbBitsMsbFirst(const uint8_t* data, uint16_t index, uint8_t length);
// Raw value of length bits whose least significant bit is bit start (little endian). Same rules.
uint64_t dbBitsLsbFirst(const uint8_t* data, uint16_t start, uint8_t length);
