/*
 * Checks the MUX path from single bits up to the real chain. The decoder is first run alone on
 * byte sequences; then a handler is placed between two recorders, one for frames passed on and one
 * for unpacked frames, so that the route of a frame can be seen. Later tests replace the target
 * with handlers that feed frames back, which covers nested carriers and the depth limit. The last
 * test connects the real transport-protocol handler and follows a carrier through reassembly,
 * unpacking and a second reassembly.
 */
#include "pipeline/mux_handler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "db/db.h"
#include "db/db_keys.h"
#include "pipeline/tp_handler.h"
#include "support/common/captured_stderr.h"
#include "support/common/payload_bytes.h"
#include "support/frame/bus_records.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Keeps a copy of every frame and file event it receives; answers with `answer`.
struct RecordingHandler : cBusMsgHandler_t {
    std::vector<cBusMsgHelper_t> frames;
    std::vector<const cFileInfo_t*> newFiles;
    std::vector<uint8_t> continuedFlags;
    std::vector<const cFileInfo_t*> endFiles;
    std::vector<bool> answers;  // one per frame in order; true once they run out
    bool fileAnswer = true;

    static bool onMsg(cBusMsgHandler_t* self, cBusMsgHelper_t* frame) {
        auto* handler = static_cast<RecordingHandler*>(self);
        handler->frames.push_back(*frame);
        // The frame is already stored, so the first one has position 0. With answers {false, true}
        // the first frame is refused, and the second and later ones are accepted. Clearing
        // `frames` starts the answers again from the beginning.
        const size_t position = handler->frames.size() - 1;
        return position < handler->answers.size() ? handler->answers[position] : true;
    }
    static bool onNewFile(cBusMsgHandler_t* self, const cFileInfo_t* file, uint8_t continued) {
        auto* handler = static_cast<RecordingHandler*>(self);
        handler->newFiles.push_back(file);
        handler->continuedFlags.push_back(continued);
        return handler->fileAnswer;
    }
    static bool onEndFile(cBusMsgHandler_t* self, const cFileInfo_t* file) {
        auto* handler = static_cast<RecordingHandler*>(self);
        handler->endFiles.push_back(file);
        return handler->fileAnswer;
    }
    // The order is message, new file, end file. Each function casts `self` back to
    // RecordingHandler, so this table may only be set on objects of that type.
    static constexpr cBusMsgHandlerOps_t kOps = {onMsg, onNewFile, onEndFile};

    RecordingHandler() { ops = &kOps; }
};

using busrec::canDataRecord;

// An 11-bit frame record with a classic data length code (0-8) and no flags.
Bytes standardRecord(uint8_t index, uint16_t id, const Bytes& data) {
    // The length is used directly as the code, which holds only up to 8 bytes. The code is split
    // over two bytes: its upper three bits go to the low end of the first, its lowest bit to the
    // top of the second. Index 1, identifier 0x123 and one data byte give 0x20, 0x81, 0x23,
    // followed by the data. The index has three bits, so it must be 0 to 7.
    const auto dlc = static_cast<uint8_t>(data.size());
    Bytes record(3 + data.size());
    record[0] = static_cast<uint8_t>((index << 5) | (dlc >> 1));
    record[1] = static_cast<uint8_t>(((dlc & 1) << 7) | ((id >> 8) & 0x07));
    record[2] = static_cast<uint8_t>(id & 0xFF);
    for (size_t i = 0; i < data.size(); ++i) {
        record[3 + i] = data[i];
    }
    return record;
}

// Records follow each other in a carrier without separator or padding, so joining their bytes
// gives a valid payload.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Neighbouring bytes differ, so data copied from a wrong offset does not compare equal. Values
// wrap after 255; counting(8, 0xA0) gives 0xA0 to 0xA7.
Bytes counting(size_t count, uint8_t first = 0) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(first + i);
    }
    return bytes;
}

// ---- muxDecodeRecord ----

