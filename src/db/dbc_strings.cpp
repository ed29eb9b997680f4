#include "db/dbc_strings.h"

#include "core/ascii.h"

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

std::string dbcSignalKey(uint32_t msgId, std::string_view name) {
    std::string key = std::to_string(msgId);
    key.push_back('\n');  // no name holds a line feed
    key.append(name);
    return key;
}
