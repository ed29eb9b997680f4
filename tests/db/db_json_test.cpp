/*
 * Checks the JSON text that dbToJson and dbSignalsToJson produce for databases, messages, signals
 * and multiplex groups. Databases are built by hand with dbCreate, dbAddMsg and dbSignalsAdd, or
 * parsed from DBC text through loadFromMemory, then dumped. Whole-string comparisons pin key
 * order, spacing and number format, so a change to the dump layout has to be repeated in the
 * expected texts. Searches for fragments look at one property at a time, such as escaping or the
 * transport word. The tests hold databases by raw pointer and release them with dbFree after
 * checking the dump.
 */
#include "db/db_json.h"

#include <gtest/gtest.h>

#include <string>

#include "core/streams.h"
#include "db/db_bits.h"
#include "db/dbc_load.h"
#include "support/dbc/dbc_text.h"

#include "db_test_util.h"

namespace {

// Extends dbtest::dbcParams with the limits. The start bit is given in DBC numbering, while the
// result holds the converted startIndex, so a big-endian signal gets a different number from the
// one passed in.
cDbSignalParams_t params(uint32_t byteOrder, uint16_t dbcStartBit, uint8_t length, uint32_t valueType, double factor,
                         double offset, double min, double max) {
    cDbSignalParams_t p = dbtest::dbcParams(byteOrder, dbcStartBit, length, valueType, factor, offset);
    p.min = min;
    p.max = max;
    return p;
}

// The database of a DBC text, read from a memory stream; null when it does not load.
cDb_t* loadFromMemory(const std::string& text) {
    cStream_t* stream = streamMemoryCreate();
    // The null check comes first so that neither the write nor the seek runs without a stream.
    // Writing leaves the position at the end of the text, so without the seek to 0 the loader
    // would start reading where nothing is left.
    if (stream == nullptr || streamWrite(stream, text.data(), text.size()) != static_cast<int64_t>(text.size()) ||
        streamSeek(stream, 0, STREAM_SEEK_SET) != 0) {
        // A failed create, a short write and a failed seek all end here, so the pointer may be
        // null.
        streamClose(stream);
        return nullptr;
    }
    // The stream is closed before the database is returned, so the result must not depend on it.
    // The caller owns the database and releases it with dbFree.
    cDb_t* db = dbcLoad(stream);
    streamClose(stream);
    return db;
}

TEST(DbJson, DumpsMessagesSignalsAndGroupsInFixedKeyOrder) {
    cDb_t* db = dbCreate(BUS_KIND_CAN);
    ASSERT_NE(db, nullptr);
    // Added in descending key order: the dump follows the keys.
    cDbMsg_t* mux = dbAddMsg(db, "MuxMsg", 512, 8, TP_TYPE_ISOTP, "", 1);
    ASSERT_NE(mux, nullptr);
    cDbSignalParams_t selector =
        params(BYTE_ORDER_LITTLE_ENDIAN, 0, 8, SIGNAL_TYPE_UNSIGNED, 1, 0, 0, 255);
    // The returned pointer refers to an element of the mux->signals vector. Another add to that
    // vector could move its elements, so the group is filled through sel before anything else is
    // added there.
    cDbSignal_t* sel = dbSignalsAdd(&mux->signals, "Selector", &selector, 0);
    ASSERT_NE(sel, nullptr);
    // The group covers the selector values 1 to 1, which the dump writes as its from and to.
    cDbMuxGroup_t* group = dbMuxGroupsAdd(&sel->groups, 1, 1);
    ASSERT_NE(group, nullptr);
    cDbSignalParams_t valueA = params(BYTE_ORDER_LITTLE_ENDIAN, 8, 16, SIGNAL_TYPE_UNSIGNED, 1, 0, 0, 0);
    ASSERT_NE(dbSignalsAdd(&group->signals, "ValueA", &valueA, 0), nullptr);

    cDbMsg_t* engine = dbAddMsg(db, "EngineData", 256, 8, TP_TYPE_NONE, "", 0);
    ASSERT_NE(engine, nullptr);
    // The maximum is a scaled value, not a raw one: 64255 * 0.125 = 8031.875. The dump shows it as
    // stored.
    cDbSignalParams_t speed =
        params(BYTE_ORDER_LITTLE_ENDIAN, 0, 16, SIGNAL_TYPE_UNSIGNED, 0.125, 0, 0, 8031.875);
    // DBC start bit 23 is the top bit of byte 2. Counted MSB first, that is 2 * 8 + 0 = 16, the
    // bitpos expected in the dump.
    cDbSignalParams_t coolant = params(BYTE_ORDER_BIG_ENDIAN, 23, 8, SIGNAL_TYPE_SIGNED, 1, -40, -40, 215);
    ASSERT_EQ(coolant.startIndex, 16u);  // the MSB-first index, not the DBC start bit
    ASSERT_NE(dbSignalsAdd(&engine->signals, "EngineSpeed", &speed, 0), nullptr);
    ASSERT_NE(dbSignalsAdd(&engine->signals, "CoolantTemp", &coolant, 0), nullptr);

    // EngineData was added second but comes first because 256 < 512. The space after the opening
    // brace of a message is part of the format, and signal objects have none. ValueA appears
    // inside the group of Selector, not beside it in the message's signal list.
    EXPECT_EQ(dbToJson(db),
              "{\"bus\":\"CAN\",\"messages\":[{ \"key\":256,\"name\":\"EngineData\",\"tp\":\"\",\"ignored\":false,"
              "\"length\":8,\"signals\":[{\"name\":\"EngineSpeed\",\"ignored\":false,\"bitpos\":0,\"bitlen\":16,"
              "\"bigendian\":false,\"signed\":false,\"factor\":0.125000,\"offset\":0.000000,\"min\":0.000000,"
              "\"max\":8031.875000,\"multiplexed\":[]},{\"name\":\"CoolantTemp\",\"ignored\":false,\"bitpos\":16,"
              "\"bitlen\":8,\"bigendian\":true,\"signed\":true,\"factor\":1.000000,\"offset\":-40.000000,"
              "\"min\":-40.000000,\"max\":215.000000,\"multiplexed\":[]}]},{ \"key\":512,\"name\":\"MuxMsg\","
              "\"tp\":\"ISOTP\",\"ignored\":true,\"length\":8,\"signals\":[{\"name\":\"Selector\",\"ignored\":false,"
              "\"bitpos\":0,\"bitlen\":8,\"bigendian\":false,\"signed\":false,\"factor\":1.000000,"
              "\"offset\":0.000000,\"min\":0.000000,\"max\":255.000000,\"multiplexed\":[{\"from\":1,\"to\":1,"
              "\"signals\":[{\"name\":\"ValueA\",\"ignored\":false,\"bitpos\":8,\"bitlen\":16,\"bigendian\":false,"
              "\"signed\":false,\"factor\":1.000000,\"offset\":0.000000,\"min\":0.000000,\"max\":0.000000,"
              "\"multiplexed\":[]}]}]}]}]}");
    dbFree(db);
}

// A null database gives an empty string, not an empty object. A bus kind without a word of its
// own, such as 77, still gives a complete object with an empty bus text.
TEST(DbJson, WritesBusWordAndEmptyArrays) {
    EXPECT_EQ(dbToJson(nullptr), "");
    const struct {
        uint32_t kind;
        const char* text;
    } cases[] = {
        {BUS_KIND_LIN, "{\"bus\":\"LIN\",\"messages\":[]}"},
        {BUS_KIND_CAN_PGN, "{\"bus\":\"CAN-PGN\",\"messages\":[]}"},
        {BUS_KIND_CAN, "{\"bus\":\"CAN\",\"messages\":[]}"},
        {BUS_KIND_NONE, "{\"bus\":\"\",\"messages\":[]}"},
        {77, "{\"bus\":\"\",\"messages\":[]}"},
    };
    for (const auto& c : cases) {
        cDb_t* db = dbCreate(c.kind);
        ASSERT_NE(db, nullptr);
        EXPECT_EQ(dbToJson(db), c.text) << "kind " << c.kind;
        dbFree(db);
    }
    // A message of length 0 without signals keeps its full set of keys, with an empty array for
    // the signals.
    cDb_t* db = dbCreate(BUS_KIND_CAN);
    ASSERT_NE(dbAddMsg(db, "Empty", 5, 0, TP_TYPE_NONE, "", 0), nullptr);
    EXPECT_EQ(dbToJson(db),
              "{\"bus\":\"CAN\",\"messages\":[{ \"key\":5,\"name\":\"Empty\",\"tp\":\"\",\"ignored\":false,"
              "\"length\":0,\"signals\":[]}]}");
    dbFree(db);
}

// Numbers are written with six decimals and no exponent, so 1e-7 comes out as 0.000000 and small
// factors lose their value in the dump.
TEST(DbJson, PrintsNumbersInFixedPointAndTpWords) {
    const struct {
        double factor, offset, max;
        const char* text;
    } numbers[] = {
        {1e-7, -0.5, 4294967295.0,
         "\"factor\":0.000000,\"offset\":-0.500000,\"min\":0.000000,\"max\":4294967295.000000"},
        {1e20, 0, 1e300, nullptr},  // long texts must come out whole
    };
    for (const auto& n : numbers) {
        // The lower limit is fixed at 0, which is why the first expected text contains a min of
        // 0.000000.
        cDbSignalParams_t p = params(BYTE_ORDER_LITTLE_ENDIAN, 0, 8, SIGNAL_TYPE_FLOAT, n.factor, n.offset, 0, n.max);
        std::vector<cDbSignal_t> signals;
        ASSERT_NE(dbSignalsAdd(&signals, "S", &p, 1), nullptr);
        std::string json = dbSignalsToJson(signals);
        EXPECT_NE(json.find("\"ignored\":true"), std::string::npos) << json;
        EXPECT_NE(json.find("\"signed\":false"), std::string::npos) << json;  // float is not signed
        // A null text marks the row whose expected output is too long to spell out and is
        // formatted here instead.
        if (n.text != nullptr) {
            EXPECT_NE(json.find(n.text), std::string::npos) << json;
        } else {
            // 1e300 takes 301 digits, a point and six decimals, 308 characters in all. With the
            // surrounding JSON that makes 333, which fits the array together with its terminator.
            char expected[400];
            snprintf(expected, sizeof expected, "\"max\":%f,\"multiplexed\":[]}]", n.max);
            // Guards the test itself: a shorter expected text would no longer exercise long
            // records.
            ASSERT_GT(std::string(expected).size(), 300u);
            EXPECT_NE(json.find(expected), std::string::npos) << json.size();
            EXPECT_NE(json.find("\"factor\":100000000000000000000.000000,"), std::string::npos) << json;
        }
    }

    // Type 2 has no word and gives an empty text. For TP_TYPE_MUXTP only the word is dumped; the
    // closing quote in the expected fragment shows that the parameters after it in tpText are left
    // out.
    const struct {
        uint32_t tpType;
        const char* tpText;
        const char* word;
    } tps[] = {
        {TP_TYPE_NONE, "", "\"tp\":\"\""},       {TP_TYPE_J1939TP, "", "\"tp\":\"J1939TP\""},
        {TP_TYPE_NMEATP, "", "\"tp\":\"NMEATP\""}, {TP_TYPE_ISOTP, "", "\"tp\":\"ISOTP\""},
        {TP_TYPE_MUXTP, "MUXTP#1:2:3:4", "\"tp\":\"MUXTP\""}, {2, "", "\"tp\":\"\""},
    };
    for (const auto& t : tps) {
        cDb_t* db = dbCreate(BUS_KIND_CAN);
        ASSERT_NE(dbAddMsg(db, "M", 1, 8, t.tpType, t.tpText, 0), nullptr);
        std::string json = dbToJson(db);
        EXPECT_NE(json.find(t.word), std::string::npos) << "tp " << t.tpType << ": " << json;
        dbFree(db);
    }
}

TEST(DbJson, DumpsLoadedDbcWithStandardKeysBeforeExtended) {
    using dbcfixture::DbcText;
    // The extended message is written first on purpose, so the order in the dump can only come
    // from the keys. Bit 31 makes its key larger than the key of a standard message, which has at
    // most 11 bits.
    DbcText dbc;
    dbc.header()
        .message(0x80000000u | 0x18FEF100u, "Extended", 8)
        .signal({.name = "Ext", .startBit = 0, .bitLength = 8})
        .message(0x100, "Standard", 4)
        .signal({.name = "Std", .startBit = 7, .bitLength = 8, .bigEndian = true});
    std::string text = dbc.text();
    cDb_t* db = loadFromMemory(text);
    ASSERT_NE(db, nullptr);
    std::string json = dbToJson(db);
    size_t standard = json.find("{ \"key\":256,\"name\":\"Standard\"");
    size_t extended = json.find("{ \"key\":2566844672,\"name\":\"Extended\"");  // 0x98FEF100
    ASSERT_NE(standard, std::string::npos) << json;
    ASSERT_NE(extended, std::string::npos) << json;
    // Comparing the two positions means something only because both were asserted to be found;
    // npos would otherwise count as a very large position.
    EXPECT_LT(standard, extended);
    // Big-endian start bit 7 is the MSB-first index 0.
    EXPECT_NE(json.find("{\"name\":\"Std\",\"ignored\":false,\"bitpos\":0,\"bitlen\":8,\"bigendian\":true"),
              std::string::npos)
        << json;
    EXPECT_EQ(json.find('\n'), std::string::npos);
    dbFree(db);
}

// DBC names may hold quotes and backslashes (any printable byte); written as they are, they ended
// the JSON string early.
TEST(DbJson, EscapesQuotesBackslashesAndControlBytesInNames) {
    using dbcfixture::DbcText;
    DbcText dbc;
    // Raw lines are used to place the special characters exactly. The colon that ends the message
    // name is not part of it, while the one inside C:\Temp must survive.
    dbc.header()
        .line("BO_ 1 Say\"Hi\": 8 X")
        .line("SG_ C:\\Temp : 0|8@1+ (1,0) [0|0] \"\" X");
    const std::string text = dbc.text();
    cDb_t* db = loadFromMemory(text);
    ASSERT_NE(db, nullptr);
    std::string json = dbToJson(db);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(json.rfind("{\"bus\":\"CAN\",\"messages\":[{ \"key\":1,\"name\":\"Say\\\"Hi\\\"\",\"tp\":\"\",", 0), 0u)
        << json;
    EXPECT_NE(json.find("\"signals\":[{\"name\":\"C:\\\\Temp\",\"ignored\":false,"), std::string::npos) << json;
    dbFree(db);

    // Names built by hand may hold control bytes: the short escapes where JSON has them, else \u00XX.
    db = dbCreate(BUS_KIND_CAN);
    // The explicit length of 12 counts the bytes of the name. The last one, 0x7F, is expected
    // unchanged, since JSON demands escapes only for control bytes below 0x20, the quote and the
    // backslash.
    ASSERT_NE(dbAddMsg(db, std::string("a\tb\nc\x01\x1f\rd\b\f\x7f", 12), 2, 8, TP_TYPE_NONE, "", 0), nullptr);
    EXPECT_NE(dbToJson(db).find("\"name\":\"a\\tb\\nc\\u0001\\u001f\\rd\\b\\f\x7f\","), std::string::npos)
        << dbToJson(db);
    dbFree(db);
}

}  // namespace