struct DecodeCase {
    const char* name;
    // What is left of the payload, starting at a record. It may be longer than the record, and
    // then `taken` shows where the next one begins.
    Bytes rest;
    uint64_t taken;  // 0: no complete record
    eBusFrameType_t frameType;
    uint8_t index;
    uint32_t id;
    // `dlc` is the code and not the byte count: 9 stands for 12 bytes and 15 for 64.
    uint8_t ide, edl, dir, brs, rtr, dlc;
    uint32_t errorType;
    Bytes data;
};

// The header bits can be followed in 0x0F 0xA0 0x10: the low three bits of the first byte give 7,
// the top bit of the second gives 1, so the code is 7 * 2 + 1 = 15. Bit 0x08 of the first byte
// sets `edl`, and with it bit 0x20 of the second means `brs`; without it the same bit means `rtr`.
// Bit 0x10 of the first byte selects the five-byte header. A first byte with 7 in its low bits but
// without 0x08 starts a two-byte error record.
std::vector<DecodeCase> decodeCases() {
    const Bytes eight = counting(8, 0xA0);
    return {
        {"StandardWithDlcBitInSecondByte", concat({{0x20, 0x81, 0x23}, eight}), 4, BUS_FRAME_CAN_DATA_FRAME, 1,
         0x123, 0, 0, 0, 0, 0, 1, 0, {0xA0}},
        {"StandardEightBytesWithDir", concat({{0x44, 0x47, 0xFF}, eight}), 11, BUS_FRAME_CAN_DATA_FRAME, 2, 0x7FF,
         0, 0, 1, 0, 0, 8, 0, eight},
        {"ExtendedIdentifierWithoutBit31", concat({{0x74, 0x18, 0x12, 0x34, 0x56}, eight}), 13,
         BUS_FRAME_CAN_DATA_FRAME, 3, 0x18123456, 1, 0, 0, 0, 0, 8, 0, eight},
        {"ExtendedTopIdentifierBits", {0x10, 0x1F, 0xFF, 0xFF, 0xFF}, 5, BUS_FRAME_CAN_DATA_FRAME, 0, 0x1FFFFFFF, 1,
         0, 0, 0, 0, 0, 0, {}},
        {"ClassicDlc9TakesTwelveBytes", concat({{0x04, 0x80, 0x01}, counting(12)}), 15, BUS_FRAME_CAN_DATA_FRAME, 0,
         0x001, 0, 0, 0, 0, 0, 9, 0, counting(12)},
        {"FdWithBrsAndSixtyFourBytes", concat({{0x0F, 0xA0, 0x10}, counting(64)}), 67, BUS_FRAME_CAN_DATA_FRAME, 0,
         0x010, 0, 1, 0, 1, 0, 15, 0, counting(64)},
        {"RemoteFrameHasNoData", concat({{0x01, 0x25, 0x67}, eight}), 3, BUS_FRAME_CAN_REMOTE_FRAME, 0, 0x567, 0, 0,
         0, 0, 1, 2, 0, {}},
        {"ExtendedRemoteFrame", {0xB0, 0xE0, 0x00, 0x00, 0x01}, 5, BUS_FRAME_CAN_REMOTE_FRAME, 5, 0x1, 1, 0, 1, 0, 1,
         1, 0, {}},
        {"ErrorRecordKeepsType3", {0x07, 0x03, 0x00}, 2, BUS_FRAME_CAN_ERROR_FRAME, 0, 0, 0, 0, 0, 0, 0, 0, 3, {}},
        {"ErrorRecordType9BecomesZero", {0x07, 0x09}, 2, BUS_FRAME_CAN_ERROR_FRAME, 0, 0, 0, 0, 0, 0, 0, 0, 0, {}},
        {"ErrorRecordOnIndex6", {0xC7, 0x05}, 2, BUS_FRAME_CAN_ERROR_FRAME, 6, 0, 0, 0, 0, 0, 0, 0, 5, {}},
        {"LoneErrorByte", {0x07}, 0, BUS_FRAME_NONE, 0, 0, 0, 0, 0, 0, 0, 0, 0, {}},
        {"EmptyRest", {}, 0, BUS_FRAME_NONE, 0, 0, 0, 0, 0, 0, 0, 0, 0, {}},
        {"StandardHeaderCut", {0x20, 0x81}, 0, BUS_FRAME_NONE, 0, 0, 0, 0, 0, 0, 0, 0, 0, {}},
        {"ExtendedHeaderCut", {0x10, 0x00, 0x00, 0x00}, 0, BUS_FRAME_NONE, 0, 0, 0, 0, 0, 0, 0, 0, 0, {}},
        {"DataRunPastEnd", concat({{0x04, 0x00, 0x01}, counting(7)}), 0, BUS_FRAME_NONE, 0, 0, 0, 0, 0, 0, 0, 0, 0,
         {}},
    };
}

