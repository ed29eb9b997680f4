/*
 * Checks how message identifiers are turned into the 32-bit keys under which a database stores its
 * messages. A table drives the three direct key functions and dbcMsgKey2DbMsgKey, which chooses
 * the rule by bus kind. Separate tests cover the extended flag and the error path, where the log
 * output is captured from stderr.
 */
#include "db/db.h"
#include "db/db_keys.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "support/common/captured_stderr.h"

namespace {

// Selects the function a table row calls; Dbc stands for dbcMsgKey2DbMsgKey.
enum class KeyFn { Can, Pgn, Lin, Dbc };

struct KeyCase {
    const char* name;
    KeyFn fn;
    uint32_t busKind;  // for Dbc
    uint32_t id;
    // Passed on only for Can and Pgn rows. Dbc rows leave it 0 because their id carries the
    // extended mark in bit 31.
    uint8_t extended;
    uint32_t key;
};

// For PGN keys, 0x18FEF100 has format byte 0xFE, at least 0xF0, so only priority and source are
// dropped: 0x80FEF100. In 0x18EA00FE the format 0xEA is lower, so the next byte is a destination
// and goes too: 0x80EA0000. LIN keeps the low six bits: 80 is 0x50, which leaves 0x10, or 16.
const KeyCase keyCases[] = {
    {"standard id keeps 11 bits", KeyFn::Can, 0, 0x123, 0, 0x123},
    {"standard id drops higher bits", KeyFn::Can, 0, 0xFFFFFFFF, 0, 0x7FF},
    {"extended id gets bit 31", KeyFn::Can, 0, 0x18FEF100, 1, 0x98FEF100},
    {"extended id keeps 29 bits", KeyFn::Can, 0, 0xFFFFFFFF, 1, 0x9FFFFFFF},
    {"extended id with bit 31 already set", KeyFn::Can, 0, 0x98FEF100, 1, 0x98FEF100},
    {"pgn pdu2 keeps group extension", KeyFn::Pgn, 0, 0x18FEF100, 1, 0x80FEF100},
    {"pgn ignores bit 31 and priority", KeyFn::Pgn, 0, 0x98FEF100, 1, 0x80FEF100},
    {"pgn other priority and source", KeyFn::Pgn, 0, 0x0CFEF1FE, 1, 0x80FEF100},
    {"pgn pdu1 drops destination and source", KeyFn::Pgn, 0, 0x18EA00FE, 1, 0x80EA0000},
    {"pgn transport connection management", KeyFn::Pgn, 0, 0x1CECFF00, 1, 0x80EC0000},
    {"pgn key of the bare transport pgn", KeyFn::Pgn, 0, 0xEC0000, 1, 0x80EC0000},
    {"pgn format 0xEF is pdu1", KeyFn::Pgn, 0, 0x18EFABCD, 1, 0x80EF0000},
    {"pgn format 0xF0 is pdu2", KeyFn::Pgn, 0, 0x18F0ABCD, 1, 0x80F0AB00},
    {"pgn keeps data page and extended data page", KeyFn::Pgn, 0, 0x1BFEF1FE, 1, 0x83FEF100},
    {"pgn standard id uses the can rule", KeyFn::Pgn, 0, 0x7EE, 0, 0x7EE},
    {"lin keeps six bits", KeyFn::Lin, 0, 0x7D, 0, 0x3D},
    {"lin 80 is 16", KeyFn::Lin, 0, 80, 0, 16},
    {"dbc can extended", KeyFn::Dbc, BUS_KIND_CAN, 0x98FEF100, 0, 0x98FEF100},
    {"dbc can standard", KeyFn::Dbc, BUS_KIND_CAN, 0x123, 0, 0x123},
    {"dbc can standard drops bits above 11", KeyFn::Dbc, BUS_KIND_CAN, 0x1123, 0, 0x123},
    {"dbc pgn extended", KeyFn::Dbc, BUS_KIND_CAN_PGN, 0x98FEF1FE, 0, 0x80FEF100},
    {"dbc pgn standard", KeyFn::Dbc, BUS_KIND_CAN_PGN, 0x7EE, 0, 0x7EE},
    {"dbc lin", KeyFn::Dbc, BUS_KIND_LIN, 0x7D, 0, 0x3D},
};

TEST(DbKeys, KeyFunctionsGiveTheSpecifiedKeys) {
    for (const KeyCase& c : keyCases) {
        uint32_t key = 0;
        switch (c.fn) {
            case KeyFn::Can: key = dbCanMsgKey(c.id, c.extended); break;
            case KeyFn::Pgn: key = dbPgnMsgKey(c.id, c.extended); break;
            case KeyFn::Lin: key = dbLinMsgKey(c.id); break;
            case KeyFn::Dbc: key = dbcMsgKey2DbMsgKey(c.busKind, c.id); break;
        }
        EXPECT_EQ(key, c.key) << c.name << std::hex << ": got 0x" << key << ", want 0x" << c.key;
    }
}

// A comparison with 1 instead of a test for non-zero would treat these flags as standard and lose
// bit 31.
TEST(DbKeys, NonZeroExtendedFlagCountsAsExtended) {
    EXPECT_EQ(dbCanMsgKey(0x123, 2), 0x80000123u);
    EXPECT_EQ(dbPgnMsgKey(0x18FEF100, 0xFF), 0x80FEF100u);
}

TEST(DbKeys, InvalidBusKindLogsFatalAndGivesZero) {
    // The level is set before the calls and put back only after the text has been read.
    logSetOutputLevel(LOG_LEVEL_FATAL);
    CapturedStderr captured;
    EXPECT_EQ(dbcMsgKey2DbMsgKey(BUS_KIND_NONE, 0x123), 0u);
    EXPECT_EQ(dbcMsgKey2DbMsgKey(7, 0x123), 0u);
    const std::string text = captured.text();
    logSetOutputLevel(LOG_LEVEL_NONE);
    const std::string line = " F dbcMsgKey2DbMsgKey called with invalid bus type\n";
    size_t first = text.find(line);
    ASSERT_NE(first, std::string::npos) << text;
    // The second search starts just past the first hit, so both invalid calls must have logged a
    // line.
    EXPECT_NE(text.find(line, first + 1), std::string::npos) << text;
}

}  // namespace
