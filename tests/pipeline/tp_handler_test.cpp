/*
 * Drives the transport protocol handler with whole bus frames and checks what leaves it. Messages
 * are configured first, frames then go in through tpHandlerOnMsg, and a recording handler at the
 * end of the chain keeps what is handed on and decides the answer. Frames outside a configured
 * transfer must arrive there untouched, while transfer frames are held back until a message is
 * whole; the summary counters and the captured log show how sessions ended. A table of damaged
 * transfers covers recovery, and further tests cover file changes, reentry and null arguments. The
 * fixture gives each test its own handler and recorder, so no session or counter carries over.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/log.h"
#include "db/db.h"
#include "db/db_keys.h"
#include "pipeline/tp_handler.h"
#include "support/common/byte_strings.h"
#include "support/common/captured_stderr.h"
#include "support/common/payload_bytes.h"
#include "support/frame/bus_records.h"

namespace {

// The end of the chain: records what reaches it and answers with `answer`.
struct RecordingHandler : cBusMsgHandler_t {
    // Copies, because the frame object belongs to the caller and is usually gone once the call
    // returns. The copy holds the identifier and payload as they were at the moment of the
    // handover.
    std::vector<cBusMsgHelper_t> frames;
    // Good for comparing addresses while the sender's frame is still alive. After send() they
    // dangle, since its frame is a by-value parameter, so they must not be dereferenced.
    std::vector<const cBusMsgHelper_t*> pointers;
    std::vector<uint8_t> newFiles;  // continued flag of each onNewFile
    int endFiles = 0;
    bool answer = true;
    // Optional hook that runs inside the handover, while tpHandlerOnMsg is still on the stack. The
    // reentry test uses it to send another frame from there.
    std::function<void(cBusMsgHelper_t*)> onFrame;
};

// Stores the frame before running the hook, so a message completed by a nested call would come
// after the outer one in `frames`. The cast holds because this function is reachable only through
// recordingOps, which the fixture sets on a RecordingHandler.
bool recordMsg(cBusMsgHandler_t* self, cBusMsgHelper_t* frame) {
    auto* handler = static_cast<RecordingHandler*>(self);
    handler->frames.push_back(*frame);
    handler->pointers.push_back(frame);
    if (handler->onFrame) {
        handler->onFrame(frame);
    }
    return handler->answer;
}
bool recordNewFile(cBusMsgHandler_t* self, const cFileInfo_t*, uint8_t continued) {
    auto* handler = static_cast<RecordingHandler*>(self);
    handler->newFiles.push_back(continued);
    return handler->answer;
}
bool recordEndFile(cBusMsgHandler_t* self, const cFileInfo_t*) {
    auto* handler = static_cast<RecordingHandler*>(self);
    handler->endFiles++;
    return handler->answer;
}
const cBusMsgHandlerOps_t recordingOps = {recordMsg, recordNewFile, recordEndFile};

// Extended unless said otherwise, all at 1.5 s.
cBusMsgHelper_t canFrame(uint8_t channel, uint32_t id, Bytes data, uint8_t extended = 1) {
    // The identifier is passed without the extended marker; the flag is given separately. Extended
    // frames later show up with bit 31 set, as 0x1CEBFF21 does in the log as 0x9CEBFF21.
    return busrec::canDataRecord(channel, id, extended != 0, std::move(data), 1.5);
}

// One sequence byte and seven payload bytes, the layout of a J1939 data packet and also of an
// ISO-TP consecutive frame: dataFrame(1, 0xA1) is 01 followed by seven times A1.
Bytes dataFrame(uint8_t sequence, uint8_t fill) {
    Bytes bytes(8, fill);
    bytes[0] = sequence;
    return bytes;
}

class TpHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The operations must be in place before a frame or file event is sent, because the
        // handler under test calls its successor through this table.
        next.ops = &recordingOps;
        tp = tpHandlerCreate(&next);
        ASSERT_NE(tp, nullptr);
    }
    // Frees whichever handler `tp` points to at the end, which matters for the recovery test that
    // replaces it in a loop. The log level is global, so it is put back here even if a test
    // stopped early at an assertion.
    void TearDown() override {
        tpHandlerFree(tp);
        logSetOutputLevel(LOG_LEVEL_NONE);
    }
    // Takes the frame by value because completing a message rewrites the payload, and for J1939
    // the identifier too. Callers can therefore reuse their frame and byte constants.
    bool send(cBusMsgHelper_t frame) { return tpHandlerOnMsg(tp, &frame); }

    RecordingHandler next;
    cTpHandler_t* tp = nullptr;
    cFileInfo_t file;
};

// Priority 7, PGN 0xEC00 / 0xEB00 to global from `source`; on channel 1, a J1939 channel.
constexpr uint32_t cm(uint8_t source) { return 0x1CECFF00u | source; }
constexpr uint32_t dt(uint8_t source) { return 0x1CEBFF00u | source; }
// Broadcast announcement: control byte 0x20, size 0x0009 with the low byte first, 2 packets, and
// the group 0x00FE00 in the last three bytes, low byte first. Nine bytes need two packets, 7 + 2.
const Bytes kBam9 = {0x20, 0x09, 0x00, 0x02, 0xFF, 0x00, 0xFE, 0x00};

// Each case misses one of the three configurations by a single property or has no configuration at
// all. The same pass-through must hold for data, remote, error and LIN error frames.
TEST_F(TpHandlerTest, PassesFramesOutsideConfiguredMessagesOnUnchanged) {
    ASSERT_TRUE(tpHandlerAddConfig(tp, BUS_KIND_CAN_PGN, 1, dbPgnMsgKey(0xEC0000, 1), TP_TYPE_J1939TP));
    ASSERT_TRUE(tpHandlerAddConfig(tp, BUS_KIND_CAN, 1, dbCanMsgKey(0x7E8, 0), TP_TYPE_ISOTP));
    ASSERT_TRUE(tpHandlerAddConfig(tp, BUS_KIND_LIN, 1, dbLinMsgKey(0x3C), TP_TYPE_ISOTP));

    struct PassCase {
        const char* name;
        cBusMsgHelper_t frame;
    };
    std::vector<PassCase> passCases;
    passCases.push_back({"unconfigured data frame", canFrame(1, 0x123, {0x03, 1, 2, 3}, 0)});
    passCases.push_back({"configured identifier on another channel", canFrame(2, 0x7E8, {0x03, 1, 2, 3}, 0)});
    // The same frame on channel 1 would be taken as a J1939 data packet, since a J1939 group is
    // configured there. Channel 2 has no such group, so the frame is ordinary traffic.
    passCases.push_back({"transfer frame on a channel without J1939", canFrame(2, dt(0x21), dataFrame(1, 0))});
    passCases.push_back({"extended frame of a standard configuration", canFrame(1, 0x7E8, {0x03, 1, 2, 3})});
    // This frame and the two after it carry a configured channel and identifier, so the frame type
    // alone has to keep them away from reassembly.
    cBusMsgHelper_t remote = canFrame(1, 0x7E8, {}, 0);
    remote.frameType = BUS_FRAME_CAN_REMOTE_FRAME;
    passCases.push_back({"remote frame", remote});
    cBusMsgHelper_t error = canFrame(1, 0x7E8, {0x03, 1, 2, 3}, 0);
    error.frameType = BUS_FRAME_CAN_ERROR_FRAME;
    passCases.push_back({"error frame", error});
    cBusMsgHelper_t linError = canFrame(1, 0x3C, {0x03, 1, 2, 3}, 0);
    linError.frameType = BUS_FRAME_LIN_CHECKSUM_ERROR;
    passCases.push_back({"LIN checksum error", linError});

    // Running with both answers proves that the return value is the successor's own and not a
    // fixed true.
    for (bool answer : {true, false}) {
        for (PassCase& c : passCases) {
            next.frames.clear();
            next.pointers.clear();
            next.answer = answer;
            cBusMsgHelper_t frame = c.frame;
            EXPECT_EQ(tpHandlerOnMsg(tp, &frame), answer) << c.name << ": the next handler's answer";
            ASSERT_EQ(next.frames.size(), 1u) << c.name;
            // Equal addresses show that the caller's object itself is handed on, not a copy of it.
            EXPECT_EQ(next.pointers[0], &frame) << c.name;
            EXPECT_EQ(next.frames[0].id, c.frame.id) << c.name;
            EXPECT_EQ(bytesOf(next.frames[0].data), bytesOf(c.frame.data)) << c.name;
        }
    }
    EXPECT_TRUE(tp->sessions.empty());
}

// A frame that is taken in without completing a message answers true and hands nothing on. The
// answer of the next handler counts only for the frame that completes one.
TEST_F(TpHandlerTest, HandsOnCompletedIsoTpMessagesOnly) {
    ASSERT_TRUE(tpHandlerAddConfig(tp, BUS_KIND_CAN, 1, dbCanMsgKey(0x7E8, 0), TP_TYPE_ISOTP));
    EXPECT_TRUE(send(canFrame(1, 0x7E8, {0x03, 0xAA, 0xBB, 0xCC}, 0)));
    ASSERT_EQ(next.frames.size(), 1u);
    EXPECT_EQ(bytesOf(next.frames[0].data), (Bytes{0xAA, 0xBB, 0xCC}));
    EXPECT_EQ(next.frames[0].id, 0x7E8u);

    // First frame: type nibble 1 and length 0x00A, so 10 bytes are announced and 6 arrive here.
    // The consecutive frame 0x21 brings the missing 4, and its three padding bytes 0x55 must be
    // cut off.
    EXPECT_TRUE(send(canFrame(1, 0x7E8, {0x10, 0x0A, 0, 1, 2, 3, 4, 5}, 0)));
    EXPECT_EQ(next.frames.size(), 1u);
    next.answer = false;  // a failure down the chain reaches the caller
    EXPECT_FALSE(send(canFrame(1, 0x7E8, {0x21, 6, 7, 8, 9, 0x55, 0x55, 0x55}, 0)));
    ASSERT_EQ(next.frames.size(), 2u);
    EXPECT_EQ(bytesOf(next.frames[1].data), (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

    const cTpSummary_t* summary = tpHandlerSummary(tp);
    // The second message counts as successful although the next handler answered false: the
    // counter tells of reassembly, not of what happens further down the chain.
    EXPECT_EQ(summary->successful, 2u);
    EXPECT_EQ(summary->failed, 0u);
    EXPECT_EQ(summary->unfinished, 0u);
}

TEST_F(TpHandlerTest, ReassemblesLinFramesApartFromCanFrames) {
    ASSERT_TRUE(tpHandlerAddConfig(tp, BUS_KIND_LIN, 2, dbLinMsgKey(0x3C), TP_TYPE_ISOTP));
    // Built as a CAN frame and then relabelled, so both frames agree in channel, number and bytes.
    // The frame type is all that separates them.
    cBusMsgHelper_t lin = canFrame(2, 0x3C, {0x02, 0x11, 0x22}, 0);
    lin.frameType = BUS_FRAME_LIN_FRAME;
    EXPECT_TRUE(send(lin));
    // The payload keeps its leading 0x02, which shows that the frame was passed through instead of
    // being unpacked as a single frame.
    EXPECT_TRUE(send(canFrame(2, 0x3C, {0x02, 0x11, 0x22}, 0)));
    ASSERT_EQ(next.frames.size(), 2u);
    EXPECT_EQ(bytesOf(next.frames[0].data), (Bytes{0x11, 0x22}));
    EXPECT_EQ(bytesOf(next.frames[1].data), (Bytes{0x02, 0x11, 0x22})) << "a CAN frame is not the LIN message";
}

TEST_F(TpHandlerTest, ConsumesJ1939ControlFramesWithoutEffect) {
    ASSERT_TRUE(tpHandlerAddConfig(tp, BUS_KIND_CAN_PGN, 1, dbPgnMsgKey(0xEC0000, 1), TP_TYPE_J1939TP));
    // In order: clear to send, end of message acknowledgement, abort, and a frame without a
    // control byte. None of them can open a transfer, and with no transfer open there is nothing
    // to fail, so no counter moves.
    const Bytes controls[] = {{0x11, 0x02, 0x01, 0xFF, 0xFF, 0x00, 0xFE, 0x00},
                              {0x13, 0x09, 0x00, 0x02, 0xFF, 0x00, 0xFE, 0x00},
                              {0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0x00, 0xFE, 0x00},
                              {}};
    for (const Bytes& control : controls) {
        // 0x1CEC2131 goes from 0x31 to 0x21, while the configured group was given as 0xEC0000. The
        // match therefore ignores priority and both addresses.
        EXPECT_TRUE(send(canFrame(1, 0x1CEC2100 | 0x31, control)));
    }
    EXPECT_TRUE(next.frames.empty());
    EXPECT_TRUE(tp->sessions.empty());
    const cTpSummary_t* summary = tpHandlerSummary(tp);
    EXPECT_EQ(summary->successful + summary->failed + summary->unfinished, 0u);
}

TEST_F(TpHandlerTest, LogsDataFrameWithoutTransferAsTpError) {
    // Configuring the connection management group is enough: the data packets of group 0xEB00 on
    // that channel are then recognised without an entry of their own.
    ASSERT_TRUE(tpHandlerAddConfig(tp, BUS_KIND_CAN_PGN, 1, dbPgnMsgKey(0xEC0000, 1), TP_TYPE_J1939TP));
    logSetOutputLevel(LOG_LEVEL_INFO);
    CapturedStderr captured;
    EXPECT_TRUE(send(canFrame(1, dt(0x21), dataFrame(1, 0))));
    const std::string text = captured.text();
    EXPECT_NE(text.find(" I TP error (time: 1.500000, id: 0x9CEBFF21)\n"), std::string::npos) << text;
    // The second search starts one character after the first hit, so it would find a repeated line
    // but not the same one again.
    EXPECT_EQ(text.find("TP error", text.find("TP error") + 1), std::string::npos) << "one line only";
    EXPECT_TRUE(next.frames.empty());
    EXPECT_EQ(tpHandlerSummary(tp)->failed, 1u);
    EXPECT_TRUE(tp->sessions.empty());
}

// The transfers are interleaved and finish in the opposite order to their start. Sharing one
// session would mix A and B bytes or fail on the second packet 1.
TEST_F(TpHandlerTest, RunsJ1939TransfersOfTwoSourcesSideBySide) {
    ASSERT_TRUE(tpHandlerAddConfig(tp, BUS_KIND_CAN_PGN, 1, dbPgnMsgKey(0xEC0000, 1), TP_TYPE_J1939TP));
    EXPECT_TRUE(send(canFrame(1, cm(0x21), kBam9)));
    EXPECT_TRUE(send(canFrame(1, cm(0x22), kBam9)));
    EXPECT_TRUE(send(canFrame(1, dt(0x21), dataFrame(1, 0xA1))));
    EXPECT_TRUE(send(canFrame(1, dt(0x22), dataFrame(1, 0xB1))));
    EXPECT_TRUE(send(canFrame(1, dt(0x22), dataFrame(2, 0xB2))));
    EXPECT_TRUE(send(canFrame(1, dt(0x21), dataFrame(2, 0xA2))));
    ASSERT_EQ(next.frames.size(), 2u);
    // The result carries the announced group in place of the transport group: priority 7, group
    // 0xFE00 and the sender 0x22 give 0x1CFE0022. Bit 31 is no longer set, so the extended
    // property is left to can.ide.
    EXPECT_EQ(next.frames[0].id, 0x1CFE0022u);
    // Seven bytes of packet 1 and two of packet 2 make the announced 9; the remaining five bytes
    // of packet 2 are padding.
    EXPECT_EQ(bytesOf(next.frames[0].data), (Bytes{0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB2, 0xB2}));
    EXPECT_EQ(next.frames[1].id, 0x1CFE0021u);
    EXPECT_EQ(bytesOf(next.frames[1].data), (Bytes{0xA1, 0xA1, 0xA1, 0xA1, 0xA1, 0xA1, 0xA1, 0xA2, 0xA2}));
    EXPECT_EQ(next.frames[1].can.ide, 1) << "extended stays in the flag";
    EXPECT_EQ(tpHandlerSummary(tp)->successful, 2u);
}

TEST_F(TpHandlerTest, FindsFastPacketsByGroupWithASessionPerSource) {
    // PGN 0x1F801 (PDU2): priority 6, sources 0x10 and 0x11.
    ASSERT_TRUE(tpHandlerAddConfig(tp, BUS_KIND_CAN_PGN, 1, dbPgnMsgKey(0x19F80100, 1), TP_TYPE_NMEATP));
    // The upper three bits of the first byte are the sequence counter and the lower five the frame
    // counter: 0x40 is sequence 2, frame 0, and 0x41 is its frame 1. The second byte announces 8
    // bytes, 6 here and 2 in the next frame.
    EXPECT_TRUE(send(canFrame(1, 0x19F80110, {0x40, 0x08, 1, 1, 1, 1, 1, 1})));
    EXPECT_TRUE(send(canFrame(1, 0x19F80111, {0x20, 0x08, 2, 2, 2, 2, 2, 2})));
    EXPECT_TRUE(send(canFrame(1, 0x19F80111, {0x21, 3, 3, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})));
    EXPECT_TRUE(send(canFrame(1, 0x19F80110, {0x41, 4, 4, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})));
    ASSERT_EQ(next.frames.size(), 2u);
    // Unlike a J1939 transfer, a fast packet already travels under its own group, so the
    // identifier stays as received, with bit 31 set.
    EXPECT_EQ(next.frames[0].id, 0x99F80111u);
    EXPECT_EQ(bytesOf(next.frames[0].data), (Bytes{2, 2, 2, 2, 2, 2, 3, 3}));
    EXPECT_EQ(next.frames[1].id, 0x99F80110u);
    EXPECT_EQ(bytesOf(next.frames[1].data), (Bytes{1, 1, 1, 1, 1, 1, 4, 4}));
}

// Damaged and retried transfers as buses and loggers give them: a lost frame costs its own message only, and
// failed sessions count lost messages only.
struct Recovery {
    // The name of the case appears in each failure message, because the whole table runs inside
    // one test.
    const char* name;
    uint32_t tpType;
    std::vector<uint32_t> configured;  // identifiers of the configured messages (J1939: the TP.CM group)
    std::vector<std::pair<uint32_t, Bytes>> frames;
    std::vector<Bytes> delivered;
    // Serves two checks: the failed counter and the number of "TP error" lines in the log must
    // both equal it.
    uint64_t failed;
};

Bytes withHead(const Bytes& head, uint8_t first, size_t count) { return join(head, counting(first, count)); }

std::vector<Recovery> recoveries() {
    // The 20 bytes run from 0x40 to 0x53 and split as 6 + 7 + 7 over the first frame and the two
    // consecutive ones, so this message has no padding.
    const Bytes response = withHead({}, 0x40, 20);
    const Bytes ff20 = withHead({0x10, 0x14}, 0x40, 6);
    const Bytes cf1 = withHead({0x21}, 0x46, 7);
    const Bytes cf2 = withHead({0x22}, 0x4D, 7);
    // J1939: 0x21 sends 17 bytes of PGN 0xEF00 to 0x2A (priority 6); 0x2A answers with priority 7.
    constexpr uint32_t rts = 0x18EC2A21, dt = 0x18EB2A21, cts = 0x1CEC212A;
    // The same transfer with every frame at the standard transport priority 7.
    constexpr uint32_t rts7 = 0x1CEC2A21, dt7 = 0x1CEB2A21;
    // Request to send: 0x11 = 17 bytes in 3 packets for group 0xEF00, low byte first. The packets
    // hold 7 + 7 + 3 bytes.
    const Bytes rts17 = {0x10, 0x11, 0x00, 0x03, 0xFF, 0x00, 0xEF, 0x00};
    const Bytes ctsAll = {0x11, 0x03, 0x01, 0xFF, 0xFF, 0x00, 0xEF, 0x00};
    // An abort names its transfer by the group in the last three bytes and by the two addresses.
    // The same bytes therefore end the transfer or leave it alone, depending on the identifier
    // they are sent under.
    const Bytes abort = {0xFF, 0x03, 0xFF, 0xFF, 0xFF, 0x00, 0xEF, 0x00};
    const Bytes eom = {0x13, 0x11, 0x00, 0x03, 0xFF, 0x00, 0xEF, 0x00};
    const Bytes message17 = withHead({}, 0, 17);
    // dt3 carries the values 14 to 20, of which 14, 15 and 16 belong to the message and the other
    // four fall off.
    const Bytes dt1 = withHead({1}, 0, 7), dt2 = withHead({2}, 7, 7), dt3 = withHead({3}, 14, 7);
    const Bytes bam = {0x20, 0x09, 0x00, 0x02, 0xFF, 0x00, 0xFE, 0x00};
    constexpr uint32_t bamCm = 0x1CECFF21, bamDt = 0x1CEBFF21;
    // NMEA 2000: PGN 0x1F801 from 0x10, 20 bytes in four frames, then 10 bytes in two.
    constexpr uint32_t fast = 0x19F80110;
    // A new first frame in the middle of a message closes the old session as failed and must still
    // open the next: ff20, cf1, ff20, cf1, cf2 gives one failure and one whole response.
    // Consecutive frames without a first frame count once per run, so two runs around a good
    // message give 2. When a clear to send asks for packet 2 again, its new bytes replace
    // positions 7 to 13 and nothing fails.
    return {
        {"IsoTpLostLastFrameThenCompleteResponse", TP_TYPE_ISOTP, {0x7E8},
         {{0x7E8, ff20}, {0x7E8, cf1}, {0x7E8, ff20}, {0x7E8, cf1}, {0x7E8, cf2}}, {response}, 1},
        {"IsoTpSingleFrameDuringReception", TP_TYPE_ISOTP, {0x7E8},
         {{0x7E8, ff20}, {0x7E8, {0x02, 0x62, 0x01}}}, {{0x62, 0x01}}, 1},
        {"IsoTpFlowControlOfTheTester", TP_TYPE_ISOTP, {0x7E0, 0x7E8},
         {{0x7E0, {0x02, 0x09, 0x02}},
          {0x7E8, ff20},
          {0x7E0, {0x30, 0x00, 0x00}},
          {0x7E8, cf1},
          {0x7E0, {0x31, 0x00, 0x00}},
          {0x7E0, {0x30, 0x00, 0x00}},
          {0x7E8, cf2},
          {0x7E0, {0x30, 0x00, 0x00}}},
         {{0x09, 0x02}, response}, 0},
        {"IsoTpFramesAfterALostFirstFrameCountOncePerMessage", TP_TYPE_ISOTP, {0x7E8},
         {{0x7E8, cf1}, {0x7E8, cf2}, {0x7E8, ff20}, {0x7E8, cf1}, {0x7E8, cf2}, {0x7E8, cf1}, {0x7E8, cf2}},
         {response}, 2},
        {"IsoTpFramesAfterARefusedFrameCountWithIt", TP_TYPE_ISOTP, {0x7E8},
         {{0x7E8, ff20}, {0x7E8, cf2}, {0x7E8, withHead({0x23}, 0, 7)}, {0x7E8, ff20}, {0x7E8, cf1}, {0x7E8, cf2}},
         {response}, 1},
        {"IsoTpPaddedFirstFrame", TP_TYPE_ISOTP, {0x7E8},
         {{0x7E8, {0x10, 0x05, 1, 2, 3, 4, 5, 6}}, {0x7E8, {0x21, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC}}},
         {{1, 2, 3, 4, 5}}, 0},
        {"NmeaLostFrameThenNextMessage", TP_TYPE_NMEATP, {fast},
         {{fast, withHead({0x40, 0x14}, 0, 6)}, {fast, withHead({0x41}, 6, 7)},
          {fast, withHead({0x60, 0x0A}, 0x30, 6)}, {fast, withHead({0x61}, 0x36, 7)}},
         {withHead({}, 0x30, 10)}, 1},
        {"NmeaFirstFrameOfTheSameSequenceRestarts", TP_TYPE_NMEATP, {fast},
         {{fast, withHead({0x40, 0x14}, 0, 6)}, {fast, withHead({0x40, 0x03}, 0x30, 6)}}, {{0x30, 0x31, 0x32}}, 1},
        {"J1939AbortByTheReceiverThenNewTransfer", TP_TYPE_J1939TP, {0xEC0000},
         {{rts, rts17}, {cts, ctsAll}, {dt, dt1}, {cts, abort},
          {rts, rts17}, {cts, ctsAll}, {dt, dt1}, {dt, dt2}, {dt, dt3}, {cts, eom}},
         {message17}, 1},
        {"J1939AbortByTheSenderThenNewTransfer", TP_TYPE_J1939TP, {0xEC0000},
         {{rts, rts17}, {cts, ctsAll}, {rts, abort}, {rts, rts17}, {cts, ctsAll}, {dt, dt1}, {dt, dt2}, {dt, dt3}},
         {message17}, 1},
        {"J1939CutTransferThenNewRequest", TP_TYPE_J1939TP, {0xEC0000},
         {{rts, rts17}, {cts, ctsAll}, {dt, dt1}, {rts, rts17}, {cts, ctsAll}, {dt, dt1}, {dt, dt2}, {dt, dt3}},
         {message17}, 1},
        {"J1939RequestRepeatedBeforeData", TP_TYPE_J1939TP, {0xEC0000},
         {{rts, rts17}, {rts, rts17}, {cts, ctsAll}, {dt, dt1}, {dt, dt2}, {dt, dt3}}, {message17}, 0},
        {"J1939CutBroadcastThenNextBroadcast", TP_TYPE_J1939TP, {0xEC0000},
         {{bamCm, bam}, {bamDt, dt1}, {bamCm, bam}, {bamDt, dt1}, {bamDt, dt2}}, {withHead({}, 0, 9)}, 1},
        {"J1939RetransmissionAskedByTheReceiver", TP_TYPE_J1939TP, {0xEC0000},
         {{rts, rts17}, {cts, {0x11, 0x02, 0x01, 0xFF, 0xFF, 0x00, 0xEF, 0x00}}, {dt, dt1}, {dt, dt2},
          {cts, {0x11, 0x02, 0x02, 0xFF, 0xFF, 0x00, 0xEF, 0x00}}, {dt, withHead({2}, 0x77, 7)}, {dt, dt3}},
         {withHead(withHead(withHead({}, 0, 7), 0x77, 7), 14, 3)}, 0},
        {"J1939RetransmissionAtPriority7", TP_TYPE_J1939TP, {0xEC0000},
         {{rts7, rts17}, {cts, {0x11, 0x02, 0x01, 0xFF, 0xFF, 0x00, 0xEF, 0x00}}, {dt7, dt1}, {dt7, dt2},
          {cts, {0x11, 0x02, 0x02, 0xFF, 0xFF, 0x00, 0xEF, 0x00}}, {dt7, withHead({2}, 0x77, 7)}, {dt7, dt3}},
         {withHead(withHead(withHead({}, 0, 7), 0x77, 7), 14, 3)}, 0},
        {"J1939AbortByTheReceiverAtPriority7", TP_TYPE_J1939TP, {0xEC0000},
         {{rts7, rts17}, {cts, ctsAll}, {dt7, dt1}, {cts, abort}}, {}, 1},
        {"J1939AbortOfAnotherConnection", TP_TYPE_J1939TP, {0xEC0000},
         {{rts, rts17}, {0x1CEC2B2A, abort}, {dt, dt1}, {dt, dt2}, {dt, dt3}}, {message17}, 0},
    };
}

TEST_F(TpHandlerTest, RecoversFromLostRepeatedAndAbortedFrames) {
    for (const Recovery& c : recoveries()) {
        // A new handler per case resets counters, configurations and sessions together. The
        // recorder is kept, so its frames have to be cleared by hand.
        tpHandlerFree(tp);
        tp = tpHandlerCreate(&next);
        next.frames.clear();
        for (uint32_t id : c.configured) {
            // J1939 and fast packet messages are looked up by parameter group, ISO-TP messages by
            // their exact identifier. The kind and the key function have to be chosen as a pair.
            const bool j1939 = c.tpType == TP_TYPE_J1939TP || c.tpType == TP_TYPE_NMEATP;
            ASSERT_TRUE(tpHandlerAddConfig(tp, j1939 ? BUS_KIND_CAN_PGN : BUS_KIND_CAN, 1,
                                           j1939 ? dbPgnMsgKey(id, 1) : dbCanMsgKey(id, 0), c.tpType));
        }
        // The ISO-TP cases use standard identifiers and keys built with 0, so their frames must be
        // sent as standard ones or they would pass through unassembled.
        const bool extended = c.tpType != TP_TYPE_ISOTP;
        logSetOutputLevel(LOG_LEVEL_INFO);
        CapturedStderr captured;
        for (const auto& [id, data] : c.frames) {
            // Damaged frames answer true as well: a broken transfer is counted and logged, but it
            // is not an error for the caller.
            EXPECT_TRUE(send(canFrame(1, id, data, extended))) << c.name;
        }
        const std::string text = captured.text();
        logSetOutputLevel(LOG_LEVEL_NONE);
        std::vector<Bytes> delivered;
        for (const cBusMsgHelper_t& frame : next.frames) {
            delivered.emplace_back(frame.data.begin(), frame.data.end());
        }
        EXPECT_EQ(delivered, c.delivered) << c.name;
        const cTpSummary_t* summary = tpHandlerSummary(tp);
        EXPECT_EQ(summary->successful, c.delivered.size()) << c.name;
        EXPECT_EQ(summary->failed, c.failed) << c.name;
        // No case may leave a session open; one that was forgotten after an error or abort would
        // show up here.
        EXPECT_EQ(summary->unfinished, 0u) << c.name;
        size_t errorLines = 0;
        for (size_t at = text.find("TP error"); at != std::string::npos; at = text.find("TP error", at + 1)) {
            errorLines++;
        }
        // Equality also rules out extra lines, for example one for each leftover frame after a
        // failure that has already been counted.
        EXPECT_EQ(errorLines, c.failed) << c.name << ": one INFO line per failed session\n" << text;
    }
}

TEST_F(TpHandlerTest, KeepsTheProtocolOfTheFirstRegistration) {
    ASSERT_TRUE(tpHandlerAddConfig(tp, BUS_KIND_CAN, 1, dbCanMsgKey(0x600, 0), TP_TYPE_ISOTP));
    // The second call still returns true, so a caller cannot tell from the result that its
    // protocol was not taken over.
    ASSERT_TRUE(tpHandlerAddConfig(tp, BUS_KIND_CAN, 1, dbCanMsgKey(0x600, 0), TP_TYPE_NMEATP));
    EXPECT_EQ(tp->configs.size(), 1u);
    // An ISO-TP single frame; as a fast packet its frame counter 3 would be refused.
    EXPECT_TRUE(send(canFrame(1, 0x600, {0x03, 7, 8, 9}, 0)));
    ASSERT_EQ(next.frames.size(), 1u);
    EXPECT_EQ(bytesOf(next.frames[0].data), (Bytes{7, 8, 9}));
}

TEST_F(TpHandlerTest, LogsUnsupportedProtocolForEachFrame) {
    // Registration accepts the unsupported type 2; the problem appears when a frame arrives and a
    // session has to be created for it.
    ASSERT_TRUE(tpHandlerAddConfig(tp, BUS_KIND_CAN, 1, dbCanMsgKey(0x600, 0), 2));
    logSetOutputLevel(LOG_LEVEL_ERROR);
    CapturedStderr captured;
    EXPECT_TRUE(send(canFrame(1, 0x600, {0x03, 7, 8, 9}, 0)));
    EXPECT_TRUE(send(canFrame(1, 0x600, {0x03, 7, 8, 9}, 0)));
    const std::string text = captured.text();
    const std::string pair = " E Unsupported transport protocol\n";
    size_t unsupported = 0;
    size_t failed = 0;
    for (size_t at = text.find(pair); at != std::string::npos; at = text.find(pair, at + 1)) {
        unsupported++;
    }
    for (size_t at = text.find(" E Failed to initialize TP session\n"); at != std::string::npos;
         at = text.find(" E Failed to initialize TP session\n", at + 1)) {
        failed++;
    }
    // Two frames give two lines of each kind, so the failure is not remembered and creation is
    // tried again per frame. The frames are swallowed, but no counter changes because no session
    // ever existed.
    EXPECT_EQ(unsupported, 2u) << text;
    EXPECT_EQ(failed, 2u) << text;
    EXPECT_TRUE(next.frames.empty());
    const cTpSummary_t* summary = tpHandlerSummary(tp);
    EXPECT_EQ(summary->successful + summary->failed + summary->unfinished, 0u);
}

TEST_F(TpHandlerTest, CarriesTransfersIntoContinuedFilesOnly) {
    ASSERT_TRUE(tpHandlerAddConfig(tp, BUS_KIND_CAN_PGN, 1, dbPgnMsgKey(0xEC0000, 1), TP_TYPE_J1939TP));
    EXPECT_TRUE(tpHandlerOnNewFile(tp, &file, 0));
    EXPECT_TRUE(send(canFrame(1, cm(0x21), kBam9)));
    EXPECT_TRUE(send(canFrame(1, dt(0x21), dataFrame(1, 0xA1))));
    // The end of a file must not drop the half-received transfer, because whether it goes on is
    // known only from the flag of the next file.
    EXPECT_TRUE(busMsgHandlerOnEndFile(tp, &file));

    EXPECT_TRUE(tpHandlerOnNewFile(tp, &file, 1));
    // Packet 2 completes the announcement from the previous file: 7 bytes from there and 2 from
    // here make the 9.
    EXPECT_TRUE(send(canFrame(1, dt(0x21), dataFrame(2, 0xA2))));
    ASSERT_EQ(next.frames.size(), 1u);
    EXPECT_EQ(next.frames[0].data.size(), 9u);

    EXPECT_TRUE(send(canFrame(1, cm(0x21), kBam9)));
    EXPECT_EQ(tpHandlerSummary(tp)->unfinished, 1u);
    // A file that does not continue the last one discards the open transfer, since its remaining
    // packets cannot follow. Finished messages keep their count.
    EXPECT_TRUE(tpHandlerOnNewFile(tp, &file, 0));
    const cTpSummary_t* summary = tpHandlerSummary(tp);
    EXPECT_EQ(summary->unfinished, 0u);
    EXPECT_EQ(summary->failed, 0u) << "a dropped session is counted nowhere";
    EXPECT_EQ(summary->successful, 1u);
    EXPECT_EQ(next.newFiles, (std::vector<uint8_t>{0, 1, 0}));
    EXPECT_EQ(next.endFiles, 1);
}

// Consecutive frames whose first frame no file holds: the lost message counts once, also when a continued
// file brings more of it, and again when an unrelated file starts with such frames.
TEST_F(TpHandlerTest, CountsALostIsoTpMessageOnceAcrossContinuedFilesOnly) {
    ASSERT_TRUE(tpHandlerAddConfig(tp, BUS_KIND_CAN, 1, dbCanMsgKey(0x7E8, 0), TP_TYPE_ISOTP));
    const struct {
        uint8_t continued;
        // The counter runs on over the files. The second file stays at 1 because it continues the
        // same loss; the third starts afresh and adds one.
        uint64_t failed;  // after the file
    } files[] = {{0, 1}, {1, 1}, {0, 2}};
    for (const auto& f : files) {
        EXPECT_TRUE(tpHandlerOnNewFile(tp, &file, f.continued));
        EXPECT_TRUE(send(canFrame(1, 0x7E8, dataFrame(0x21, 0x11), 0)));
        EXPECT_TRUE(send(canFrame(1, 0x7E8, dataFrame(0x22, 0x22), 0)));
        EXPECT_TRUE(busMsgHandlerOnEndFile(tp, &file));
        // The cast makes the flag print as a number; a uint8_t would be written to the stream as a
        // character.
        EXPECT_EQ(tpHandlerSummary(tp)->failed, f.failed) << "continued " << int{f.continued};
    }
    EXPECT_TRUE(next.frames.empty());
}

TEST_F(TpHandlerTest, ReportsOpenSessionsAsUnfinished) {
    ASSERT_TRUE(tpHandlerAddConfig(tp, BUS_KIND_CAN, 1, dbCanMsgKey(0x7E8, 0), TP_TYPE_ISOTP));
    ASSERT_TRUE(tpHandlerAddConfig(tp, BUS_KIND_CAN, 1, dbCanMsgKey(0x7E9, 0), TP_TYPE_ISOTP));
    EXPECT_TRUE(send(canFrame(1, 0x7E8, {0x10, 0x0A, 0, 1, 2, 3, 4, 5}, 0)));
    EXPECT_TRUE(send(canFrame(1, 0x7E9, {0x10, 0x0A, 0, 1, 2, 3, 4, 5}, 0)));
    // Unfinished is the number of sessions open at this moment, not a running total, so it can
    // fall again.
    EXPECT_EQ(tpHandlerSummary(tp)->unfinished, 2u);
    // 0x22 arrives where 0x21 is due. That session moves from unfinished to failed, and the one
    // for 0x7E8 stays open.
    EXPECT_TRUE(send(canFrame(1, 0x7E9, {0x22, 6, 7, 8, 9}, 0)));  // out of sequence
    const cTpSummary_t* summary = tpHandlerSummary(tp);
    EXPECT_EQ(summary->unfinished, 1u);
    EXPECT_EQ(summary->failed, 1u);
}

// The MUX handler sends what it unpacks back into this handler while the completing call is still on
// the stack; a frame under the same key must find a fresh session, not the completed one.
TEST_F(TpHandlerTest, AcceptsFramesOfTheSameKeyWhileHandingOnAMessage) {
    ASSERT_TRUE(tpHandlerAddConfig(tp, BUS_KIND_CAN, 1, dbCanMsgKey(0x7E8, 0), TP_TYPE_MUXTP));
    // Lets the hook send its frame once. The last frame of this test completes a message too and
    // calls the hook again; without the guard that would open another session.
    bool reentered = false;
    next.onFrame = [&](cBusMsgHelper_t*) {
        if (reentered) {
            return;
        }
        reentered = true;
        cBusMsgHelper_t inner = canFrame(1, 0x7E8, {0x10, 0x0A, 0, 1, 2, 3, 4, 5}, 0);
        // Runs before the outer send() has returned. If the completed session were still stored
        // under the key, this first frame would land in it.
        EXPECT_TRUE(tpHandlerOnMsg(tp, &inner));
    };
    EXPECT_TRUE(send(canFrame(1, 0x7E8, {0x03, 0xAA, 0xBB, 0xCC}, 0)));
    ASSERT_TRUE(reentered);
    const cTpSummary_t* summary = tpHandlerSummary(tp);
    EXPECT_EQ(summary->successful, 1u);
    EXPECT_EQ(summary->failed, 0u);
    EXPECT_EQ(summary->unfinished, 1u) << "the inner first frame opened a session of its own";
    // Continues the transfer opened inside the hook: 6 bytes from there and 4 here make the 10
    // announced.
    EXPECT_TRUE(send(canFrame(1, 0x7E8, {0x21, 6, 7, 8, 9}, 0)));
    ASSERT_EQ(next.frames.size(), 2u);
    EXPECT_EQ(bytesOf(next.frames[1].data), (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(TpHandlerTest, ForwardsFileEventsAndRefusesNullArguments) {
    ASSERT_EQ(tp->ops, &tpHandlerOps);
    EXPECT_EQ(tp->next, &next);
    // With true, a handler that ignored its successor could pass unnoticed; false shows that the
    // answers to both file events come from there.
    next.answer = false;
    EXPECT_FALSE(busMsgHandlerOnNewFile(tp, &file, 1));
    EXPECT_FALSE(busMsgHandlerOnEndFile(tp, &file));
    EXPECT_EQ(next.newFiles, (std::vector<uint8_t>{1}));
    EXPECT_EQ(next.endFiles, 1);

    cBusMsgHelper_t frame = canFrame(1, 0x100, {1});
    EXPECT_FALSE(tpHandlerOnMsg(nullptr, &frame));
    EXPECT_FALSE(tpHandlerOnMsg(tp, nullptr));
    EXPECT_FALSE(tpHandlerOnNewFile(nullptr, &file, 0));
    EXPECT_FALSE(tpHandlerOnNewFile(tp, nullptr, 0));
    EXPECT_FALSE(busMsgHandlerForwardEndFile(nullptr, &file));
    EXPECT_FALSE(tpHandlerAddConfig(nullptr, BUS_KIND_CAN, 1, 0x100, TP_TYPE_ISOTP));
    EXPECT_EQ(tpHandlerSummary(nullptr), nullptr);
    EXPECT_FALSE(tpHandlerIsJ1939Frame(nullptr, &frame));
    // Still the single entry from the forwarded event above, so none of the refused calls got
    // through to the next handler.
    EXPECT_EQ(next.newFiles.size(), 1u);
    EXPECT_TRUE(next.frames.empty());
    tpHandlerFree(nullptr);
}

TEST_F(TpHandlerTest, TellsJ1939FramesByChannelAndExtendedFlag) {
    ASSERT_TRUE(tpHandlerAddConfig(tp, BUS_KIND_CAN_PGN, 3, dbPgnMsgKey(0xEC0000, 1), TP_TYPE_J1939TP));
    ASSERT_TRUE(tpHandlerAddConfig(tp, BUS_KIND_CAN_PGN, 3, dbPgnMsgKey(0x19F80100, 1), TP_TYPE_NMEATP));
    // Two registrations on channel 3 leave a single entry in the list.
    EXPECT_EQ(tp->j1939Channels, (std::vector<uint8_t>{3}));
    cBusMsgHelper_t frame = canFrame(3, cm(0x21), kBam9);
    EXPECT_TRUE(tpHandlerIsJ1939Frame(tp, &frame));
    // The identifier is left as it was, so the result depends on the flag and not on the bits of
    // the identifier.
    frame.can.ide = 0;
    EXPECT_FALSE(tpHandlerIsJ1939Frame(tp, &frame));
    frame = canFrame(4, cm(0x21), kBam9);
    EXPECT_FALSE(tpHandlerIsJ1939Frame(tp, &frame));
    frame = canFrame(3, cm(0x21), kBam9);
    frame.frameType = BUS_FRAME_CAN_REMOTE_FRAME;
    EXPECT_FALSE(tpHandlerIsJ1939Frame(tp, &frame));
}

TEST(TpKeyTest, OrdersByFrameTypeAsSignedThenChannelThenKey) {
    // 0x80000000 is negative when read as signed and comes first despite its larger channel and
    // key. The key itself compares as unsigned, so 0x80000000 follows 0 there, and {1, 0, 5}
    // before {1, 2, 0} shows that the channel outranks the key.
    const cTpKey_t ordered[] = {{0x80000000u, 9, 9}, {1, 0, 5}, {1, 2, 0}, {1, 2, 0x80000000u}, {4, 0, 0}};
    for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
        // Checking both directions catches a comparison that is true for both orders, which would
        // break an ordered container.
        EXPECT_TRUE(ordered[i] < ordered[i + 1]) << i;
        EXPECT_FALSE(ordered[i + 1] < ordered[i]) << i;
    }
}

}  // namespace
