/*
 * Exercises the in-memory database model: creating and freeing databases, adding and finding
 * messages, and building the nested tree of signals and multiplex groups. Messages live in a
 * container ordered by key, while signals and groups are vectors that contain one another, so a
 * signal holds groups and a group holds signals. Pointers returned by the add functions are
 * therefore used differently: message pointers outlast later adds, but signal and group pointers
 * may not. Refused adds return null and leave the container as it was.
 */
#include "db/db.h"
#include "db/db_hash.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/log.h"
#include "support/common/captured_stderr.h"

namespace {

// Releases through dbFree, so a test that stops early at a failed ASSERT still frees its database.
struct DbDeleter {
    void operator()(cDb_t* db) const { dbFree(db); }
};
using DbPtr = std::unique_ptr<cDb_t, DbDeleter>;

// Sets only the type and the layout; tests that check factor or limits assign those themselves.
// The value type matters because dbSignalsAdd refuses SIGNAL_TYPE_NONE.
cDbSignalParams_t unsignedByte(uint16_t start) {
    cDbSignalParams_t params;
    params.byteOrder = BYTE_ORDER_LITTLE_ENDIAN;
    params.valueType = SIGNAL_TYPE_UNSIGNED;
    params.startIndex = start;
    params.bitLength = 8;
    return params;
}

TEST(DbModel, AddedMessageHoldsItsFieldsAndHash) {
    DbPtr db(dbCreate(BUS_KIND_CAN));
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->busKind, BUS_KIND_CAN);
    cDbMsg_t* msg = dbAddMsg(db.get(), "Gateway", 0x123, 64, TP_TYPE_MUXTP, "MUXTP#1:2:3:4", 1);
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->db, db.get());
    EXPECT_EQ(msg->name, "Gateway");
    EXPECT_EQ(msg->nameHash, dbNameHash("Gateway"));
    EXPECT_EQ(msg->length, 64u);
    EXPECT_EQ(msg->ignored, 1);
    EXPECT_EQ(msg->tpType, TP_TYPE_MUXTP);
    EXPECT_EQ(msg->tpText, "MUXTP#1:2:3:4");
    EXPECT_TRUE(msg->signals.empty());
    EXPECT_EQ(dbFindMsg(db.get(), 0x123), msg);
    EXPECT_EQ(dbFindMsg(db.get(), 0x124), nullptr);
    // The cast gives the null pointer the type const cDb_t*. A lookup in no database finds
    // nothing.
    EXPECT_EQ(dbFindMsg(static_cast<const cDb_t*>(nullptr), 0x123), nullptr);
    EXPECT_EQ(dbAddMsg(nullptr, "X", 1, 8, TP_TYPE_NONE, "", 0), nullptr);
}

TEST(DbModel, KeyCollisionLogsBothNamesAndKeepsTheFirstMessage) {
    DbPtr db(dbCreate(BUS_KIND_LIN));
    cDbMsg_t* first = dbAddMsg(db.get(), "First", 16, 8, TP_TYPE_NONE, "", 0);
    ASSERT_NE(first, nullptr);
    logSetOutputLevel(LOG_LEVEL_ERROR);
    CapturedStderr captured;
    // The view ends after six characters, but the memory goes on with XYZ. Logging the name as a
    // plain C string would print SecondXYZ and fail the check below.
    const std::string_view secondName = std::string_view("SecondXYZ").substr(0, 6);  // not terminated after 6
    EXPECT_EQ(dbAddMsg(db.get(), secondName, 16, 4, TP_TYPE_ISOTP, "", 0), nullptr);
    const std::string text = captured.text();
    logSetOutputLevel(LOG_LEVEL_NONE);
    // The key is printed in decimal, followed by the refused name and then the name already
    // stored.
    EXPECT_NE(text.find(" E Message key collision: 16 (Second, First)\n"), std::string::npos) << text;
    ASSERT_EQ(db->messages.size(), 1u);
    EXPECT_EQ(dbFindMsg(db.get(), 16), first);
    EXPECT_EQ(first->name, "First");
    // The length is still 8, not the 4 of the refused message, so the collision overwrote nothing.
    EXPECT_EQ(first->length, 8u);
}

