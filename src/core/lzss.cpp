// The LZSS decoder: a state machine that stops and resumes at any bit, in fixed memory.
#include "core/lzss.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "core/out_of_memory.h"

namespace {

// Bits still available: those left in currentByte plus the unread bytes of the input buffer.
uint32_t bitsAvailable(const cLzssDecoder_t* d) {
    // bitMask is one bit (or none): the bits left in currentByte are its width.
    uint32_t inCurrent = static_cast<uint32_t>(std::bit_width(static_cast<unsigned>(d->bitMask)));
    return inCurrent + 8u * static_cast<uint32_t>(d->inputSize - d->inputIndex);
}

// The next n bits, most significant first; 0xFFFF (nothing consumed) when they are not all there.
uint16_t lzssGetBits(cLzssDecoder_t* d, uint8_t n) {
    if (n > 15 || bitsAvailable(d) < n) {
        return 0xFFFF;
    }
    // Whole runs of bits from currentByte at a time: at most three steps for any n.
    uint32_t result = 0;
    uint32_t left = n;
    while (left > 0) {
        if (d->bitMask == 0) {
            d->currentByte = d->input[d->inputIndex++];
            if (d->inputIndex == d->inputSize) {
                d->inputIndex = 0;  // empty: the next sink refills from the start
                d->inputSize = 0;
            }
            d->bitMask = 0x80;
        }
        uint32_t inCurrent = static_cast<uint32_t>(std::bit_width(static_cast<unsigned>(d->bitMask)));
        uint32_t take = inCurrent < left ? inCurrent : left;
        uint32_t rest = inCurrent - take;
        result = (result << take) | ((uint32_t{d->currentByte} >> rest) & ((1u << take) - 1));
        d->bitMask = rest == 0 ? 0 : static_cast<uint8_t>(1u << (rest - 1));
        left -= take;
    }
    return static_cast<uint16_t>(result);
}

// Decodes one whole item at once when the input buffer surely holds it (an item takes at most
// 1 + 15 + 14 bits); the state machine below handles the rest, bit by bit across input pieces.
// A literal is written out; a reference leaves its distance and length for LZSS_STATE_COPY.
// False when it did nothing.
bool takeWholeItem(cLzssDecoder_t* d, uint8_t* out, uint64_t outSize, uint64_t* produced) {
    if (d->state != LZSS_STATE_TAG || d->inputSize - d->inputIndex < 4) {
        return false;
    }
    const uint8_t* next = d->input + d->inputIndex;
    const uint32_t inCurrent = static_cast<uint32_t>(std::bit_width(static_cast<unsigned>(d->bitMask)));
    const uint64_t bits = (uint64_t{d->currentByte & ((1u << inCurrent) - 1)} << 32) | (uint64_t{next[0]} << 24) |
                          (uint64_t{next[1]} << 16) | (uint64_t{next[2]} << 8) | next[3];
    const uint32_t total = inCurrent + 32;
    uint32_t used = 0;
    auto take = [&](uint32_t n) {
        used += n;
        return static_cast<uint32_t>((bits >> (total - used)) & ((1u << n) - 1));
    };
    if (take(1) == 1) {
        if (*produced == outSize) {
            return false;  // no room: the state machine reads the tag and waits
        }
        uint8_t byte = static_cast<uint8_t>(take(8));
        d->window[d->head & ((1u << d->windowBits) - 1)] = byte;
        ++d->head;
        out[(*produced)++] = byte;
    } else {
        d->index = static_cast<uint16_t>(take(d->windowBits) + 1);
        d->count = static_cast<uint16_t>(take(d->lookaheadBits) + 1);
        d->state = LZSS_STATE_COPY;
    }
    uint32_t rest;
    if (used <= inCurrent) {
        rest = inCurrent - used;
    } else {
        uint32_t fromBuffer = used - inCurrent;
        uint32_t bytes = (fromBuffer + 7) / 8;
        d->currentByte = next[bytes - 1];
        d->inputIndex = static_cast<uint16_t>(d->inputIndex + bytes);
        if (d->inputIndex == d->inputSize) {
            d->inputIndex = 0;
            d->inputSize = 0;
        }
        rest = bytes * 8 - fromBuffer;
    }
    d->bitMask = rest == 0 ? 0 : static_cast<uint8_t>(1u << (rest - 1));
    return true;
}

}  // namespace

bool lzssParametersValid(uint8_t windowBits, uint8_t lookaheadBits) {
    return windowBits >= 4 && windowBits <= 15 && lookaheadBits >= 3 && lookaheadBits < windowBits;
}

uint64_t lzssMaxOutput(uint64_t inputBytes, uint8_t windowBits, uint8_t lookaheadBits) {
    // A reference takes 1 + W + L bits (at most 30) for up to 2^L bytes (at least 8), which always
    // beats a literal's 9 bits for one byte: as many references as fit, then literals in the rest.
    constexpr uint64_t saturated = ~uint64_t{0};
    if (inputBytes > saturated / 8) {
        return saturated;
    }
    const uint64_t bits = inputBytes * 8;
    const uint64_t referenceBits = 1u + windowBits + lookaheadBits;
    const uint64_t references = bits / referenceBits;
    if (references > (saturated >> lookaheadBits)) {
        return saturated;
    }
    return (references << lookaheadBits) + (bits % referenceBits) / 9;
}

