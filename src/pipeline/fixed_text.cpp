#include "pipeline/fixed_text.h"

#include <cstdint>
#include <cstring>

#include "pipeline/csv_string.h"

// stb_sprintf finds the decimal digits of a value as an integer B of 18 or 19 digits, close to
// value * 10^k (at most one unit off: it drops the fraction of the low part of a double-double
// product), and then rounds B half up at the sixth decimal. Below 1e11 that rounding position lies
// at least 10^(12 - T) units of B above B's last digit, T being the number of integer digits. So its
// result is the exact half-up rounding of value * 10^6 unless that exact value lies within
// 10^(T - 12) of a tie; the exact product is cheap in 128-bit integers, and the few values that
// close to a tie go to stb_sprintf.

namespace {

constexpr char kDigitPairs[201] =
    "00010203040506070809101112131415161718192021222324"
    "25262728293031323334353637383940414243444546474849"
    "50515253545556575859606162636465666768697071727374"
    "75767778798081828384858687888990919293949596979899";

constexpr uint64_t kPowersOfTen[18] = {1ull,
                                       10ull,
                                       100ull,
                                       1000ull,
                                       10000ull,
                                       100000ull,
                                       1000000ull,
                                       10000000ull,
                                       100000000ull,
                                       1000000000ull,
                                       10000000000ull,
                                       100000000000ull,
                                       1000000000000ull,
                                       10000000000000ull,
                                       100000000000000ull,
                                       1000000000000000ull,
                                       10000000000000000ull,
                                       100000000000000000ull};

// Binary exponents (unbiased) of the values the exact path takes: 2^-16 <= |value| < 2^37, and below 1e11.
constexpr int kLowestExponent = -16;
constexpr int kHighestExponent = 36;
constexpr double kUpperBound = 1e11;

// Number of decimal digits of n (at least one, n below 10^17): estimated from the bit length, which
// leaves at most one power of ten to compare with.
int digitCount(uint64_t n) {
    const int bits = 64 - __builtin_clzll(n | 1);
    const int below = bits * 1233 >> 12;  // floor(bits * log10(2)): 1233 / 4096 is just above log10(2)
    return below + (n >= kPowersOfTen[below] || below == 0 ? 1 : 0);
}

// Writes the decimal digits of n (below 10^12 here) right to left, two at a time.
char* writeInteger(char* out, uint64_t n) {
    char* end = out + digitCount(n);
    char* p = end;
    while (n >= 100) {
        p -= 2;
        std::memcpy(p, kDigitPairs + (n % 100) * 2, 2);
        n /= 100;
    }
    if (n >= 10) {
        std::memcpy(p - 2, kDigitPairs + n * 2, 2);
    } else {
        p[-1] = static_cast<char>('0' + n);
    }
    return end;
}

// Six decimals of n < 10^6, zero-filled.
char* writeSixDigits(char* out, uint32_t n) {
    std::memcpy(out, kDigitPairs + (n / 10000) * 2, 2);
    std::memcpy(out + 2, kDigitPairs + (n / 100 % 100) * 2, 2);
    std::memcpy(out + 4, kDigitPairs + (n % 100) * 2, 2);
    return out + 6;
}

// 10^(12 - T) for the largest digit count T that a value of this binary exponent can have: a value
// below 2^(e + 1) has at most floor((e + 1) * log10(2)) + 1 integer digits. Overstating T only widens
// the margin around ties.
constexpr uint64_t roundingUnitOf(int exponent) {
    const double digits = (exponent + 1) * 0.30102999566398120 + 1.0;
    int whole = static_cast<int>(digits);
    if (static_cast<double>(whole) > digits) {
        --whole;  // floor for negative values
    }
    return kPowersOfTen[12 - whole];
}

struct cRoundingUnits_t {
    uint64_t unit[kHighestExponent - kLowestExponent + 1];
};

constexpr cRoundingUnits_t makeRoundingUnits() {
    cRoundingUnits_t table{};
    for (int e = kLowestExponent; e <= kHighestExponent; ++e) {
        table.unit[e - kLowestExponent] = roundingUnitOf(e);
    }
    return table;
}

constexpr cRoundingUnits_t kRoundingUnits = makeRoundingUnits();

char* fallback(char* out, double value) { return out + strFormatFixedStb(out, kFixedTextMax, value); }

}  // namespace

char* fixedTextWrite(char* out, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    const uint64_t fraction = bits & ((1ull << 52) - 1);
    if (biased == 0x7FF) {
        if (negative) {
            *out++ = '-';
        }
        std::memcpy(out, fraction != 0 ? "NaN" : "Inf", 3);
        return out + 3;
    }
    if ((bits << 1) == 0) {
        if (negative) {
            *out++ = '-';
        }
        std::memcpy(out, "0.000000", 8);
        return out + 8;
    }
    const int exponent = biased - 1023;
    const double magnitude = negative ? -value : value;
    if (exponent < kLowestExponent || exponent > kHighestExponent || magnitude >= kUpperBound) {
        return fallback(out, value);
    }
    // magnitude * 10^6 = scaled / 2^shift exactly; shift lies in [16, 68] here.
    const uint64_t mantissa = fraction | (1ull << 52);
    const int shift = 52 - exponent;
    const unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * 1000000u;
    const unsigned __int128 one = static_cast<unsigned __int128>(1) << shift;
    const unsigned __int128 below = scaled & (one - 1);
    const unsigned __int128 half = one >> 1;
    const unsigned __int128 fromTie = below >= half ? below - half : half - below;
    // Too close to a tie: within 2 * 10^(T - 12) of it, with room to spare.
    const uint64_t roundingUnit = kRoundingUnits.unit[exponent - kLowestExponent];
    if (fromTie * roundingUnit <= (one << 1)) {
        return fallback(out, value);
    }
    const uint64_t rounded = static_cast<uint64_t>(scaled >> shift) + (below > half ? 1 : 0);
    if (negative) {
        *out++ = '-';
    }
    out = writeInteger(out, rounded / 1000000);
    *out++ = '.';
    return writeSixDigits(out, static_cast<uint32_t>(rounded % 1000000));
}
