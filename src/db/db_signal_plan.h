// The decoder's read plan of a signal, derived from its params once when the signal is added, so
// that the per-frame work is a word load, two shifts or a mask and a conversion; and the typing of a
// raw field that the planned and the checked decode paths share.
#pragma once

#include <cstdint>
#include <cstring>

struct cDbSignalParams_t;

enum eDbPlanConversion_t : uint8_t {
    DB_PLAN_UNSIGNED_63 = 0,  // unsigned below 64 bits: converts as a signed integer
    DB_PLAN_UNSIGNED_64 = 1,
    DB_PLAN_SIGNED = 2,       // sign-extended by shifting left and back by signShift
    DB_PLAN_FLOAT = 3,
    DB_PLAN_DOUBLE = 4,
};

struct cDbSignalPlan_t {
    uint8_t prepared = 0;     // 0: not derived (decoding then works from params)
    uint8_t staticFault = 0;  // 1: params alone make every extraction fail (length 0, float/double width)
    uint8_t bigEndian = 0;
    uint8_t shift = 0;        // first bit read within firstByte (LE: from bit 0, BE: from bit 7)
    uint8_t readLength = 0;   // bits read, at most 64 (longer fields keep their 64 low bits)
    uint8_t spansNineBytes = 0;  // shift + readLength > 64: read bit by bit
    uint8_t conversion = DB_PLAN_UNSIGNED_63;  // eDbPlanConversion_t
    uint8_t signShift = 0;    // 64 - bit length for signed values shorter than 64 bits, else 0
    uint32_t firstByte = 0;   // byte holding the first bit read
    uint64_t neededBits = 0;  // startIndex + bitLength: the payload must hold this many bits
    uint64_t mask = 0;        // readLength low bits set
};

cDbSignalPlan_t dbSignalPlanMake(const cDbSignalParams_t& params);

// The typing of a raw field of bitLength bits of valueType: its conversion and sign shift.
struct cDbValueTyping_t {
    uint8_t conversion;  // eDbPlanConversion_t
    uint8_t signShift;
};
cDbValueTyping_t dbValueTyping(uint32_t valueType, uint32_t bitLength);

// The raw field (its bits low in raw, nothing above them) as the number its typing says.
inline double dbTypedValue(uint64_t raw, uint8_t conversion, uint8_t signShift) {
    switch (conversion) {
        case DB_PLAN_UNSIGNED_63:
            return static_cast<double>(static_cast<int64_t>(raw));
        case DB_PLAN_SIGNED:
            return static_cast<double>(static_cast<int64_t>(raw << signShift) >> signShift);
        case DB_PLAN_FLOAT: {
            const uint32_t bits = static_cast<uint32_t>(raw);
            float number;
            std::memcpy(&number, &bits, sizeof(number));
            return static_cast<double>(number);
        }
        case DB_PLAN_DOUBLE: {
            double number;
            std::memcpy(&number, &raw, sizeof(number));
            return number;
        }
        default:
            return static_cast<double>(raw);
    }
}
