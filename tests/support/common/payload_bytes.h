// A frame payload as a byte vector, so that a test compares it with one and prints it as one.
#pragma once

#include "frame/bus_payload.h"
#include "support/common/byte_strings.h"

inline Bytes bytesOf(const cBusPayload_t& payload) { return Bytes(payload.begin(), payload.end()); }
