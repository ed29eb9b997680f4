/*
 * Checks how raw bits are taken out of a payload, for both byte orders. A DBC start bit is first
 * turned into an index that counts in reading direction, then the same layout goes through the bit
 * loops, through dbSignalExtract and through the decoder, and they must agree. A table of
 * hand-computed values anchors the results; an exhaustive sweep then holds the decoder against
 * dbSignalExtract, which the table has tied to the bit loops.
 */
#include "db/db_bits.h"
#include "db/db_decode.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "db_test_util.h"

namespace {

using dbtest::bytesFromHex;
using dbtest::dbcParams;
using dbtest::view;

constexpr uint32_t BE = BYTE_ORDER_BIG_ENDIAN;
constexpr uint32_t LE = BYTE_ORDER_LITTLE_ENDIAN;

// For big endian, bit b of byte k becomes k*8 + (7 - b), so that counting up runs from the most
// significant bit down: start bit 11 is bit 3 of byte 1 and gives 8 + 4 = 12. Any other order,
// even the unknown value 2, leaves the number as it is.
TEST(DbBits, StartBitToIndexMirrorsTheBitOfBigEndianSignalsOnly) {
    const struct {
        uint16_t startBit;
        uint32_t order;
        uint16_t index;
    } cases[] = {{7, BE, 0},   {0, BE, 7},   {8, BE, 15},      {15, BE, 8},      {63, BE, 56},
                 {11, BE, 12}, {65535, BE, 65528}, {65528, BE, 65535}, {7, LE, 7}, {63, LE, 63},
                 {65535, LE, 65535}, {12, 2, 12}};
    for (const auto& c : cases) {
        EXPECT_EQ(dbStartBitToIndex(c.startBit, c.order), c.index) << "start bit " << c.startBit << " order " << c.order;
    }
}

// Raw values worked out by hand from the DBC numbering: little endian bit b of byte k is k*8+b
// counted from the least significant bit; big endian start bits name the most significant bit.
struct LayoutCase {
    const char* name;
    const char* payload;
    uint32_t order;
    uint16_t dbcStartBit;
    uint8_t length;
    uint64_t raw;
};

// Two rows traced: 0x12 is 0001 0010, so its bits 4 to 1 read 1001, which is 0x9. In AB CD, little
// endian from bit 4, the A of the first byte becomes the low nibble and the D of the second the
// high one, giving 0xDA. Fields above 64 bits lose their most significant end: the last bytes of
// the payload in little endian, the first ones in big endian.
const LayoutCase layoutCases[] = {
    {"be whole word", "12 34", BE, 7, 16, 0x1234},
    {"be bits 4 to 1 of byte 0", "12 34", BE, 4, 4, 0x9},
    {"be low nibble then next byte", "AB CD", BE, 3, 12, 0xBCD},
    {"le across a byte boundary", "AB CD", LE, 4, 8, 0xDA},
    {"le first byte", "01 23 45 67 89 AB CD EF", LE, 0, 8, 0x01},
    {"le bytes 1 and 2", "01 23 45 67 89 AB CD EF", LE, 8, 16, 0x4523},
    {"le nibbles across bytes 0 and 1", "01 23 45 67 89 AB CD EF", LE, 4, 8, 0x30},
    {"le two bits across a boundary", "01 23 45 67 89 AB CD EF", LE, 7, 2, 0x2},
    {"le top nibble of last byte", "01 23 45 67 89 AB CD EF", LE, 60, 4, 0xE},
    {"le last bit", "01 23 45 67 89 AB CD EF", LE, 63, 1, 1},
    {"le single bit zero", "01 23 45 67 89 AB CD EF", LE, 1, 1, 0},
    {"le all 64 bits", "01 23 45 67 89 AB CD EF", LE, 0, 64, 0xEFCDAB8967452301},
    {"le 60 bits from bit 4", "01 23 45 67 89 AB CD EF", LE, 4, 60, 0x0EFCDAB896745230},
    {"le 64 bits across nine bytes", "01 23 45 67 89 AB CD EF FF", LE, 5, 64, 0xFF7E6D5C4B3A2918},
    {"le field above 64 bits keeps its low 64", "01 23 45 67 89 AB CD EF FF", LE, 0, 72, 0xEFCDAB8967452301},
    {"le last byte of 8", "01 23 45 67 89 AB CD EF", LE, 56, 8, 0xEF},
    {"le in a 3-byte payload", "01 23 45", LE, 12, 12, 0x452},
    {"be first byte", "01 23 45 67 89 AB CD EF", BE, 7, 8, 0x01},
    {"be two bytes", "01 23 45 67 89 AB CD EF", BE, 7, 16, 0x0123},
    {"be all 64 bits", "01 23 45 67 89 AB CD EF", BE, 7, 64, 0x0123456789ABCDEF},
    {"be bit 0 of byte 1", "01 23 45 67 89 AB CD EF", BE, 8, 1, 1},
    {"be bit 0 of byte 0", "01 23 45 67 89 AB CD EF", BE, 0, 1, 1},
    {"be across bytes 1 and 2", "01 23 45 67 89 AB CD EF", BE, 11, 8, 0x34},
    {"be last byte of 8", "01 23 45 67 89 AB CD EF", BE, 63, 8, 0xEF},
    {"be lowest bit of the payload", "01 23 45 67 89 AB CD EF", BE, 56, 1, 1},
    {"be 64 bits across nine bytes", "01 23 45 67 89 AB CD EF FF", BE, 3, 64, 0x123456789ABCDEFF},
    {"be field above 64 bits keeps its low 64", "01 23 45 67 89 AB CD EF FF", BE, 7, 72, 0x23456789ABCDEFFF},
    {"be in a 3-byte payload", "01 23 45", BE, 11, 12, 0x345},
};

TEST(DbBits, LayoutsGiveHandComputedRawValuesThroughEveryReader) {
    for (const LayoutCase& c : layoutCases) {
        const std::vector<uint8_t> payload = bytesFromHex(c.payload);
        const cDbSignalParams_t params = dbcParams(c.order, c.dbcStartBit, c.length);
        // The loops take the converted index, not the DBC start bit; for little endian the two are
        // equal.
        const uint64_t raw = c.order == BE ? dbBitsMsbFirst(payload.data(), params.startIndex, c.length)
                                           : dbBitsLsbFirst(payload.data(), params.startIndex, c.length);
        EXPECT_EQ(raw, c.raw) << c.name << std::hex << ": bit reader gave 0x" << raw;

        // No expected value is negative, so a result that was never stored shows up as -1.
        double extracted = -1;
        ASSERT_TRUE(dbSignalExtract(view(payload), &params, &extracted)) << c.name;
        // Raw values above 53 bits may not fit a double exactly, so the expected value goes
        // through the same rounding.
        EXPECT_EQ(extracted, static_cast<double>(c.raw)) << c.name << ": dbSignalExtract";

        std::vector<cDbSignal_t> signals;
        ASSERT_NE(dbSignalsAdd(&signals, "S", &params, 0), nullptr);
        std::vector<cDbDecodedSignal_t> out;
        ASSERT_TRUE(dbDecodeSignals(&out, &signals, view(payload))) << c.name;
        ASSERT_EQ(out.size(), 1u) << c.name;
        EXPECT_EQ(out[0].value, static_cast<double>(c.raw)) << c.name << ": decoder";
    }
}

// The decoder's word reader against the bit loops for every layout that fits, in payloads that
// end at every distance from a word boundary (the vectors are exactly as long as the payload, so
// the sanitizer catches any read past the end).
TEST(DbBits, WordReaderAgreesWithBitLoopsForEveryFittingLayout) {
    // The fixed seed gives the same payloads on each run, so a failure can be repeated.
    std::mt19937 random(12345);
    for (size_t size : {1u, 2u, 3u, 7u, 8u, 9u, 10u, 16u, 17u}) {
        std::vector<uint8_t> payload(size);
        for (uint8_t& byte : payload) {
            byte = static_cast<uint8_t>(random());
        }
        for (uint32_t order : {BE, LE}) {
            for (uint32_t type : {static_cast<uint32_t>(SIGNAL_TYPE_UNSIGNED), static_cast<uint32_t>(SIGNAL_TYPE_SIGNED)}) {
                std::vector<cDbSignal_t> signals;
                // Lengths go past 64 to cover fields that keep only their low 64 bits. Where a
                // length exceeds the payload, the inner loop simply adds nothing: one byte allows
                // 8 + 7 + ... + 1 = 36 layouts.
                for (uint32_t length = 1; length <= 80; ++length) {
                    for (uint32_t start = 0; start + length <= size * 8; ++start) {
                        cDbSignalParams_t params;
                        params.byteOrder = order;
                        params.valueType = type;
                        // The start is set directly as an index, without the DBC conversion, so
                        // one loop bound serves both byte orders.
                        params.startIndex = static_cast<uint16_t>(start);
                        params.bitLength = static_cast<uint8_t>(length);
                        dbSignalsAdd(&signals, "S", &params, 0);
                    }
                }
                std::vector<cDbDecodedSignal_t> out;
                ASSERT_TRUE(dbDecodeSignals(&out, &signals, view(payload)));
                ASSERT_EQ(out.size(), signals.size());
                // The decoder must keep the order of the signals, since results are matched to
                // layouts by position; all of them share the name S.
                for (size_t i = 0; i < signals.size(); ++i) {
                    const cDbSignalParams_t& params = signals[i].params;
                    double expected = 0;
                    ASSERT_TRUE(dbSignalExtract(view(payload), &params, &expected));
                    ASSERT_EQ(out[i].value, expected)
                        << "size " << size << " order " << order << " type " << type << " start "
                        << params.startIndex << " length " << int(params.bitLength);
                }
            }
        }
    }
}

}  // namespace
