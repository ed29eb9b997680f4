// Doubles that probe a fixed-point formatter: every decade, the neighbours of sixth-decimal ties,
// integers up to 2^64 and random bit patterns. Each generator calls visit(value) for every value.
#pragma once

#include <cstdint>
#include <functional>

namespace doublesweep {

using Visit = std::function<void(double)>;

// Values from 1e-7 to 1e300, several per decade, each with its two neighbours, both signs.
void magnitudes(const Visit& visit);
// (k + 0.5) / 10^6 for k spread over every decade up to 10^17, with the four nearest doubles each side.
void sixthDecimalTies(const Visit& visit);
// Powers of two and ten up to 2^64 with their neighbours, and count pseudo-random integers below 2^64.
void integers(const Visit& visit, uint64_t count);
// count pseudo-random 64-bit patterns (from seed) read as doubles.
void randomBits(const Visit& visit, uint64_t count, uint64_t seed);
// count pseudo-random values with a binary exponent from -20 to 40 (the range bus values live in).
void randomInRange(const Visit& visit, uint64_t count, uint64_t seed);

}  // namespace doublesweep