TEST(DbModel, MessagesIterateInAscendingUnsignedKeyOrder) {
    DbPtr db(dbCreate(BUS_KIND_CAN));
    // Keys with bit 31 set show that the order is unsigned: read as a signed number, 0x80000100
    // would be negative and come first.
    dbAddMsg(db.get(), "Ext", 0x80000100, 8, TP_TYPE_NONE, "", 0);
    dbAddMsg(db.get(), "Std", 0x100, 8, TP_TYPE_NONE, "", 0);
    dbAddMsg(db.get(), "Top", 0x7FF, 8, TP_TYPE_NONE, "", 0);
    std::vector<uint32_t> keys;
    for (const auto& entry : db->messages) {
        keys.push_back(entry.first);
    }
    EXPECT_EQ(keys, (std::vector<uint32_t>{0x100, 0x7FF, 0x80000100}));
    // Code that keeps a message pointer while adding more messages relies on this; a container
    // that moves its elements would break it.
    const cDbMsg_t* stored = dbFindMsg(db.get(), 0x100);
    dbAddMsg(db.get(), "Later", 0x200, 8, TP_TYPE_NONE, "", 0);
    EXPECT_EQ(dbFindMsg(db.get(), 0x100), stored) << "stored messages stay where they are";
}

TEST(DbModel, SignalsAddCopiesParamsAndRefusesMissingTypeOrArguments) {
    std::vector<cDbSignal_t> signals;
    cDbSignalParams_t params = unsignedByte(8);
    params.factor = 0.25;
    params.min = -3;
    params.max = 7;
    cDbSignal_t* signal = dbSignalsAdd(&signals, "Speed", &params, 1);
    ASSERT_NE(signal, nullptr);
    EXPECT_EQ(signal->name, "Speed");
    EXPECT_EQ(signal->nameHash, dbNameHash("Speed"));
    EXPECT_EQ(signal->ignored, 1);
    EXPECT_EQ(signal->params.startIndex, 8);
    EXPECT_EQ(signal->params.factor, 0.25);
    EXPECT_EQ(signal->params.min, -3);
    EXPECT_EQ(signal->params.max, 7);
    EXPECT_TRUE(signal->groups.empty());

    // Only the type changes, so the refusal can have no other cause. The calls below likewise have
    // one missing argument each.
    params.valueType = SIGNAL_TYPE_NONE;
    EXPECT_EQ(dbSignalsAdd(&signals, "NoType", &params, 0), nullptr);
    const cDbSignalParams_t valid = unsignedByte(0);
    EXPECT_EQ(dbSignalsAdd(&signals, "NoParams", nullptr, 0), nullptr);
    EXPECT_EQ(dbSignalsAdd(nullptr, "NoVector", &valid, 0), nullptr);
    EXPECT_EQ(signals.size(), 1u);
    // No duplicate check: the loader searches first.
    EXPECT_NE(dbSignalsAdd(&signals, "Speed", &valid, 0), nullptr);
    EXPECT_EQ(signals.size(), 2u);
}

TEST(DbModel, MuxGroupsRefuseInvertedRangesAndFindByRangeAndValue) {
    std::vector<cDbMuxGroup_t> groups;
    // A range must have from <= to; equal bounds are valid and cover a single value.
    EXPECT_EQ(dbMuxGroupsAdd(&groups, 5, 3), nullptr);
    EXPECT_TRUE(groups.empty());
    EXPECT_EQ(dbMuxGroupsAdd(nullptr, 1, 2), nullptr);
    // Checked before the next add, which may move the vector's elements. The later checks take
    // addresses from the vector afresh.
    cDbMuxGroup_t* single = dbMuxGroupsAdd(&groups, 7, 7);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->from, 7u);
    EXPECT_EQ(single->to, 7u);
    EXPECT_TRUE(single->signals.empty());
    ASSERT_NE(dbMuxGroupsAdd(&groups, 0, 10), nullptr);
    ASSERT_NE(dbMuxGroupsAdd(&groups, 5, 5), nullptr);

    // Both bounds must match exactly. The range 0 to 10 also contains 5, but only the third group
    // is 5 to 5.
    EXPECT_EQ(dbMuxGroupsFind(&groups, 5, 5), &groups[2]);
    EXPECT_EQ(dbMuxGroupsFind(&groups, 5, 6), nullptr);
    EXPECT_EQ(dbMuxGroupsFind(nullptr, 5, 5), nullptr);

    // The value 5 lies in both 0 to 10 and 5 to 5, and position decides, not the narrower range.
    // The upper bound counts as inside: 10 is found and 11 is not.
    EXPECT_EQ(dbMuxGroupsFindValue(&groups, 5), &groups[1]) << "first group in vector order wins";
    EXPECT_EQ(dbMuxGroupsFindValue(&groups, 7), &groups[0]);
    EXPECT_EQ(dbMuxGroupsFindValue(&groups, 10), &groups[1]);
    EXPECT_EQ(dbMuxGroupsFindValue(&groups, 11), nullptr);
    EXPECT_EQ(dbMuxGroupsFindValue(nullptr, 5), nullptr);
}