TEST(MuxDecodeRecord, DecodesEveryRecordKindFromItsBits) {
    for (const DecodeCase& c : decodeCases()) {
        SCOPED_TRACE(c.name);
        // Start from a used record: nothing of it may show through.
        cBusMsgHelper_t frame = canDataRecord(9, 0x99, true, counting(20), 5.0);
        frame.can.brs = 1;
        frame.can.rtr = 1;
        const uint64_t taken = muxDecodeRecord(c.rest, &frame);
        // A wrong length would shift every later record of a payload, so the test ends here at
        // once. For 0 the content of the frame is left unchecked, since the caller has no record
        // to use.
        ASSERT_EQ(taken, c.taken);
        if (taken == 0) {
            continue;
        }
        EXPECT_EQ(frame.frameType, c.frameType);
        EXPECT_EQ(frame.busChannel, c.index);
        EXPECT_EQ(frame.id, c.id);
        // The decoder has no time to give and must clear the old 5.0; the handler fills in the
        // carrier's time afterwards.
        EXPECT_EQ(frame.timestamp, 0.0);
        EXPECT_EQ(bytesOf(frame.data), c.data);
        // Error records carry their type in `canError`, so the checks of the `can` fields below do
        // not apply to them.
        if (c.frameType == BUS_FRAME_CAN_ERROR_FRAME) {
            EXPECT_EQ(frame.canError.errorType, c.errorType);
            for (uint8_t byte : frame.canError.unused) {
                EXPECT_EQ(byte, 0);
            }
            continue;
        }
        EXPECT_EQ(frame.can.ide, c.ide);
        EXPECT_EQ(frame.can.edl, c.edl);
        EXPECT_EQ(frame.can.dir, c.dir);
        EXPECT_EQ(frame.can.brs, c.brs);
        EXPECT_EQ(frame.can.rtr, c.rtr);
        EXPECT_EQ(frame.can.esi, 0);
        EXPECT_EQ(frame.can.dlc, c.dlc);
    }
}

// ---- the handler ----

class MuxHandlerTest : public ::testing::Test {
protected:
    // Two separate recorders are used so that a frame sent the wrong way is noticed: `next` gets
    // what is not a carrier, `target` gets what was unpacked. Both are members and so outlive the
    // handler, which TearDown frees first.
    void SetUp() override {
        mux = muxHandlerCreate(&next, &target);
        ASSERT_NE(mux, nullptr);
    }
    void TearDown() override { muxHandlerFree(mux); }

    // Entry i of the map is the channel for record index i. A failed ASSERT_TRUE leaves only this
    // helper; the calling test is marked as failed but runs on.
    void configure(uint8_t channel, uint32_t key, const uint8_t (&map)[4]) {
        ASSERT_TRUE(muxHandlerAddConfig(mux, BUS_KIND_CAN, channel, key, map));
    }
    bool send(cBusMsgHelper_t frame) { return muxHandlerOnMsg(mux, &frame); }

    RecordingHandler next;
    RecordingHandler target;
    cMuxHandler_t* mux = nullptr;
};

