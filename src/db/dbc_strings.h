// Text helpers of the DBC reader; the text is plain ASCII by then.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Equal length and equal bytes, ASCII letters of either case being equal.
bool dbcEqualsIgnoreCase(std::string_view a, std::string_view b);
// Drops every byte equal to byte at the start, then every one at the end.
std::string_view dbcTrimByte(std::string_view text, char byte);
// The key of a signal by message id and name, for maps of the loader and the build.
std::string dbcSignalKey(uint32_t msgId, std::string_view name);