// A (groups G1 = {B, C} with C a multiplexor holding Deep, G2 = {D}), then E, then a second "B".
std::vector<cDbSignal_t> signalTree() {
    std::vector<cDbSignal_t> top;
    const cDbSignalParams_t params = unsignedByte(0);
    dbSignalsAdd(&top, "A", &params, 0);
    // g1 points into top[0].groups, so B, C and the group below C are completed before g2 is
    // added, which may move g1.
    cDbMuxGroup_t* g1 = dbMuxGroupsAdd(&top[0].groups, 0, 0);
    dbSignalsAdd(&g1->signals, "B", &params, 0);
    dbSignalsAdd(&g1->signals, "C", &params, 0);
    cDbMuxGroup_t* deep = dbMuxGroupsAdd(&g1->signals[1].groups, 1, 1);
    dbSignalsAdd(&deep->signals, "Deep", &params, 0);
    cDbMuxGroup_t* g2 = dbMuxGroupsAdd(&top[0].groups, 1, 1);
    dbSignalsAdd(&g2->signals, "D", &params, 0);
    dbSignalsAdd(&top, "E", &params, 0);
    // This B sits at top[2], after the grouped one, so a search that looked at the top level first
    // would return it instead.
    dbSignalsAdd(&top, "B", &params, 1);
    return top;
}

TEST(DbModel, SignalsFindSearchesDepthFirstInVectorOrder) {
    std::vector<cDbSignal_t> top = signalTree();
    EXPECT_EQ(dbSignalsFind(&top, "A"), &top[0]);
    EXPECT_EQ(dbSignalsFind(&top, "B"), &top[0].groups[0].signals[0]) << "the grouped B comes first";
    EXPECT_EQ(dbSignalsFind(&top, "Deep"), &top[0].groups[0].signals[1].groups[0].signals[0]);
    EXPECT_EQ(dbSignalsFind(&top, "D"), &top[0].groups[1].signals[0]);
    EXPECT_EQ(dbSignalsFind(&top, "E"), &top[1]);
    EXPECT_EQ(dbSignalsFind(&top, "e"), nullptr) << "case-sensitive";
    EXPECT_EQ(dbSignalsFind(&top, "De"), nullptr) << "whole names only";
    // The view covers only the first four characters, so the name searched for is Deep.
    EXPECT_EQ(dbSignalsFind(&top, std::string_view("Deeper", 4)), &top[0].groups[0].signals[1].groups[0].signals[0]);
    EXPECT_EQ(dbSignalsFind(static_cast<std::vector<cDbSignal_t>*>(nullptr), "A"), nullptr);

    // The opposite case to B above: here the parent and its grouped signal share a name, and a
    // signal is compared before its groups are entered.
    std::vector<cDbSignal_t> topFirst;
    const cDbSignalParams_t params = unsignedByte(0);
    dbSignalsAdd(&topFirst, "X", &params, 0);
    dbMuxGroupsAdd(&topFirst[0].groups, 0, 0);
    dbSignalsAdd(&topFirst[0].groups[0].signals, "X", &params, 0);
    EXPECT_EQ(dbSignalsFind(&topFirst, "X"), &topFirst[0]) << "a top-level signal met first wins";
}

TEST(DbModel, DropReleasesTheWholeTree) {
    DbPtr db(dbCreate(BUS_KIND_CAN));
    cDbMsg_t* msg = dbAddMsg(db.get(), "M", 1, 8, TP_TYPE_MUXTP, "MUXTP", 0);
    msg->signals = signalTree();
    // Dropping empties the message in place without removing it from the database, so msg can
    // still be read and the database is freed as usual.
    dbMsgDrop(msg);
    EXPECT_TRUE(msg->signals.empty());
    EXPECT_TRUE(msg->name.empty());
    EXPECT_TRUE(msg->tpText.empty());

    std::vector<cDbSignal_t> top = signalTree();
    // The dropped signal keeps its place in the vector; only its contents are released.
    dbSignalDrop(&top[0]);
    EXPECT_TRUE(top[0].groups.empty());
    EXPECT_TRUE(top[0].name.empty());
}

TEST(DbModel, FreeAndDeinitAcceptNullAndDeinitEmptiesTheDatabase) {
    dbFree(nullptr);
    dbDeinit(nullptr);
    cDb_t* db = dbCreate(BUS_KIND_CAN_PGN);
    ASSERT_NE(db, nullptr);
    cDbMsg_t* msg = dbAddMsg(db, "M", 1, 8, TP_TYPE_NONE, "", 0);
    msg->signals = signalTree();
    // The messages are gone after this call, so msg must not be used any more. The bus kind stays.
    dbDeinit(db);
    EXPECT_TRUE(db->messages.empty());
    EXPECT_EQ(db->busKind, BUS_KIND_CAN_PGN);
    dbFree(db);  // releases the object left by dbDeinit
}

}  // namespace
