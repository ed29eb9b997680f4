// LZSS decoder (literals and back-references into a window of 2^W bytes, packed bit by bit) and a
// read-only stream that decompresses another stream through it.
#pragma once

#include <cstdint>

#include "core/stream.h"

enum eLzssState_t : uint8_t {
    LZSS_STATE_TAG = 0,
    LZSS_STATE_LITERAL = 1,
    LZSS_STATE_INDEX_HIGH = 2,
    LZSS_STATE_INDEX_LOW = 3,
    LZSS_STATE_COUNT_HIGH = 4,
    LZSS_STATE_COUNT_LOW = 5,
    LZSS_STATE_COPY = 6,
};

// One allocation: these fields, then the input buffer, then the window.
struct cLzssDecoder_t {
    uint16_t inputSize;   // bytes in the input buffer, consumed ones included; 0 once all are consumed
    uint16_t inputIndex;  // next unread byte of the input buffer
    uint16_t count;       // bytes still to produce for the current back-reference
    uint16_t index;       // distance of the current back-reference
    uint16_t head;        // output bytes produced so far, modulo 65536
    uint8_t state;        // eLzssState_t
    uint8_t currentByte;  // the input byte whose bits are being taken
    uint8_t bitMask;      // next bit of currentByte; 0: none left
    uint8_t windowBits;
    uint8_t lookaheadBits;
    uint16_t inputBufferSize;
    uint8_t* input;
    uint8_t* window;
};

// The parameters the format defines: 4 <= windowBits <= 15 and 3 <= lookaheadBits < windowBits.
bool lzssParametersValid(uint8_t windowBits, uint8_t lookaheadBits);
// The most bytes that inputBytes of compressed data can decode to under these parameters (saturating).
uint64_t lzssMaxOutput(uint64_t inputBytes, uint8_t windowBits, uint8_t lookaheadBits);

// Null unless the parameters are valid and inputBufferSize > 0. Released with std::free.
cLzssDecoder_t* lzssDecoderCreate(uint16_t inputBufferSize, uint8_t windowBits, uint8_t lookaheadBits);
// 0: took *taken bytes (all that fit); 1: the input buffer was full; -1: a null argument.
int32_t lzssSink(cLzssDecoder_t* decoder, const uint8_t* in, uint64_t n, uint64_t* taken);
// 0: stopped for lack of input; 1: out is full; -1: a null argument; -2: an invalid state.
int32_t lzssPoll(cLzssDecoder_t* decoder, uint8_t* out, uint64_t outSize, uint64_t* produced);
// Once the input has ended: 0 done; 1 more output could come; -1 null.
int32_t lzssFinish(cLzssDecoder_t* decoder);

// Null for a null inner, when out of memory, or for parameters the decoder refuses. Inner is not owned.
cStream_t* streamLzssCreate(cStream_t* inner, uint8_t windowBits, uint8_t lookaheadBits);