cLzssDecoder_t* lzssDecoderCreate(uint16_t inputBufferSize, uint8_t windowBits, uint8_t lookaheadBits) {
    if (!lzssParametersValid(windowBits, lookaheadBits) || inputBufferSize == 0) {
        return nullptr;
    }
    size_t windowSize = size_t{1} << windowBits;
    auto* memory = static_cast<uint8_t*>(std::calloc(1, sizeof(cLzssDecoder_t) + inputBufferSize + windowSize));
    if (memory == nullptr) {
        outOfMemoryNote();
        return nullptr;
    }
    auto* d = reinterpret_cast<cLzssDecoder_t*>(memory);
    d->windowBits = windowBits;
    d->lookaheadBits = lookaheadBits;
    d->inputBufferSize = inputBufferSize;
    d->input = memory + sizeof(cLzssDecoder_t);
    d->window = d->input + inputBufferSize;
    return d;
}

int32_t lzssSink(cLzssDecoder_t* decoder, const uint8_t* in, uint64_t n, uint64_t* taken) {
    if (decoder == nullptr || taken == nullptr || (in == nullptr && n > 0)) {
        return -1;
    }
    *taken = 0;
    uint64_t room = decoder->inputBufferSize - decoder->inputSize;
    if (room == 0) {
        return 1;
    }
    uint64_t piece = n < room ? n : room;
    if (piece > 0) {
        std::memcpy(decoder->input + decoder->inputSize, in, piece);
        decoder->inputSize = static_cast<uint16_t>(decoder->inputSize + piece);
    }
    *taken = piece;
    return 0;
}

int32_t lzssPoll(cLzssDecoder_t* d, uint8_t* out, uint64_t outSize, uint64_t* produced) {
    if (d == nullptr || produced == nullptr || (out == nullptr && outSize > 0)) {
        return -1;
    }
    *produced = 0;
    const uint16_t mask = static_cast<uint16_t>((1u << d->windowBits) - 1);
    const uint8_t w = d->windowBits;
    const uint8_t l = d->lookaheadBits;
    for (;;) {
        while (takeWholeItem(d, out, outSize, produced)) {
            if (d->state == LZSS_STATE_COPY) {
                break;
            }
        }
        uint8_t before = d->state;
        uint16_t bits;
        switch (d->state) {
        case LZSS_STATE_TAG:
            bits = lzssGetBits(d, 1);
            if (bits == 1) {
                d->state = LZSS_STATE_LITERAL;
            } else if (bits == 0) {
                if (w > 8) {
                    d->state = LZSS_STATE_INDEX_HIGH;
                } else {
                    d->index = 0;
                    d->state = LZSS_STATE_INDEX_LOW;
                }
            }
            break;
        case LZSS_STATE_LITERAL:
            if (*produced == outSize) {
                break;
            }
            bits = lzssGetBits(d, 8);
            if (bits != 0xFFFF) {
                d->window[d->head & mask] = static_cast<uint8_t>(bits);
                ++d->head;
                out[(*produced)++] = static_cast<uint8_t>(bits);
                d->state = LZSS_STATE_TAG;
            }
            break;
        case LZSS_STATE_INDEX_HIGH:
            bits = lzssGetBits(d, static_cast<uint8_t>(w - 8));
            if (bits != 0xFFFF) {
                d->index = static_cast<uint16_t>(bits << 8);
                d->state = LZSS_STATE_INDEX_LOW;
            }
            break;
        case LZSS_STATE_INDEX_LOW:
            bits = lzssGetBits(d, w < 8 ? w : 8);
            if (bits != 0xFFFF) {
                d->index = static_cast<uint16_t>((d->index | bits) + 1);
                d->count = 0;
                d->state = l > 8 ? LZSS_STATE_COUNT_HIGH : LZSS_STATE_COUNT_LOW;
            }
            break;
        case LZSS_STATE_COUNT_HIGH:
            bits = lzssGetBits(d, static_cast<uint8_t>(l - 8));
            if (bits != 0xFFFF) {
                d->count = static_cast<uint16_t>(bits << 8);
                d->state = LZSS_STATE_COUNT_LOW;
            }
            break;
        case LZSS_STATE_COUNT_LOW:
            bits = lzssGetBits(d, l < 8 ? l : 8);
            if (bits != 0xFFFF) {
                d->count = static_cast<uint16_t>((d->count | bits) + 1);
                d->state = LZSS_STATE_COPY;
            }
            break;
        case LZSS_STATE_COPY: {
            uint64_t room = outSize - *produced;
            if (room == 0) {
                break;
            }
            uint16_t k = room < d->count ? static_cast<uint16_t>(room) : d->count;
            uint8_t* dst = out + *produced;
            uint16_t head = d->head;
            const uint16_t distance = d->index;
            for (uint16_t i = 0; i < k; ++i) {
                uint8_t c = d->window[static_cast<uint16_t>(head - distance) & mask];
                dst[i] = c;
                d->window[head & mask] = c;
                ++head;
            }
            d->head = head;
            *produced += k;
            d->count = static_cast<uint16_t>(d->count - k);
            if (d->count == 0) {
                d->state = LZSS_STATE_TAG;
            }
            break;
        }
        default:
            return -2;
        }
        if (d->state == before) {
            return *produced == outSize ? 1 : 0;
        }
    }
}

int32_t lzssFinish(cLzssDecoder_t* decoder) {
    if (decoder == nullptr) {
        return -1;
    }
    if (decoder->inputSize != 0 || decoder->state == LZSS_STATE_COPY) {
        return 1;
    }
    return 0;
}
