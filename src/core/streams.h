// Streams that sit between an input file and its readers: a read buffer, a window onto part of
// another stream, and a growable block of memory.
#pragma once

#include <cstdint>

#include "core/stream.h"

// Read-only; serves reads and seeks from one block of `size` bytes (raised to a multiple of 8).
// ownsInner 1: closing this stream closes inner. Null for a size of 0 or when out of memory.
cStream_t* streamBufferedCreate(cStream_t* inner, uint8_t ownsInner, uint64_t size);
// Gives back the memory of a large block once its bytes have been read; later reads and seeks still
// work, from inner through a small block. Does nothing for a stream of another kind.
void streamBufferedRelease(cStream_t* stream);

// Shows inner from position base (its position 0) up to the absolute position end; end <= 0 runs to
// the end of inner. Never owns inner. Null for a null inner or when out of memory.
cStream_t* streamWindowCreate(cStream_t* inner, int64_t base, int64_t end);

// Frees the object alone and answers 0: a window, and every pass-through stream made with
// std::malloc that owns nothing, closes this way.
int32_t streamWindowClose(cStream_t* self);

// Empty, growing by doubling as it is written. Null when out of memory.
cStream_t* streamMemoryCreate();
