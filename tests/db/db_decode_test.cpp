#include "db/db_decode.h"
#include "db/db_hash.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "core/log.h"
#include "db_test_util.h"
#include "support/common/captured_stderr.h"

namespace {

using dbtest::bytesFromHex;
using dbtest::dbcParams;
using dbtest::view;

constexpr uint32_t BE = BYTE_ORDER_BIG_ENDIAN;
constexpr uint32_t LE = BYTE_ORDER_LITTLE_ENDIAN;

struct DbDeleter {
    void operator()(cDb_t* db) const { dbFree(db); }
};
struct ResultDeleter {
    void operator()(cDbDecodeResult_t* result) const { dbDecodeResultFree(result); }
};
using DbPtr = std::unique_ptr<cDb_t, DbDeleter>;
using ResultPtr = std::unique_ptr<cDbDecodeResult_t, ResultDeleter>;

// Captures the log at warning level for one test.
class DecodeTest : public ::testing::Test {
protected:
    // A derived fixture that overrides this has to call it first, or captured stays null and log()
    // has nothing to read.
    void SetUp() override {
        logSetOutputLevel(LOG_LEVEL_WARN);
        captured = std::make_unique<CapturedStderr>();
    }
    void TearDown() override {
        captured.reset();
        logSetOutputLevel(LOG_LEVEL_NONE);
    }
    // The text builds up over the whole test until captured is cleared, so a loop over cases has
    // to clear it between rounds.
    std::string log() const { return captured->text(); }
    std::unique_ptr<CapturedStderr> captured;
};

// The names are copied into strings, so the list stays usable after the result it came from is
// freed.
std::vector<std::string> names(const cDbDecodeResult_t& result) {
    std::vector<std::string> list;
    for (const cDbDecodedSignal_t& value : result.values) {
        list.emplace_back(value.name);
    }
    return list;
}

// The groups decoding followed, as multiplexor name and the group's range.
std::vector<std::string> followedGroups(const cDbDecodeResult_t& result) {
    std::vector<std::string> list;
    for (const cDbDecodedGroup_t& decoded : result.groups) {
        list.push_back(decoded.multiplexor->name + " " + std::to_string(decoded.group->from) + "-" +
                       std::to_string(decoded.group->to));
    }
    return list;
}

// The tail of a warning log line.
std::string warningLine(const char* message) {
    // Including the level mark in front and the line break behind makes a search match the
    // complete message at warning level, not a longer one that merely starts the same way.
    std::string line = " W ";
    line.append(message);
    line.push_back('\n');
    return line;
}

// Comparing bit patterns is stricter than ==: it tells -0.0 from 0.0, and a NaN equals itself when
// its bits are the same.
uint64_t bitsOfDouble(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

struct TypeCase {
    const char* name;
    const char* payload;
    cDbSignalParams_t params;
    double value;
};

TEST_F(DecodeTest, TypesAndScalesRawValues) {
    // Signed values take their sign from the top bit of the field, not of the byte: 00 08 in 12
    // little-endian bits is 0x800, and 2048 - 4096 gives -2048. The big-endian twin 80 0F has the
    // same 12 bits, and the trailing F lies outside the field. A single set bit is therefore -1.
    // Scaling comes last: 0x64 is 100, and 100 * 0.5 - 40 gives 10.
    const TypeCase cases[] = {
        {"signed 8 all ones", "FF", dbcParams(LE, 0, 8, SIGNAL_TYPE_SIGNED), -1.0},
        {"signed 8 largest", "7F", dbcParams(LE, 0, 8, SIGNAL_TYPE_SIGNED), 127.0},
        {"signed 12 most negative", "00 08", dbcParams(LE, 0, 12, SIGNAL_TYPE_SIGNED), -2048.0},
        {"signed 12 big endian", "80 0F", dbcParams(BE, 7, 12, SIGNAL_TYPE_SIGNED), -2048.0},
        {"signed 1 bit set", "01", dbcParams(LE, 0, 1, SIGNAL_TYPE_SIGNED), -1.0},
        {"signed 64 minus two", "FE FF FF FF FF FF FF FF", dbcParams(LE, 0, 64, SIGNAL_TYPE_SIGNED), -2.0},
        {"signed 64 most negative", "00 00 00 00 00 00 00 80", dbcParams(LE, 0, 64, SIGNAL_TYPE_SIGNED),
         -9223372036854775808.0},
        {"signed 63 most negative", "00 00 00 00 00 00 00 40", dbcParams(LE, 0, 63, SIGNAL_TYPE_SIGNED),
         -4611686018427387904.0},
        {"signed 72 reads its 64 low bits", "FE FF FF FF FF FF FF FF 00", dbcParams(LE, 0, 72, SIGNAL_TYPE_SIGNED), -2.0},
        {"unsigned 64 all ones", "FF FF FF FF FF FF FF FF", dbcParams(LE, 0, 64), 18446744073709551615.0},
        {"unsigned 53 bits exact", "FF FF FF FF FF FF 1F", dbcParams(LE, 0, 53), 9007199254740991.0},
        {"float 1.5 little endian", "00 00 C0 3F", dbcParams(LE, 0, 32, SIGNAL_TYPE_FLOAT), 1.5},
        {"float 1.5 big endian", "3F C0 00 00", dbcParams(BE, 7, 32, SIGNAL_TYPE_FLOAT), 1.5},
        {"float -0.1 widened", "CD CC CC BD", dbcParams(LE, 0, 32, SIGNAL_TYPE_FLOAT), static_cast<double>(-0.1f)},
        {"double 2.5 little endian", "00 00 00 00 00 00 04 40", dbcParams(LE, 0, 64, SIGNAL_TYPE_DOUBLE), 2.5},
        {"double 2.5 big endian at byte 1", "00 40 04 00 00 00 00 00 00", dbcParams(BE, 15, 64, SIGNAL_TYPE_DOUBLE), 2.5},
        {"factor then offset", "64", dbcParams(LE, 0, 8, SIGNAL_TYPE_UNSIGNED, 0.5, -40), 10.0},
        {"signed with factor", "FE", dbcParams(LE, 0, 8, SIGNAL_TYPE_SIGNED, 0.1, 0), -2 * 0.1},
        // The product is rounded before the offset is added (a fused multiply-add would give 2^-55).
        {"multiply rounds before the offset", "03", dbcParams(LE, 0, 8, SIGNAL_TYPE_UNSIGNED, 0.1, -0.3), 0x1p-54},
    };
    for (const TypeCase& c : cases) {
        const std::vector<uint8_t> payload = bytesFromHex(c.payload);
        // The signals are declared before the output because decoded names point into them.
        std::vector<cDbSignal_t> signals;
        ASSERT_NE(dbSignalsAdd(&signals, "S", &c.params, 0), nullptr) << c.name;
        std::vector<cDbDecodedSignal_t> out;
        ASSERT_TRUE(dbDecodeSignals(&out, &signals, view(payload))) << c.name;
        ASSERT_EQ(out.size(), 1u) << c.name;
        EXPECT_EQ(bitsOfDouble(out[0].value), bitsOfDouble(c.value)) << c.name << ": " << out[0].value;
        double direct = 0;
        ASSERT_TRUE(dbSignalExtract(view(payload), &c.params, &direct)) << c.name;
        EXPECT_EQ(bitsOfDouble(direct), bitsOfDouble(c.value)) << c.name << ": dbSignalExtract " << direct;
    }
    // A valid layout must not log anything, whatever its type.
    EXPECT_EQ(log(), "");
}

TEST_F(DecodeTest, FloatNaNAndInfinityPassThrough) {
    const cDbSignalParams_t params = dbcParams(LE, 0, 32, SIGNAL_TYPE_FLOAT);
    double value = 0;
    // The temporary vector behind the view lives until the end of the full expression, which is
    // long enough because the bytes are read during the call. Read little endian they are
    // 0x7FC00000, a NaN; the next payload is 0xFF800000, negative infinity.
    ASSERT_TRUE(dbSignalExtract(view(bytesFromHex("00 00 C0 7F")), &params, &value));
    EXPECT_TRUE(std::isnan(value));
    ASSERT_TRUE(dbSignalExtract(view(bytesFromHex("00 00 80 FF")), &params, &value));
    EXPECT_EQ(value, -std::numeric_limits<double>::infinity());
}

struct FaultCase {
    const char* name;
    size_t payloadSize;
    cDbSignalParams_t params;
    const char* warning;
};

TEST_F(DecodeTest, InvalidLayoutsFailWithTheirWarningAndLeaveTheValue) {
    // The rows also fix the order of the checks: zero length first, then the payload bounds, then
    // the width a type demands. Big-endian start bit 62 becomes index 57, and 57 + 8 = 65 is one
    // more than the 64 bits present. In the last row 65535 + 8 has to be computed in more than 16
    // bits; wrapped to 7 it would look as if it fitted.
    const FaultCase cases[] = {
        {"zero length", 8, dbcParams(LE, 0, 0), "Invalid signal bit length (zero)"},
        {"zero length beats exceeds", 0, dbcParams(LE, 80, 0), "Invalid signal bit length (zero)"},
        {"le one bit past the end", 8, dbcParams(LE, 57, 8), "Invalid signal bit length (exceeds payload)"},
        {"be one bit past the end", 8, dbcParams(BE, 62, 8), "Invalid signal bit length (exceeds payload)"},
        {"empty payload", 0, dbcParams(LE, 0, 1), "Invalid signal bit length (exceeds payload)"},
        {"exceeds beats float width", 1, dbcParams(LE, 0, 16, SIGNAL_TYPE_FLOAT),
         "Invalid signal bit length (exceeds payload)"},
        {"float of 16 bits", 8, dbcParams(LE, 0, 16, SIGNAL_TYPE_FLOAT), "Invalid signal bit length (float != 32)"},
        {"float of 64 bits", 8, dbcParams(LE, 0, 64, SIGNAL_TYPE_FLOAT), "Invalid signal bit length (float != 32)"},
        {"double of 32 bits", 8, dbcParams(LE, 0, 32, SIGNAL_TYPE_DOUBLE), "Invalid signal bit length (double != 64)"},
        {"start index near the 16-bit limit", 8192, dbcParams(LE, 65535, 8), "Invalid signal bit length (exceeds payload)"},
    };
    for (const FaultCase& c : cases) {
        const std::vector<uint8_t> payload(c.payloadSize, 0xA5);
        // A warning left over from the case before could otherwise satisfy the search.
        captured->clear();
        // 42 is a marker: a failed extraction must leave the caller's variable untouched.
        double value = 42;
        EXPECT_FALSE(dbSignalExtract(view(payload), &c.params, &value)) << c.name;
        EXPECT_EQ(value, 42) << c.name;
        std::string text = log();
        EXPECT_NE(text.find(warningLine(c.warning)), std::string::npos) << c.name << ": " << text;

        // The decoder's planned path reports the same fault, then the signal.
        captured->clear();
        std::vector<cDbSignal_t> signals;
        ASSERT_NE(dbSignalsAdd(&signals, "Broken", &c.params, 0), nullptr) << c.name;
        std::vector<cDbDecodedSignal_t> out;
        EXPECT_FALSE(dbDecodeSignals(&out, &signals, view(payload))) << c.name;
        EXPECT_TRUE(out.empty()) << c.name;
        text = log();
        const size_t reason = text.find(warningLine(c.warning));
        const size_t signal = text.find(" W Failed to decode signal: \"Broken\"\n");
        EXPECT_NE(reason, std::string::npos) << c.name << ": " << text;
        EXPECT_NE(signal, std::string::npos) << c.name << ": " << text;
        // The reason comes first and the signal's name after it, so the two lines read as one
        // report.
        EXPECT_LT(reason, signal) << c.name;
    }
}

TEST_F(DecodeTest, NegativeOrMissingPayloadDecodesNothing) {
    const cDbSignalParams_t params = dbcParams(LE, 0, 8);
    double value = 42;
    // The pointer is real although the size is -1. Code that took the negative size for a huge
    // unsigned one would find a readable byte here and succeed, which the test would notice.
    const uint8_t byte = 0x11;
    EXPECT_FALSE(dbSignalExtract(cDbByteView_t{&byte, -1}, &params, &value));
    EXPECT_FALSE(dbSignalExtract(cDbByteView_t{nullptr, 8}, &params, &value));
    std::vector<cDbSignal_t> signals;
    dbSignalsAdd(&signals, "S", &params, 0);
    std::vector<cDbDecodedSignal_t> out;
    EXPECT_FALSE(dbDecodeSignals(&out, &signals, cDbByteView_t{&byte, -1}));
    EXPECT_FALSE(dbDecodeSignals(&out, &signals, cDbByteView_t{nullptr, 8}));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(value, 42);
}

TEST_F(DecodeTest, SignalsFarIntoLongPayloadsReadTheirOwnBytes) {
    // 8192 bytes are 65536 bits, exactly what a 16-bit start index can address.
    std::vector<uint8_t> payload(8192);
    for (size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    payload[300] = 0x12;
    payload[301] = 0x34;
    payload[8191] = 0x9C;
    // An offset cut to 8 bits would turn byte 300 into byte 44 and read filler. The last byte,
    // 0x9C, is 1001 1100: little-endian bit 65535 is its top bit, 1, and big-endian start bit
    // 65528 is its lowest, 0.
    struct {
        const char* name;
        cDbSignalParams_t params;
        double value;
    } cases[] = {
        {"le past byte 255", dbcParams(LE, 300 * 8, 16), 0x3412},
        {"be past byte 255", dbcParams(BE, 300 * 8 + 7, 16), 0x1234},
        {"le last byte of 8192", dbcParams(LE, 65528, 8), 0x9C},
        {"be last byte of 8192", dbcParams(BE, 65535, 8), 0x9C},
        {"le last bit", dbcParams(LE, 65535, 1), 1},
        {"be last bit", dbcParams(BE, 65528, 1), 0},
    };
    for (const auto& c : cases) {
        std::vector<cDbSignal_t> signals;
        dbSignalsAdd(&signals, "S", &c.params, 0);
        std::vector<cDbDecodedSignal_t> out;
        ASSERT_TRUE(dbDecodeSignals(&out, &signals, view(payload))) << c.name;
        ASSERT_EQ(out.size(), 1u) << c.name;
        EXPECT_EQ(out[0].value, c.value) << c.name;
    }
}

// A big-endian field above 64 bits keeps its last 64 positions, which may lie beyond position
// 65535 although the field starts below it.
TEST_F(DecodeTest, LongBigEndianFieldNearTheLastStartIndexReadsItsOwnLowBits) {
    std::vector<uint8_t> payload(8201);  // positions 65501 to 65600 end in byte 8200
    // The last 64 positions begin at 65501 + 36 = 65537. If that sum wrapped to 16 bits it would
    // become 1, and the read would cover bytes 0 to 8; the 0xFF values at both ends make such a
    // result differ from 1.
    payload[0] = 0xFF;
    payload[8] = 0xFF;
    payload[8200] = 0x80;  // position 65600: the field's least significant bit
    // The fields are filled by hand because 65501 is already an index and not a DBC start bit.
    cDbSignalParams_t params;
    params.byteOrder = BE;
    params.valueType = SIGNAL_TYPE_UNSIGNED;
    params.startIndex = 65501;
    params.bitLength = 100;
    std::vector<cDbSignal_t> signals;
    dbSignalsAdd(&signals, "S", &params, 0);
    std::vector<cDbDecodedSignal_t> out;
    ASSERT_TRUE(dbDecodeSignals(&out, &signals, view(payload)));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].value, 1.0);
    double extracted = 0;
    ASSERT_TRUE(dbSignalExtract(view(payload), &params, &extracted));
    EXPECT_EQ(extracted, 1.0);
}

// A message of signals at fixed places in an 8-byte payload.
class MessageTest : public DecodeTest {
protected:
    void SetUp() override {
        DecodeTest::SetUp();
        db.reset(dbCreate(BUS_KIND_CAN));
        // The database owns the message; msg is a borrowed pointer for adding signals and must not
        // be freed here.
        msg = dbAddMsg(db.get(), "Engine", 0x100, 8, TP_TYPE_NONE, "", 0);
    }
    // Parameters come by value so that a test can pass the result of dbcParams directly, while
    // dbSignalsAdd gets the address of the local copy. Adding to a vector may move its elements,
    // so the tests reach earlier signals by index and do not hold on to returned pointers.
    cDbSignal_t* add(std::vector<cDbSignal_t>* signals, const char* name, cDbSignalParams_t params, uint8_t ignored = 0) {
        return dbSignalsAdd(signals, name, &params, ignored);
    }
    ResultPtr decode(const std::string& hex) {
        payload = bytesFromHex(hex);
        return ResultPtr(dbDecodeMsg(db.get(), 0x100, view(payload)));
    }
    // Results are locals of the test body and die before this member does, which keeps the names
    // they point to alive for as long as they are used.
    DbPtr db;
    cDbMsg_t* msg = nullptr;
    std::vector<uint8_t> payload;
};

TEST_F(MessageTest, DecodedValuesCarryNameHashFlagsAndRange) {
    cDbSignalParams_t speed = dbcParams(LE, 0, 16, SIGNAL_TYPE_UNSIGNED, 0.5, -40);
    speed.min = -40;
    speed.max = 100;
    add(&msg->signals, "Speed", speed);
    add(&msg->signals, "Hidden", dbcParams(BE, 23, 8), 1);
    // 64 00 is 100 in little endian, and 100 * 0.5 - 40 gives 10. Big-endian start bit 23 is the
    // top bit of byte 2, so Hidden reads the 07.
    ResultPtr result = decode("64 00 07 00 00 00 00 00");
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->msg, msg);
    ASSERT_EQ(result->values.size(), 2u);
    const cDbDecodedSignal_t& first = result->values[0];
    EXPECT_EQ(first.name, "Speed");
    // The stored hash has 32 bits, so the computed one is narrowed the same way before comparing.
    EXPECT_EQ(first.nameHash, static_cast<uint32_t>(dbNameHash("Speed")));
    EXPECT_EQ(first.ignored, 0);
    EXPECT_EQ(first.isMultiplexor, 0);
    EXPECT_EQ(first.value, 10.0);
    EXPECT_EQ(first.min, -40);
    EXPECT_EQ(first.max, 100);
    EXPECT_EQ(result->values[1].name, "Hidden");
    EXPECT_EQ(result->values[1].ignored, 1) << "ignored signals are still decoded";
    EXPECT_EQ(result->values[1].value, 7);
    EXPECT_EQ(log(), "");
}

