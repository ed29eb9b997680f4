// The fast "%f" writer against stb_sprintf: compares their texts over count values of every kind
// (the sweep of the test suite, random bit patterns and random values of bus magnitude), and times
// both on values as the CSV rows hold them (timestamps and decoded signals).
//
//   bench_fixed_text [count]     (default 100,000,000 compared values)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pipeline/csv_string.h"
#include "pipeline/fixed_text.h"
#include "support/common/double_sweep.h"

namespace {

uint64_t compared = 0;
uint64_t mismatches = 0;

void compare(double value) {
    char fast[kFixedTextMax];
    char reference[kFixedTextMax + 1];
    const size_t fastLength = static_cast<size_t>(fixedTextWrite(fast, value) - fast);
    const int referenceLength = strFormatFixedStb(reference, sizeof reference, value);
    ++compared;
    if (fastLength != static_cast<size_t>(referenceLength) || std::memcmp(fast, reference, fastLength) != 0) {
        if (++mismatches <= 10) {
            std::printf("mismatch for %.17g: %.*s instead of %s\n", value, int(fastLength), fast, reference);
        }
    }
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const uint64_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000000ull;
    const auto start = std::chrono::steady_clock::now();
    const doublesweep::Visit visit = compare;
    doublesweep::magnitudes(visit);
    doublesweep::sixthDecimalTies(visit);
    doublesweep::integers(visit, count / 10);
    doublesweep::randomBits(visit, count * 3 / 10, 7);
    doublesweep::randomInRange(visit, count * 6 / 10, 8);
    std::printf("compared %llu values in %.1f s: %llu mismatches\n", static_cast<unsigned long long>(compared),
                secondsSince(start), static_cast<unsigned long long>(mismatches));

    // Speed on row values: timestamps at 5,000 frames/s and signals of a few decimals.
    std::vector<double> values;
    for (int i = 0; i < 1000000; ++i) {
        values.push_back(i % 9 == 0 ? 1719835200.0 + i / 5000.0 : (i * 7919 % 65536) * 0.25 - 40.0 + (i % 3) * 0.1);
    }
    char text[kFixedTextMax + 1];
    uint64_t bytes = 0;
    auto timed = std::chrono::steady_clock::now();
    for (int round = 0; round < 5; ++round) {
        for (double value : values) {
            bytes += static_cast<uint64_t>(fixedTextWrite(text, value) - text);
        }
    }
    const double fastSeconds = secondsSince(timed);
    timed = std::chrono::steady_clock::now();
    for (int round = 0; round < 5; ++round) {
        for (double value : values) {
            bytes += static_cast<uint64_t>(strFormatFixedStb(text, sizeof text, value));
        }
    }
    const double stbSeconds = secondsSince(timed);
    std::printf("row values: fast %.1f ns, stb_sprintf %.1f ns per value (%.1fx), %llu bytes\n",
                fastSeconds / 5e6 * 1e9, stbSeconds / 5e6 * 1e9, stbSeconds / fastSeconds,
                static_cast<unsigned long long>(bytes));
    return mismatches == 0 ? 0 : 1;
}
