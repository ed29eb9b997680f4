/*
 * Checks the fixed six-decimal text writer against literal texts and against the stb-based
 * formatter. Both wrappers turn a double into a std::string, and Comparison runs them side by
 * side, counting differences while a sweep feeds it values. The literal table catches a mistake
 * that both writers share, which the comparison alone would miss.
 */
#include "pipeline/fixed_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "pipeline/csv_string.h"
#include "support/common/double_sweep.h"

namespace {

std::string fast(double value) {
    char text[kFixedTextMax];
    // The returned length alone marks the end of the text, so no terminator is needed.
    return std::string(text, fixedTextWrite(text, value));
}

std::string reference(double value) {
    char text[kFixedTextMax + 1];
    const int length = strFormatFixedStb(text, sizeof text, value);
    return std::string(text, static_cast<size_t>(length));
}

// Counts values whose texts differ and keeps the first few for the failure message.
struct Comparison {
    uint64_t values = 0;
    uint64_t mismatches = 0;
    std::string examples;

    void operator()(double value) {
        ++values;
        const std::string expected = reference(value);
        const std::string actual = fast(value);
        // The counter moves only on a difference, because && stops at equal texts. It goes on past
        // five, so the total stays exact while the examples stay short.
        if (actual != expected && ++mismatches <= 5) {
            char bits[64];
            uint64_t pattern;
            // The raw bits identify the value exactly, even where two neighbouring doubles print
            // the same six decimals.
            std::memcpy(&pattern, &value, sizeof pattern);
            std::snprintf(bits, sizeof bits, "%016llx", static_cast<unsigned long long>(pattern));
            examples += std::string(bits) + ": " + actual + " instead of " + expected + "\n";
        }
    }
};

TEST(FixedText, WritesTheKnownTexts) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {24.5078125, "24.507813"},   // an exact tie rounds away from zero
        {-24.5078125, "-24.507813"},
        {0.0078125, "0.007813"},
        {0.25, "0.250000"},
        {-2.0, "-2.000000"},
        {0.0, "0.000000"},
        {-0.0, "-0.000000"},
        {0.0000001, "0.000000"},
        {-0.0000001, "-0.000000"},
        {1e20, "100000000000000000000.000000"},
        {1734567890.123456, "1734567890.123456"},
        {99999999999.9999999, "100000000000.000000"},
        {nan, "NaN"},
        {-nan, "-NaN"},
        {inf, "Inf"},
        {-inf, "-Inf"},
    };
    // The literal 99999999999.9999999 is already 1e11 as a double, since doubles just below 1e11
    // lie about 0.000015 apart.
    for (const auto& c : cases) {
        EXPECT_EQ(fast(c.value), c.text) << c.value;
        EXPECT_EQ(reference(c.value), c.text) << c.value;
    }
}

TEST(FixedText, MatchesStbSprintfOverTheSweep) {
    Comparison compare;
    // Captured by reference so that all five sweeps add to the same counters.
    const doublesweep::Visit visit = [&compare](double value) { compare(value); };
    doublesweep::magnitudes(visit);
    doublesweep::sixthDecimalTies(visit);
    doublesweep::integers(visit, 200000);
    doublesweep::randomBits(visit, 500000, 1);
    doublesweep::randomInRange(visit, 1000000, 2);
    EXPECT_EQ(compare.mismatches, 0u) << "of " << compare.values << " values:\n" << compare.examples;
    // Without a minimum count, sweeps that visited nothing would pass with zero mismatches.
    EXPECT_GT(compare.values, 2000000u);
}

TEST(FixedText, MatchesStbSprintfOnTheExtremes) {
    Comparison compare;
    // The last two literals are not representable and round to 2^64 and 2^53.
    const double extremes[] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                               std::numeric_limits<double>::denorm_min(), 1e11, 1e11 - 1e-5, 0x1p-16, 0x1p37,
                               18446744073709551615.0, 9007199254740993.0};
    for (double value : extremes) {
        compare(value);
        compare(-value);
        // Neighbours on both sides catch a limit that is off by one step. They also reach zero
        // from denorm_min and infinity from max.
        compare(std::nextafter(value, 0.0));
        compare(std::nextafter(value, INFINITY));
    }
    EXPECT_EQ(compare.mismatches, 0u) << compare.examples;
}

}  // namespace
