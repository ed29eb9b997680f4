// MD5 message digest (RFC 1321). Used to key output files, not as a security measure.
#pragma once

#include <cstdint>

struct cMd5Context_t {
    uint32_t a, b, c, d;  // state words
    uint32_t lo;          // bytes hashed so far, modulo 2^29
    uint32_t hi;          // bytes hashed so far divided by 2^29 (high word of the bit count)
    uint8_t buffer[64];   // input not yet forming a whole block
};

// False (nothing written) for a null context.
bool md5Init(cMd5Context_t* ctx);
// The context and, when size > 0, the data must be valid.
void md5Update(cMd5Context_t* ctx, const void* data, uint32_t size);
// Pads, writes the 16-byte digest and leaves a finished state (md5Init before hashing again).
// False (nothing written) when either argument is null.
bool md5Final(cMd5Context_t* ctx, uint8_t digest[16]);