TEST_F(MessageTest, NoResultForNullDbUnknownKeyOrIgnoredMessage) {
    const std::vector<uint8_t> bytes(8, 0);
    EXPECT_EQ(dbDecodeMsg(nullptr, 0x100, view(bytes)), nullptr);
    EXPECT_EQ(dbDecodeMsg(db.get(), 0x101, view(bytes)), nullptr);
    // With a signal present the message could be decoded, so the null result below comes from the
    // ignored flag alone.
    add(&msg->signals, "S", dbcParams(LE, 0, 8));
    msg->ignored = 1;
    EXPECT_EQ(dbDecodeMsg(db.get(), 0x100, view(bytes)), nullptr);
    EXPECT_EQ(log(), "");
    dbDecodeResultFree(nullptr);
}

TEST_F(MessageTest, MessageWithoutSignalsGivesEmptyResultWithoutWarning) {
    ResultPtr result = decode("01 02");
    // An empty result is not the same as null: null means that no message was decoded for the key,
    // while here the message was found and had nothing to give.
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(result->values.empty());
    EXPECT_EQ(log(), "");
}

TEST_F(MessageTest, EmptyPayloadFailsTheFirstSignalAndWarnsForTheMessage) {
    add(&msg->signals, "A", dbcParams(LE, 0, 8));
    add(&msg->signals, "B", dbcParams(LE, 8, 8));
    ResultPtr result = decode("");
    // A failed signal does not turn the result into null; the caller gets the message with the
    // values decoded so far, here none.
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(result->values.empty());
    const std::string text = log();
    EXPECT_NE(text.find("Invalid signal bit length (exceeds payload)"), std::string::npos) << text;
    EXPECT_NE(text.find("Failed to decode signal: \"A\""), std::string::npos) << text;
    EXPECT_EQ(text.find("\"B\""), std::string::npos) << "B follows the failing A and is not tried";
    EXPECT_NE(text.find(" W Failed to decode message: \"Engine\"\n"), std::string::npos) << text;
}

