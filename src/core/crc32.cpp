// Table-driven CRC-32 step; the 1 KiB table is built on first use, not at start-up.
#include "core/crc32.h"

namespace {

uint32_t crc32Table[256];
uint8_t crc32TableReady = 0;

}  // namespace

void crc32InitTable() {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 1) != 0 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        }
        crc32Table[i] = c;
    }
    crc32TableReady = 1;
}

uint32_t crc32Update(uint32_t crc, uint8_t byte) {
    if (crc32TableReady == 0) {
        crc32InitTable();
    }
    return (crc >> 8) ^ crc32Table[(crc ^ byte) & 0xFF];
}
