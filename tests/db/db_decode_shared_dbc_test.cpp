// Frames decoded through databases loaded from real DBC files, against values worked out by hand
// from the SG_ lines of those files.
#include "db/db_decode.h"
#include "db/db_keys.h"
#include "db/dbc_load.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/stream.h"
#include "db_test_util.h"
#include "support/common/shared_inputs.h"

namespace {

using dbtest::bytesFromHex;
using dbtest::view;

cDb_t* loadShared(const std::string& relative) {
    cStream_t* stream = streamFileOpen(sharedInputPath(relative).c_str(), FILE_STREAM_READ);
    if (stream == nullptr) {
        return nullptr;
    }
    cDb_t* db = dbcLoad(stream);
    streamClose(stream);
    return db;
}

struct Expected {
    const char* name;
    double value;
};

void expectValues(const cDbDecodeResult_t& result, const std::vector<Expected>& expected, const char* what) {
    ASSERT_EQ(result.values.size(), expected.size()) << what;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(result.values[i].name, expected[i].name) << what << " #" << i;
        EXPECT_EQ(result.values[i].value, expected[i].value) << what << " " << expected[i].name;
    }
}

// BO_ 528 TRACK_A_0: big-endian signals, two of them signed, across byte boundaries.
TEST(DbDecodeSharedDbc, DecodesBigEndianSignedSignalsOfARealFile) {
    SKIP_WITHOUT_SHARED_INPUT("dbc/toyota_adas.dbc");
    cDb_t* db = loadShared("dbc/toyota_adas.dbc");
    ASSERT_NE(db, nullptr);
    const std::vector<uint8_t> frame = bytesFromHex("2A 12 35 F0 30 80 01 55");
    cDbDecodeResult_t result;
    ASSERT_TRUE(dbDecodeMsgInto(&result, db, dbCanMsgKey(528, 0), view(frame)));
    EXPECT_EQ(result.msg->name, "TRACK_A_0");
    expectValues(result,
                 {
                     {"COUNTER", 42},                  // 7|8: byte 0
                     {"LAT_DIST", -127 * 0.04},        // 31|11 signed: 0xF0 then the top 3 bits of 0x30: 0x781
                     {"LONG_DIST", 2330 * 0.01},       // 15|15: 0x12 then the top 7 bits of 0x35: 0x91A
                     {"NEW_TRACK", 1},                 // 36|1: bit 4 of 0x30
                     {"REL_SPEED", -2048 * 0.025},     // 47|12 signed: 0x80 then the top nibble of 0x01: 0x800
                     {"VALID", 1},                     // 48|1: bit 0 of 0x01
                     {"CHECKSUM", 0x55},               // 63|8: byte 7
                 },
                 "TRACK_A_0");
    dbFree(db);
}

// BO_ 896 Motor_3: SG_MUL_VAL_ lines select the groups of the multiplexor MO3_Sta_FPG (bit 5).
TEST(DbDecodeSharedDbc, DecodesExtendedMultiplexingOfARealFile) {
    SKIP_WITHOUT_SHARED_INPUT("dbc/vw_pq.dbc");
    cDb_t* db = loadShared("dbc/vw_pq.dbc");
    ASSERT_NE(db, nullptr);
    const std::vector<Expected> head = {
        {"MO3_Vorgluehen", 0}, {"MO3_Prio_Dz", 0}, {"MO_Schalter_StartStopp", 0}, {"MO3_Winterprg", 0},
        {"MO3_Sta_Pedal", 0},
    };
    const std::vector<Expected> tail = {
        {"MO3_Sta_Temp", 0},
        {"MO3_Offsentemp", 100 * 0.75 - 48},
        {"MO3_Pedalwert", 250 * 0.4},
        {"MO3_Rad_Wu_Mo", 0x234 * 0.39},
        {"MO3_Vorz_RadWu", 1},
        {"MO3_Freigabe_Segeln", 0},
        {"MO_StartStopp_StoppVorbereitung", 0},
        {"MO3_Dz_Beeinfl", 16 * 0.39},
        {"MO3_WunschDz", 32 * 25},
    };
    cDbDecodeResult_t result;

    // Multiplexor 1: group [1, 1] holds MO3_Sign_FPG and MO3_FPGradient, right behind the multiplexor.
    const std::vector<uint8_t> one = bytesFromHex("60 64 FA 34 12 10 20 08");
    ASSERT_TRUE(dbDecodeMsgInto(&result, db, dbCanMsgKey(896, 0), view(one)));
    std::vector<Expected> expected = head;
    expected.push_back({"MO3_Sta_FPG", 1});
    expected.push_back({"MO3_Sign_FPG", 1});
    expected.push_back({"MO3_FPGradient", 8 * 25});
    expected.insert(expected.end(), tail.begin(), tail.end());
    expectValues(result, expected, "multiplexor 1");
    EXPECT_EQ(result.values[5].isMultiplexor, 1);

    // Multiplexor 0: group [0, 0] holds MO3_DKW.
    const std::vector<uint8_t> zero = bytesFromHex("40 64 FA 34 12 10 20 08");
    ASSERT_TRUE(dbDecodeMsgInto(&result, db, dbCanMsgKey(896, 0), view(zero)));
    expected = head;
    expected.push_back({"MO3_Sta_FPG", 0});
    expected.push_back({"MO3_DKW", 8 * 0.4});
    expected.insert(expected.end(), tail.begin(), tail.end());
    expectValues(result, expected, "multiplexor 0");
    dbFree(db);
}

}  // namespace
