/*
 * Computes the MD5 digest of data that arrives in pieces. A context is given its start values, fed
 * by any number of updates and then finalised, in that order. An update counts the bytes,
 * completes a block left over from an earlier call, hashes whole blocks straight from the caller's
 * memory and buffers the rest, so the digest does not depend on how the input was split.
 * Finalising adds the padding and the length, hashes what is left and writes out the four state
 * words.
 */
#include "core/md5.h"

#include <cstring>

namespace {

// Keeps lo below 2^29, so that the shift from bytes to bits in md5Final fits in 32 bits.
constexpr uint32_t kCountMask = 0x1fffffff;

// bits must be 1 to 31, since with 0 the right shift would be by 32, which is undefined for a
// 32-bit value. The steps below use 4 to 23.
inline uint32_t rotateLeft(uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

// Built byte by byte, so neither the host's byte order nor the alignment of bytes matters: 01 02
// 03 04 gives 0x04030201.
inline uint32_t loadLittleEndian(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

inline void storeLittleEndian(uint8_t* bytes, uint32_t value) {
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
    bytes[2] = static_cast<uint8_t>(value >> 16);
    bytes[3] = static_cast<uint8_t>(value >> 24);
}

// Chooses bit by bit: where x has a 1 the bit of y comes out, where it has a 0 the bit of z.
// roundG does the same with z choosing between x and y.
inline uint32_t roundF(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
inline uint32_t roundG(uint32_t x, uint32_t y, uint32_t z) { return y ^ (z & (x ^ y)); }
inline uint32_t roundH(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t roundI(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// A step changes only its first register. The calls rotate the register names (a, d, c, b) instead
// of moving values, so four steps renew all four. The arguments are evaluated more than once and
// the macro expands to two statements, so pass plain variables and do not use it as the body of an
// unbraced if.
#define MD5_STEP(f, a, b, c, d, word, constant, shift) \
    (a) += f((b), (c), (d)) + (word) + (constant);     \
    (a) = rotateLeft((a), (shift)) + (b)

// The RFC 1321 transform of every 64-byte block of data; size is a positive multiple of 64.
const uint8_t* md5Body(cMd5Context_t* ctx, const uint8_t* data, uint64_t size) {
    uint32_t a = ctx->a, b = ctx->b, c = ctx->c, d = ctx->d;
    uint32_t x[16];
    do {
        for (int i = 0; i < 16; ++i) {
            x[i] = loadLittleEndian(data + 4 * i);
        }
        // Added back after the 64 steps, which chains this block's result to everything hashed
        // before it.
        const uint32_t savedA = a, savedB = b, savedC = c, savedD = d;

        MD5_STEP(roundF, a, b, c, d, x[0], 0xd76aa478, 7);
        MD5_STEP(roundF, d, a, b, c, x[1], 0xe8c7b756, 12);
        MD5_STEP(roundF, c, d, a, b, x[2], 0x242070db, 17);
        MD5_STEP(roundF, b, c, d, a, x[3], 0xc1bdceee, 22);
        MD5_STEP(roundF, a, b, c, d, x[4], 0xf57c0faf, 7);
        MD5_STEP(roundF, d, a, b, c, x[5], 0x4787c62a, 12);
        MD5_STEP(roundF, c, d, a, b, x[6], 0xa8304613, 17);
        MD5_STEP(roundF, b, c, d, a, x[7], 0xfd469501, 22);
        MD5_STEP(roundF, a, b, c, d, x[8], 0x698098d8, 7);
        MD5_STEP(roundF, d, a, b, c, x[9], 0x8b44f7af, 12);
        MD5_STEP(roundF, c, d, a, b, x[10], 0xffff5bb1, 17);
        MD5_STEP(roundF, b, c, d, a, x[11], 0x895cd7be, 22);
        MD5_STEP(roundF, a, b, c, d, x[12], 0x6b901122, 7);
        MD5_STEP(roundF, d, a, b, c, x[13], 0xfd987193, 12);
        MD5_STEP(roundF, c, d, a, b, x[14], 0xa679438e, 17);
        MD5_STEP(roundF, b, c, d, a, x[15], 0x49b40821, 22);

        // Each round uses all sixteen words once, in its own order: here the index starts at 1 and
        // moves by 5 modulo 16, in the third round it starts at 5 and moves by 3, in the fourth it
        // starts at 0 and moves by 7.
        MD5_STEP(roundG, a, b, c, d, x[1], 0xf61e2562, 5);
        MD5_STEP(roundG, d, a, b, c, x[6], 0xc040b340, 9);
        MD5_STEP(roundG, c, d, a, b, x[11], 0x265e5a51, 14);
        MD5_STEP(roundG, b, c, d, a, x[0], 0xe9b6c7aa, 20);
        MD5_STEP(roundG, a, b, c, d, x[5], 0xd62f105d, 5);
        MD5_STEP(roundG, d, a, b, c, x[10], 0x02441453, 9);
        MD5_STEP(roundG, c, d, a, b, x[15], 0xd8a1e681, 14);
        MD5_STEP(roundG, b, c, d, a, x[4], 0xe7d3fbc8, 20);
        MD5_STEP(roundG, a, b, c, d, x[9], 0x21e1cde6, 5);
        MD5_STEP(roundG, d, a, b, c, x[14], 0xc33707d6, 9);
        MD5_STEP(roundG, c, d, a, b, x[3], 0xf4d50d87, 14);
        MD5_STEP(roundG, b, c, d, a, x[8], 0x455a14ed, 20);
        MD5_STEP(roundG, a, b, c, d, x[13], 0xa9e3e905, 5);
        MD5_STEP(roundG, d, a, b, c, x[2], 0xfcefa3f8, 9);
        MD5_STEP(roundG, c, d, a, b, x[7], 0x676f02d9, 14);
        MD5_STEP(roundG, b, c, d, a, x[12], 0x8d2a4c8a, 20);

        MD5_STEP(roundH, a, b, c, d, x[5], 0xfffa3942, 4);
        MD5_STEP(roundH, d, a, b, c, x[8], 0x8771f681, 11);
        MD5_STEP(roundH, c, d, a, b, x[11], 0x6d9d6122, 16);
        MD5_STEP(roundH, b, c, d, a, x[14], 0xfde5380c, 23);
        MD5_STEP(roundH, a, b, c, d, x[1], 0xa4beea44, 4);
        MD5_STEP(roundH, d, a, b, c, x[4], 0x4bdecfa9, 11);
        MD5_STEP(roundH, c, d, a, b, x[7], 0xf6bb4b60, 16);
        MD5_STEP(roundH, b, c, d, a, x[10], 0xbebfbc70, 23);
        MD5_STEP(roundH, a, b, c, d, x[13], 0x289b7ec6, 4);
        MD5_STEP(roundH, d, a, b, c, x[0], 0xeaa127fa, 11);
        MD5_STEP(roundH, c, d, a, b, x[3], 0xd4ef3085, 16);
        MD5_STEP(roundH, b, c, d, a, x[6], 0x04881d05, 23);
        MD5_STEP(roundH, a, b, c, d, x[9], 0xd9d4d039, 4);
        MD5_STEP(roundH, d, a, b, c, x[12], 0xe6db99e5, 11);
        MD5_STEP(roundH, c, d, a, b, x[15], 0x1fa27cf8, 16);
        MD5_STEP(roundH, b, c, d, a, x[2], 0xc4ac5665, 23);

        MD5_STEP(roundI, a, b, c, d, x[0], 0xf4292244, 6);
        MD5_STEP(roundI, d, a, b, c, x[7], 0x432aff97, 10);
        MD5_STEP(roundI, c, d, a, b, x[14], 0xab9423a7, 15);
        MD5_STEP(roundI, b, c, d, a, x[5], 0xfc93a039, 21);
        MD5_STEP(roundI, a, b, c, d, x[12], 0x655b59c3, 6);
        MD5_STEP(roundI, d, a, b, c, x[3], 0x8f0ccc92, 10);
        MD5_STEP(roundI, c, d, a, b, x[10], 0xffeff47d, 15);
        MD5_STEP(roundI, b, c, d, a, x[1], 0x85845dd1, 21);
        MD5_STEP(roundI, a, b, c, d, x[8], 0x6fa87e4f, 6);
        MD5_STEP(roundI, d, a, b, c, x[15], 0xfe2ce6e0, 10);
        MD5_STEP(roundI, c, d, a, b, x[6], 0xa3014314, 15);
        MD5_STEP(roundI, b, c, d, a, x[13], 0x4e0811a1, 21);
        MD5_STEP(roundI, a, b, c, d, x[4], 0xf7537e82, 6);
        MD5_STEP(roundI, d, a, b, c, x[11], 0xbd3af235, 10);
        MD5_STEP(roundI, c, d, a, b, x[2], 0x2ad7d2bb, 15);
        MD5_STEP(roundI, b, c, d, a, x[9], 0xeb86d391, 21);

        a += savedA;
        b += savedB;
        c += savedC;
        d += savedD;
        data += 64;
        size -= 64;
    } while (size != 0);
    ctx->a = a;
    ctx->b = b;
    ctx->c = c;
    ctx->d = d;
    // The first byte not hashed, from which md5Update takes the remainder.
    return data;
}

#undef MD5_STEP

}  // namespace

bool md5Init(cMd5Context_t* ctx) {
    if (ctx == nullptr) {
        return false;
    }
    ctx->a = 0x67452301;
    ctx->b = 0xefcdab89;
    ctx->c = 0x98badcfe;
    ctx->d = 0x10325476;
    // A zero count also marks the buffer as empty, so its bytes need no clearing.
    ctx->lo = 0;
    ctx->hi = 0;
    return true;
}

void md5Update(cMd5Context_t* ctx, const void* data, uint32_t size) {
    if (size == 0) {
        return;  // data may be null then, and memcpy must not see a null pointer even for no bytes
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    const uint32_t savedLo = ctx->lo;
    // The sum may wrap at 2^32 without harm, because the mask keeps only the low 29 bits.
    ctx->lo = (savedLo + size) & kCountMask;
    // A smaller result means a carry out of 29 bits: 0x1ffffff0 + 0x20 leaves 0x10, so hi gains
    // one.
    if (ctx->lo < savedLo) {
        ctx->hi++;
    }
    ctx->hi += size >> 29;

    // The fill of the buffer is the byte count modulo 64, taken from the old count because lo
    // already includes this piece.
    const uint32_t pending = savedLo & 0x3f;
    if (pending != 0) {
        const uint32_t room = 64 - pending;
        if (size < room) {
            std::memcpy(ctx->buffer + pending, bytes, size);
            return;
        }
        std::memcpy(ctx->buffer + pending, bytes, room);
        bytes += room;
        size -= room;
        md5Body(ctx, ctx->buffer, 64);
    }
    // Rounds down to whole blocks: of 200 bytes 192 are hashed here and 8 stay for the buffer.
    if (size >= 64) {
        bytes = md5Body(ctx, bytes, size & ~static_cast<uint32_t>(0x3f));
        size &= 0x3f;
    }
    if (size != 0) {
        std::memcpy(ctx->buffer, bytes, size);
    }
}

bool md5Final(cMd5Context_t* ctx, uint8_t digest[16]) {
    if (ctx == nullptr || digest == nullptr) {
        return false;
    }
    uint32_t used = ctx->lo & 0x3f;
    // At most 63 bytes are pending, so the marker byte has room.
    ctx->buffer[used++] = 0x80;
    uint32_t available = 64 - used;
    // The length takes the last 8 bytes of a block. With 55 pending bytes exactly 8 remain after
    // the marker and one block is enough; with 56 only 7 remain, so this block is zero-filled and
    // hashed and the length goes into another.
    if (available < 8) {
        std::memset(ctx->buffer + used, 0, available);
        md5Body(ctx, ctx->buffer, 64);
        used = 0;
        available = 64;
    }
    std::memset(ctx->buffer + used, 0, available - 8);
    // hi needs no shift, as it counts units of 2^29 bytes, which are 2^32 bits.
    ctx->lo <<= 3;
    storeLittleEndian(ctx->buffer + 56, ctx->lo);
    storeLittleEndian(ctx->buffer + 60, ctx->hi);
    md5Body(ctx, ctx->buffer, 64);

    storeLittleEndian(digest, ctx->a);
    storeLittleEndian(digest + 4, ctx->b);
    storeLittleEndian(digest + 8, ctx->c);
    storeLittleEndian(digest + 12, ctx->d);
    return true;
}
