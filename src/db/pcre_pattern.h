// One compiled PCRE2 pattern with the match data sized for it, released together: the one way the
// DBC reader and the start-up steps above it run their patterns.
#pragma once

#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 8
#endif
#include <pcre2.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

class cPcrePattern_t {
public:
    cPcrePattern_t() = default;
    ~cPcrePattern_t();
    cPcrePattern_t(const cPcrePattern_t&) = delete;
    cPcrePattern_t& operator=(const cPcrePattern_t&) = delete;

    // options as pcre2_compile takes them. lineFeedNewline: a line feed alone is the newline, whatever
    // the library was built with. False when the pattern does not compile or memory runs out.
    bool compile(const char* pattern, uint32_t options, bool lineFeedNewline = false);
    bool compiled() const { return matchData != nullptr; }

    // pcre2_match from offset: the number of groups set (whole match included), 0 or below for no
    // match or an engine failure.
    int match(std::string_view text, size_t offset = 0, pcre2_match_context* context = nullptr);

    // Offsets of group i of the last successful match that returned rc.
    size_t start(int i) const { return pcre2_get_ovector_pointer(matchData)[2 * i]; }
    size_t end(int i) const { return pcre2_get_ovector_pointer(matchData)[2 * i + 1]; }
    // Group i of that match in text; empty when it took no part (or i >= rc).
    std::string_view group(std::string_view text, int rc, int i) const;

private:
    pcre2_code* code = nullptr;
    pcre2_match_data* matchData = nullptr;
};
