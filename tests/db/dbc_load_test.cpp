/*
 * Feeds DBC texts to the loader and compares the resulting database, its log and its count of
 * lines left out with the values a correct load gives. A test builds its text with the chained
 * calls of DbcText, passes it to loadText, and checks keys through renderKeys and signal trees
 * through render. Some tests go on to dbDecodeMsg, so that the tree is proved by the values read
 * from payload bytes. Logs are compared whole and in order, so one additional, missing or moved
 * message fails a test. No state is shared between tests beyond constant texts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "db/db_decode.h"
#include "db/db_keys.h"
#include "dbc_test_util.h"
#include "support/dbc/dbc_text.h"

using dbcfixture::DbcText;
using dbcfixture::Signal;
using dbctest::loadText;
using dbctest::render;
using Log = std::vector<std::string>;

namespace {

// Logged when a file gives no BusType, and also after the error for a BusType the loader does not
// know. The text has to match the loader's wording to the letter, quotes included.
const std::string busTypeWarning = "W \"BusType\" attribute not set. Defaulting to \"CAN\"";

// Walks the messages in the order of their container and writes "key=name " for each, so an
// expected string checks the order of the keys as well. A blank follows the last entry too, which
// is why the expected texts end in one.
std::string renderKeys(const cDb_t& db) {
    std::string text;
    for (const auto& [key, msg] : db.messages) {
        text += std::to_string(key) + "=" + msg.name + " ";
    }
    return text;
}

// The network attributes BusType and ProtocolType, each only when its text is not empty.
DbcText busFile(const char* busType, const char* protocolType = "") {
    DbcText text;
    text.header();
    if (*busType != '\0') {
        text.networkString("BusType", busType);
    }
    if (*protocolType != '\0') {
        text.networkString("ProtocolType", protocolType);
    }
    return text;
}

// Sets BusType explicitly so that busTypeWarning stays out of the log. Tests that start from here
// can expect an empty log, or just the messages they provoke.
DbcText canFile() {
    DbcText text;
    text.header().networkString("BusType", "CAN");
    return text;
}

// Empty content is not an error to report: there is no database and nothing in the log. A single
// VERSION line, as in the test further down, is already enough for a database.
TEST(DbcLoad, EmptyFileGivesNullWithoutMessage) {
    const auto loaded = loadText("");
    EXPECT_EQ(loaded.db, nullptr);
    EXPECT_EQ(loaded.log, Log{});
}

// Calls dbcLoad directly, because a null stream cannot be expressed as a text for loadText.
TEST(DbcLoad, NullStreamGivesNull) { EXPECT_EQ(dbcLoad(nullptr), nullptr); }

// With no BusType the load still succeeds: it falls back to CAN and leaves a warning, and a
// database without messages counts as a valid result.
TEST(DbcLoad, VersionLineAloneGivesAnEmptyCanDatabase) {
    const auto loaded = loadText("VERSION \"\"\n");
    ASSERT_NE(loaded.db, nullptr);
    EXPECT_EQ(loaded.db->busKind, BUS_KIND_CAN);
    EXPECT_TRUE(loaded.db->messages.empty());
    EXPECT_EQ(loaded.log, Log{busTypeWarning});
}

// BusType is matched without regard to case ("can", "lin"), ProtocolType with it: "j1939" leaves
// plain CAN. J1939 turns CAN into CAN_PGN but does not touch LIN. An unknown BusType such as
// "FlexRay" logs an error and then takes the same road as a missing one, so two entries are
// expected in that order.
TEST(DbcLoad, TakesBusKindFromBusTypeAndProtocolType) {
    const struct {
        const char* busType;
        const char* protocolType;
        uint32_t busKind;
        Log log;
    } cases[] = {
        {"CAN", "", BUS_KIND_CAN, {}},
        {"can", "", BUS_KIND_CAN, {}},
        {"CAN FD", "", BUS_KIND_CAN, {}},
        {"lin", "", BUS_KIND_LIN, {}},
        {"FlexRay", "", BUS_KIND_CAN, {"E Unknown \"BusType\": \"FlexRay\"", busTypeWarning}},
        {"CAN", "J1939", BUS_KIND_CAN_PGN, {}},
        {"CAN", "j1939", BUS_KIND_CAN, {}},
        {"LIN", "J1939", BUS_KIND_LIN, {}},
        {"", "J1939", BUS_KIND_CAN_PGN, {busTypeWarning}},
    };
    for (const auto& c : cases) {
        // An empty string in a row means that busFile writes no line for that attribute, so the
        // last row tests a missing BusType and not one with an empty value.
        DbcText text = busFile(c.busType, c.protocolType);
        text.message(100, "Msg", 8).signal({.name = "S"});
        const auto loaded = loadText(text.text());
        // Must stop the test on null, since the next checks read through the pointer. The streamed
        // text names the row, which the line number alone would not tell inside a loop.
        ASSERT_NE(loaded.db, nullptr) << c.busType << "/" << c.protocolType;
        EXPECT_EQ(loaded.db->busKind, c.busKind) << c.busType << "/" << c.protocolType;
        EXPECT_EQ(loaded.log, c.log) << c.busType << "/" << c.protocolType;
    }
}

TEST(DbcLoad, BuildsCanMessagesWithPlainMultiplexing) {
    DbcText text = canFile();
    // The extended message is written first on purpose: its id 2566844672 is 0x98FEF100, bit 31
    // set, so in key order it comes after 100. The rendered keys below show that the file's order
    // does not count.
    text.message(2566844672u, "Extended", 8)
        .signal({.name = "Temp", .startBit = 7, .bitLength = 8, .bigEndian = true, .isSigned = true,
                 .offset = "-40", .min = "-40", .max = "215", .unit = "degC"})
        .message(100, "Engine", 8)
        .signal({.name = "Late", .indicator = "m2", .startBit = 16})
        .signal({.name = "Selector", .indicator = "M", .startBit = 0})
        .signal({.name = "Speed", .startBit = 8, .factor = "0.5", .max = "127.5"})
        .signal({.name = "ValueA", .indicator = "m1", .startBit = 16})
        .signal({.name = "ValueB", .indicator = "m1", .startBit = 24});
    const auto loaded = loadText(text.text());
    ASSERT_NE(loaded.db, nullptr);
    EXPECT_EQ(loaded.log, Log{});
    const cDb_t& db = *loaded.db;
    EXPECT_EQ(db.busKind, BUS_KIND_CAN);
    // Standard keys come first; the extended id keeps its 29 bits and bit 31.
    EXPECT_EQ(renderKeys(db), "100=Engine 2566844672=Extended ");

    const cDbMsg_t* engine = dbFindMsg(&db, 100);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->length, 8u);
    // A message points back to the database that holds it. The comparison is by address, so the
    // pointer must still be right once the loaded database has been handed over.
    EXPECT_EQ(engine->db, &db);
    // Late stands before its multiplexor in the file, so the second pass places it.
    EXPECT_EQ(render(engine->signals), "Selector{[1,1]:ValueA,ValueB;[2,2]:Late},Speed");
    // Index 1 is Speed, although it is the third signal of the message in the file. The top-level
    // list holds just Selector and Speed; ValueA, ValueB and Late live in the groups of Selector.
    const cDbSignal_t& speed = engine->signals[1];
    EXPECT_EQ(speed.params.startIndex, 8u);
    EXPECT_EQ(speed.params.byteOrder, BYTE_ORDER_LITTLE_ENDIAN);
    EXPECT_EQ(speed.params.valueType, SIGNAL_TYPE_UNSIGNED);
    EXPECT_DOUBLE_EQ(speed.params.factor, 0.5);
    EXPECT_DOUBLE_EQ(speed.params.max, 127.5);

    // The same id as the decimal one written to the file. On plain CAN the key of an extended
    // message is looked up with bit 31 still set.
    const cDbMsg_t* extended = dbFindMsg(&db, 0x98FEF100u);
    ASSERT_NE(extended, nullptr);
    ASSERT_EQ(extended->signals.size(), 1u);
    const cDbSignalParams_t& temp = extended->signals[0].params;
    EXPECT_EQ(temp.byteOrder, BYTE_ORDER_BIG_ENDIAN);
    EXPECT_EQ(temp.startIndex, 0u);  // DBC start bit 7, MSB first
    EXPECT_EQ(temp.valueType, SIGNAL_TYPE_SIGNED);
    EXPECT_DOUBLE_EQ(temp.offset, -40.0);
}

TEST(DbcLoad, BuildsNestedAndExtendedMultiplexing) {
    DbcText text = canFile();
    // Mux0 and Mux1 both carry a plain "M", so the indicators alone do not tell which one selects
    // the other; the mulVal lines do. A line reads message, signal, multiplexor, first value, last
    // value. Its range replaces the number in the indicator: Shared is written m3 but gets 2 to 4,
    // and so shares one group with Other, which has the same range.
    text.message(200, "Nested", 8)
        .signal({.name = "Mux0", .indicator = "M", .startBit = 0, .bitLength = 4})
        .signal({.name = "Mux1", .indicator = "M", .startBit = 4, .bitLength = 4})
        .signal({.name = "Deep", .indicator = "m3", .startBit = 8})
        .signal({.name = "Other", .indicator = "m2", .startBit = 16})
        .signal({.name = "Simple", .indicator = "m5", .startBit = 24})
        .signal({.name = "Shared", .indicator = "m3", .startBit = 32})
        .mulVal(200, "Mux1", "Mux0", 1, 1)
        .mulVal(200, "Deep", "Mux1", 3, 7)
        .mulVal(200, "Other", "Mux0", 2, 4)
        .mulVal(200, "Shared", "Mux0", 2, 4);
    const auto loaded = loadText(text.text());
    ASSERT_NE(loaded.db, nullptr);
    EXPECT_EQ(loaded.log, Log{});
    const cDbMsg_t* msg = dbFindMsg(loaded.db.get(), 200);
    ASSERT_NE(msg, nullptr);
    // Mux1, written as a plain multiplexor, is selected by Mux0 through its SG_MUL_VAL_ line; Simple
    // has no such line and takes the message's top-level multiplexor with its own value.
    EXPECT_EQ(render(msg->signals), "Mux0{[1,1]:Mux1{[3,7]:Deep};[2,4]:Other,Shared;[5,5]:Simple}");
}

// Every tree walk and the decoding recurse once per level: a file of 200,000 nested levels
// overflowed the stack while it loaded.
TEST(DbcLoad, LeavesOutMultiplexorsNestedBeyondTheDepthLimit) {
    DbcText text = canFile();
    text.message(1, "Nested", 8).signal({.name = "Level_0", .indicator = "M", .bitLength = 1});
    // Each level is selected by the one before it through the range 0-0. The loop goes two levels
    // past the last one that loads, 256, to show that Level_258 is reported as well when its
    // multiplexor Level_257 has already been refused.
    for (int level = 1; level <= 258; ++level) {
        text.signal({.name = "Level_" + std::to_string(level), .indicator = "m0M", .bitLength = 1})
            .mulVal(1, "Level_" + std::to_string(level), "Level_" + std::to_string(level - 1), 0, 0);
    }
    const auto loaded = loadText(text.text());
    ASSERT_NE(loaded.db, nullptr);
    EXPECT_EQ(loaded.log, (Log{"E Failed to load signal Level_257", "E Failed to load signal Level_258"}));
    // The search starts at the message's top-level list and has to descend through the groups, as
    // Level_256 sits 256 levels below it.
    const cDbSignal_t* deepest = dbSignalsFind(&dbFindMsg(loaded.db.get(), 1)->signals, "Level_256");
    ASSERT_NE(deepest, nullptr);
    // A level beyond the limit leaves no trace in its parent. That differs from a signal that does
    // not fit its message, whose empty group stays.
    EXPECT_TRUE(deepest->groups.empty());
}

// Both messages use the same signal names, and their range lines stand after both and in reverse
// order. Only the message id in a range line can tell them apart: matched by name alone, or by
// position, message 1 would get 10 to 20 instead of 3 to 4.
TEST(DbcLoad, EachMessageTakesItsOwnMultiplexRanges) {
    DbcText text = canFile();
    text.message(1, "First", 8)
        .signal({.name = "Sel", .indicator = "M"})
        .signal({.name = "Value", .indicator = "m0", .startBit = 8})
        .message(2, "Second", 8)
        .signal({.name = "Sel", .indicator = "M"})
        .signal({.name = "Value", .indicator = "m0", .startBit = 8})
        .mulVal(2, "Value", "Sel", 10, 20)
        .mulVal(1, "Value", "Sel", 3, 4);
    const auto loaded = loadText(text.text());
    ASSERT_NE(loaded.db, nullptr);
    EXPECT_EQ(render(dbFindMsg(loaded.db.get(), 1)->signals), "Sel{[3,4]:Value}");
    EXPECT_EQ(render(dbFindMsg(loaded.db.get(), 2)->signals), "Sel{[10,20]:Value}");
}

TEST(DbcLoad, LeavesOutSignalsThatCannotBePlaced) {
    DbcText text = canFile();
    // Message 300 has no multiplexor, so nothing can select Orphan. TooFar would end at bit 60 + 8
    // = 68 of a message of 64 bits, while Fits ends exactly at 56 + 8 = 64 and is accepted. In
    // message 301, Reversed has a range that runs backwards and Lonely names a multiplexor that
    // does not exist.
    text.message(300, "Broken", 8)
        .signal({.name = "Orphan", .indicator = "m2", .startBit = 0})
        .signal({.name = "TooFar", .startBit = 60, .bitLength = 8})
        .signal({.name = "Fits", .startBit = 56, .bitLength = 8})
        .message(301, "Ranges", 8)
        .signal({.name = "Sel", .indicator = "M"})
        .signal({.name = "Reversed", .indicator = "m1", .startBit = 8})
        .signal({.name = "Lonely", .indicator = "m1", .startBit = 16})
        .signal({.name = "Fits", .startBit = 24})
        .signal({.name = "Wide", .indicator = "m4", .startBit = 60})
        .mulVal(301, "Reversed", "Sel", 5, 3)
        .mulVal(301, "Lonely", "Missing", 1, 1)
        .message(302, "Duplicates", 2)
        .signal({.name = "Twice", .startBit = 0})
        .signal({.name = "Twice", .startBit = 8});
    const auto loaded = loadText(text.text());
    ASSERT_NE(loaded.db, nullptr);
    // The order shows when each problem is found. The taken name comes first although its message
    // is the last in the file, then the signals that do not fit, pass by pass, and at the end the
    // signals still without a place, in file order. Orphan, Reversed and Lonely have no "F" entry,
    // because without a group to join they are never tried against the message's length.
    const Log expected = {
        "E Message Duplicates: signal Twice left out, its name Twice is taken by signal Twice",
        // Once per pass: the first pass places the other signals, the second places nothing.
        "F Failed to add signal TooFar to message Broken",
        "F Failed to add signal Wide to message Ranges",
        "F Failed to add signal TooFar to message Broken",
        "F Failed to add signal Wide to message Ranges",
        "E Failed to load signal Orphan",
        "E Failed to load signal TooFar",
        "E Failed to load signal Reversed",
        "E Failed to load signal Lonely",
        "E Failed to load signal Wide",
    };
    EXPECT_EQ(loaded.log, expected);
    // Signals that find no place are named; only the one left out for its name counts as a line lost.
    EXPECT_EQ(loaded.report.linesLeftOut, 1u);
    EXPECT_EQ(render(dbFindMsg(loaded.db.get(), 300)->signals), "Fits");
    // The group of a signal that does not fit exists all the same, empty.
    EXPECT_EQ(render(dbFindMsg(loaded.db.get(), 301)->signals), "Sel{[4,4]:},Fits");
    // The earlier of two signals with one name wins: the start index 0 belongs to the first Twice,
    // the second one started at 8.
    const cDbMsg_t* duplicates = dbFindMsg(loaded.db.get(), 302);
    ASSERT_EQ(duplicates->signals.size(), 1u);
    EXPECT_EQ(duplicates->signals[0].params.startIndex, 0u);
}

// length * 8 taken in 32 bits would make these lengths 8, 0 and 4088 bits long.
TEST(DbcLoad, PlacesSignalsInMessagesOfHugeLengths) {
    DbcText text = canFile();
    // 536870913 * 8 is 4294967304, that is 2^32 + 8. Cut to 32 bits, 8 bits would remain and the
    // 16 bits of Wide would be refused. 536870912 * 8 is exactly 2^32, which would leave no room
    // even for Byte.
    text.message(1, "Wraps", 536870913u).signal({.name = "Wide", .bitLength = 16})
        .message(2, "WrapsToZero", 536870912u).signal({.name = "Byte"})
        .message(3, "Longest", 4294967295u).signal({.name = "Far", .startBit = 65000, .bitLength = 64});
    const auto loaded = loadText(text.text());
    ASSERT_NE(loaded.db, nullptr);
    EXPECT_EQ(loaded.log, Log{});
    EXPECT_EQ(render(dbFindMsg(loaded.db.get(), 1)->signals), "Wide");
    EXPECT_EQ(render(dbFindMsg(loaded.db.get(), 2)->signals), "Byte");
    EXPECT_EQ(render(dbFindMsg(loaded.db.get(), 3)->signals), "Far");
}

TEST(DbcLoad, SetsTransportProtocolsIgnoreFlagsAndValueTypes) {
    DbcText text = canFile();
    // The messages stand side by side so that an attribute applied to the wrong one shows up in
    // the table below. The values also include ones that must change nothing: SignalIgnore for a
    // signal A that message 2 does not have, a second value type for B, which keeps DOUBLE from
    // the first line, and value type 0 for C, which stays unsigned.
    text.definition("BO_", "TransportProtocolType", "STRING ")
        .definition("BO_", "MessageIgnore", "INT 0 1")
        .definition("SG_", "SignalIgnore", "INT 0 1")
        .defaultValue("MessageIgnore", "0")
        .message(1, "Iso", 8).signal({.name = "A", .bitLength = 32})
        .message(2, "Nmea", 8).signal({.name = "B", .bitLength = 64})
        .message(3, "Mux", 8).signal({.name = "C"})
        .message(4, "MuxBare", 8).signal({.name = "D"})
        .message(5, "Lower", 8).signal({.name = "E"})
        .message(6, "Empty", 8).signal({.name = "F"})
        .message(7, "Plain", 8).signal({.name = "G"})
        .messageValue("TransportProtocolType", 1, "\"ISOTP\"")
        .messageValue("TransportProtocolType", 2, "\"NMEATP\"")
        .messageValue("TransportProtocolType", 3, "\"MUXTP#1:2:3:4\"")
        .messageValue("TransportProtocolType", 4, "\"MUXTP\"")
        .messageValue("TransportProtocolType", 5, "\"isotp\"")
        .messageValue("TransportProtocolType", 6, "\"\"")
        .messageValue("MessageIgnore", 7, "1")
        .messageValue("MessageIgnore", 6, "0")
        .signalValue("SignalIgnore", 1, "A", "1")
        .signalValue("SignalIgnore", 2, "A", "1")
        .sigValtype(1, "A", 1)
        .sigValtype(2, "B", 2)
        .sigValtype(2, "B", 1)
        .sigValtype(3, "C", 0);
    const auto loaded = loadText(text.text());
    ASSERT_NE(loaded.db, nullptr);
    // Protocol names are matched with their case, so "isotp" is refused and message 5 keeps
    // TP_TYPE_NONE. The empty text of message 6 means no protocol and logs nothing. The error does
    // not stop the load.
    EXPECT_EQ(loaded.log, Log{"E \"TransportProtocolType\" \"isotp\" not supported (\"Lower\")"});
    const struct {
        uint32_t key;
        uint32_t tpType;
        // Holds the attribute's full text for MUXTP, with or without parameters after "#", and
        // stays empty for the other types.
        const char* tpText;
        uint8_t ignored;
        uint8_t signalIgnored;
        uint32_t valueType;
    } cases[] = {
        {1, TP_TYPE_ISOTP, "", 0, 1, SIGNAL_TYPE_FLOAT},
        {2, TP_TYPE_NMEATP, "", 0, 0, SIGNAL_TYPE_DOUBLE},
        {3, TP_TYPE_MUXTP, "MUXTP#1:2:3:4", 0, 0, SIGNAL_TYPE_UNSIGNED},
        {4, TP_TYPE_MUXTP, "MUXTP", 0, 0, SIGNAL_TYPE_UNSIGNED},
        {5, TP_TYPE_NONE, "", 0, 0, SIGNAL_TYPE_UNSIGNED},
        {6, TP_TYPE_NONE, "", 0, 0, SIGNAL_TYPE_UNSIGNED},
        {7, TP_TYPE_NONE, "", 1, 0, SIGNAL_TYPE_UNSIGNED},
    };
    for (const auto& c : cases) {
        const cDbMsg_t* msg = dbFindMsg(loaded.db.get(), c.key);
        ASSERT_NE(msg, nullptr) << "message " << c.key;
        EXPECT_EQ(msg->tpType, c.tpType) << msg->name;
        EXPECT_EQ(msg->tpText, c.tpText) << msg->name;
        EXPECT_EQ(msg->ignored, c.ignored) << msg->name;
        // Guards the access to signals[0] in the next two checks; each message of this file has
        // exactly one signal.
        ASSERT_EQ(msg->signals.size(), 1u) << msg->name;
        EXPECT_EQ(msg->signals[0].ignored, c.signalIgnored) << msg->name;
        EXPECT_EQ(msg->signals[0].params.valueType, c.valueType) << msg->name;
    }
}

// The message is dropped with one warning and its signals go with it silently: Unplaced appears
// neither in the log nor under Real, the message that follows.
TEST(DbcLoad, DropsThePseudoMessageAndItsSignals) {
    DbcText text = canFile();
    text.message(3221225472u, "VECTOR__INDEPENDENT_SIG_MSG", 0, "Vector__XXX")
        .signal({.name = "Unplaced", .bitLength = 8})
        .message(1, "Real", 8)
        .signal({.name = "Kept"});
    const auto loaded = loadText(text.text());
    ASSERT_NE(loaded.db, nullptr);
    EXPECT_EQ(loaded.log, Log{"W Ignoring message: VECTOR__INDEPENDENT_SIG_MSG"});
    EXPECT_EQ(renderKeys(*loaded.db), "1=Real ");
}

// The pseudo-message's id shares its key with message 0 (CAN, LIN) or with parameter group 0
// (J1939): its signals must not be decoded from the bytes of that message.
TEST(DbcLoad, SignalsOfThePseudoMessageJoinNoMessageOfTheSameKey) {
    const struct {
        const char* what;
        const char* busType;
        const char* protocolType;
        // The ids are chosen so that both keys would be equal. On CAN, bit 31 would set the keys
        // apart, so that row uses 0x40000000, which has bit 30 alone and leaves 0. LIN keeps six
        // bits, so 0xC0000000 gives 0 as well. On J1939, 0x8C000003 loses its priority and source
        // address and becomes 0x80000000, the key that 0xC0000000 would get.
        uint32_t pseudoId, messageId, key;
    } cases[] = {
        {"CAN, id with bit 30", "CAN", "", 1073741824u, 0, 0},
        {"LIN", "LIN", "", 3221225472u, 0, 0},
        {"J1939 parameter group 0", "CAN", "J1939", 3221225472u, 0x8C000003u, 0x80000000u},
    };
    for (const auto& c : cases) {
        DbcText text = busFile(c.busType, c.protocolType);
        // The pseudo-message repeats the name Kept at another start bit. That must not count as a
        // taken name either, so the log holds the one warning and nothing else.
        text.message(c.messageId, "Real", 8)
            .signal({.name = "Kept"})
            .message(c.pseudoId, "VECTOR__INDEPENDENT_SIG_MSG", 0, "Vector__XXX")
            .signal({.name = "Loose", .startBit = 8})
            .signal({.name = "Kept", .startBit = 16});
        const auto loaded = loadText(text.text());
        ASSERT_NE(loaded.db, nullptr) << c.what;
        EXPECT_EQ(loaded.log, Log{"W Ignoring message: VECTOR__INDEPENDENT_SIG_MSG"}) << c.what;
        const cDbMsg_t* msg = dbFindMsg(loaded.db.get(), c.key);
        ASSERT_NE(msg, nullptr) << c.what;
        EXPECT_EQ(render(msg->signals), "Kept") << c.what;
    }
}

TEST(DbcLoad, J1939KeysByParameterGroup) {
    DbcText text;
    text.header().networkString("BusType", "CAN").networkString("ProtocolType", "J1939");
    // In 0x98FEF100 the byte 0xFE is at least 0xF0, so the next byte, 0xF1, belongs to the group:
    // the key is 0x80FEF100, or 2164191488. In 0x98EA00FE the byte 0xEA is below 0xF0, so nothing
    // after it counts: the key is 0x80EA0000, or 2162819072. Priority and source address are
    // dropped from both. 0x7EE has no extended mark and stays 2030.
    text.message(0x98FEF100u, "Ccvs", 8)
        .signal({.name = "Speed", .startBit = 8, .bitLength = 16})
        .message(0x98EA00FEu, "Request", 3)
        .signal({.name = "Pgn", .bitLength = 24})
        .message(0x7EE, "Diag", 8)
        .signal({.name = "Byte0"});
    const auto loaded = loadText(text.text());
    ASSERT_NE(loaded.db, nullptr);
    EXPECT_EQ(loaded.db->busKind, BUS_KIND_CAN_PGN);
    // PDU2 keeps the group extension, PDU1 drops the destination; the standard id keys as CAN.
    EXPECT_EQ(renderKeys(*loaded.db), "2030=Diag 2162819072=Request 2164191488=Ccvs ");
}

// Two messages with one key make the whole load fail, unlike a signal name that is taken twice,
// which costs just that signal. The first log entry gives the key in decimal, the second gives
// file id and key in hexadecimal: LIN id 80 is 0x50, its low six bits are 0x10, and that is the 16
// of the first message.
TEST(DbcLoad, FailsOnAKeyCollision) {
    const struct {
        const char* what;
        const char* busType;
        const char* protocolType;
        uint32_t firstId, secondId;
        Log log;
    } cases[] = {
        {"CAN same id", "CAN", "", 100, 100,
         {"E Message key collision: 100 (Second, First)",
          "E Failed to add message Second with DBC key: 64 and DB key: 64"}},
        {"LIN ids 16 and 80", "LIN", "", 16, 80,
         {"E Message key collision: 16 (Second, First)",
          "E Failed to add message Second with DBC key: 50 and DB key: 10"}},
        {"J1939 other source address", "CAN", "J1939", 0x98FEF100u, 0x98FEF1FEu,
         {"E Message key collision: 2164191488 (Second, First)",
          "E Failed to add message Second with DBC key: 98FEF1FE and DB key: 80FEF100"}},
    };
    for (const auto& c : cases) {
        DbcText text = busFile(c.busType, c.protocolType);
        text.message(c.firstId, "First", 8).signal({.name = "A"}).message(c.secondId, "Second", 8).signal({.name = "B"});
        const auto loaded = loadText(text.text());
        EXPECT_EQ(loaded.db, nullptr) << c.what;
        EXPECT_EQ(loaded.log, c.log) << c.what;
    }
}

TEST(DbcLoad, KeysLinMessagesBySixBits) {
    DbcText text;
    text.header().networkString("BusType", "LIN");
    // 0x7D is 125; its low six bits are 0x3D, so the message is keyed 61. Level fills the two
    // bytes exactly.
    text.message(0x7D, "Frame", 2).signal({.name = "Level", .bitLength = 16});
    const auto loaded = loadText(text.text());
    ASSERT_NE(loaded.db, nullptr);
    EXPECT_EQ(loaded.db->busKind, BUS_KIND_LIN);
    EXPECT_EQ(renderKeys(*loaded.db), "61=Frame ");
}

TEST(DbcLoad, ReadsEditorFilesWithCrlfTabsCommentsAndOtherBytes) {
    DbcText text = canFile();
    // The literals are split after \xB0 and \xFC because a hexadecimal escape takes in all hex
    // digits that follow: the C of "Temp\xB0C" would become part of the number. The t after \xA4
    // is no hex digit and needs no split. \xB0 is one byte and gives one "_", while \xC3\xA4 is
    // one letter of two bytes and gives two.
    text.line("VAL_TABLE_ OnOff 1 \"On\" 0 \"Off\" ;")
        .line("BO_ 100 Engine: 8 Gateway")
        .line("\tSG_ Temp\xB0""C : 0|8@1+ (1,-40) [-40|215] \"\xB0""C\" Gateway")
        .line(" SG_ Sch\xC3\xA4tzung : 8|8@1+ (1,0) [0|255] \"\" Gateway")
        .line("CM_ BO_ 100 \"Engine data,")
        .line("BO_ 555 Ghost: 8 Gateway")
        .line("  m\xFC""de Zeile\";")
        .line("CM_ SG_ 100 Temp\xB0""C \"Temperatur in \xB0""C\";")
        .line("VAL_ 100 Temp\xB0""C 0 \"cold\" 255 \"hot\" ;");
    // Joins the lines with CRLF. A carriage return left at the end of a line must neither end up
    // in a name nor make the line unreadable, which the empty log confirms.
    const auto loaded = loadText(text.text("\r\n"));
    ASSERT_NE(loaded.db, nullptr);
    EXPECT_EQ(loaded.log, Log{});
    // A BO_ line inside a comment spread over lines reads as a message.
    EXPECT_EQ(renderKeys(*loaded.db), "100=Engine 555=Ghost ");
    // Bytes above 0x7F become "_" one for one.
    EXPECT_EQ(render(dbFindMsg(loaded.db.get(), 100)->signals), "Temp_C,Sch__tzung");
}

TEST(DbcLoad, KeepsSignalsWrittenWithPlusSigns) {
    DbcText text = canFile();
    // Covers a plus sign in an exponent, in an exponent with leading zeros ("1E+002" is 100) and
    // in front of a number ("+127"). The values are compared as well, since a signal could be
    // placed and still have its limits misread.
    text.message(1, "Wide", 8)
        .signal({.name = "Counter", .bitLength = 32, .max = "4.29497e+09"})
        .signal({.name = "Level", .startBit = 32, .bitLength = 8, .isSigned = true, .factor = "1E+002",
                 .min = "-128", .max = "+127"});
    const auto loaded = loadText(text.text());
    ASSERT_NE(loaded.db, nullptr);
    const cDbMsg_t* msg = dbFindMsg(loaded.db.get(), 1);
    ASSERT_EQ(render(msg->signals), "Counter,Level");
    EXPECT_DOUBLE_EQ(msg->signals[0].params.max, 4.29497e9);
    EXPECT_DOUBLE_EQ(msg->signals[1].params.factor, 100.0);
    EXPECT_DOUBLE_EQ(msg->signals[1].params.max, 127.0);
}

// Blanks before the colon of message and signal lines, as real files write every multiplexed signal
// of some messages: the signals are placed and decode.
TEST(DbcLoad, LoadsMessagesAndSignalsWrittenWithBlanksBeforeTheColon) {
    DbcText text = canFile();
    // The blanks vary on purpose: one before the colon of the message, two after an indicator, a
    // tab, and several around a name without an indicator. None of them may become part of a name
    // or be taken for an indicator.
    text.line("BO_ 869 DSU_CRUISE : 7 DSU")
        .line("SG_ Page M  : 0|8@1+ (1,0) [0|255] \"\" X")
        .line("SG_ Speed m0  : 8|16@1+ (0.5,0) [0|100] \"\" X")
        .line("SG_ Torque m1\t : 8|8@1- (1,0) [0|0] \"\" X")
        .line("SG_  Plain   :  24|8@1+ (1,0) [0|0] \"\" X");
    const auto loaded = loadText(text.text());
    ASSERT_NE(loaded.db, nullptr);
    EXPECT_EQ(loaded.log, Log{});
    EXPECT_EQ(loaded.report.linesLeftOut, 0u);
    const cDbMsg_t* msg = dbFindMsg(loaded.db.get(), 869);
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->length, 7u);
    EXPECT_EQ(render(msg->signals), "Page{[0,0]:Speed;[1,1]:Torque},Plain");
    // Page is byte 0 and reads 1, so Torque is decoded and Speed is not, which leaves three
    // values. Torque is the signed byte 0xFE, that is -2, and Plain starts at bit 24, so it is
    // byte 3 with the value 7.
    const uint8_t payload[7] = {1, 0xFE, 0, 7, 0, 0, 0};
    cDbDecodeResult_t* result = dbDecodeMsg(loaded.db.get(), 869, cDbByteView_t{payload, 7});
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(result->values.size(), 3u);
    EXPECT_EQ(result->values[1].name, "Torque");
    EXPECT_DOUBLE_EQ(result->values[1].value, -2.0);
    EXPECT_DOUBLE_EQ(result->values[2].value, 7.0);
    // Results of dbDecodeMsg are released by the caller, once the last value has been read.
    dbDecodeResultFree(result);
}

// An SG_MUL_VAL_ line with several ranges: the signal is decoded whenever its multiplexor's value lies
// in any of them, at top level and nested, and never when its own multiplexor selects something else.
TEST(DbcLoad, DecodesSignalsOfEveryRangeOfTheirSgMulValLine) {
    DbcText text = canFile();
    // Wide, Pager and Span lie on the same bytes as SubMux, so a signal decoded under the wrong
    // value of Top would yield a plausible number and not an error. Leaf and multiplexor lines
    // carry indicators that differ from their ranges, for example m0 for LeafB with 2-3, to show
    // that the ranges decide.
    text.message(100, "Paged", 8)
        .line("SG_ Top M : 0|8@1+ (1,0) [0|255] \"\" X")
        .line("SG_ SubMux m1M : 8|8@1+ (1,0) [0|255] \"\" X")
        .line("SG_ LeafA m0 : 16|8@1+ (1,0) [0|255] \"\" X")
        .line("SG_ LeafB m0 : 24|8@1+ (1,0) [0|255] \"\" X")
        .line("SG_ Wide m2 : 8|16@1+ (1,0) [0|0] \"\" X")
        .line("SG_ Pager m6M : 8|8@1+ (1,0) [0|255] \"\" X")
        .line("SG_ Deep m5 : 16|8@1+ (1,0) [0|255] \"\" X")
        .line("SG_ Span m10M : 8|8@1+ (1,0) [0|255] \"\" X")
        .line("SG_ Short m0 : 16|8@1+ (1,0) [0|255] \"\" X")
        .line("SG_ Long m0 : 24|8@1+ (1,0) [0|255] \"\" X")
        .line("SG_MUL_VAL_ 100 SubMux Top 1-1;")
        .line("SG_MUL_VAL_ 100 LeafA SubMux 0-0;")
        .line("SG_MUL_VAL_ 100 LeafB SubMux 0-0, 2-3;")
        .line("SG_MUL_VAL_ 100 Wide Top 2-2, 4-5, 2-2, 9-7;")
        .line("SG_MUL_VAL_ 100 Pager Top 6-6,8-9;")
        .line("SG_MUL_VAL_ 100 Deep Pager 5-5;")
        .line("SG_MUL_VAL_ 100 Span Top 10-10;")
        .line("SG_MUL_VAL_ 100 Short Span 1-3;")
        .line("SG_MUL_VAL_ 100 Long Span 1-5;");
    const auto loaded = loadText(text.text());
    ASSERT_NE(loaded.db, nullptr);
    EXPECT_EQ(loaded.log, Log{});
    const cDbMsg_t* msg = dbFindMsg(loaded.db.get(), 100);
    ASSERT_NE(msg, nullptr);
    // A repeated range counts once, an inverted one selects nothing, ranges that share their start are
    // groups of their own; a multiplexor placed in several groups carries its own groups in each.
    EXPECT_EQ(render(msg->signals),
              "Top{[1,1]:SubMux{[0,0]:LeafA,LeafB;[2,3]:LeafB};[2,2]:Wide;[4,5]:Wide;[6,6]:Pager{[5,5]:Deep};"
              "[8,9]:Pager{[5,5]:Deep};[10,10]:Span{[1,3]:Short;[1,5]:Long}}");

    // A row gives the payload and the exact signals expected, in tree order. With {1, 3, 11, 33},
    // Top is 1 and selects SubMux, which is 3; that lies in 2 to 3 but not in 0 to 0, so LeafB is
    // read and LeafA is not. Wide is little-endian: 0x34, 0x12 is 0x1234, or 4660. Top=7 yields
    // nothing more, since the inverted range 9-7 does not reach it.
    const struct {
        std::vector<uint8_t> payload;
        const char* values;
    } frames[] = {
        {{1, 0, 11, 22, 0, 0, 0, 0}, "Top=1 SubMux=0 LeafA=11 LeafB=22"},
        {{1, 1, 11, 22, 0, 0, 0, 0}, "Top=1 SubMux=1"},
        {{1, 3, 11, 33, 0, 0, 0, 0}, "Top=1 SubMux=3 LeafB=33"},
        {{1, 2, 11, 44, 0, 0, 0, 0}, "Top=1 SubMux=2 LeafB=44"},
        {{4, 0x34, 0x12, 0, 0, 0, 0, 0}, "Top=4 Wide=4660"},
        {{5, 0x34, 0x12, 0, 0, 0, 0, 0}, "Top=5 Wide=4660"},
        {{3, 0x34, 0x12, 0, 0, 0, 0, 0}, "Top=3"},
        {{7, 0x34, 0x12, 0, 0, 0, 0, 0}, "Top=7"},
        {{9, 5, 77, 0, 0, 0, 0, 0}, "Top=9 Pager=5 Deep=77"},
        {{6, 5, 78, 0, 0, 0, 0, 0}, "Top=6 Pager=5 Deep=78"},
        {{6, 4, 78, 0, 0, 0, 0, 0}, "Top=6 Pager=4"},
        {{10, 2, 11, 22, 0, 0, 0, 0}, "Top=10 Span=2 Short=11 Long=22"},  // every group that holds the value
        {{10, 4, 11, 22, 0, 0, 0, 0}, "Top=10 Span=4 Long=22"},
    };
    for (const auto& frame : frames) {
        cDbDecodeResult_t* result =
            dbDecodeMsg(loaded.db.get(), 100, cDbByteView_t{frame.payload.data(), 8});
        ASSERT_NE(result, nullptr);
        std::string values;
        for (const cDbDecodedSignal_t& value : result->values) {
            // The cast to int drops the decimals that std::to_string would add to a double.
            // Nothing is lost, because the expected values are whole numbers.
            values += (values.empty() ? "" : " ") + std::string(value.name) + "=" +
                      std::to_string(static_cast<int>(value.value));
        }
        EXPECT_EQ(values, frame.values);
        dbDecodeResultFree(result);
    }
}

// Every range of a nested line multiplies the places below it; beyond a bound the signal is left out
// with its message instead of filling the memory.
TEST(DbcLoad, LeavesOutSignalsWhosePlacesWouldExceedTheBound) {
    // Writes "0-0, 1-1, ..." up to 299, single values that share no start and so give 300 separate
    // groups.
    std::string ranges;
    for (int i = 0; i < 300; ++i) {
        ranges += (i ? ", " : "") + std::to_string(i) + "-" + std::to_string(i);
    }
    DbcText text = canFile();
    // Sub takes 300 places under Top, which is still accepted. Leaf would need 300 places below
    // each of them, 90,000 in all, and is refused as a whole: no part of its places is kept.
    text.message(100, "Paged", 8)
        .line("SG_ Top M : 0|8@1+ (1,0) [0|255] \"\" X")
        .line("SG_ Sub m0M : 8|16@1+ (1,0) [0|0] \"\" X")
        .line("SG_ Leaf m0 : 24|8@1+ (1,0) [0|0] \"\" X")
        .line("SG_MUL_VAL_ 100 Sub Top " + ranges + ";")
        .line("SG_MUL_VAL_ 100 Leaf Sub " + ranges + ";");
    const auto loaded = loadText(text.text());
    ASSERT_NE(loaded.db, nullptr);
    EXPECT_EQ(loaded.log, Log{"E Failed to load signal Leaf"});
    const cDbMsg_t* msg = dbFindMsg(loaded.db.get(), 100);
    ASSERT_EQ(msg->signals.size(), 1u);
    // Top has 8 bits and can never reach the values 256 to 299, yet their groups exist: they
    // follow the file's ranges, not what the multiplexor can hold.
    EXPECT_EQ(msg->signals[0].groups.size(), 300u);
    EXPECT_EQ(msg->signals[0].groups[299].signals[0].name, "Sub");
}

TEST(DbcLoad, SignalsOfARefusedBoLineJoinNoMessage) {
    DbcText text = canFile();
    text.message(1, "First", 8)
        .signal({.name = "A"})
        .line("BO_ 2 Refused: 8")
        .signal({.name = "B", .startBit = 8})
        .message(3, "Third", 8)
        .signal({.name = "C"});
    const std::string content = text.text();
    const size_t at = content.find("BO_ 2 Refused");
    // The line breaks before the refused line plus one give its number as the loader reports it.
    // Counting here keeps the test independent of how many lines the header and the attributes
    // take.
    const auto lineNumber = std::count(content.begin(), content.begin() + static_cast<std::ptrdiff_t>(at), '\n') + 1;
    const auto loaded = loadText(content);
    ASSERT_NE(loaded.db, nullptr);
    EXPECT_EQ(loaded.log,
              Log{"E DBC line " + std::to_string(lineNumber) + " not understood, left out: BO_ 2 Refused: 8"});
    EXPECT_EQ(loaded.report.linesLeftOut, 1u);
    EXPECT_EQ(renderKeys(*loaded.db), "1=First 3=Third ");
    EXPECT_EQ(render(dbFindMsg(loaded.db.get(), 1)->signals), "A");
    EXPECT_EQ(render(dbFindMsg(loaded.db.get(), 3)->signals), "C");
}

// Without a BO_ line above them, signals would take message id 0 and be decoded from the bytes
// of message 0, and a signal of that message with the same name would be taken as placed already.
TEST(DbcLoad, SignalsBeforeTheFirstBoLineJoinNoMessage) {
    DbcText text = canFile();
    // Command appears twice, once without a message at bit 8 and once in message 0 at bit 0. The
    // start index checked at the end tells which of the two was placed; the name alone could not.
    text.signal({.name = "Stray"})
        .signal({.name = "Command", .startBit = 8})
        .message(0, "Nmt", 2)
        .signal({.name = "Command"})
        .signal({.name = "Node", .startBit = 8});
    const auto loaded = loadText(text.text());
    ASSERT_NE(loaded.db, nullptr);
    EXPECT_EQ(loaded.log, Log{});
    const cDbMsg_t* msg = dbFindMsg(loaded.db.get(), 0);
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(render(msg->signals), "Command,Node");
    EXPECT_EQ(msg->signals[0].params.startIndex, 0u);
}

// Forms of the value-type, range and definition lines that tools write: each gives the values of the
// plain form, so a float is decoded as a float and a signal only where its range selects it.
TEST(DbcLoad, DecodesTheLineVariantsAsThePlainForms) {
    // The bytes are 0x3FC00000 in little-endian order, the 32-bit float 1.5. The length 4 is
    // needed because the text starts with a zero byte, at which the constructor without a length
    // would stop. If the value type line were missed, the same bytes would read as the integer
    // 1069547520.
    const std::string floatPayload = std::string("\x00\x00\xC0\x3F", 4);
    const struct {
        const char* name;
        std::vector<std::string> lines;  // below BO_ 100 Probe: 4 Gateway
        // Pairs of payload and decoded text. For the nested range, the frame with Sub=0 matters
        // most: Leaf is written m0, so it would appear there if its 3-3 range were lost. With
        // Sub=3 it is byte 2, 0xAA, or 170.
        std::vector<std::pair<std::string, const char*>> frames;
    } cases[] = {
        {"plain value type", {"SG_ F : 0|32@1- (1,0) [0|0] \"\" X", "SIG_VALTYPE_ 100 F : 1;"}, {{floatPayload, "F=1.5"}}},
        {"blank before ;", {"SG_ F : 0|32@1- (1,0) [0|0] \"\" X", "SIG_VALTYPE_ 100 F : 1 ;"}, {{floatPayload, "F=1.5"}}},
        {"no blank after :", {"SG_ F : 0|32@1- (1,0) [0|0] \"\" X", "SIG_VALTYPE_ 100 F :1;"}, {{floatPayload, "F=1.5"}}},
        {"no blank before :", {"SG_ F : 0|32@1- (1,0) [0|0] \"\" X", "SIG_VALTYPE_ 100 F: 1;"}, {{floatPayload, "F=1.5"}}},
        {"two blanks", {"SG_ F : 0|32@1- (1,0) [0|0] \"\" X", "SIG_VALTYPE_  100 F  :  1;"}, {{floatPayload, "F=1.5"}}},
        {"signal line without blanks",
         {"SG_ F:0|32@1-(1,0)[0|0] \"\" X", "SIG_VALTYPE_ 100 F:1;"},
         {{floatPayload, "F=1.5"}}},
        {"range with a blank before ;",
         {"SG_ Top M : 0|8@1+ (1,0) [0|0] \"\" X", "SG_ Sub m1M : 8|8@1+ (1,0) [0|0] \"\" X",
          "SG_ Leaf m0 : 16|8@1+ (1,0) [0|0] \"\" X", "SG_MUL_VAL_ 100 Sub Top 1-1;", "SG_MUL_VAL_ 100 Leaf Sub 3-3 ;"},
         {{std::string("\x03\x00\xAA\x00", 4), "Top=3"},
          {std::string("\x01\x03\xAA\x00", 4), "Top=1 Sub=3 Leaf=170"},
          {std::string("\x01\x00\xAA\x00", 4), "Top=1 Sub=0"}}},
        {"ranges spread out",
         {"SG_ Top M:0|8@1+ (1,0) [0|0] \"\" X", "SG_ Leaf m0:8|8@1+ (1,0) [0|0] \"\" X",
          "SG_MUL_VAL_\t100 Leaf Top 2 - 2 ,\t5-6 ;"},
         {{std::string("\x02\x07\x00\x00", 4), "Top=2 Leaf=7"},
          {std::string("\x06\x07\x00\x00", 4), "Top=6 Leaf=7"},
          {std::string("\x00\x07\x00\x00", 4), "Top=0"}}},
    };
    for (const auto& c : cases) {
        DbcText text = canFile();
        text.message(100, "Probe", 4);
        for (const std::string& line : c.lines) {
            text.line(line);
        }
        const auto loaded = loadText(text.text());
        ASSERT_NE(loaded.db, nullptr) << c.name;
        EXPECT_EQ(loaded.log, Log{}) << c.name;
        for (const auto& [payload, values] : c.frames) {
            cDbDecodeResult_t* result = dbDecodeMsg(
                loaded.db.get(), 100, cDbByteView_t{reinterpret_cast<const uint8_t*>(payload.data()),
                                                   static_cast<int64_t>(payload.size())});
            ASSERT_NE(result, nullptr) << c.name;
            std::string decoded;
            for (const cDbDecodedSignal_t& value : result->values) {
                char number[32];
                // "%g" writes 1.5 and 170 without trailing zeros, so the one format serves floats
                // and whole numbers.
                std::snprintf(number, sizeof number, "%g", value.value);
                decoded += (decoded.empty() ? "" : " ") + std::string(value.name) + "=" + number;
            }
            EXPECT_EQ(decoded, values) << c.name;
            dbDecodeResultFree(result);
        }
    }
}

// Definitions that tools write with one blank before a network attribute's name, or with the type
// word directly before ";", define the attribute: the bus kind follows its value.
TEST(DbcLoad, TakesBusKindFromDefinitionsWrittenCloseTogether) {
    const struct {
        // Two definition lines in one string, passed on by a single call of line. They are written
        // by hand because the blanks between the words are what is tested.
        const char* definitions;
        uint32_t busKind;
    } cases[] = {
        {"BA_DEF_ \"BusType\" STRING ;\nBA_DEF_ \"ProtocolType\" STRING ;", BUS_KIND_CAN_PGN},
        {"BA_DEF_  \"BusType\" STRING;\nBA_DEF_  \"ProtocolType\" STRING;", BUS_KIND_CAN_PGN},
        {"BA_DEF_\t\"BusType\"\tSTRING;\nBA_DEF_\t\"ProtocolType\"\tSTRING;", BUS_KIND_CAN_PGN},
    };
    for (const auto& c : cases) {
        DbcText text;
        // J1939 must take effect together with "CAN FD" too. Were either definition missed, the
        // kind or the log would differ from the expected one.
        text.header().line(c.definitions).line("BA_ \"BusType\" \"CAN FD\";").line("BA_ \"ProtocolType\" \"J1939\";");
        text.message(0x98F00400u, "Eec1", 8).signal({.name = "Torque"});
        const auto loaded = loadText(text.text());
        ASSERT_NE(loaded.db, nullptr) << c.definitions;
        EXPECT_EQ(loaded.db->busKind, c.busKind) << c.definitions;
        EXPECT_EQ(loaded.log, Log{}) << c.definitions;
    }
}

// An id above 11 bits without the extended mark would be keyed by its low 11 bits: it is left out with
// its signals, and the messages whose keys it would take or collide with load.
TEST(DbcLoad, LeavesOutMessagesWithWideIdsNotMarkedExtended) {
    const struct {
        const char* what;
        const char* protocolType;
        std::string keys;
    } cases[] = {
        {"CAN", "", "1024=Eec1Low 2047=Highest 2565866496=Eec1 "},
        {"J1939", "J1939", "1024=Eec1Low 2047=Highest 2163213312=Eec1 "},
    };
    for (const auto& c : cases) {
        DbcText text = busFile("CAN", c.protocolType);
        // 418382848 is 0x18F00400, the id of Eec1 without bit 31. Its low 11 bits are 0x400, or
        // 1024, the key of Eec1Low, so keeping it would be a key collision and fail the whole
        // load. 2047 is the highest id of 11 bits and stays; 2048 is the first one refused, and
        // its low 11 bits would give key 0.
        text.message(418382848u, "Eec1Unmarked", 8)
            .signal({.name = "Torque"})
            .signal({.name = "Speed", .startBit = 8})
            .message(1024, "Eec1Low", 8)
            .signal({.name = "Low"})
            .message(2047, "Highest", 8)
            .signal({.name = "Top"})
            .message(2048, "JustAbove", 8)
            .signal({.name = "Above"})
            .message(0x98F00400u, "Eec1", 8)
            .signal({.name = "Torque"});
        const auto loaded = loadText(text.text());
        ASSERT_NE(loaded.db, nullptr) << c.what;
        EXPECT_EQ(loaded.log,
                  (Log{"E Message Eec1Unmarked: id 418382848 has more than 11 bits but is not marked extended, left out",
                       "E Message JustAbove: id 2048 has more than 11 bits but is not marked extended, left out"}))
            << c.what;
        // Counts the two messages, not the three signals that go with them.
        EXPECT_EQ(loaded.report.linesLeftOut, 2u) << c.what;
        EXPECT_EQ(renderKeys(*loaded.db), c.keys) << c.what;
        EXPECT_EQ(render(dbFindMsg(loaded.db.get(), 1024)->signals), "Low") << c.what;
    }
}

// Signal names become CSV column names: commas, double quotes and control bytes become "_", the lines
// that name such a signal still find it, and a signal whose name an earlier one of its message has is
// left out, named with the signal that keeps the name.
TEST(DbcLoad, GivesSignalsCsvSafeNamesAndLeavesOutTakenNames) {
    DbcText text = canFile();
    // "Coolant,Temp" becomes Coolant_Temp, so the later signal that really has this name finds it
    // taken. The second Say"Hi" collides in the same way. The range and value type lines use the
    // names as written in the file, so they must be matched before or apart from the renaming.
    text.message(100, "Engine", 8)
        .line("SG_ Coolant,Temp : 0|32@1- (1,0) [0|0] \"\" X")
        .line("SG_ Say\"Hi\" : 32|8@1+ (1,0) [0|0] \"\" X")
        .line("SG_ Coolant_Temp : 40|8@1+ (1,0) [0|0] \"\" X")
        .line("SG_ Mux,A M : 48|8@1+ (1,0) [0|0] \"\" X")
        .line("SG_ Leaf,B m0 : 56|8@1+ (1,0) [0|0] \"\" X")
        .line("SG_ Say\"Hi\" : 56|8@1+ (1,0) [0|0] \"\" X")
        .line("SG_MUL_VAL_ 100 Leaf,B Mux,A 2-3;")
        .line("SIG_VALTYPE_ 100 Coolant,Temp : 1;")
        .message(200, "Other", 8)
        .signal({.name = "Coolant_Temp"});
    const auto loaded = loadText(text.text());
    ASSERT_NE(loaded.db, nullptr);
    EXPECT_EQ(loaded.log, (Log{"E Message Engine: signal Coolant_Temp left out, its name Coolant_Temp is taken by "
                               "signal Coolant,Temp",
                               "E Message Engine: signal Say\"Hi\" left out, its name Say_Hi_ is taken by signal "
                               "Say\"Hi\""}));
    // The two signals without a free name count as one line each; renaming a signal costs nothing.
    EXPECT_EQ(loaded.report.linesLeftOut, 2u);
    const cDbMsg_t* engine = dbFindMsg(loaded.db.get(), 100);
    EXPECT_EQ(render(engine->signals), "Coolant_Temp,Say_Hi_,Mux_A{[2,3]:Leaf_B}");
    // FLOAT shows that the SIG_VALTYPE_ line found its signal under the name with the comma.
    EXPECT_EQ(engine->signals[0].params.valueType, SIGNAL_TYPE_FLOAT);
    // Names must be unique within a message only, so message 200 keeps a Coolant_Temp of its own.
    EXPECT_EQ(render(dbFindMsg(loaded.db.get(), 200)->signals), "Coolant_Temp");
}

}  // namespace