TEST_F(MuxHandlerTest, UnpacksCarrierRecordsOntoMappedChannelsWithCarrierTime) {
    configure(1, dbCanMsgKey(0x300, 0), {2, 3, 4, 5});
    // The records take 4, 5 and 3 bytes, so the walk must stop at offsets 0, 4 and 9. The last one
    // has no data and still counts as a complete record.
    const Bytes payload = concat({standardRecord(0, 0x101, {1}), standardRecord(1, 0x102, {2, 3}),
                                  standardRecord(2, 0x103, {})});
    EXPECT_TRUE(send(canDataRecord(1, 0x300, false, payload, 1234.5)));

    EXPECT_TRUE(next.frames.empty());
    ASSERT_EQ(target.frames.size(), 3u);
    const uint8_t channels[] = {2, 3, 4};
    const uint32_t ids[] = {0x101, 0x102, 0x103};
    const Bytes datas[] = {{1}, {2, 3}, {}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(target.frames[i].busChannel, channels[i]);
        EXPECT_EQ(target.frames[i].id, ids[i]);
        EXPECT_EQ(bytesOf(target.frames[i].data), datas[i]);
        EXPECT_EQ(target.frames[i].timestamp, 1234.5);
        EXPECT_EQ(target.frames[i].frameType, BUS_FRAME_CAN_DATA_FRAME);
    }
}

TEST_F(MuxHandlerTest, SkipsRecordsOnCarrierChannelOrBeyondTheMapAndGoesOn) {
    configure(1, dbCanMsgKey(0x300, 0), {1, 6, 7, 8});
    // A skipped record must still be stepped over by its full length, or the ones behind it would
    // be read from the wrong place. Indexes 4, 5 and 7 have no entry in the four-entry map. Index
    // 1 leads to channel 6, and the closing 0x47 0x04 is an error record of type 4 on index 2,
    // which leads to channel 7. Skipping does not turn the result into a failure.
    const Bytes payload = concat({standardRecord(0, 0x101, {1}),  // maps to the carrier's own channel
                                  standardRecord(4, 0x104, {4}), standardRecord(7, 0x107, {7}),
                                  Bytes{0xA7, 0x02},              // error record on index 5
                                  standardRecord(1, 0x111, {9}), Bytes{0x47, 0x04}});
    EXPECT_TRUE(send(canDataRecord(1, 0x300, false, payload)));

    ASSERT_EQ(target.frames.size(), 2u);
    EXPECT_EQ(target.frames[0].busChannel, 6);
    EXPECT_EQ(target.frames[0].id, 0x111u);
    EXPECT_EQ(target.frames[1].frameType, BUS_FRAME_CAN_ERROR_FRAME);
    EXPECT_EQ(target.frames[1].busChannel, 7);
    EXPECT_EQ(target.frames[1].canError.errorType, 4u);
    EXPECT_TRUE(next.frames.empty());
}

TEST_F(MuxHandlerTest, IncompleteRecordEndsTheWalkAfterEarlierRecords) {
    configure(1, dbCanMsgKey(0x300, 0), {2, 3, 4, 5});
    // The second record announces three data bytes but only two follow.
    Bytes cut = standardRecord(1, 0x102, {1, 2, 3});
    cut.pop_back();
    EXPECT_TRUE(send(canDataRecord(1, 0x300, false, concat({standardRecord(0, 0x101, {1}), cut}))));
    ASSERT_EQ(target.frames.size(), 1u);
    EXPECT_EQ(target.frames[0].id, 0x101u);

    // The documented example: 0x20 0x81 0x23 takes one data byte; the rest starts the next record.
    target.frames.clear();
    // The walk takes 4 bytes for the first record and 5 for the second. The remaining 0x00 0x80 is
    // shorter than a three-byte header, so it ends the walk without an error.
    const Bytes example = concat({{0x20, 0x81, 0x23, 0xAA}, standardRecord(2, 0x55, {0xBB, 0xCC}), {0x00, 0x80}});
    EXPECT_TRUE(send(canDataRecord(1, 0x300, false, example)));
    ASSERT_EQ(target.frames.size(), 2u);
    EXPECT_EQ(target.frames[0].id, 0x123u);
    EXPECT_EQ(target.frames[0].busChannel, 3);
    EXPECT_EQ(bytesOf(target.frames[0].data), Bytes{0xAA});
    EXPECT_EQ(target.frames[1].id, 0x55u);
    EXPECT_EQ(bytesOf(target.frames[1].data), (Bytes{0xBB, 0xCC}));
}

