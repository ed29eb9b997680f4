/*
 * Pins down how three text-to-number parsers treat malformed, oversized and locale-dependent
 * input. The table tests feed each text to one parser and compare the result with a fixed value,
 * so bad input is expected to give a clamped or partial number rather than an error. One test
 * changes the process-wide C locale and has to restore it, because other tests in the same process
 * share it.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "db/dbc_numbers.h"

namespace {

TEST(DbcNumbers, UnsignedDecimalSaturatesAndStopsAtOtherCharacters) {
    const struct {
        const char* text;
        uint32_t expected;
    } cases[] = {
        {"", 0},           {"0", 0},          {"100", 100},          {"4294967295", 4294967295u},
        {"4294967296", 4294967295u},          {"12345678901", 4294967295u},
        {"99999999999999999999999", 4294967295u},                   {"12ab", 12},
        {"007", 7},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dbcParseUnsigned(c.text), c.expected) << "text \"" << c.text << "\"";
    }
}

TEST(DbcNumbers, DecimalReadsTheLongestLeadingNumber) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* text;
        double expected;
    } cases[] = {
        {"0.125", 0.125},     {"-40", -40.0},         {"1e-3", 0.001},     {"1E+002", 100.0},
        {"+127", 127.0},      {"4.29497e+09", 4.29497e9}, {".5", 0.5},     {"5.", 5.0},
        {"-.5", -0.5},        {"1.2.3", 1.2},         {"1e", 1.0},         {"1e+", 1.0},
        {"1-2", 1.0},         {"--1", 0.0},           {"", 0.0},           {".", 0.0},
        {"e5", 0.0},          {"-", 0.0},             {"1e400", inf},      {"-1e400", -inf},
        {"123.4e307", inf},   {"1e-400", 0.0},        {"0.0001e-320", 0.0}, {"0e99999", 0.0},
        {"1.7976931348623157e308", 1.7976931348623157e308},
    };
    for (const auto& c : cases) {
        // Exact equality is intended, and it also holds for the infinities. Two rows sit just past
        // the limits of a double: "123.4e307" is 1.234e309, above the maximum of about 1.798e308,
        // and "0.0001e-320" is 1e-324, less than half the smallest subnormal, so it rounds to
        // zero.
        EXPECT_EQ(dbcParseDecimal(c.text), c.expected) << "text \"" << c.text << "\"";
    }
    // Negative zero compares equal to zero, so the table could not show a lost sign; signbit can.
    EXPECT_TRUE(std::signbit(dbcParseDecimal("-1e-400")));
}

TEST(DbcNumbers, DecimalIgnoresTheProcessLocale) {
    // Copied into a string because later setlocale calls may overwrite the buffer behind the
    // returned pointer.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    const char* const commaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"};
    const char* chosen = nullptr;
    for (const char* name : commaLocales) {
        if (std::setlocale(LC_ALL, name) != nullptr) {
            chosen = name;
            break;
        }
    }
    if (chosen == nullptr) {
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    const double value = dbcParseDecimal("0.125");
    // Restored before the check, so the comma locale is gone by the time a failure message is
    // formatted.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(value, 0.125) << "locale " << chosen;
}

TEST(DbcNumbers, SignedIntSkipsWhitespaceAndClampsTo32Bits) {
    const struct {
        const char* text;
        int32_t expected;
    } cases[] = {
        {"1", 1},           {"12abc", 12},          {"  -7", -7},           {"\t+3", 3},
        {"abc", 0},         {"", 0},                {"-", 0},               {"2147483647", 2147483647},
        {"2147483648", 2147483647},                 {"99999999999999999999", 2147483647},
        {"-2147483648", INT32_MIN},                 {"-2147483649", INT32_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dbcParseSignedInt(c.text), c.expected) << "text \"" << c.text << "\"";
    }
}

}  // namespace
