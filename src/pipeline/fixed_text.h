// The text of "%f" (six decimals) for one double, exactly as stb_sprintf writes it, several times faster.
#pragma once

// Longest text: a minus sign, the 309 integer digits of the largest double, the point and six decimals.
constexpr int kFixedTextMax = 320;

// Writes the text of value to out (room for kFixedTextMax bytes, no terminating zero) and returns the
// end of it. Values it cannot prove to round as stb_sprintf rounds are formatted by stb_sprintf itself.
char* fixedTextWrite(char* out, double value);
