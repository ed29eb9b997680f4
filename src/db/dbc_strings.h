// Text helpers of the DBC reader; the text is plain ASCII by then.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Equal length and equal bytes, ASCII letters of either case being equal.
bool dbcEqualsIgnoreCase(std::string_view a, std::string_view b);
// Drops every byte equal to byte at the start, then every one at the end.
std::string_view dbcTrimByte(std::string_view text, char byte);
// Whether name holds no byte that would break a CSV line or its columns (comma, double quote, control
// bytes); dbcCsvSafeName gives name with each such byte replaced by "_", so the length stays.
bool dbcIsCsvSafeName(std::string_view name);
std::string dbcCsvSafeName(std::string_view name);
// A signal by message id and name, the key of the loader's and the build's maps; the name views
// the record's text, which outlives the map.
struct cDbcSignalName_t {
    uint32_t msgId;
    std::string_view name;
    bool operator==(const cDbcSignalName_t&) const = default;
};

struct cDbcSignalNameHash_t {
    size_t operator()(const cDbcSignalName_t& signal) const;
};
