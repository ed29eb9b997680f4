/*
 * Feeds doubles to a visitor, from regular grids or from a seeded generator, so that every run
 * sees the same values in the same order. The grid sweeps send each value through withNeighbours,
 * which adds the adjacent doubles and both signs. The random sweeps build values from nextRandom,
 * whose state lives in the calling function, so calls don't influence each other.
 */
#include "support/common/double_sweep.h"

#include <cmath>
#include <cstring>

namespace doublesweep {

namespace {

uint64_t nextRandom(uint64_t& state) {
    // splitmix64
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double fromBits(uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The value, its neighbours (steps doubles each way) and the negatives of all of them.
void withNeighbours(const Visit& visit, double value, int steps) {
    double up = value;
    double down = value;
    visit(value);
    visit(-value);
    for (int i = 0; i < steps; ++i) {
        up = std::nextafter(up, INFINITY);
        down = std::nextafter(down, -INFINITY);
        visit(up);
        visit(down);
        visit(-up);
        visit(-down);
    }
}

}  // namespace

void magnitudes(const Visit& visit) {
    for (int decade = -7; decade <= 300; ++decade) {
        const double power = std::pow(10.0, decade);
        for (int mantissa = 100; mantissa < 1000; mantissa += 7) {
            // Mantissas run 1.00, 1.07, ... 9.96, so even the last decade stays below the largest
            // double.
            withNeighbours(visit, power * (mantissa / 100.0), 1);
        }
        withNeighbours(visit, power, 2);
    }
}

void sixthDecimalTies(const Visit& visit) {
    for (int decade = 0; decade <= 17; ++decade) {
        const double base = std::pow(10.0, decade);
        for (int step = 0; step < 400; ++step) {
            // The factor runs from 1 to about 9.82, so k covers nearly the whole decade; floor
            // keeps k whole, which puts (k + 0.5) / 1e6 midway between two sixth decimals.
            const double k = std::floor(base * (1.0 + step * 0.0221));
            withNeighbours(visit, (k + 0.5) / 1e6, 4);
        }
    }
    // Exact ties: a double whose seventh decimal is a 5 followed by zeros is an odd multiple of 1/128.
    for (int i = 1; i < 20000; i += 2) {
        // For example 1/128 = 0.0078125, exactly halfway between 0.007812 and 0.007813.
        withNeighbours(visit, i / 128.0, 1);
        withNeighbours(visit, 1734567890.0 + i / 128.0, 1);
    }
    for (int bit = 7; bit < 57; ++bit) {
        // The sum is exact up to 2^45, where it fills all 53 significant bits; from 2^46 on the
        // 1/128 rounds away and the power of two itself is visited.
        withNeighbours(visit, std::ldexp(1.0, bit) + 1.0 / 128.0, 1);
    }
}

void integers(const Visit& visit, uint64_t count) {
    for (int bit = 0; bit < 64; ++bit) {
        withNeighbours(visit, std::ldexp(1.0, bit), 2);
    }
    double power = 1.0;
    for (int decade = 0; decade <= 19; ++decade, power *= 10.0) {
        withNeighbours(visit, power, 2);
    }
    uint64_t state = 12345;
    for (uint64_t i = 0; i < count; ++i) {
        // The second draw shifts by 0 to 63 bits, so small integers turn up as well; unshifted
        // draws would nearly all lie close to 2^64.
        const uint64_t n = nextRandom(state) >> (nextRandom(state) % 64);
        visit(static_cast<double>(n));
        visit(-static_cast<double>(n));
    }
}

void randomBits(const Visit& visit, uint64_t count, uint64_t seed) {
    uint64_t state = seed;
    for (uint64_t i = 0; i < count; ++i) {
        // Any pattern can come up, including NaNs, infinities and subnormals, so the visitor must
        // cope with them.
        visit(fromBits(nextRandom(state)));
    }
}

void randomInRange(const Visit& visit, uint64_t count, uint64_t seed) {
    uint64_t state = seed;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t random = nextRandom(state);
        // The biased exponent lands in 1003 to 1063, that is 2^-20 to 2^40; the mask below keeps
        // the random sign and the 52 fraction bits.
        const uint64_t exponent = 1023 - 20 + (random >> 52) % 61;
        visit(fromBits((random & 0x800FFFFFFFFFFFFFull) | (exponent << 52)));
    }
}

}  // namespace doublesweep