TEST_F(MuxHandlerTest, CarrierWithoutRecordsOrTargetYieldsNothing) {
    configure(1, dbCanMsgKey(0x300, 0), {2, 3, 4, 5});
    EXPECT_TRUE(send(canDataRecord(1, 0x300, false, {})));
    EXPECT_TRUE(target.frames.empty());

    // Clearing the target returns false but takes effect. A carrier is then consumed with a true
    // result and does not fall through to `next`; setting the target again brings unpacking back
    // without a new configuration.
    EXPECT_FALSE(muxHandlerSetTarget(mux, nullptr));
    EXPECT_TRUE(send(canDataRecord(1, 0x300, false, standardRecord(0, 0x101, {1}))));
    EXPECT_TRUE(target.frames.empty());
    EXPECT_TRUE(next.frames.empty());

    EXPECT_TRUE(muxHandlerSetTarget(mux, &target));
    EXPECT_TRUE(send(canDataRecord(1, 0x300, false, standardRecord(0, 0x101, {1}))));
    EXPECT_EQ(target.frames.size(), 1u);
}

TEST_F(MuxHandlerTest, PassesEveryOtherFrameToNextUnchanged) {
    configure(1, dbCanMsgKey(0x300, 0), {2, 3, 4, 5});
    // The low 11 bits of 0x18FF0011 are 0x011. Together with the two frames named for their low
    // bits, this shows that a standard and an extended identifier with equal low bits are
    // different keys.
    configure(1, dbCanMsgKey(0x18FF0011, 1), {2, 3, 4, 5});
    const Bytes payload = standardRecord(0, 0x101, {1});

    std::vector<std::pair<const char*, cBusMsgHelper_t>> frames;
    frames.emplace_back("OtherIdentifier", canDataRecord(1, 0x301, false, payload));
    frames.emplace_back("OtherChannel", canDataRecord(2, 0x300, false, payload));
    frames.emplace_back("ExtendedWithSameLowBits", canDataRecord(1, 0x300, true, payload));
    frames.emplace_back("StandardWithExtendedLowBits", canDataRecord(1, 0x011, false, payload));
    // Channel and identifier match the carrier here, so only the frame type keeps it from being
    // unpacked. The same holds for the LIN frame below.
    cBusMsgHelper_t remote = canDataRecord(1, 0x300, false, Bytes(8, 0));
    remote.frameType = BUS_FRAME_CAN_REMOTE_FRAME;
    remote.can.rtr = 1;
    frames.emplace_back("RemoteFrameOfCarrier", remote);
    cBusMsgHelper_t lin = canDataRecord(1, 0x300, false, payload);
    lin.frameType = BUS_FRAME_LIN_FRAME;
    lin.can = cBusMsgCanFields_t{};
    frames.emplace_back("LinFrame", lin);

    for (auto& [name, frame] : frames) {
        SCOPED_TRACE(name);
        // Without this the second frame would be recorded at position 1, past the single answer,
        // and be accepted instead of refused.
        next.frames.clear();
        next.answers = {false};  // next's answer is passed back as it is
        EXPECT_FALSE(muxHandlerOnMsg(mux, &frame));
        ASSERT_EQ(next.frames.size(), 1u);
        EXPECT_EQ(next.frames[0].id, frame.id);
        EXPECT_EQ(next.frames[0].busChannel, frame.busChannel);
        EXPECT_EQ(next.frames[0].frameType, frame.frameType);
        EXPECT_EQ(bytesOf(next.frames[0].data), bytesOf(frame.data));
    }
    EXPECT_TRUE(target.frames.empty());

    // The extended carrier is found whatever bit 31 of its identifier says.
    EXPECT_TRUE(send(canDataRecord(1, 0x18FF0011, true, payload)));
    EXPECT_EQ(target.frames.size(), 1u);
}

TEST_F(MuxHandlerTest, ReportsFailureWhenAnyUnpackedFrameIsRefused) {
    configure(1, dbCanMsgKey(0x300, 0), {2, 3, 4, 5});
    const Bytes payload = concat({standardRecord(0, 0x101, {1}), standardRecord(1, 0x102, {2})});

    // The refusal comes first and the acceptance last, so a handler that returned only the answer
    // to its last record would report success here.
    target.answers = {false, true};
    EXPECT_FALSE(send(canDataRecord(1, 0x300, false, payload)));
    EXPECT_EQ(target.frames.size(), 2u);  // a refusal does not stop the walk

    target.frames.clear();
    target.answers = {};
    EXPECT_TRUE(send(canDataRecord(1, 0x300, false, payload)));
    EXPECT_EQ(target.frames.size(), 2u);
}

