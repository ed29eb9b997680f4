/*
 * Compares, trims and cleans DBC texts byte by byte and hashes the key of the signal maps. The CSV
 * check and the CSV replacement share one test, so a name that passes the check comes back
 * unchanged.
 */
#include "db/dbc_strings.h"

#include "core/ascii.h"
#include "db/db_hash.h"

bool dbcEqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

std::string_view dbcTrimByte(std::string_view text, char byte) {
    while (!text.empty() && text.front() == byte) {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == byte) {
        text.remove_suffix(1);
    }
    return text;
}

namespace {

bool breaksCsv(char c) {
    // Without the cast, a signed char of 0x80 or more would be negative and count as a control
    // byte.
    const auto byte = static_cast<unsigned char>(c);
    return byte == ',' || byte == '"' || byte < 0x20 || byte == 0x7F;
}

}  // namespace

bool dbcIsCsvSafeName(std::string_view name) {
    for (char c : name) {
        if (breaksCsv(c)) {
            return false;
        }
    }
    return true;
}

std::string dbcCsvSafeName(std::string_view name) {
    std::string safe(name);
    for (char& c : safe) {
        if (breaksCsv(c)) {
            c = '_';
        }
    }
    return safe;
}

size_t cDbcSignalNameHash_t::operator()(const cDbcSignalName_t& signal) const {
    // The odd factor keeps different ids different in 64 bits, so equal names in two messages
    // differ before the cast.
    return static_cast<size_t>(dbNameHash(signal.name) ^ (uint64_t{signal.msgId} * 0x9E3779B97F4A7C15ull));
}
