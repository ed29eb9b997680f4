// CRC-32 register (reflected polynomial 0xEDB88320, initial 0xFFFFFFFF, no final inversion) and a
// pass-through stream that feeds every byte read or written into it.
#pragma once

#include <cstdint>

#include "core/stream.h"

// One register step; builds the table on first use.
uint32_t crc32Update(uint32_t crc, uint8_t byte);
void crc32InitTable();

// Reads and writes go to inner (not owned); tell and seek are absent. Null for a null inner.
cStream_t* streamCrcCreate(cStream_t* inner);
// The register over every byte passed so far, not inverted; 0 for a stream that is not a CRC stream.
uint32_t streamCrcValue(cStream_t* crcStream);