TEST_F(MuxHandlerTest, FirstConfigurationOfACarrierKeepsItsMap) {
    const uint8_t map[4] = {2, 3, 4, 5};
    // Each of these calls has one unusable argument: a bus kind other than plain CAN, no handler
    // or no map. They must leave the table empty, or the first configure below would already count
    // as a repetition.
    EXPECT_FALSE(muxHandlerAddConfig(mux, BUS_KIND_CAN_PGN, 1, 0x300, map));
    EXPECT_FALSE(muxHandlerAddConfig(mux, BUS_KIND_LIN, 1, 0x300, map));
    EXPECT_FALSE(muxHandlerAddConfig(nullptr, BUS_KIND_CAN, 1, 0x300, map));
    EXPECT_FALSE(muxHandlerAddConfig(mux, BUS_KIND_CAN, 1, 0x300, nullptr));
    EXPECT_TRUE(mux->configs.empty());

    configure(1, 0x300, {2, 3, 4, 5});
    // A repeated key is reported as success, yet the new map is ignored: index 0 still leads to
    // channel 2, not 6.
    configure(1, 0x300, {6, 7, 8, 9});
    EXPECT_TRUE(send(canDataRecord(1, 0x300, false, standardRecord(0, 0x101, {1}))));
    ASSERT_EQ(target.frames.size(), 1u);
    EXPECT_EQ(target.frames[0].busChannel, 2);
}

TEST_F(MuxHandlerTest, FileEventsGoToNextOnly) {
    // Its content is never read; the recorder keeps only the address, and that is what is
    // compared.
    cFileInfo_t file;
    next.fileAnswer = false;
    // New-file events are sent by calling the MUX function directly, end-file events through the
    // general dispatch call. Both must pass back the answer of `next` unchanged.
    EXPECT_FALSE(muxHandlerOnNewFile(mux, &file, 1));
    EXPECT_FALSE(busMsgHandlerOnEndFile(mux, &file));
    next.fileAnswer = true;
    EXPECT_TRUE(muxHandlerOnNewFile(mux, &file, 0));
    EXPECT_TRUE(busMsgHandlerOnEndFile(mux, &file));

    ASSERT_EQ(next.newFiles.size(), 2u);
    EXPECT_EQ(next.newFiles[0], &file);
    EXPECT_EQ(next.continuedFlags, (std::vector<uint8_t>{1, 0}));
    ASSERT_EQ(next.endFiles.size(), 2u);
    EXPECT_EQ(next.endFiles[1], &file);
    EXPECT_TRUE(target.newFiles.empty());
    EXPECT_TRUE(target.endFiles.empty());

    // Calls without a file or a handler return false before `next` is reached, so its count of two
    // stays as it was.
    EXPECT_FALSE(muxHandlerOnNewFile(mux, nullptr, 0));
    EXPECT_FALSE(muxHandlerOnNewFile(nullptr, &file, 0));
    EXPECT_FALSE(busMsgHandlerForwardEndFile(nullptr, &file));
    EXPECT_FALSE(muxHandlerOnMsg(mux, nullptr));
    EXPECT_FALSE(muxHandlerOnMsg(nullptr, nullptr));
    EXPECT_EQ(next.newFiles.size(), 2u);
    EXPECT_FALSE(muxHandlerSetTarget(nullptr, &target));
}

// Stands where the transport-protocol handler does: hands every frame straight back to the MUX
// handler, as it does with a completed single-frame message.
struct LoopBackHandler : cBusMsgHandler_t {
    // Must be set before the first frame arrives, because onMsg passes it on without a check.
    cBusMsgHandler_t* into = nullptr;
    static bool onMsg(cBusMsgHandler_t* self, cBusMsgHelper_t* frame) {
        return busMsgHandlerOnMsg(static_cast<LoopBackHandler*>(self)->into, frame);
    }
    static constexpr cBusMsgHandlerOps_t kOps = {onMsg, busMsgHandlerBaseOp, busMsgHandlerBaseOp};
    LoopBackHandler() { ops = &kOps; }
};

