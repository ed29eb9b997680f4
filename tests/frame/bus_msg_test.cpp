/*
 * Checks the record that carries one bus frame through its zero state, copy and move. The CAN, LIN
 * and error fields are views of one eight-byte area, so the tests look at it as raw bytes as well
 * as through named fields. The payload lies outside that area and has its own ownership rule: a
 * copy gets separate bytes, a move hands the storage on. The DLC table is checked apart from the
 * record.
 */
#include "frame/bus_msg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "support/common/payload_bytes.h"

namespace {

// Copies the shared area out as raw bytes, so a leftover counts whichever variant it belongs to.
bool typeAreaIsZero(const cBusMsgHelper_t& msg) {
    uint8_t area[8];
    std::memcpy(area, &msg.can, sizeof(area));
    for (uint8_t byte : area) {
        if (byte != 0) {
            return false;
        }
    }
    return true;
}

TEST(BusMsgHelper, ZeroRecordHasNoTypeNoPayloadAndNoFlags) {
    cBusMsgHelper_t msg;
    EXPECT_EQ(msg.frameType, BUS_FRAME_NONE);
    EXPECT_EQ(msg.timestamp, 0.0);
    EXPECT_EQ(msg.busChannel, 0);
    EXPECT_EQ(msg.id, 0u);
    EXPECT_TRUE(msg.data.empty());
    EXPECT_TRUE(typeAreaIsZero(msg));

    // The record is filled first, because only a used one can show that assigning a fresh record
    // clears the shared area and the payload.
    msg.frameType = BUS_FRAME_CAN_DATA_FRAME;
    msg.id = 0x80000123u;
    msg.can.dlc = 15;
    msg.data = std::vector<uint8_t>(64, 0xAB);
    msg = cBusMsgHelper_t{};
    EXPECT_EQ(msg.frameType, BUS_FRAME_NONE);
    EXPECT_EQ(msg.id, 0u);
    EXPECT_TRUE(msg.data.empty());
    EXPECT_TRUE(typeAreaIsZero(msg));
}

TEST(BusMsgHelper, VariantsOverlayTheSameEightBytes) {
    static_assert(sizeof(cBusMsgHelper_t::can) == 8);
    cBusMsgHelper_t msg;
    EXPECT_EQ(static_cast<void*>(&msg.can), static_cast<void*>(&msg.lin));
    EXPECT_EQ(static_cast<void*>(&msg.can), static_cast<void*>(&msg.canError));
    // errorType sits in the last four bytes, where can.brs, can.rtr and can.dlc are.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&msg.canError.errorType), &msg.can.brs);
    EXPECT_EQ(&msg.lin.checksumModel, &msg.can.esi);
}

TEST(BusMsgHelper, CanFdDlcTableUsesLowFourBits) {
    struct Case {
        uint8_t code;
        uint8_t bytes;
    };
    // Codes above 15 repeat the table: 25 is 0x19, whose low four bits are 9, so it gives 12
    // bytes, and 0xF8 gives the 8 bytes of code 8.
    const Case cases[] = {{0, 0},   {1, 1},   {7, 7},   {8, 8},   {9, 12},  {10, 16}, {11, 20}, {12, 24},
                          {13, 32}, {14, 48}, {15, 64}, {16, 0},  {25, 12}, {31, 64}, {0xF8, 8}, {0xFF, 64}};
    for (const Case& c : cases) {
        EXPECT_EQ(canFdDlcToLength(c.code), c.bytes) << "code " << int(c.code);
    }
}

TEST(BusMsgHelper, CopyOwnsItsPayload) {
    cBusMsgHelper_t source;
    source.timestamp = 1234.5;
    source.busChannel = 3;
    source.id = 0x80001234u;
    source.frameType = BUS_FRAME_CAN_DATA_FRAME;
    source.can.ide = 1;
    source.can.edl = 1;
    source.can.dlc = 15;
    source.data.resize(64);
    for (int i = 0; i < 64; ++i) {
        source.data[i] = static_cast<uint8_t>(i);
    }

    cBusMsgHelper_t copy;
    copy.data = std::vector<uint8_t>(3, 9);  // a payload the copy must replace
    copy = source;
    EXPECT_EQ(copy.timestamp, source.timestamp);
    EXPECT_EQ(copy.busChannel, 3);
    EXPECT_EQ(copy.id, source.id);
    EXPECT_EQ(copy.frameType, BUS_FRAME_CAN_DATA_FRAME);
    EXPECT_EQ(std::memcmp(&copy.can, &source.can, 8), 0);
    ASSERT_EQ(bytesOf(copy.data), bytesOf(source.data));
    EXPECT_NE(copy.data.data(), source.data.data());

    copy.data[5] = 0xEE;
    EXPECT_EQ(source.data[5], 5);
}

TEST(BusMsgHelper, MoveHandsOverPayloadAndLeavesSourceEmpty) {
    cBusMsgHelper_t source;
    source.frameType = BUS_FRAME_CAN_ERROR_FRAME;
    source.canError.errorType = 5;
    source.busChannel = 2;
    source.data = std::vector<uint8_t>(16, 0x55);
    // The address tells a handover from a copy: bytes copied to a new place would pass a
    // comparison of contents but not this one.
    const uint8_t* storage = source.data.data();

    cBusMsgHelper_t destination;
    destination.data = std::vector<uint8_t>(8, 1);
    destination = std::move(source);
    EXPECT_EQ(destination.data.data(), storage);
    EXPECT_EQ(destination.data.size(), 16u);
    EXPECT_EQ(destination.canError.errorType, 5u);
    EXPECT_EQ(destination.frameType, BUS_FRAME_CAN_ERROR_FRAME);
    EXPECT_TRUE(source.data.empty());
    // A moved-from record is therefore not a zero record: its frame type still says error frame
    // while its payload is gone.
    EXPECT_EQ(source.busChannel, 2);  // other fields unchanged
    EXPECT_EQ(source.frameType, BUS_FRAME_CAN_ERROR_FRAME);

    cBusMsgHelper_t constructed(std::move(destination));
    EXPECT_EQ(constructed.data.data(), storage);
    EXPECT_TRUE(destination.data.empty());
    EXPECT_EQ(constructed.canError.errorType, 5u);
}

}  // namespace
