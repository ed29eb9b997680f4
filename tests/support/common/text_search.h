// Searches in captured log text: whether a part stands in it, and how often (overlapping places
// counted), so that a test can pin a line that must appear exactly once.
#pragma once

#include <cstddef>
#include <string>

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

inline size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}
