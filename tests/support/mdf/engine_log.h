// A small bus log for tests that run the whole program: three frames of message 0x100 on CAN 1.
#pragma once

#include <cstdint>
#include <string>

namespace mdfw {

// Frames at 0, 0.5 and 1 s after the writer's start time, first byte 0, 10 and 20 (the rest zero).
// An empty serial keeps the writer's default header (1A2B3C4D, session 1, split 1); otherwise the
// header names that serial, session 1 and the split.
std::string engineLog(const std::string& serial = "", uint32_t split = 1);

// A DBC text that decodes it: message Engine (256) on CAN with Speed, 16 bits at 0.1 km/h.
extern const char* const kEngineLogDbc;

}  // namespace mdfw
