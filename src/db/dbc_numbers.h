// Number conversions of the DBC reader: independent of the process locale, never undefined.
#pragma once

#include <cstdint>
#include <string_view>

// The leading digits as an unsigned 32-bit value; above 4294967295 gives 4294967295, no digits 0.
uint32_t dbcParseUnsigned(std::string_view text);

// The longest leading decimal floating-point number (sign, digits, fraction, exponent) read in the
// neutral locale; a value beyond the double range gives +-infinity or +-0 as the C library does, a
// text without such a part 0.
double dbcParseDecimal(std::string_view text);

// Leading whitespace skipped, an optional sign, the digits up to the first other character; no digits
// gives 0, a value beyond the signed 32-bit range its nearest end.
int32_t dbcParseSignedInt(std::string_view text);