TEST_F(MuxHandlerTest, UnpacksCarrierNestedInCarrierWithoutDisturbingTheOuterWalk) {
    LoopBackHandler loop;
    loop.into = mux;
    muxHandlerSetTarget(mux, &loop);
    // Index 0 of the outer carrier leads to channel 2, where 0x200 is itself a carrier whose index
    // 0 leads to channel 3. Index 1 of the outer one leads to channel 4. Channels 3 and 4 have no
    // carrier, so frames looped back on them end in `next`.
    configure(1, dbCanMsgKey(0x300, 0), {2, 4, 0, 0});
    configure(2, dbCanMsgKey(0x200, 0), {3, 0, 0, 0});

    const Bytes inner = concat({standardRecord(0, 0x55, {5, 5}), standardRecord(0, 0x56, {})});
    ASSERT_EQ(inner.size(), 8u);  // fits a classic record
    const Bytes outer = concat({standardRecord(0, 0x200, inner), standardRecord(1, 0x66, {6, 6, 6})});
    EXPECT_TRUE(send(canDataRecord(1, 0x300, false, outer, 7.0)));

    // The inner carrier is unpacked completely before the outer walk goes on, so 0x55 and 0x56
    // come before 0x66. The third frame would show wrong data, channel or time if the inner call
    // had overwritten the state of the outer walk.
    ASSERT_EQ(next.frames.size(), 3u);
    EXPECT_EQ(next.frames[0].busChannel, 3);
    EXPECT_EQ(next.frames[0].id, 0x55u);
    EXPECT_EQ(bytesOf(next.frames[0].data), (Bytes{5, 5}));
    EXPECT_EQ(next.frames[1].id, 0x56u);
    EXPECT_EQ(next.frames[2].busChannel, 4);
    EXPECT_EQ(next.frames[2].id, 0x66u);
    EXPECT_EQ(bytesOf(next.frames[2].data), (Bytes{6, 6, 6}));
    EXPECT_EQ(next.frames[2].timestamp, 7.0);
}

// Re-sends the same carrier for every frame it is handed, as channel maps that lead round in a
// circle would.
struct ResendingHandler : cBusMsgHandler_t {
    cBusMsgHandler_t* into = nullptr;
    cBusMsgHelper_t carrier;
    uint32_t calls = 0;
    static bool onMsg(cBusMsgHandler_t* self, cBusMsgHelper_t*) {
        auto* handler = static_cast<ResendingHandler*>(self);
        ++handler->calls;
        // The MUX handler takes a pointer it may write through, so it gets a copy and the stored
        // carrier stays the same for the next call.
        cBusMsgHelper_t copy = handler->carrier;
        return busMsgHandlerOnMsg(handler->into, &copy);
    }
    static constexpr cBusMsgHandlerOps_t kOps = {onMsg, busMsgHandlerBaseOp, busMsgHandlerBaseOp};
    ResendingHandler() { ops = &kOps; }
};

TEST_F(MuxHandlerTest, DropsCarriersNestedWithoutEndAndGoesOn) {
    ResendingHandler resend;
    resend.into = mux;
    // One record per carrier makes the nesting a single line without branches, so the number of
    // calls equals the number of carriers unpacked. The content of the record does not matter,
    // because the handler ignores the frame it is given.
    resend.carrier = canDataRecord(1, 0x300, false, standardRecord(0, 0x300, {1}));
    muxHandlerSetTarget(mux, &resend);
    configure(1, dbCanMsgKey(0x300, 0), {2, 3, 4, 5});

    logSetOutputLevel(LOG_LEVEL_ERROR);
    CapturedStderr captured;
    cBusMsgHelper_t first = resend.carrier;
    // Only the deepest carrier is dropped; the file's conversion is not stopped for it.
    EXPECT_TRUE(muxHandlerOnMsg(mux, &first));
    logSetOutputLevel(LOG_LEVEL_NONE);

    // Carrier 1 leads to call 1, which sends carrier 2, and so on. Call 16 sends carrier 17, which
    // is dropped. The depth must be back at 0 afterwards, or later carriers would reach the limit
    // too early.
    EXPECT_EQ(resend.calls, 16u);
    EXPECT_EQ(mux->depth, 0u);
    EXPECT_NE(captured.text().find("MUX messages nested too deeply"), std::string::npos);
}