TEST_F(MessageTest, ShortPayloadDecodesTheSignalsThatFit) {
    add(&msg->signals, "A", dbcParams(LE, 0, 8));
    add(&msg->signals, "B", dbcParams(BE, 15, 8));
    // C needs byte 2, but the payload ends after byte 1. The values of A and B are kept, and the
    // message is still reported as failed.
    add(&msg->signals, "C", dbcParams(LE, 16, 8));
    ResultPtr result = decode("11 22");
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(names(*result), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(result->values[1].value, 0x22);
    EXPECT_NE(log().find("Failed to decode message: \"Engine\""), std::string::npos);
}

// Mux at byte 0; groups [0, 2] {Low}, [3, 3] {Three}, [3, 5] {Wide}; then Tail.
TEST_F(MessageTest, MultiplexorDecodesEveryGroupHoldingItsValueDirectlyBehindIt) {
    add(&msg->signals, "Mux", dbcParams(LE, 0, 8));
    add(&msg->signals, "Tail", dbcParams(LE, 56, 8));
    std::vector<cDbMuxGroup_t>& groups = msg->signals[0].groups;
    add(&dbMuxGroupsAdd(&groups, 0, 2)->signals, "Low", dbcParams(LE, 8, 8));
    add(&dbMuxGroupsAdd(&groups, 3, 3)->signals, "Three", dbcParams(LE, 16, 8));
    add(&groups[1].signals, "ThreeToo", dbcParams(LE, 24, 8));
    add(&dbMuxGroupsAdd(&groups, 3, 5)->signals, "Wide", dbcParams(LE, 32, 8));

    const struct {
        const char* payload;
        std::vector<std::string> names;
        std::vector<std::string> groups;
    } cases[] = {
        {"03 11 22 33 44 55 66 77", {"Mux", "Three", "ThreeToo", "Wide", "Tail"}, {"Mux 3-3", "Mux 3-5"}},
        {"00 11 22 33 44 55 66 77", {"Mux", "Low", "Tail"}, {"Mux 0-2"}},
        {"02 11 22 33 44 55 66 77", {"Mux", "Low", "Tail"}, {"Mux 0-2"}},
        {"05 11 22 33 44 55 66 77", {"Mux", "Wide", "Tail"}, {"Mux 3-5"}},
        {"06 11 22 33 44 55 66 77", {"Mux", "Tail"}, {}},
    };
    for (const auto& c : cases) {
        ResultPtr result = decode(c.payload);
        ASSERT_NE(result, nullptr) << c.payload;
        EXPECT_EQ(names(*result), c.names) << c.payload;
        EXPECT_EQ(followedGroups(*result), c.groups) << c.payload;
        EXPECT_EQ(result->values[0].isMultiplexor, 1) << c.payload;
        EXPECT_EQ(result->values.back().isMultiplexor, 0) << c.payload;
    }
    ResultPtr three = decode("03 11 22 33 44 55 66 77");
    EXPECT_EQ(three->values[1].value, 0x22);
    EXPECT_EQ(three->values[2].value, 0x33);
    EXPECT_EQ(three->values[3].value, 0x44);
    EXPECT_EQ(log(), "");
}

// Overlapping ranges (extended multiplexing): each value of the selector decodes the signals of every
// group that holds it, in group order, at the top level and below a nested multiplexor. The groups
// record marks the first group of each multiplexor, the one the output file is named by.
TEST_F(MessageTest, OverlappingGroupsDecodeEveryGroupThatHoldsTheValue) {
    using Self = std::remove_pointer_t<decltype(this)>;
    using Build = void (*)(Self*, std::vector<cDbSignal_t>*);
    struct Frame {
        const char* payload;
        const char* values;  // name=value of every decoded signal
        const char* groups;  // multiplexor from-to of every group followed, * for one that names the file
    };
    const struct {
        const char* name;
        Build build;
        std::vector<Frame> frames;
    } layouts[] = {
        {"S2 for S0 2-5, S1 for S0 1-1 and 3-3",
         [](Self* t, std::vector<cDbSignal_t>* signals) {
             t->add(signals, "S0", dbcParams(LE, 0, 8));
             std::vector<cDbMuxGroup_t>& groups = (*signals)[0].groups;
             t->add(&dbMuxGroupsAdd(&groups, 2, 5)->signals, "S2", dbcParams(LE, 8, 8));
             t->add(&dbMuxGroupsAdd(&groups, 1, 1)->signals, "S1", dbcParams(LE, 16, 8));
             t->add(&dbMuxGroupsAdd(&groups, 3, 3)->signals, "S1", dbcParams(LE, 16, 8));
         },
         {{"00 0A 0B", "S0=0", ""},
          {"01 0A 0B", "S0=1 S1=11", "S0 1-1*"},
          {"02 0A 0B", "S0=2 S2=10", "S0 2-5*"},
          {"03 0A 0B", "S0=3 S2=10 S1=11", "S0 2-5* S0 3-3"},
          {"04 0A 0B", "S0=4 S2=10", "S0 2-5*"},
          {"05 0A 0B", "S0=5 S2=10", "S0 2-5*"},
          {"06 0A 0B", "S0=6", ""}}},
        {"Wide for Sel 0-3 placed before Narrow for Sel 2-2",
         [](Self* t, std::vector<cDbSignal_t>* signals) {
             t->add(signals, "Sel", dbcParams(LE, 0, 8));
             std::vector<cDbMuxGroup_t>& groups = (*signals)[0].groups;
             t->add(&dbMuxGroupsAdd(&groups, 0, 3)->signals, "Wide", dbcParams(LE, 8, 8));
             t->add(&dbMuxGroupsAdd(&groups, 2, 2)->signals, "Narrow", dbcParams(LE, 16, 8));
         },
         {{"00 AA BB", "Sel=0 Wide=170", "Sel 0-3*"},
          {"01 AA BB", "Sel=1 Wide=170", "Sel 0-3*"},
          {"02 AA BB", "Sel=2 Wide=170 Narrow=187", "Sel 0-3* Sel 2-2"},
          {"03 AA BB", "Sel=3 Wide=170", "Sel 0-3*"},
          {"04 AA BB", "Sel=4", ""}}},
        {"Narrow for Sel 2-2 placed before Wide for Sel 0-3",
         [](Self* t, std::vector<cDbSignal_t>* signals) {
             t->add(signals, "Sel", dbcParams(LE, 0, 8));
             std::vector<cDbMuxGroup_t>& groups = (*signals)[0].groups;
             t->add(&dbMuxGroupsAdd(&groups, 2, 2)->signals, "Narrow", dbcParams(LE, 16, 8));
             t->add(&dbMuxGroupsAdd(&groups, 0, 3)->signals, "Wide", dbcParams(LE, 8, 8));
         },
         {{"00 AA BB", "Sel=0 Wide=170", "Sel 0-3*"},
          {"01 AA BB", "Sel=1 Wide=170", "Sel 0-3*"},
          {"02 AA BB", "Sel=2 Narrow=187 Wide=170", "Sel 2-2* Sel 0-3"},
          {"03 AA BB", "Sel=3 Wide=170", "Sel 0-3*"},
          {"04 AA BB", "Sel=4", ""}}},
        // Outer 0-3 {Inner {0-9 {Deep}, 4-5 {Four}}, After}, Outer 1-1 {Extra}; then Tail.
        {"overlapping groups below a nested multiplexor",
         [](Self* t, std::vector<cDbSignal_t>* signals) {
             t->add(signals, "Outer", dbcParams(LE, 0, 8));
             t->add(signals, "Tail", dbcParams(LE, 56, 8));
             cDbMuxGroup_t* wide = dbMuxGroupsAdd(&(*signals)[0].groups, 0, 3);
             t->add(&wide->signals, "Inner", dbcParams(LE, 8, 8));
             t->add(&wide->signals, "After", dbcParams(LE, 16, 8));
             std::vector<cDbMuxGroup_t>& inner = wide->signals[0].groups;
             t->add(&dbMuxGroupsAdd(&inner, 0, 9)->signals, "Deep", dbcParams(LE, 32, 8));
             t->add(&dbMuxGroupsAdd(&inner, 4, 5)->signals, "Four", dbcParams(LE, 40, 8));
             t->add(&dbMuxGroupsAdd(&(*signals)[0].groups, 1, 1)->signals, "Extra", dbcParams(LE, 24, 8));
         },
         {{"00 03 01 02 03 04 00 07", "Outer=0 Inner=3 Deep=3 After=1 Tail=7", "Outer 0-3* Inner 0-9*"},
          {"01 03 01 02 03 04 00 07", "Outer=1 Inner=3 Deep=3 After=1 Extra=2 Tail=7",
           "Outer 0-3* Inner 0-9* Outer 1-1"},
          {"01 04 01 02 03 04 00 07", "Outer=1 Inner=4 Deep=3 Four=4 After=1 Extra=2 Tail=7",
           "Outer 0-3* Inner 0-9* Inner 4-5 Outer 1-1"},
          {"02 05 01 02 03 04 00 07", "Outer=2 Inner=5 Deep=3 Four=4 After=1 Tail=7",
           "Outer 0-3* Inner 0-9* Inner 4-5"},
          {"03 0A 01 02 03 04 00 07", "Outer=3 Inner=10 After=1 Tail=7", "Outer 0-3*"},
          {"04 05 01 02 03 04 00 07", "Outer=4 Tail=7", ""}}},
        // Top 0-3 {Wide}, Top 2-2 {Sub -> 5-5 {Leaf}}: Sub's group lies below a group that names no file.
        {"a multiplexor nested in a later overlapping group",
         [](Self* t, std::vector<cDbSignal_t>* signals) {
             t->add(signals, "Top", dbcParams(LE, 0, 8));
             std::vector<cDbMuxGroup_t>& groups = (*signals)[0].groups;
             t->add(&dbMuxGroupsAdd(&groups, 0, 3)->signals, "Wide", dbcParams(LE, 8, 8));
             cDbMuxGroup_t* later = dbMuxGroupsAdd(&groups, 2, 2);
             t->add(&later->signals, "Sub", dbcParams(LE, 16, 8));
             t->add(&dbMuxGroupsAdd(&later->signals[0].groups, 5, 5)->signals, "Leaf", dbcParams(LE, 24, 8));
         },
         {{"01 AA 05 CC", "Top=1 Wide=170", "Top 0-3*"},
          {"02 AA 05 CC", "Top=2 Wide=170 Sub=5 Leaf=204", "Top 0-3* Top 2-2 Sub 5-5"},
          {"02 AA 04 CC", "Top=2 Wide=170 Sub=4", "Top 0-3* Top 2-2"}}},
        // Rep stands in both groups, as a signal of two ranges does; Own only in the second.
        {"a signal of two overlapping ranges decodes once",
         [](Self* t, std::vector<cDbSignal_t>* signals) {
             t->add(signals, "Mux", dbcParams(LE, 0, 8));
             std::vector<cDbMuxGroup_t>& groups = (*signals)[0].groups;
             t->add(&dbMuxGroupsAdd(&groups, 1, 3)->signals, "Rep", dbcParams(LE, 8, 8));
             cDbMuxGroup_t* second = dbMuxGroupsAdd(&groups, 2, 4);
             t->add(&second->signals, "Rep", dbcParams(LE, 8, 8));
             t->add(&second->signals, "Own", dbcParams(LE, 16, 8));
         },
         {{"01 0A 0B", "Mux=1 Rep=10", "Mux 1-3*"},
          {"02 0A 0B", "Mux=2 Rep=10 Own=11", "Mux 1-3* Mux 2-4"},
          {"03 0A 0B", "Mux=3 Rep=10 Own=11", "Mux 1-3* Mux 2-4"},
          {"04 0A 0B", "Mux=4 Rep=10 Own=11", "Mux 2-4*"}}},
    };
    for (const auto& layout : layouts) {
        msg->signals.clear();
        layout.build(this, &msg->signals);
        for (const Frame& frame : layout.frames) {
            ResultPtr result = decode(frame.payload);
            ASSERT_NE(result, nullptr) << layout.name << ": " << frame.payload;
            std::string values;
            for (const cDbDecodedSignal_t& value : result->values) {
                values += (values.empty() ? "" : " ") + std::string(value.name) + "=" +
                          std::to_string(static_cast<int>(value.value));
            }
            std::string groups;
            for (const cDbDecodedGroup_t& decoded : result->groups) {
                groups += (groups.empty() ? "" : " ") + decoded.multiplexor->name + " " +
                          std::to_string(decoded.group->from) + "-" + std::to_string(decoded.group->to) +
                          (decoded.namesPath == 1 ? "*" : "");
            }
            EXPECT_EQ(values, frame.values) << layout.name << ": " << frame.payload;
            EXPECT_EQ(groups, frame.groups) << layout.name << ": " << frame.payload;
        }
    }
    EXPECT_EQ(log(), "");
}

TEST_F(MessageTest, MultiplexorComparesItsPhysicalValue) {
    // With a factor of 0.5, raw 6 is 3.0 and selects Three, and raw 5 is 2.5 and falls between the
    // groups. Comparing raw values would match neither group in both cases.
    add(&msg->signals, "Mux", dbcParams(LE, 0, 8, SIGNAL_TYPE_UNSIGNED, 0.5, 0));
    std::vector<cDbMuxGroup_t>& groups = msg->signals[0].groups;
    add(&dbMuxGroupsAdd(&groups, 2, 2)->signals, "Two", dbcParams(LE, 8, 8));
    add(&dbMuxGroupsAdd(&groups, 3, 3)->signals, "Three", dbcParams(LE, 8, 8));
    EXPECT_EQ(names(*decode("05 00")), (std::vector<std::string>{"Mux"})) << "2.5 lies in no group";
    EXPECT_EQ(names(*decode("06 00")), (std::vector<std::string>{"Mux", "Three"}));
}

TEST_F(MessageTest, NaNMultiplexorSelectsNoGroup) {
    add(&msg->signals, "Mux", dbcParams(LE, 0, 32, SIGNAL_TYPE_FLOAT));
    // The range spans all 32-bit values, so only the NaN itself can keep the group out. Each
    // ordered comparison with NaN is false: a check that rejects values below the minimum or above
    // the maximum would let it in, whereas one that requires both bounds to hold does not.
    add(&dbMuxGroupsAdd(&msg->signals[0].groups, 0, 0xFFFFFFFF)->signals, "Any", dbcParams(LE, 32, 8));
    EXPECT_EQ(names(*decode("00 00 C0 7F 01")), (std::vector<std::string>{"Mux"}));
    EXPECT_EQ(names(*decode("00 00 80 3F 01")), (std::vector<std::string>{"Mux", "Any"}));
}

TEST_F(MessageTest, NestedAndExtendedGroupsDecodeDepthFirst) {
    // Outer (byte 0) -> [1, 1] {Inner (byte 1) -> [3, 7] {Deep}, After}; Outer -> [2, 2] {Other}; then Tail.
    add(&msg->signals, "Outer", dbcParams(LE, 0, 8));
    add(&msg->signals, "Tail", dbcParams(LE, 56, 8));
    cDbMuxGroup_t* one = dbMuxGroupsAdd(&msg->signals[0].groups, 1, 1);
    add(&one->signals, "Inner", dbcParams(BE, 15, 8));
    add(&one->signals, "After", dbcParams(LE, 16, 8));
    add(&dbMuxGroupsAdd(&one->signals[0].groups, 3, 7)->signals, "Deep", dbcParams(LE, 24, 8));
    add(&dbMuxGroupsAdd(&msg->signals[0].groups, 2, 2)->signals, "Other", dbcParams(LE, 32, 8));

    const struct {
        const char* payload;
        std::vector<std::string> names;
        std::vector<std::string> groups;
    } cases[] = {
        {"01 05 AA BB CC 00 00 11", {"Outer", "Inner", "Deep", "After", "Tail"}, {"Outer 1-1", "Inner 3-7"}},
        {"01 03 AA BB CC 00 00 11", {"Outer", "Inner", "Deep", "After", "Tail"}, {"Outer 1-1", "Inner 3-7"}},
        {"01 07 AA BB CC 00 00 11", {"Outer", "Inner", "Deep", "After", "Tail"}, {"Outer 1-1", "Inner 3-7"}},
        {"01 08 AA BB CC 00 00 11", {"Outer", "Inner", "After", "Tail"}, {"Outer 1-1"}},
        {"02 05 AA BB CC 00 00 11", {"Outer", "Other", "Tail"}, {"Outer 2-2"}},
    };
    for (const auto& c : cases) {
        ResultPtr result = decode(c.payload);
        EXPECT_EQ(names(*result), c.names) << c.payload;
        EXPECT_EQ(followedGroups(*result), c.groups) << c.payload;
    }
    ResultPtr deep = decode("01 05 AA BB CC 00 00 11");
    EXPECT_EQ(deep->values[1].isMultiplexor, 1);
    EXPECT_EQ(deep->values[2].value, 0xBB);
    EXPECT_EQ(log(), "");
}

TEST_F(MessageTest, FailingGroupSignalStopsItsGroupButNotTheLevelAbove) {
    // Two multiplexors at one level; the first one's group holds a signal beyond a 4-byte payload.
    add(&msg->signals, "MuxA", dbcParams(LE, 0, 8));
    add(&msg->signals, "MuxB", dbcParams(LE, 8, 8));
    cDbMuxGroup_t* a = dbMuxGroupsAdd(&msg->signals[0].groups, 1, 1);
    add(&a->signals, "A1", dbcParams(LE, 16, 8));
    add(&a->signals, "ABeyond", dbcParams(LE, 40, 8));
    add(&a->signals, "A3", dbcParams(LE, 24, 8));
    add(&dbMuxGroupsAdd(&msg->signals[1].groups, 2, 2)->signals, "B1", dbcParams(LE, 24, 8));

    ResultPtr result = decode("01 02 33 44");
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(names(*result), (std::vector<std::string>{"MuxA", "A1", "MuxB", "B1"}));
    EXPECT_EQ(followedGroups(*result), (std::vector<std::string>{"MuxA 1-1", "MuxB 2-2"})) << "a failing group was followed";
    const std::string text = log();
    EXPECT_NE(text.find("Failed to decode signal: \"ABeyond\""), std::string::npos) << text;
    EXPECT_EQ(text.find("\"A3\""), std::string::npos) << text;
    EXPECT_NE(text.find(" W Failed to decode message: \"Engine\"\n"), std::string::npos) << text;
}

TEST_F(MessageTest, ReusedResultTakesNoNewStorageFromFrameToFrame) {
    for (int i = 0; i < 16; ++i) {
        const char name[] = {'S', static_cast<char>('a' + i), 0};
        add(&msg->signals, name, dbcParams(i % 2 ? BE : LE, static_cast<uint16_t>(i % 2 ? 7 : 0), 8));
    }
    add(&dbMuxGroupsAdd(&msg->signals[0].groups, 1, 1)->signals, "InGroup", dbcParams(LE, 8, 8));
    const std::vector<uint8_t> frame = bytesFromHex("01 02 03 04 05 06 07 08");
    cDbDecodeResult_t result;
    ASSERT_TRUE(dbDecodeMsgInto(&result, db.get(), 0x100, view(frame)));
    const cDbDecodedSignal_t* storage = result.values.data();
    const cDbDecodedGroup_t* groupStorage = result.groups.data();
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(dbDecodeMsgInto(&result, db.get(), 0x100, view(frame)));
    }
    EXPECT_EQ(result.values.data(), storage);
    EXPECT_EQ(result.groups.data(), groupStorage);
    EXPECT_EQ(result.values.size(), 17u);
    EXPECT_EQ(result.groups.size(), 1u);
    EXPECT_FALSE(result.entryLost);
    EXPECT_EQ(result.msg, msg);
    EXPECT_FALSE(dbDecodeMsgInto(&result, db.get(), 0x555, view(frame)));
    EXPECT_EQ(result.msg, nullptr);
    EXPECT_TRUE(result.values.empty());
    EXPECT_TRUE(result.groups.empty());
    EXPECT_FALSE(dbDecodeMsgInto(nullptr, db.get(), 0x100, view(frame)));
}

TEST_F(MessageTest, DecodedNamesPointIntoTheDatabase) {
    add(&msg->signals, "Speed", dbcParams(LE, 0, 8));
    ResultPtr result = decode("01");
    ASSERT_EQ(result->values.size(), 1u);
    // Equal addresses prove that the name is not copied. Decoding saves an allocation per value
    // this way, but a result must not be read after its database is freed.
    EXPECT_EQ(result->values[0].name.data(), msg->signals[0].name.data());
}

}  // namespace
