// Matching one line against a compiled DBC line pattern (internal to the DBC reader).
#pragma once

#include "db/dbc_parser.h"

#include <cstdint>
#include <string_view>

// Groups of the largest pattern (SG_: ten) plus the whole match.
constexpr uint32_t DBC_MAX_GROUPS = 11;

struct cDbcMatch_t {
    std::string_view group[DBC_MAX_GROUPS];  // a group that took no part is empty
};

// The pattern texts, slot by slot, as they are compiled.
extern const char* const dbcPatternTexts[DBC_PATTERN_COUNT];

// True when the whole line, up to its first NUL byte, matches the pattern of slot. The group views
// point into line. An engine failure counts as no match.
bool dbcPatternMatch(cDbcParser_t* parser, uint32_t slot, std::string_view line, cDbcMatch_t* match);
