#include "db/db_hash.h"

// FNV-1a, 64 bits: byte-wise, no seed, so every run gives the same value for a name.
uint64_t dbNameHash(std::string_view name) {
    uint64_t hash = 0xCBF29CE484222325ull;
    for (unsigned char byte : name) {
        hash ^= byte;
        hash *= 0x100000001B3ull;
    }
    return hash;
}
