/*
 * Tests the ISO-TP, J1939 and fast packet sessions one at a time, without the handler that
 * normally owns them. A table feeds frames into a new session and compares the result after each
 * one; on completion the frame itself must hold the whole message, otherwise it must be unchanged.
 * Separate tests cover what a table would make unwieldy: sequence numbers that wrap, the size
 * limits of long messages, and the behaviour of the base session and of null arguments.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "pipeline/tp_sessions.h"
#include "support/common/byte_strings.h"
#include "support/common/captured_stderr.h"
#include "support/common/payload_bytes.h"

namespace {

// Selects both the factory in create() and the cast in bufferOf(), so a case has to use the same
// value for both.
enum class Kind { IsoTp, J1939, Nmea };

struct Step {
    Bytes data;
    uint32_t expected;  // eTpResult_t
    // Needed by J1939, where announcements, data packets and the receiver's answers travel under
    // different identifiers within one transfer.
    uint32_t id = 0;    // 0: the case's identifier
};

struct Case {
    const char* name;
    Kind kind;
    uint32_t id;
    std::vector<Step> steps;
    Bytes message;         // payload of the frame after the last step, when that step completes
    uint32_t finalId = 0;  // identifier after completion; 0: unchanged
};

// The caller owns the session and releases it with tpSessionFree. The final return is reached only
// by a value outside the enumeration.
cTpSession_t* create(Kind kind) {
    switch (kind) {
        case Kind::IsoTp:
            return tpIsoTpCreate(0);
        case Kind::J1939:
            return tpJ1939Create();
        case Kind::Nmea:
            return tpNmeaCreate();
    }
    return nullptr;
}

// The kind must be the one the session was created with, because the casts are unchecked. The
// reference is valid until the session is freed. The last kind leaves the switch by break, so each
// path ends in a return of a reference.
const cBusPayload_t& bufferOf(cTpSession_t* session, Kind kind) {
    switch (kind) {
        case Kind::IsoTp:
            return static_cast<cIsoTpSession_t*>(session)->buffer;
        case Kind::J1939:
            return static_cast<cJ1939TpSession_t*>(session)->buffer;
        case Kind::Nmea:
            break;
    }
    return static_cast<cNmeaTpSession_t*>(session)->buffer;
}

constexpr uint32_t P = TP_RESULT_IN_PROGRESS;
constexpr uint32_t C = TP_RESULT_COMPLETE;
constexpr uint32_t E = TP_RESULT_ERROR;

// Priority 7, TP.CM / TP.DT to global (0xFF) from 0x21, extended as the reader stores it.
constexpr uint32_t kCm = 0x9CECFF21;
constexpr uint32_t kDt = 0x9CEBFF21;
// Announces 9 bytes in 2 packets for group 0xFE00, whose bytes stand low byte first at the end.
const Bytes kBam9 = {0x20, 0x09, 0x00, 0x02, 0xFF, 0x00, 0xFE, 0x00};
// Priority 6, request to send 17 bytes of PGN 0xEF00 from 0x21 to 0x2A; the receiver answers with priority 7.
constexpr uint32_t kRts = 0x98EC2A21;
// The same priority and addresses as the request, with group 0xEB00 in place of 0xEC00.
constexpr uint32_t kRtsDt = 0x98EB2A21;
// Sender and receiver are swapped: this frame goes from 0x2A to 0x21, and the session must still
// recognise it as part of the transfer.
constexpr uint32_t kCts = 0x9CEC212A;
// 0x11 = 17 bytes in 3 packets. The fifth byte allows two packets per clear to send, yet several
// cases send the data without waiting for one, as a listener that missed it would see.
const Bytes kRts17 = {0x10, 0x11, 0x00, 0x03, 0x02, 0x00, 0xEF, 0x00};
// The group in the last three bytes decides whether the abort concerns the transfer: with 0xEF00
// it ends, while a case below sends 0xEE00 and the transfer goes on to completion.
const Bytes kAbortEf00 = {0xFF, 0x03, 0xFF, 0xFF, 0xFF, 0x00, 0xEF, 0x00};

// The last step of a case is the one that completes or fails, and the steps before it expect
// progress. Failing cases leave the message empty, and it is not compared for them. A first frame
// during reception is an error here even though it is valid in itself: a session handles one
// message, and starting the next is left to its owner.
std::vector<Case> cases() {
    // Two traces: a length of 0x12 = 18 takes 6 + 7 + 5 bytes, so the last two bytes of frame 0x22
    // are dropped. For a J1939 group with a destination, 0x98EC2A21 becomes 0x18EF2A21 and keeps
    // 2A; a broadcast group such as 0xFE00 has none, so 0x9CECFF21 becomes 0x1CFE0021. A clear to
    // send lets packets already received come once more and overwrite their bytes, but it cannot
    // skip ahead to packet 3 while packet 1 is missing.
    return {
        {"IsoTpSingleFrame", Kind::IsoTp, 0x7E8, {{{0x03, 0xAA, 0xBB, 0xCC}, C}}, {0xAA, 0xBB, 0xCC}},
        {"IsoTpSingleFrameShorterThanAnnounced", Kind::IsoTp, 0x7E8, {{{0x05, 0x01}, E}}, {}},
        {"IsoTpCanFdSingleFrame", Kind::IsoTp, 0x7E8, {{join({0x00, 0x0A}, counting(1, 10)), C}}, counting(1, 10)},
        {"IsoTpCanFdSingleFrameWithoutLength", Kind::IsoTp, 0x7E8, {{{0x00}, E}}, {}},
        {"IsoTpEmptySingleFrame", Kind::IsoTp, 0x7E8, {{{0x00, 0x00}, C}}, {}},
        {"IsoTpEmptyFrame", Kind::IsoTp, 0x7E8, {{{}, E}}, {}},
        {"IsoTpUnknownFrameType", Kind::IsoTp, 0x7E8, {{{0x40, 0x01}, E}}, {}},
        {"IsoTpFirstAndConsecutiveFrames", Kind::IsoTp, 0x7E8,
         {{join({0x10, 0x12}, counting(0, 6)), P},
          {join({0x21}, counting(6, 7)), P},
          {join({0x22}, counting(13, 7)), C}},
         counting(0, 18)},
        {"IsoTpConsecutiveFrameOutOfOrder", Kind::IsoTp, 0x7E8,
         {{join({0x10, 0x12}, counting(0, 6)), P}, {join({0x21}, counting(6, 7)), P}, {join({0x23}, counting(13, 7)), E}},
         {}},
        {"IsoTpFirstFrameTooShort", Kind::IsoTp, 0x7E8, {{{0x10}, E}}, {}},
        {"IsoTpEscapedFirstFrameTooShort", Kind::IsoTp, 0x7E8, {{{0x10, 0x00, 0x00, 0x00, 0x20}, E}}, {}},
        {"IsoTpConsecutiveFrameWhileIdle", Kind::IsoTp, 0x7E8, {{join({0x21}, counting(0, 7)), E}}, {}},
        {"IsoTpFlowControlIgnoredDuringReception", Kind::IsoTp, 0x7E8,
         {{join({0x10, 0x08}, counting(0, 6)), P}, {{0x30, 0x00, 0x00}, P}, {{0x31, 0x00, 0x00}, P},
          {join({0x21}, counting(6, 2)), C}},
         counting(0, 8)},
        {"IsoTpFlowControlOverflowEndsSession", Kind::IsoTp, 0x7E8,
         {{join({0x10, 0x08}, counting(0, 6)), P}, {{0x32, 0x00, 0x00}, E}}, {}},
        {"IsoTpShortFlowControlEndsSession", Kind::IsoTp, 0x7E8,
         {{join({0x10, 0x08}, counting(0, 6)), P}, {{0x30, 0x00}, E}}, {}},
        {"IsoTpFlowControlWhileIdle", Kind::IsoTp, 0x7E8, {{{0x30, 0x00, 0x00}, E}}, {}},
        {"IsoTpFirstFrameKeepsTheAnnouncedLengthOnly", Kind::IsoTp, 0x7E8,
         {{join({0x10, 0x05}, counting(1, 6)), P}, {{0x21, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}, C}},
         counting(1, 5)},
        {"IsoTpNewFirstFrameDuringReception", Kind::IsoTp, 0x7E8,
         {{join({0x10, 0x12}, counting(0, 6)), P}, {join({0x10, 0x12}, counting(0, 6)), E}}, {}},
        {"IsoTpSingleFrameDuringReception", Kind::IsoTp, 0x7E8,
         {{join({0x10, 0x12}, counting(0, 6)), P}, {{0x01, 0x55}, E}}, {}},

        {"J1939BroadcastAnnounce", Kind::J1939, kCm,
         {{kBam9, P}, {join({0x01}, counting(0, 7)), P, kDt}, {join({0x02}, counting(7, 7)), C, kDt}},
         counting(0, 9), 0x1CFE0021},
        {"J1939RequestToSendOfPdu1Group", Kind::J1939, 0x98EC2A21,
         {{{0x10, 0x0A, 0x00, 0x02, 0x02, 0x00, 0xEF, 0x00}, P},
          {join({0x01}, counting(0, 7)), P, 0x98EB2A21},
          {join({0x02}, counting(7, 7)), C, 0x98EB2A21}},
         counting(0, 10), 0x18EF2A21},
        {"J1939EmptyTransferCompletesWithFirstDataFrame", Kind::J1939, kCm,
         {{{0x20, 0x00, 0x00, 0x00, 0xFF, 0x00, 0xFE, 0x00}, P}, {join({0x01}, counting(0, 7)), C, kDt}}, {},
         0x1CFE0021},
        {"J1939SameAnnouncementBeforeDataChangesNothing", Kind::J1939, kCm,
         {{kBam9, P}, {kBam9, P}, {join({0x01}, counting(0, 7)), P, kDt}, {join({0x02}, counting(7, 7)), C, kDt}},
         counting(0, 9), 0x1CFE0021},
        {"J1939SameAnnouncementAfterDataEndsTransfer", Kind::J1939, kCm,
         {{kBam9, P}, {join({0x01}, counting(0, 7)), P, kDt}, {kBam9, E}}, {}},
        {"J1939OtherAnnouncementEndsTransfer", Kind::J1939, kCm,
         {{kBam9, P}, {{0x20, 0x20, 0x00, 0x05, 0xFF, 0x00, 0xFD, 0x00}, E}}, {}},
        {"J1939AbortOfTheTransferEndsIt", Kind::J1939, kRts,
         {{kRts17, P}, {join({0x01}, counting(0, 7)), P, kRtsDt}, {kAbortEf00, E, kCts}}, {}},
        {"J1939AbortOfAnotherGroupChangesNothing", Kind::J1939, kRts,
         {{kRts17, P},
          {{0xFF, 0x03, 0xFF, 0xFF, 0xFF, 0x00, 0xEE, 0x00}, P, kCts},
          {join({0x01}, counting(0, 7)), P, kRtsDt},
          {join({0x02}, counting(7, 7)), P, kRtsDt},
          {join({0x03}, counting(14, 7)), C, kRtsDt}},
         counting(0, 17), 0x18EF2A21},
        {"J1939PacketsAskedForAgainReplaceTheirBytes", Kind::J1939, kRts,
         {{kRts17, P},
          {{0x11, 0x02, 0x01, 0xFF, 0xFF, 0x00, 0xEF, 0x00}, P, kCts},
          {join({0x01}, counting(0, 7)), P, kRtsDt},
          {join({0x02}, counting(7, 7)), P, kRtsDt},
          {{0x11, 0x02, 0x01, 0xFF, 0xFF, 0x00, 0xEF, 0x00}, P, kCts},
          {join({0x01}, counting(0x50, 7)), P, kRtsDt},
          {join({0x02}, counting(0x57, 7)), P, kRtsDt},
          {{0x11, 0x01, 0x03, 0xFF, 0xFF, 0x00, 0xEF, 0x00}, P, kCts},
          {join({0x03}, counting(14, 7)), C, kRtsDt}},
         join(counting(0x50, 14), counting(14, 3)), 0x18EF2A21},
        {"J1939RepeatedPacketNotAskedForIsRefused", Kind::J1939, kRts,
         {{kRts17, P}, {join({0x01}, counting(0, 7)), P, kRtsDt}, {join({0x01}, counting(0, 7)), E, kRtsDt}}, {}},
        {"J1939PacketAskedForOnlyOnce", Kind::J1939, kRts,
         {{kRts17, P},
          {join({0x01}, counting(0, 7)), P, kRtsDt},
          {{0x11, 0x01, 0x01, 0xFF, 0xFF, 0x00, 0xEF, 0x00}, P, kCts},
          {join({0x01}, counting(0, 7)), P, kRtsDt},
          {join({0x01}, counting(0, 7)), E, kRtsDt}},
         {}},
        {"J1939ClearToSendAheadOfTheTransferAllowsNoGap", Kind::J1939, kRts,
         {{kRts17, P}, {{0x11, 0x01, 0x03, 0xFF, 0xFF, 0x00, 0xEF, 0x00}, P, kCts},
          {join({0x03}, counting(14, 7)), E, kRtsDt}},
         {}},
        {"J1939DataFrameOutOfSequence", Kind::J1939, kCm, {{kBam9, P}, {join({0x02}, counting(0, 7)), E, kDt}}, {}},
        {"J1939ShortDataFrame", Kind::J1939, kCm, {{kBam9, P}, {join({0x01}, counting(0, 6)), E, kDt}}, {}},
        {"J1939DataFrameWhileIdle", Kind::J1939, kCm, {{join({0x01}, counting(0, 7)), E, kDt}}, {}},
        {"J1939ShortAnnouncement", Kind::J1939, kCm, {{{0x20, 0x09, 0x00, 0x02, 0xFF, 0x00, 0xFE}, E}}, {}},
        {"J1939OtherControlByteWhileIdle", Kind::J1939, kCm, {{{0x11, 0x02, 0x01, 0xFF, 0xFF, 0x00, 0xFE, 0x00}, E}}, {}},
        {"J1939OtherGroup", Kind::J1939, 0x9CFE0021, {{kBam9, E}}, {}},
        {"J1939EmptyFrame", Kind::J1939, kCm, {{{}, E}}, {}},

        {"NmeaFastPacket", Kind::Nmea, 0x99F80110,
         {{join({0x40, 0x0A}, counting(0, 6)), P}, {join({0x41}, counting(6, 7)), C}}, counting(0, 10)},
        {"NmeaShortMessageCompletesWithFirstFrame", Kind::Nmea, 0x99F80110, {{{0x40, 0x03, 1, 2, 3, 4, 5, 6}, C}},
         {1, 2, 3}},
        {"NmeaOtherSequenceCounter", Kind::Nmea, 0x99F80110,
         {{join({0x40, 0x0A}, counting(0, 6)), P}, {join({0x61}, counting(6, 7)), E}}, {}},
        {"NmeaNewFirstFrameDuringReception", Kind::Nmea, 0x99F80110,
         {{join({0x40, 0x0A}, counting(0, 6)), P}, {join({0x60, 0x0A}, counting(0, 6)), E}}, {}},
        {"NmeaFrameCounterSkipped", Kind::Nmea, 0x99F80110,
         {{join({0x40, 0x14}, counting(0, 6)), P}, {join({0x42}, counting(6, 7)), E}}, {}},
        {"NmeaFirstFrameWithoutLength", Kind::Nmea, 0x99F80110, {{{0x40}, E}}, {}},
        {"NmeaIdleFrameNotFirst", Kind::Nmea, 0x99F80110, {{join({0x41}, counting(0, 7)), E}}, {}},
        {"NmeaEmptyFrame", Kind::Nmea, 0x99F80110, {{{}, E}}, {}},
    };
}

TEST(TpSessionsTest, ReassemblesAndRefusesFramesByProtocol) {
    for (const Case& c : cases()) {
        cTpSession_t* session = create(c.kind);
        ASSERT_NE(session, nullptr) << c.name;
        // One object serves all steps of a case, so the fields are set again in each round; a
        // completed step leaves the message in it instead of the frame's own bytes.
        cBusMsgHelper_t frame;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            frame.frameType = BUS_FRAME_CAN_DATA_FRAME;
            frame.can.ide = 1;
            frame.id = step.id != 0 ? step.id : c.id;
            frame.data = step.data;
            // Taken before the call, because a J1939 session rewrites the identifier when it
            // completes.
            const uint32_t idBefore = frame.id;
            const uint32_t result = tpSessionProcess(session, &frame);
            ASSERT_EQ(result, step.expected) << c.name << ", frame " << i;
            if (result == TP_RESULT_COMPLETE) {
                EXPECT_EQ(bytesOf(frame.data), c.message) << c.name;
                // Exchanging the buffers hands the message over without copying it. Afterwards the
                // session is left holding the raw bytes of the last frame, not the message.
                EXPECT_EQ(bytesOf(bufferOf(session, c.kind)), step.data)
                    << c.name << ": the payloads are exchanged, the session keeps the frame's own bytes";
                EXPECT_EQ(frame.id, c.finalId != 0 ? c.finalId : idBefore) << c.name;
            } else {
                // The refused frame has to stay whole so that the owner can offer it to a new
                // session, as the handler must when a first frame cuts off an older message.
                EXPECT_EQ(bytesOf(frame.data), step.data) << c.name << ", frame " << i << " must stay unchanged";
                EXPECT_EQ(frame.id, idBefore) << c.name;
            }
        }
        tpSessionFree(session);
    }
}

TEST(TpSessionsTest, IsoTpSequenceNumbersWrapAfterFifteen) {
    cTpSession_t* session = tpIsoTpCreate(0);
    ASSERT_NE(session, nullptr);
    // 6 + 112 = 118 bytes, small enough for the low length byte, while the 16 consecutive frames
    // are just enough to pass the number 15.
    const size_t total = 6 + 16 * 7;
    cBusMsgHelper_t frame;
    frame.data = join({0x10, static_cast<uint8_t>(total)}, counting(0, 6));
    ASSERT_EQ(tpSessionProcess(session, &frame), TP_RESULT_IN_PROGRESS);
    for (uint32_t i = 1; i <= 16; ++i) {
        // Frame 15 is sent as 0x2F and frame 16 as 0x20. Its payload starts at 6 + 15 * 7 = 111
        // and ends at 117, the last byte of the message.
        frame.data = join({static_cast<uint8_t>(0x20 | (i & 0x0F))}, counting(static_cast<uint8_t>(6 + (i - 1) * 7), 7));
        ASSERT_EQ(tpSessionProcess(session, &frame), i < 16 ? TP_RESULT_IN_PROGRESS : TP_RESULT_COMPLETE)
            << "consecutive frame " << i;
    }
    EXPECT_EQ(bytesOf(frame.data), counting(0, total));
    tpSessionFree(session);
}

// An escaped first frame of two bytes, then consecutive frames of seven up to 8192 bytes.
uint32_t feedLongMessage(cTpSession_t* session, uint32_t announced, size_t consecutiveFrames, cBusMsgHelper_t* frame) {
    // A zero length in the first two bytes announces a 32-bit length, high byte first: 8192 is
    // sent as 00 00 20 00. That leaves room for two payload bytes in this frame.
    frame->data = {0x10, 0x00, static_cast<uint8_t>(announced >> 24), static_cast<uint8_t>(announced >> 16),
                   static_cast<uint8_t>(announced >> 8), static_cast<uint8_t>(announced), 0xA0, 0xA1};
    uint32_t result = tpSessionProcess(session, frame);
    // Stops at the first result other than progress, so an early error is returned instead of
    // being hidden by later frames. On completion `frame` holds the message.
    for (size_t i = 1; i <= consecutiveFrames && result == TP_RESULT_IN_PROGRESS; ++i) {
        frame->data = join({static_cast<uint8_t>(0x20 | (i & 0x0F))}, Bytes(7, static_cast<uint8_t>(i)));
        result = tpSessionProcess(session, frame);
    }
    return result;
}

TEST(TpSessionsTest, IsoTpKeepsMessagesUpTo8192BytesAndWarnsBeyond) {
    logSetOutputLevel(LOG_LEVEL_WARN);
    // 8190 / 7 = 1170 without a remainder, so the last of these frames ends exactly at byte 8192.
    const size_t framesFor8192 = (8192 - 2) / 7;
    {
        cTpSession_t* session = tpIsoTpCreate(0);
        cBusMsgHelper_t frame;
        CapturedStderr captured;
        EXPECT_EQ(feedLongMessage(session, 8192, framesFor8192, &frame), TP_RESULT_COMPLETE);
        EXPECT_EQ(frame.data.size(), 8192u);
        // The payload of frame i is filled with the low byte of i, and 1170 leaves 146, so the
        // last byte proves that the final frame was stored.
        EXPECT_EQ(frame.data[8191], static_cast<uint8_t>(framesFor8192));
        EXPECT_EQ(captured.text().find("overflow"), std::string::npos);
        tpSessionFree(session);
    }
    {
        cTpSession_t* session = tpIsoTpCreate(0);
        cBusMsgHelper_t frame;
        // Declared inside the block so that each half reads its own output; the check for a
        // missing warning and the check for a present one cannot affect each other.
        CapturedStderr captured;
        // One byte over the limit is accepted when announced. After 1170 frames 8192 bytes are
        // stored and one is missing, so the session is still waiting.
        EXPECT_EQ(feedLongMessage(session, 8193, framesFor8192, &frame), TP_RESULT_IN_PROGRESS);
        // Frame 1171 carries the number 3 and is in sequence. It is refused because its byte would
        // be the 8193rd, not because of its number.
        frame.data = join({static_cast<uint8_t>(0x20 | ((framesFor8192 + 1) & 0x0F))}, Bytes(7, 0xEE));
        EXPECT_EQ(tpSessionProcess(session, &frame), TP_RESULT_ERROR);
        EXPECT_NE(captured.text().find(" W ISO-TP payload overflow (8192)\n"), std::string::npos) << captured.text();
        tpSessionFree(session);
    }
    logSetOutputLevel(LOG_LEVEL_NONE);
}

TEST(TpSessionsTest, J1939TransferEndsAfter255DataFrames) {
    cTpSession_t* session = tpJ1939Create();
    cBusMsgHelper_t frame;
    frame.id = kCm;
    frame.data = {0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFE, 0x00};  // 65535 bytes announced: more than fit
    ASSERT_EQ(tpSessionProcess(session, &frame), TP_RESULT_IN_PROGRESS);
    frame.id = kDt;
    // The counter is wider than a byte on purpose: a uint8_t would wrap from 255 to 0 and the loop
    // would not end. 255 packets bring 255 * 7 = 1785 bytes, far below the 65535 announced, so the
    // transfer is still open afterwards.
    for (uint32_t sequence = 1; sequence <= 255; ++sequence) {
        frame.data = join({static_cast<uint8_t>(sequence)}, Bytes(7, 0));
        ASSERT_EQ(tpSessionProcess(session, &frame), TP_RESULT_IN_PROGRESS) << sequence;
    }
    frame.data = join({0x00}, Bytes(7, 0));  // the byte wraps; no number follows 255
    EXPECT_EQ(tpSessionProcess(session, &frame), TP_RESULT_ERROR);
    tpSessionFree(session);
}

TEST(TpSessionsTest, BaseSessionAndNullArgumentsRefuse) {
    EXPECT_FALSE(tpSessionInit(nullptr));
    // 0 is the argument used elsewhere here; 1 yields no session, so callers have to check the
    // result.
    EXPECT_EQ(tpIsoTpCreate(1), nullptr);
    cBusMsgHelper_t frame;
    // A complete ISO-TP single frame with one payload byte. A refusal below is therefore due to
    // the session or the null argument, not to the content.
    frame.data = {0x01, 0x02};
    EXPECT_EQ(tpSessionProcess(nullptr, &frame), TP_RESULT_ERROR);

    // Lives on the stack, so the free function in its table must not release it. The call below
    // would corrupt memory if it did.
    cTpSession_t base{};
    ASSERT_TRUE(tpSessionInit(&base));
    EXPECT_EQ(base.ops, &tpSessionBaseOps);
    EXPECT_EQ(tpSessionProcess(&base, &frame), TP_RESULT_ERROR);
    EXPECT_EQ(tpSessionProcess(&base, nullptr), TP_RESULT_ERROR);
    tpSessionFree(&base);  // the base table frees nothing
    tpSessionFree(nullptr);

    cTpSession_t* sessions[] = {tpIsoTpCreate(0), tpJ1939Create(), tpNmeaCreate()};
    for (cTpSession_t* session : sessions) {
        ASSERT_NE(session, nullptr);
        // The null check has to hold in each protocol, since a session would otherwise read the
        // frame's payload at once.
        EXPECT_EQ(tpSessionProcess(session, nullptr), TP_RESULT_ERROR);
        tpSessionFree(session);
    }
}

}  // namespace
