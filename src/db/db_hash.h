// The 64-bit hash of message and signal names, fixed so that runs agree with each other.
#pragma once

#include <cstdint>
#include <string_view>

uint64_t dbNameHash(std::string_view name);
