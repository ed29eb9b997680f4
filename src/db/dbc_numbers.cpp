/*
 * Converts the number at the start of a text and ignores what follows it. No function here reports
 * an error: text without a number gives 0, and values out of range end at the limit of the type,
 * or at infinity for decimals. They differ in what may come first: the signed integer accepts
 * white space and a sign, the decimal only a sign, the unsigned neither, so " 5" is 5 for the
 * first and 0 for the other two.
 */
#include "db/dbc_numbers.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

uint32_t dbcParseUnsigned(std::string_view text) {
    uint64_t value = 0;
    for (char c : text) {
        if (!isDigit(c)) {
            break;
        }
        value = value * 10 + static_cast<uint64_t>(c - '0');
        // Checked after each digit, so value is at most UINT32_MAX before the next multiplication
        // and the 64 bits cannot wrap.
        if (value > UINT32_MAX) {
            return UINT32_MAX;
        }
    }
    return static_cast<uint32_t>(value);
}

double dbcParseDecimal(std::string_view text) {
    size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    const size_t mantissaStart = pos;
    size_t integerDigits = 0;
    while (pos < text.size() && isDigit(text[pos])) {
        ++pos;
        ++integerDigits;
    }
    size_t fractionDigits = 0;
    if (pos < text.size() && text[pos] == '.') {
        size_t afterPoint = pos + 1;
        while (afterPoint < text.size() && isDigit(text[afterPoint])) {
            ++afterPoint;
            ++fractionDigits;
        }
        // Digits on one side of the point are enough: "5." and ".5" both count, a lone "." does
        // not.
        if (integerDigits + fractionDigits > 0) {
            pos = afterPoint;
        }
    }
    if (integerDigits + fractionDigits == 0) {
        return 0.0;
    }
    const size_t mantissaEnd = pos;
    int64_t exponent = 0;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        size_t exponentPos = pos + 1;
        bool exponentNegative = false;
        if (exponentPos < text.size() && (text[exponentPos] == '+' || text[exponentPos] == '-')) {
            exponentNegative = text[exponentPos] == '-';
            ++exponentPos;
        }
        // An "e" without digits after it is not part of the number: "2e+" reads as 2.
        if (exponentPos < text.size() && isDigit(text[exponentPos])) {
            while (exponentPos < text.size() && isDigit(text[exponentPos])) {
                // Growth stops at ten digits at most, far beyond the range of a double, so the 64
                // bits cannot overflow. Further digits are still skipped.
                if (exponent < 1000000000) {
                    exponent = exponent * 10 + (text[exponentPos] - '0');
                }
                ++exponentPos;
            }
            if (exponentNegative) {
                exponent = -exponent;
            }
            pos = exponentPos;
        }
    }

    // from_chars reads no plus sign, so the sign is applied here.
    const char* first = text.data() + mantissaStart;
    const char* last = text.data() + pos;
    double value = 0.0;
    const std::from_chars_result result = std::from_chars(first, last, value, std::chars_format::general);
    // from_chars leaves value untouched here and does not say which way the range was missed.
    // "12.5e400" has two digits before the point, giving 402 and so infinity; "0.001e-400" has two
    // zeros after it, giving -402 and so zero.
    if (result.ec == std::errc::result_out_of_range) {
        // Overflow or underflow: tell them apart by the decimal exponent of the first significant digit.
        int64_t leadingExponent = exponent;
        bool significant = false;
        int64_t digitsBeforePoint = 0;
        int64_t zerosAfterPoint = 0;
        for (const char* c = first; c < text.data() + mantissaEnd; ++c) {
            if (*c == '.') {
                continue;
            }
            const bool beforePoint = static_cast<size_t>(c - first) < integerDigits;
            if (!significant && *c != '0') {
                significant = true;
            }
            if (significant && beforePoint) {
                ++digitsBeforePoint;
            } else if (!significant && !beforePoint) {
                ++zerosAfterPoint;
            }
        }
        leadingExponent += digitsBeforePoint > 0 ? digitsBeforePoint : -zerosAfterPoint;
        value = leadingExponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (result.ec != std::errc()) {
        value = 0.0;
    }
    return negative ? -value : value;
}

int32_t dbcParseSignedInt(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size() && isCSpace(text[pos])) {
        ++pos;
    }
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    int64_t magnitude = 0;
    while (pos < text.size() && isDigit(text[pos])) {
        // The limit is one above INT32_MAX because "-2147483648" is valid and needs that
        // magnitude. Once past it the magnitude stops growing but digits are still consumed, so a
        // text of any length is clamped below instead of overflowing.
        if (magnitude <= static_cast<int64_t>(INT32_MAX) + 1) {
            magnitude = magnitude * 10 + (text[pos] - '0');
        }
        ++pos;
    }
    const int64_t value = negative ? -magnitude : magnitude;
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}
