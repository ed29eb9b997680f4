// ASCII case mapping: only the letters A-Z change, whatever the locale says.
#pragma once

inline char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
