// An LZSS encoder for fixtures and benchmarks: any valid encoding of the bit format (MSB-first bits,
// tag 1 + 8-bit literal, or tag 0 + W-bit distance-1 + L-bit length-1), for chosen W and L.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ctrw {

// Greedy matching over a hash chain of 3-byte prefixes; matches stay inside the bytes already
// produced (the encoder never relies on the zeroed window before the start).
std::string lzssEncode(std::string_view data, unsigned windowBits, unsigned lookaheadBits);

// Appends bits most significant first, with no alignment; the last byte is padded with zero bits.
class BitWriter {
public:
    void put(uint32_t value, unsigned width);
    void literal(uint8_t byte) { put(1, 1), put(byte, 8); }
    // distance 1..2^W, length 1..2^L
    void reference(uint32_t distance, uint32_t length, unsigned windowBits, unsigned lookaheadBits) {
        put(0, 1), put(distance - 1, windowBits), put(length - 1, lookaheadBits);
    }
    std::string finish();

private:
    std::string bytes_;
    uint32_t pending_ = 0;
    unsigned pendingBits_ = 0;
};

}  // namespace ctrw