// The chain as the program builds it: transport-protocol handler -> MUX handler -> last handler,
// with the transport-protocol handler as the MUX handler's target.
TEST(MuxHandlerChain, CarrierReassembledByIsoTpIsUnpackedAndItsFramesReassembledAgain) {
    RecordingHandler last;
    // The two handlers point at each other: the transport-protocol handler needs the MUX handler
    // as its next one when it is created. The MUX handler is therefore made first without a target
    // and gets it afterwards.
    cMuxHandler_t* mux = muxHandlerCreate(&last, nullptr);
    ASSERT_NE(mux, nullptr);
    cTpHandler_t* tp = tpHandlerCreate(mux);
    ASSERT_NE(tp, nullptr);
    ASSERT_TRUE(muxHandlerSetTarget(mux, tp));
    // The carrier is configured in both handlers under the same channel and key: here so that its
    // frames are reassembled, and in the MUX handler so that the completed message is recognised
    // and unpacked.
    ASSERT_TRUE(tpHandlerAddConfig(tp, BUS_KIND_CAN, 1, dbCanMsgKey(0x700, 0), TP_TYPE_MUXTP));
    ASSERT_TRUE(tpHandlerAddConfig(tp, BUS_KIND_CAN, 2, dbCanMsgKey(0x123, 0), TP_TYPE_ISOTP));
    const uint8_t map[4] = {2, 3, 0, 0};
    ASSERT_TRUE(muxHandlerAddConfig(mux, BUS_KIND_CAN, 1, dbCanMsgKey(0x700, 0), map));

    // 13 bytes of MUX records: an ISO-TP single frame for channel 2, a plain frame for channel 3.
    const Bytes records =
        concat({standardRecord(0, 0x123, {0x02, 0xAB, 0xCD}), standardRecord(1, 0x321, {1, 2, 3, 4})});
    ASSERT_EQ(records.size(), 13u);
    // 0x10 0x0D announces a message of 13 bytes, of which six fit in this first frame. The
    // consecutive frame with sequence number 1 (0x21) carries the other seven.
    Bytes firstFrame = {0x10, 0x0D};
    firstFrame.insert(firstFrame.end(), records.begin(), records.begin() + 6);
    Bytes consecutiveFrame = {0x21};
    consecutiveFrame.insert(consecutiveFrame.end(), records.begin() + 6, records.end());

    cBusMsgHelper_t first = canDataRecord(1, 0x700, false, firstFrame, 10.0);
    EXPECT_TRUE(tpHandlerOnMsg(tp, &first));
    EXPECT_TRUE(last.frames.empty());
    cBusMsgHelper_t second = canDataRecord(1, 0x700, false, consecutiveFrame, 11.0);
    EXPECT_TRUE(tpHandlerOnMsg(tp, &second));

    // The record for channel 2 starts with 0x02, a single frame of two bytes, so only 0xAB 0xCD
    // arrives. Channel 3 has no transport configuration and its four bytes pass unchanged. The
    // time is 11.0 because the carrier is complete only with its second frame.
    ASSERT_EQ(last.frames.size(), 2u);
    EXPECT_EQ(last.frames[0].busChannel, 2);
    EXPECT_EQ(last.frames[0].id, 0x123u);
    EXPECT_EQ(bytesOf(last.frames[0].data), (Bytes{0xAB, 0xCD}));
    EXPECT_EQ(last.frames[0].timestamp, 11.0);
    EXPECT_EQ(last.frames[1].busChannel, 3);
    EXPECT_EQ(last.frames[1].id, 0x321u);
    EXPECT_EQ(bytesOf(last.frames[1].data), (Bytes{1, 2, 3, 4}));
    // One success is the carrier itself, the other the single frame unpacked from it.
    EXPECT_EQ(tpHandlerSummary(tp)->successful, 2u);

    tpHandlerFree(tp);
    muxHandlerFree(mux);
}

}  // namespace
