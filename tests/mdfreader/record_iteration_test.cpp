/*
 * Compares the records the iterator hands out with the frames MdfWriter was told to write. The
 * tests build frames, keep a copy of them, turn the copies into expected records with
 * expectedRecord, and put these in the reader's order with a stable sort by time. The bytes go
 * through readAllRecords or readWithLoss, which open a file and drain one iterator. Later tests
 * patch or cut the built bytes at block offsets reported by the writer, then check which records
 * survive and how many are counted as lost. Times are compared exactly, so startAt must set the
 * start time before a file is built.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/log.h"
#include "frame/bus_msg.h"
#include "mdfreader/mdf_reader.h"
#include "mdfreader/reader_test_support.h"
#include "support/common/captured_stderr.h"
#include "support/common/payload_bytes.h"
#include "support/mdf/mdf_writer.h"

namespace {

using mdfw::BusFrame;
using mdfw::BusKind;

constexpr uint64_t kStartNs = 1719835200123456789ull;

// Tests compare times with EXPECT_EQ, so the scaling and the addition must be done in the same
// order as in the reader. Near this start time neighbouring doubles lie about 0.24 microseconds
// apart; frames closer together than that could get equal times and fall back on group order.
double absoluteTime(double relative) { return static_cast<double>(kStartNs) * 1e-9 + relative; }

// The reader takes the DLC and the LIN byte count as logged, whatever the payload's length.
BusFrame canFrame(double t, uint8_t channel, uint32_t id, bool extended, uint8_t dlc, std::vector<uint8_t> data) {
    // Assigned after the helper has built the frame, so this DLC stands even where it does not fit
    // the data: DLC 15 with a single byte is used further down.
    BusFrame frame = mdfw::canDataFrame(t, channel, id, extended, std::move(data));
    frame.dlc = dlc;
    return frame;
}

// The count replaces what the helper set, so it may differ from the data: the checksum error
// frames below log 8 bytes with a count of 2.
BusFrame linFrame(double t, uint8_t channel, uint32_t id, uint8_t count, std::vector<uint8_t> data) {
    BusFrame frame = mdfw::linFrame(t, channel, id, std::move(data));
    frame.receivedDataByteCount = count;
    return frame;
}

// The record a frame of a kind should give, built from the written values by the record rules.
cBusMsgHelper_t expectedRecord(BusKind kind, const BusFrame& frame) {
    // Fields that a kind does not set below keep the defaults of a new record, and these are
    // compared as well: an id in a CAN error frame, for instance, would make the comparison fail.
    cBusMsgHelper_t record;
    record.timestamp = absoluteTime(frame.timestamp);
    record.busChannel = static_cast<uint8_t>(frame.busChannel);
    switch (kind) {
        case BusKind::CanDataFrame:
        case BusKind::CanRemoteFrame: {
            const bool remote = kind == BusKind::CanRemoteFrame;
            record.frameType = remote ? BUS_FRAME_CAN_REMOTE_FRAME : BUS_FRAME_CAN_DATA_FRAME;
            // The extended flag is carried in bit 31 of the id: 0x1234 with IDE set becomes
            // 0x80001234. A bit 31 that was already logged is kept when IDE is 0.
            record.id = static_cast<uint32_t>(frame.id) | (frame.ide != 0 ? 0x80000000u : 0u);
            record.can.ide = frame.ide != 0;
            record.can.dir = frame.dir != 0;
            record.can.dlc = static_cast<uint8_t>(frame.dlc);
            record.can.rtr = remote;
            // A remote frame takes neither the CAN FD flags nor the logged bytes, so its payload
            // is still empty at the resize below and comes out as zeros only.
            if (!remote) {
                record.can.edl = frame.edl != 0;
                record.can.brs = frame.brs != 0;
                record.can.esi = frame.esi != 0;
                record.data = frame.data;
            }
            // Cuts or pads to the length the DLC stands for: DLC 8 keeps 8 of 64 logged bytes, DLC
            // 15 turns 20 logged bytes into 64 with 44 zeros at the end, and a remote frame with
            // DLC 3 gets three zeros.
            record.data.resize(canFdDlcToLength(record.can.dlc), 0);
            break;
        }
        case BusKind::CanErrorFrame:
            record.frameType = BUS_FRAME_CAN_ERROR_FRAME;
            // Values from 0 to 5 are kept and larger ones become 0. No payload is expected, even
            // when the frame logged some bytes.
            record.canError.errorType = frame.errorType <= 5 ? static_cast<uint32_t>(frame.errorType) : 0;
            break;
        case BusKind::LinFrame:
        case BusKind::LinChecksumError:
            record.frameType = kind == BusKind::LinFrame ? BUS_FRAME_LIN_FRAME : BUS_FRAME_LIN_CHECKSUM_ERROR;
            record.id = static_cast<uint32_t>(frame.id);
            record.lin.dir = frame.dir != 0;
            record.lin.receivedDataByteCount = static_cast<uint8_t>(frame.receivedDataByteCount);
            // The checksum fields are expected in checksum error records alone; a plain LIN frame
            // keeps the defaults there.
            if (kind == BusKind::LinChecksumError) {
                record.lin.checksum = static_cast<uint8_t>(frame.checksum);
                record.lin.checksumModel = static_cast<uint8_t>(frame.checksumModel);
            }
            record.data = frame.data;
            // The received count sets the length in both directions: 2 keeps two of eight logged
            // bytes, and 8 adds five zeros to three logged bytes.
            record.data.resize(record.lin.receivedDataByteCount, 0);
            break;
        // Only time, channel and id are expected; a received count or data set on the frame leaves
        // no trace in the record.
        case BusKind::LinReceiveError:
            record.frameType = BUS_FRAME_LIN_RECEIVE_ERROR;
            record.id = static_cast<uint32_t>(frame.id);
            break;
        case BusKind::LinTransmissionError:
            record.frameType = BUS_FRAME_LIN_TRANSMISSION_ERROR;
            record.id = static_cast<uint32_t>(frame.id);
            break;
        case BusKind::LinSyncError:
            record.frameType = BUS_FRAME_LIN_SYNC_ERROR;
            break;
    }
    return record;
}

// Text for failure messages only. snprintf cuts the result to the buffer, so a very long number
// shortens the message instead of overrunning it.
std::string describe(const cBusMsgHelper_t& r) {
    char text[160];
    std::snprintf(text, sizeof(text), "t=%.9f type=%u ch=%u id=0x%08X bytes=%zu", r.timestamp, r.frameType,
                  r.busChannel, r.id, r.data.size());
    return text;
}

// The size check keeps the loop from indexing past the shorter list. A failed ASSERT leaves this
// helper and not the calling test, so code after the call still runs.
void expectSameRecords(const std::vector<cBusMsgHelper_t>& got, const std::vector<cBusMsgHelper_t>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        const std::string where = "record " + std::to_string(i) + ": got " + describe(got[i]) + ", want " +
                                  describe(want[i]);
        // Exact equality, which a time that is not a number can never meet; the test with such a
        // time therefore compares ids instead.
        EXPECT_EQ(got[i].timestamp, want[i].timestamp) << where;
        EXPECT_EQ(got[i].frameType, want[i].frameType) << where;
        EXPECT_EQ(got[i].busChannel, want[i].busChannel) << where;
        EXPECT_EQ(got[i].id, want[i].id) << where;
        EXPECT_EQ(bytesOf(got[i].data), bytesOf(want[i].data)) << where;
        // Compares eight raw bytes whatever the frame type, so bytes that a kind does not use have
        // to match too, and a stray value in them is noticed.
        EXPECT_EQ(std::memcmp(&got[i].can, &want[i].can, 8), 0) << where << " (per-type fields)";
    }
}

// A writer with a known start time; the header comment and history are the accepted defaults.
mdfw::MdfWriter& startAt(mdfw::MdfWriter& writer) {
    // Record times are absolute, so absoluteTime can predict them only when the file holds this
    // start.
    writer.setStartTime(kStartNs);
    return writer;
}

// A frame together with the kind of group it was added to, which is what expectedRecord needs to
// pick its rules.
struct Written {
    BusKind kind;
    BusFrame frame;
};

// The written frames in the reader's order: groups in file order, stably sorted by time.
std::vector<cBusMsgHelper_t> expectedInTimeOrder(const std::vector<Written>& inGroupOrder) {
    // The caller must pass the frames in group order and not in the order they were added, because
    // that order settles equal times.
    std::vector<cBusMsgHelper_t> records;
    for (const Written& w : inGroupOrder) {
        records.push_back(expectedRecord(w.kind, w.frame));
    }
    // std::sort could swap records of equal time. The comparison needs times that are numbers: one
    // that is not would break the ordering the algorithm relies on.
    std::stable_sort(records.begin(), records.end(),
                     [](const cBusMsgHelper_t& a, const cBusMsgHelper_t& b) { return a.timestamp < b.timestamp; });
    return records;
}

TEST(RecordIteration, MixedBusLogYieldsEveryWrittenRecordInTimeOrder) {
    mdfw::MdfWriter writer;
    startAt(writer);
    // One list per group, since the frames are added interleaved but ties are settled by group.
    std::vector<Written> canData, canRemote, canError, lin, linChecksum;

    // Data group 1, unsorted: CAN data (payload in an SD block), remote and error frames interleaved.
    auto& unsorted = writer.addDataGroup();
    // The payloads differ in length from frame to frame, from 4 to 64 bytes, so they are kept
    // outside the fixed-size records.
    mdfw::GroupSpec dataSpec = mdfw::busGroup(BusKind::CanDataFrame);
    dataSpec.dataBytes = mdfw::DataBytesStorage::SdBlock;
    auto& dataGroup = unsorted.addGroup(dataSpec);
    auto& remoteGroup = unsorted.addGroup(BusKind::CanRemoteFrame);
    auto& errorGroup = unsorted.addGroup(BusKind::CanErrorFrame);
    for (int i = 0; i < 12; ++i) {
        const double t = 0.010 * i;
        // The DLC runs from 4 to 15 and stays there: i = 0 gives 4 bytes, i = 5 gives DLC 9 and 12
        // bytes, i = 11 gives DLC 15 and 64 bytes. EDL is set from i = 5, where the DLC first
        // exceeds 8.
        BusFrame data = canFrame(t, 1 + i % 3, 0x100 + i, i % 2 == 1, static_cast<uint8_t>(i + 4 > 15 ? 15 : i + 4),
                                 std::vector<uint8_t>(canFdDlcToLength(static_cast<uint8_t>(i + 4 > 15 ? 15 : i + 4)),
                                                      static_cast<uint8_t>(0xA0 + i)));
        data.dir = i % 4 == 0;
        data.edl = i >= 5;
        data.brs = i >= 7;
        data.esi = i == 9;
        dataGroup.addFrame(data);
        canData.push_back({BusKind::CanDataFrame, data});
        // Frames 0, 3, 6 and 9 get a remote frame one millisecond later, with DLC 0, 3, 6 and 0;
        // the one at 6 has an extended id.
        if (i % 3 == 0) {
            BusFrame remote = canFrame(t + 0.001, 2, 0x7FF - i, i == 6, static_cast<uint8_t>(i % 9), {});
            remote.dir = 1;
            remoteGroup.addFrame(remote);
            canRemote.push_back({BusKind::CanRemoteFrame, remote});
        }
        // Frames 1, 5 and 9 get an error frame with types 1, 5 and 3, all within the range that is
        // stored unchanged.
        if (i % 4 == 1) {
            BusFrame error;
            error.timestamp = t + 0.002;
            error.busChannel = 3;
            error.errorType = static_cast<uint64_t>(i % 6);
            errorGroup.addFrame(error);
            canError.push_back({BusKind::CanErrorFrame, error});
        }
    }

    // Data group 2, sorted: LIN frames on two channels; group 3: LIN checksum errors.
    auto& linGroup = writer.addDataGroup().addGroup(BusKind::LinFrame);
    for (int i = 0; i < 6; ++i) {
        // Eight bytes are logged each time but the count runs from 1 to 6, so the reader has to
        // cut each payload.
        BusFrame frame = linFrame(0.005 + 0.02 * i, 1 + i % 2, 0x20 + i, static_cast<uint8_t>(i + 1),
                                  std::vector<uint8_t>(8, static_cast<uint8_t>(0x10 * i)));
        frame.dir = i % 2;
        linGroup.addFrame(frame);
        lin.push_back({BusKind::LinFrame, frame});
    }
    auto& checksumGroup = writer.addDataGroup().addGroup(BusKind::LinChecksumError);
    for (int i = 0; i < 3; ++i) {
        // The first of these has time 0, the same as the first CAN data frame; the CAN frame is
        // expected first because its data group comes first.
        BusFrame frame = linFrame(0.033 * i, 2, 0x3C, 2, {1, 2, 3, 4, 5, 6, 7, 8});
        frame.checksum = 0x55 + i;
        frame.checksumModel = i % 2;
        checksumGroup.addFrame(frame);
        linChecksum.push_back({BusKind::LinChecksumError, frame});
    }

    std::vector<Written> all;
    // Lists are joined in the order of the groups in the file. Another order here would change the
    // expected result for records of equal time.
    for (auto* list : {&canData, &canRemote, &canError, &lin, &linChecksum}) {
        all.insert(all.end(), list->begin(), list->end());
    }
    expectSameRecords(readAllRecords(writer.build()), expectedInTimeOrder(all));
}

// The LIN record lies between the two CAN records in time, so handing out one group after the
// other would give A, C, B and fail.
TEST(RecordIteration, InterleavedGroupsAreMergedByTime) {
    mdfw::MdfWriter writer;
    startAt(writer);
    auto& dg = writer.addDataGroup();
    auto& a = dg.addGroup(BusKind::CanDataFrame);
    auto& b = dg.addGroup(BusKind::LinFrame);
    a.addFrame(canFrame(1.0, 1, 0xA, false, 0, {}));
    b.addFrame(linFrame(2.0, 1, 0xB, 0, {}));
    a.addFrame(canFrame(3.0, 1, 0xC, false, 0, {}));
    const auto records = readAllRecords(writer.build());
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].id, 0xAu);
    EXPECT_EQ(records[1].id, 0xBu);
    EXPECT_EQ(records[2].id, 0xCu);
}

// The ids show the expected order: 1 and 11 from the first group, 2 from the second, 3 from the
// other data group. The frames are added as 3, 2, 1, 11, so the order of adding cannot produce it
// by chance.
TEST(RecordIteration, EqualTimesKeepDataGroupThenChannelGroupOrder) {
    mdfw::MdfWriter writer;
    startAt(writer);
    auto& first = writer.addDataGroup();
    auto& firstA = first.addGroup(BusKind::CanDataFrame);
    auto& firstB = first.addGroup(BusKind::CanDataFrame);
    auto& second = writer.addDataGroup().addGroup(BusKind::CanDataFrame);
    second.addFrame(canFrame(0.5, 1, 3, false, 0, {}));  // written first, but data group 2
    firstB.addFrame(canFrame(0.5, 1, 2, false, 0, {}));
    firstA.addFrame(canFrame(0.5, 1, 1, false, 0, {}));
    firstA.addFrame(canFrame(0.5, 1, 11, false, 0, {}));
    const auto records = readAllRecords(writer.build());
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].id, 1u);
    EXPECT_EQ(records[1].id, 11u);
    EXPECT_EQ(records[2].id, 2u);
    EXPECT_EQ(records[3].id, 3u);
}

TEST(RecordIteration, GroupOutOfTimeOrderIsSortedStablyBeforeTheMerge) {
    mdfw::MdfWriter writer;
    startAt(writer);
    auto& dg = writer.addDataGroup();
    auto& a = dg.addGroup(BusKind::CanDataFrame);
    auto& b = dg.addGroup(BusKind::CanDataFrame);
    for (double t : {0.4, 0.1, 0.3, 0.1, 0.2}) {
        // The count is taken before the frame is added, so ids number the frames from 0: id 0 has
        // time 0.4, ids 1 and 3 have 0.1, id 2 has 0.3 and id 4 has 0.2.
        a.addFrame(canFrame(t, 1, static_cast<uint32_t>(a.frameCount()), false, 0, {}));
    }
    b.addFrame(canFrame(0.1, 2, 100, false, 0, {}));
    b.addFrame(canFrame(0.25, 2, 101, false, 0, {}));
    const auto records = readAllRecords(writer.build());
    std::vector<uint32_t> ids;
    for (const auto& record : records) {
        ids.push_back(record.id);
    }
    // Sorted alone, the first group is 1, 3, 4, 2, 0. Id 100 has the same 0.1 as 1 and 3 but is in
    // a later group, so it follows them; 101 at 0.25 falls between 4 and 2. Merging the unsorted
    // group would hold back everything behind the 0.4.
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 3, 100, 4, 101, 2, 0}));
}

TEST(RecordIteration, PayloadLengthFollowsDlcOrReceivedCount) {
    struct Case {
        const char* name;
        BusKind kind;
        uint8_t lengthCode;  // DLC or ReceivedDataByteCount
        bool edl;
        size_t loggedBytes;
        size_t payloadBytes;
    };
    // The logged length is varied apart from the length code, so a reader that trusts the wrong
    // one fails. DLC 9 gives 12 bytes even without EDL: the flag does not limit the payload to 8.
    const Case cases[] = {
        {"CAN FD DLC 15 with 64 bytes", BusKind::CanDataFrame, 15, true, 64, 64},
        {"CAN FD DLC 15 with 20 bytes logged", BusKind::CanDataFrame, 15, true, 20, 64},
        {"DLC 9 without EDL", BusKind::CanDataFrame, 9, false, 12, 12},
        {"DLC 8 with 64 bytes logged", BusKind::CanDataFrame, 8, false, 64, 8},
        {"DLC 0", BusKind::CanDataFrame, 0, false, 8, 0},
        {"remote frame DLC 3", BusKind::CanRemoteFrame, 3, false, 0, 3},
        {"remote frame DLC 12", BusKind::CanRemoteFrame, 12, false, 0, 24},
        {"LIN checksum error, 2 of 8 bytes", BusKind::LinChecksumError, 2, false, 8, 2},
        {"LIN frame, count 0 with bytes logged", BusKind::LinFrame, 0, false, 8, 0},
        {"LIN frame, count 8 with 3 bytes logged", BusKind::LinFrame, 8, false, 3, 8},
    };
    for (const Case& c : cases) {
        mdfw::MdfWriter writer;
        startAt(writer);
        mdfw::GroupSpec spec = mdfw::busGroup(c.kind);
        spec.dataBytes = mdfw::DataBytesStorage::SdBlock;  // lets each sample carry its own length
        BusFrame frame;
        frame.timestamp = 0.5;
        frame.id = 0x12;
        frame.edl = c.edl;
        // The code goes into both fields, and the kind of the group decides which of them counts.
        frame.dlc = c.lengthCode;
        frame.receivedDataByteCount = c.lengthCode;
        for (size_t i = 0; i < c.loggedBytes; ++i) {
            // Logged bytes start at 1, so they can be told from the zeros used as padding.
            frame.data.push_back(static_cast<uint8_t>(i + 1));
        }
        frame.dataLength = frame.data.size();
        writer.addDataGroup().addGroup(spec).addFrame(frame);
        const auto records = readAllRecords(writer.build());
        ASSERT_EQ(records.size(), 1u) << c.name;
        expectSameRecords(records, {expectedRecord(c.kind, frame)});
        // expectedRecord gets its CAN lengths from canFdDlcToLength; the literal sizes in the
        // table check the result without that function.
        EXPECT_EQ(records[0].data.size(), c.payloadBytes) << c.name;
        EXPECT_EQ(records[0].can.rtr, c.kind == BusKind::CanRemoteFrame ? 1 : 0) << c.name;
    }
}

// Members widened to a whole byte each, so that values above a flag's one bit can be logged.
mdfw::GroupSpec wideCanDataGroup() {
    // The order of the names fixes the layout: IDE at byte 16, Dir at 17, DLC at 18, EDL at 19,
    // BRS at 20 and ESI at 21. findMember gives a pointer to the member inside the spec, so the
    // changes are in the spec that is returned.
    mdfw::GroupSpec spec = mdfw::busGroup(BusKind::CanDataFrame);
    uint32_t offset = 16;
    for (const char* field : {"IDE", "Dir", "DLC", "EDL", "BRS", "ESI"}) {
        mdfw::Member* member = mdfw::findMember(spec, std::string("CAN_DataFrame.") + field);
        member->byteOffset = offset++;
        member->bitOffset = 0;
        member->bitCount = 8;
    }
    // With all 32 bits available, bit 31 can be logged in the id itself, apart from IDE.
    mdfw::findMember(spec, "CAN_DataFrame.ID")->bitCount = 32;
    return spec;
}

TEST(RecordIteration, FlagsAreStoredAsZeroOrOne) {
    mdfw::MdfWriter writer;
    startAt(writer);
    auto& group = writer.addDataGroup().addGroup(wideCanDataGroup());
    BusFrame frame = canFrame(0.1, 7, 0x1234, false, 200, std::vector<uint8_t>(8, 0x11));
    // The values 2 and 16 have a zero lowest bit, so a reader that masked one bit instead of
    // testing for non-zero would store 0 for them.
    frame.ide = 2;
    frame.dir = 3;
    frame.edl = 255;
    frame.brs = 16;
    frame.esi = 1;
    group.addFrame(frame);
    // The frame is reused with its time unchanged, so the checks by index below rely on equal
    // times keeping the order of adding.
    frame.ide = 0;
    frame.id = 0x80000005;  // bit 31 already logged: kept although IDE is 0
    frame.dir = frame.edl = frame.brs = frame.esi = 0;
    group.addFrame(frame);
    const auto records = readAllRecords(writer.build());
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].id, 0x80001234u);
    EXPECT_EQ(records[0].can.ide, 1);
    EXPECT_EQ(records[0].can.dir, 1);
    EXPECT_EQ(records[0].can.edl, 1);
    EXPECT_EQ(records[0].can.brs, 1);
    EXPECT_EQ(records[0].can.esi, 1);
    EXPECT_EQ(records[0].can.dlc, 200);
    // 200 is 0xC8, whose low four bits are 8; the record keeps 200 as its DLC all the same.
    EXPECT_EQ(records[0].data.size(), 8u);  // canFdDlcToLength(200) counts the low four bits
    EXPECT_EQ(records[0].busChannel, 7);
    EXPECT_EQ(records[1].id, 0x80000005u);
    EXPECT_EQ(records[1].can.ide, 0);
}

TEST(RecordIteration, ErrorTypeAboveFiveIsStoredAsZero) {
    mdfw::MdfWriter writer;
    startAt(writer);
    mdfw::GroupSpec spec = mdfw::busGroup(BusKind::CanErrorFrame);
    mdfw::Member* errorType = mdfw::findMember(spec, "CAN_ErrorFrame.ErrorType");
    // The member gets a byte of its own so that values up to 255 fit.
    errorType->byteOffset = 16;
    errorType->bitOffset = 0;
    errorType->bitCount = 8;
    auto& group = writer.addDataGroup().addGroup(spec);
    const uint64_t logged[] = {5, 6, 9, 255, 0, 3};
    for (uint64_t value : logged) {
        BusFrame frame;
        // The count before adding spaces the frames 10 ms apart, so each record keeps the index of
        // its logged value.
        frame.timestamp = 0.01 * static_cast<double>(group.frameCount());
        frame.errorType = value;
        group.addFrame(frame);
    }
    const auto records = readAllRecords(writer.build());
    ASSERT_EQ(records.size(), 6u);
    const uint32_t stored[] = {5, 0, 0, 0, 0, 3};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(records[i].canError.errorType, stored[i]) << "logged " << logged[i];
        EXPECT_EQ(records[i].frameType, BUS_FRAME_CAN_ERROR_FRAME);
        EXPECT_EQ(records[i].id, 0u);
        uint8_t head[4];
        // Looks at the raw bytes where a CAN frame has its flags. They must be zero even in the
        // records whose error type is 5 or 3.
        std::memcpy(head, &records[i].can, 4);
        EXPECT_EQ(head[0] | head[1] | head[2] | head[3], 0) << "first four bytes stay zero";
    }
}

TEST(RecordIteration, UnmappedChannelsAreWarnedOncePerGroup) {
    // The level is process-wide and this test has no fixture, so it is put back in the last line.
    // The checks are EXPECTs, which let the test run on to that line.
    const int32_t savedLevel = logOutputLevel;
    mdfw::MdfWriter writer;
    startAt(writer);
    auto& dg = writer.addDataGroup();
    // The extra argument adds channels that no record field takes. The plain group beside it has
    // none, so it must not add to the counts.
    auto& withExtras = dg.addGroup(mdfw::busGroup(BusKind::CanDataFrame, true));
    auto& plain = dg.addGroup(BusKind::CanDataFrame);
    auto& errors = dg.addGroup(mdfw::busGroup(BusKind::CanErrorFrame, true));
    // Three frames in each group: a warning given per record would be counted three times instead
    // of once.
    for (int i = 0; i < 3; ++i) {
        withExtras.addFrame(canFrame(0.1 * i, 1, 0x10, false, 8, std::vector<uint8_t>(8, 1)));
        plain.addFrame(canFrame(0.1 * i, 2, 0x20, false, 8, std::vector<uint8_t>(8, 2)));
        BusFrame error;
        error.timestamp = 0.1 * i;
        error.errorType = 2;
        error.data = {1, 2, 3};
        errors.addFrame(error);
    }
    const std::string bytes = writer.build();

    logSetOutputLevel(LOG_LEVEL_WARN);
    CapturedStderr captured;
    const auto records = readAllRecords(bytes);
    const std::string text = captured.text();
    EXPECT_EQ(records.size(), 9u);
    // Counts occurrences in the captured text. The needles end with a line break where the whole
    // key matters, so that a key ending in ID is not also found in one ending in IDE.
    auto countOf = [&text](const std::string& needle) {
        size_t count = 0;
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
            ++count;
        }
        return count;
    };
    EXPECT_EQ(countOf("Unmapped key: CAN_DataFrame.SRR\n"), 1u) << text;
    EXPECT_EQ(countOf("Unmapped key: CAN_DataFrame.CRC\n"), 1u);
    EXPECT_EQ(countOf("Unmapped key: CAN_ErrorFrame.ID\n"), 1u);
    EXPECT_EQ(countOf("Unmapped key: CAN_ErrorFrame.DataBytes\n"), 1u);
    // The same field name is mapped for data frames and unmapped for error frames, so the lookup
    // depends on the kind and not on the field alone.
    EXPECT_EQ(countOf("Unmapped key: CAN_DataFrame.DataBytes"), 0u);
    for (const auto& record : records) {
        if (record.frameType == BUS_FRAME_CAN_ERROR_FRAME) {
            // Three bytes were logged with each error frame; being unmapped, they must not reach
            // the record.
            EXPECT_TRUE(record.data.empty());
            EXPECT_EQ(record.canError.errorType, 2u);
        } else {
            EXPECT_EQ(record.data.size(), 8u);
        }
    }

    logSetOutputLevel(LOG_LEVEL_ERROR);
    // Drops the warnings of the first reading, which would otherwise be found again. At the error
    // level the warnings vanish while the nine records stay.
    captured.clear();
    EXPECT_EQ(readAllRecords(bytes).size(), 9u);
    EXPECT_EQ(captured.text().find("Unmapped key"), std::string::npos);
    logSetOutputLevel(savedLevel);
}

TEST(RecordIteration, GroupsOfNoKnownKindGiveNoRecords) {
    struct Case {
        const char* name;
        std::vector<std::string> channelNames;
    };
    // A group's kind comes from the part before the full stop: it has to be there, match in letter
    // case and be the same for all channels. The second row mixes two prefixes that are each known
    // by themselves.
    const Case cases[] = {
        {"other prefix", {"ETH_Frame.BusChannel", "ETH_Frame.ID"}},
        {"two kinds", {"CAN_DataFrame.ID", "LIN_Frame.ID"}},
        {"no full stop", {"CAN_DataFrame", "ID"}},
        {"case differs", {"CAN_Dataframe.ID", "CAN_Dataframe.DLC"}},
        {"leading full stop", {".ID"}},
    };
    const int32_t savedLevel = logOutputLevel;
    logSetOutputLevel(LOG_LEVEL_VERBOSE);
    for (const Case& c : cases) {
        mdfw::MdfWriter writer;
        startAt(writer);
        auto& dg = writer.addDataGroup();
        mdfw::GroupSpec spec;
        uint32_t offset = 8;
        for (const std::string& name : c.channelNames) {
            mdfw::Member member;
            member.name = name;
            // Each member logs the frame's id whatever its name says, so 0x99 would turn up if
            // such a group were read. The members follow one another at bytes 8 and 12.
            member.field = mdfw::Field::Id;
            member.byteOffset = offset;
            offset += 4;
            member.bitCount = 32;
            spec.members.push_back(member);
        }
        auto& other = dg.addGroup(spec);
        auto& can = dg.addGroup(BusKind::CanDataFrame);
        for (int i = 0; i < 4; ++i) {
            other.addFrame(canFrame(0.1 * i, 1, 0x99, false, 0, {}));
        }
        // The one CAN record lies in time between the first two samples of the other group and in
        // the same data group, so skipping those samples must not disturb it.
        can.addFrame(canFrame(0.05, 1, 0x1, false, 0, {}));
        CapturedStderr captured;
        const auto records = readAllRecords(writer.build());
        ASSERT_EQ(records.size(), 1u) << c.name;
        EXPECT_EQ(records[0].id, 0x1u) << c.name;
        // Not even at the most talkative level: a group that is skipped as a whole gives no
        // warnings about its channels.
        EXPECT_EQ(captured.text().find("Unmapped key"), std::string::npos) << c.name << ": " << captured.text();
    }
    logSetOutputLevel(savedLevel);
}

TEST(RecordIteration, GroupWithoutTimestampIsAtTheMeasurementStart) {
    mdfw::MdfWriter writer;
    startAt(writer);
    mdfw::GroupSpec spec = mdfw::busGroup(BusKind::LinSyncError);
    // Without a time channel the 5.0 set on the frames cannot be read back. Both records are then
    // at relative time 0, which is the start time itself.
    spec.master.present = false;
    auto& group = writer.addDataGroup().addGroup(spec);
    BusFrame frame;
    frame.timestamp = 5.0;
    frame.busChannel = 4;
    group.addFrame(frame);
    group.addFrame(frame);
    const auto records = readAllRecords(writer.build());
    ASSERT_EQ(records.size(), 2u);
    for (const auto& record : records) {
        EXPECT_EQ(record.timestamp, static_cast<double>(kStartNs) * 1e-9);
        EXPECT_EQ(record.frameType, BUS_FRAME_LIN_SYNC_ERROR);
        EXPECT_EQ(record.busChannel, 4);
        EXPECT_EQ(record.id, 0u);
    }
}

TEST(RecordIteration, LinErrorKindsCarryIdAndChannelOnly) {
    mdfw::MdfWriter writer;
    startAt(writer);
    auto& dg = writer.addDataGroup();
    // The extra channels are logged here as well, to show that they do not reach the record of an
    // error kind.
    auto& receive = dg.addGroup(mdfw::busGroup(BusKind::LinReceiveError, true));
    auto& transmission = dg.addGroup(BusKind::LinTransmissionError);
    BusFrame frame = linFrame(0.1, 3, 0x2A, 4, {});
    receive.addFrame(frame);
    frame.timestamp = 0.2;
    transmission.addFrame(frame);
    const auto records = readAllRecords(writer.build());
    // The frame has been moved to 0.2 for the second group by now, so the first expected record is
    // built from a new frame at 0.1. The count of 4 is absent from both.
    expectSameRecords(records, {expectedRecord(BusKind::LinReceiveError, linFrame(0.1, 3, 0x2A, 4, {})),
                                expectedRecord(BusKind::LinTransmissionError, frame)});
}

TEST(RecordIteration, VlsdGroupsAndEmptyGroupsGiveNoRecords) {
    mdfw::MdfWriter writer;
    startAt(writer);
    auto& dg = writer.addDataGroup();
    mdfw::GroupSpec vlsd = mdfw::busGroup(BusKind::CanDataFrame);
    vlsd.dataBytes = mdfw::DataBytesStorage::VlsdGroup;
    dg.addGroup(vlsd);  // no frames: neither it nor its VLSD group has samples
    writer.addDataGroup().addGroup(BusKind::LinFrame);
    mdfw::GroupSpec flaggedVlsd = mdfw::busGroup(BusKind::CanErrorFrame);
    flaggedVlsd.flags |= 0x0001;  // cg_flags bit 0: a VLSD group, whatever its channels are named
    BusFrame error;
    error.errorType = 1;
    // This group does hold a sample; without the flag the file would give one error record.
    writer.addDataGroup().addGroup(flaggedVlsd).addFrame(error);
    OpenedFixture fixture(writer.build());
    ASSERT_NE(fixture.reader(), nullptr);
    cMdfReaderIterator_t* iterator = mdfReaderGetIterator(fixture.reader());
    // A file without records still gives an iterator, whose first call returns null; a null
    // iterator would mean something else.
    ASSERT_NE(iterator, nullptr);
    EXPECT_EQ(mdfReaderIteratorNext(iterator), nullptr);
    mdfReaderIteratorFree(iterator);
}

TEST(RecordIteration, VlsdDataBytesAreReadFromTheirOwnGroup) {
    mdfw::MdfWriter writer;
    startAt(writer);
    mdfw::GroupSpec vlsd = mdfw::busGroup(BusKind::CanDataFrame);
    vlsd.dataBytes = mdfw::DataBytesStorage::VlsdGroup;
    auto& group = writer.addDataGroup().addGroup(vlsd);
    std::vector<Written> written;
    for (uint8_t dlc : {15, 8, 0, 13, 9}) {
        // Time, length and byte value all follow from the DLC: 13 gives 32 bytes of value 13 at
        // 0.013. The frames are added out of time order, so a payload separated from its record by
        // the sort would show.
        BusFrame frame = canFrame(0.001 * dlc, 1, 0x18DAF100u, true, dlc, std::vector<uint8_t>(canFdDlcToLength(dlc), dlc));
        frame.edl = dlc > 8;
        group.addFrame(frame);
        written.push_back({BusKind::CanDataFrame, frame});
    }
    expectSameRecords(readAllRecords(writer.build()), expectedInTimeOrder(written));
}

TEST(RecordIteration, RecordsSharingOneLongSignalValueKeepOnlyTheirPayload) {
    // Every record's DataBytes offset names the same value of 100000 bytes: each record must not
    // keep storage for all of it.
    mdfw::MdfWriter writer;
    startAt(writer);
    mdfw::GroupSpec spec = mdfw::busGroup(BusKind::CanDataFrame);
    spec.dataBytes = mdfw::DataBytesStorage::SdBlock;
    const uint32_t dataBytesOffset = mdfw::findMember(spec, "CAN_DataFrame.DataBytes")->byteOffset;
    auto& group = writer.addDataGroup().addGroup(spec);
    constexpr int kFrames = 50;
    for (int i = 0; i < kFrames; ++i) {
        // The first value has 100000 bytes of 1; the others have one byte each, with a different
        // value from frame to frame except that they are all cut off from use once the offsets are
        // patched.
        group.addFrame(canFrame(0.01 * i, 1, 0x400, false, 15,
                                std::vector<uint8_t>(i == 0 ? 100000 : 1, static_cast<uint8_t>(i + 1))));
    }
    std::vector<mdfw::BlockInfo> blocks;
    std::string bytes = writer.build(&blocks);
    const mdfw::BlockInfo* cg = mdfw::findBlock(blocks, "##CG");
    const mdfw::BlockInfo* dt = mdfw::findBlock(blocks, "##DT");
    ASSERT_TRUE(cg != nullptr && dt != nullptr);
    uint32_t recordBytes = 0;
    std::memcpy(&recordBytes, bytes.data() + cg->offset + 96, 4);  // cg_data_bytes
    // The length is exactly the 24-byte block header and 50 equal records, so record i starts at
    // 24 + i times the record size and the patches below hit the right bytes.
    ASSERT_EQ(dt->length, 24u + uint64_t{recordBytes} * kFrames);  // no record ids: one group
    for (int i = 0; i < kFrames; ++i) {
        // Offset 0 is the first value in the signal data, so all 50 records now refer to the long
        // one.
        mdfw::patchU64(bytes, dt->offset + 24 + uint64_t{recordBytes} * i + dataBytesOffset, 0);
    }

    OpenedFixture fixture(bytes);
    cMdfReaderIterator_t* iterator = mdfReaderGetIterator(fixture.reader());
    ASSERT_NE(iterator, nullptr);
    // The records are complete as soon as the iterator exists, before the first call for the next
    // one.
    EXPECT_EQ(iterator->records.size(), static_cast<size_t>(kFrames));
    for (const cBusMsgHelper_t& record : iterator->records) {
        // DLC 15 keeps 64 bytes, all of value 1 because they come from the first frame's value.
        EXPECT_EQ(bytesOf(record.data), std::vector<uint8_t>(64, 1));
        // Shrinking a vector leaves its capacity as it was, so copying the whole value and then
        // cutting it would pass the check above and still hold 50 times 100000 bytes, about 5 MB.
        EXPECT_LE(record.data.capacity(), 255u) << "payload storage sized by the logged value";
    }
    mdfReaderIteratorFree(iterator);
}

TEST(RecordIteration, IteratorHandsOutEachRecordOnceThenNull) {
    mdfw::MdfWriter writer;
    startAt(writer);
    auto& group = writer.addDataGroup().addGroup(BusKind::CanDataFrame);
    for (int i = 0; i < 3; ++i) {
        group.addFrame(canFrame(0.1 * i, 1, static_cast<uint32_t>(i), false, 1, {static_cast<uint8_t>(i)}));
    }
    OpenedFixture fixture(writer.build());
    cMdfReaderIterator_t* iterator = mdfReaderGetIterator(fixture.reader());
    ASSERT_NE(iterator, nullptr);
    std::vector<cBusMsgHelper_t*> handedOut;
    for (int i = 0; i < 3; ++i) {
        cBusMsgHelper_t* record = mdfReaderIteratorNext(iterator);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->id, static_cast<uint32_t>(i));
        EXPECT_EQ(record->timestamp, absoluteTime(0.1 * i));
        // The record belongs to the iterator but may be altered; changing one must not affect the
        // records handed out after it.
        record->data = std::vector<uint8_t>(100, 0xFF);  // the caller may change it
        handedOut.push_back(record);
    }
    EXPECT_EQ(mdfReaderIteratorNext(iterator), nullptr);
    // Asked twice, since the end has to be lasting: a further call must neither start over nor run
    // past the records.
    EXPECT_EQ(mdfReaderIteratorNext(iterator), nullptr);
    EXPECT_EQ(handedOut[0]->data.size(), 100u);  // still valid until the iterator is freed
    mdfReaderIteratorFree(iterator);

    cMdfReaderIterator_t* again = mdfReaderGetIterator(fixture.reader());  // every call reads afresh
    ASSERT_NE(again, nullptr);
    ASSERT_NE(mdfReaderIteratorNext(again), nullptr);
    mdfReaderIteratorFree(again);
}

}  // namespace

namespace {

// An intact file with the block positions needed to damage it. The offsets hold for these bytes,
// so tests patch a copy of the same layout.
struct DamagedFile {
    std::string bytes;
    std::vector<mdfw::BlockInfo> blocks;
    uint64_t recordBytes = 0;  // record id and data of one CAN record
};

// Data group 1: five CAN frames (ids 0x100..0x104) behind one-byte record ids and an empty remote
// frame group; data group 2: one LIN frame.
DamagedFile twoDataGroups() {
    mdfw::MdfWriter writer;
    startAt(writer);
    auto& first = writer.addDataGroup();
    first.setRecordIdSize(1);
    auto& can = first.addGroup(BusKind::CanDataFrame);
    first.addGroup(BusKind::CanRemoteFrame);  // a second group, so that record ids are looked at
    for (int i = 0; i < 5; ++i) {
        can.addFrame(canFrame(1.0 + i, 1, 0x100 + i, false, 8, std::vector<uint8_t>(8, static_cast<uint8_t>(i))));
    }
    writer.addDataGroup().addGroup(BusKind::LinFrame).addFrame(linFrame(2.5, 1, 0x11, 1, {0x77}));
    DamagedFile file;
    file.bytes = writer.build(&file.blocks);
    // Collected to tell the two data blocks apart and to derive the record size from the first
    // one.
    std::vector<mdfw::BlockInfo> dataBlocks;
    for (const auto& block : file.blocks) {
        if (block.id == "##DT") {
            dataBlocks.push_back(block);
        }
    }
    // An EXPECT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(dataBlocks.size(), 2u);
    // The block is a 24-byte header and five equal records; the remote frame group is empty and
    // adds none. The one-byte record id is part of the result, so this is the distance from one
    // record to the next.
    file.recordBytes = (dataBlocks[0].length - 24) / 5;
    return file;
}

// Presence and order are often all a damaged file can be checked for, and a list of ids shows both
// in one comparison.
std::vector<uint32_t> idsOf(const std::vector<cBusMsgHelper_t>& records) {
    std::vector<uint32_t> ids;
    for (const auto& record : records) {
        ids.push_back(record.id);
    }
    return ids;
}

TEST(RecordIteration, UnreadableDataGiveNoInventedRecords) {
    DamagedFile file = twoDataGroups();
    std::vector<mdfw::BlockInfo> dataBlocks;
    for (const auto& block : file.blocks) {
        if (block.id == "##DT") {
            dataBlocks.push_back(block);
        }
    }
    ASSERT_EQ(dataBlocks.size(), 2u);
    ASSERT_EQ(file.bytes.substr(dataBlocks[0].offset, 4), "##DT");
    ASSERT_EQ(file.bytes[dataBlocks[0].offset + 24], 1);  // the first record's id: channel group 1

    // A record id that names no channel group: the records before it are all the layer delivers.
    std::string unknownId = file.bytes;
    // Hits the id of the third record, behind the header and two whole records. Frames 0x100 and
    // 0x101 stay, 0x102 to 0x104 do not, and the LIN frame of the other data group is still read.
    unknownId[dataBlocks[0].offset + 24 + 2 * file.recordBytes] = 0x7F;
    EXPECT_EQ(idsOf(readAllRecords(unknownId)), (std::vector<uint32_t>{0x100, 0x101, 0x11}));

    // A data block cut short by the end of the file: only its whole records are read (here none).
    const mdfw::BlockInfo last = dataBlocks[0].offset > dataBlocks[1].offset ? dataBlocks[0] : dataBlocks[1];
    // Removes the last three bytes of that block, which leaves its final record incomplete.
    std::string truncated = file.bytes.substr(0, last.offset + last.length - 3);
    const auto records = readAllRecords(truncated);
    for (const auto& record : records) {
        // None of the written ids is 0, so a 0 would come from a sample that was counted but never
        // filled.
        EXPECT_NE(record.id, 0u) << "a record of samples never read";
    }
    // When the LIN block is last, its one record is lost and five CAN records stay; when the CAN
    // block is last, the LIN record alone stays.
    EXPECT_EQ(records.size(), last.offset == dataBlocks[1].offset ? 5u : 1u);
}

TEST(RecordIteration, SampleCountsThatLieDoNotSizeTheRecordArray) {
    mdfw::MdfWriter writer;
    startAt(writer);
    auto& can = writer.addDataGroup().addGroup(BusKind::CanDataFrame);
    for (int i = 0; i < 5; ++i) {
        can.addFrame(canFrame(0.1 * i, 1, 0x200 + i, false, 1, {static_cast<uint8_t>(i)}));
    }
    constexpr uint64_t claimed = 1ull << 40;  // far more records than memory could hold
    // The group claims 2 to the power of 40 records while five are in the file, so reserving
    // memory by the claim would fail.
    can.setCycleCountOverride(claimed);
    std::vector<mdfw::BlockInfo> blocks;
    const std::string bytes = writer.build(&blocks);
    const mdfw::BlockInfo* group = mdfw::findBlock(blocks, "##CG");
    ASSERT_NE(group, nullptr);
    uint64_t stored = 0;
    std::memcpy(&stored, bytes.data() + group->offset + 80, 8);  // cg_cycle_count after six links
    // Confirms that the claim reached the file; otherwise the test would pass with an ordinary
    // count.
    ASSERT_EQ(stored, claimed);

    EXPECT_EQ(idsOf(readAllRecords(bytes)), (std::vector<uint32_t>{0x200, 0x201, 0x202, 0x203, 0x204}));

    // A data group that cannot be read at all keeps the count it claims: the other data groups
    // still give their records.
    mdfw::MdfWriter zipped;
    startAt(zipped);
    auto& dg = zipped.addDataGroup();
    mdfw::DataLayout deflate;
    deflate.block = mdfw::DataLayout::Block::Deflate;
    dg.setLayout(deflate);
    auto& zippedCan = dg.addGroup(BusKind::CanDataFrame);
    for (int i = 0; i < 5; ++i) {
        zippedCan.addFrame(canFrame(0.1 * i, 1, 0x300 + i, false, 1, {static_cast<uint8_t>(i)}));
    }
    zippedCan.setCycleCountOverride(claimed);
    // In a data group of its own with the default layout, so the damage to the compressed block
    // does not touch it.
    zipped.addDataGroup().addGroup(BusKind::LinFrame).addFrame(linFrame(0.25, 1, 0x11, 1, {0x77}));
    std::string zippedBytes = zipped.build(&blocks);
    const mdfw::BlockInfo* dz = mdfw::findBlock(blocks, "##DZ");
    ASSERT_NE(dz, nullptr);
    ASSERT_EQ(zippedBytes.substr(dz->offset + 24, 2), "DT");  // dz_org_block_type
    uint64_t inflated = 0;
    std::memcpy(&inflated, zippedBytes.data() + dz->offset + 32, 8);  // dz_org_data_length
    // The compressed bytes stay as they are and only the stated original length grows, so the
    // block cannot be expanded to what it states.
    mdfw::patchU64(zippedBytes, dz->offset + 32, inflated * 100000);  // more than deflate can give
    EXPECT_EQ(idsOf(readAllRecords(zippedBytes)), (std::vector<uint32_t>{0x11}));
}

}  // namespace

namespace {

TEST(RecordIteration, IdeSetsBit31WhicheverChannelComesFirst) {
    mdfw::GroupSpec spec = mdfw::busGroup(BusKind::CanRemoteFrame);
    auto ide = std::find_if(spec.members.begin(), spec.members.end(),
                            [](const mdfw::Member& m) { return m.name == "CAN_RemoteFrame.IDE"; });
    // Needed before the rotation, where ide + 1 would step past the end if the member were not
    // found.
    ASSERT_NE(ide, spec.members.end());
    // Moves IDE to the front and keeps the others in order. The byte offsets travel with the
    // members, so the listing changes and the record layout does not. A reader that assigned the
    // id after setting bit 31 would lose the bit; 0x81ABCDEF is expected.
    std::rotate(spec.members.begin(), ide, ide + 1);  // IDE now listed before ID
    mdfw::MdfWriter writer;
    startAt(writer);
    BusFrame frame = canFrame(0.1, 1, 0x1ABCDEF, true, 2, {});
    writer.addDataGroup().addGroup(spec).addFrame(frame);
    expectSameRecords(readAllRecords(writer.build()), {expectedRecord(BusKind::CanRemoteFrame, frame)});
}

// Comparisons with such a time are all false, so a plain less-than is no valid order for sorting
// or merging. Expected are 0.1, 0.15, 0.2 and then the unordered time, as ids 3, 4, 1, 2, with
// none dropped.
TEST(RecordIteration, NotANumberTimeSortsLastAndEveryRecordIsHandedOut) {
    mdfw::MdfWriter writer;
    startAt(writer);
    auto& dg = writer.addDataGroup();
    auto& a = dg.addGroup(BusKind::CanDataFrame);
    auto& b = dg.addGroup(BusKind::CanDataFrame);
    a.addFrame(canFrame(0.2, 1, 1, false, 0, {}));
    a.addFrame(canFrame(std::nan(""), 1, 2, false, 0, {}));
    a.addFrame(canFrame(0.1, 1, 3, false, 0, {}));
    b.addFrame(canFrame(0.15, 2, 4, false, 0, {}));
    EXPECT_EQ(idsOf(readAllRecords(writer.build())), (std::vector<uint32_t>{3, 4, 1, 2}));
}

}  // namespace

namespace {

TEST(RecordIteration, FramesWhosePayloadIsLostAreDroppedAndCounted) {
    // CAN FD frames whose payloads are in signal data written last, LIN frames between them; the
    // file ends inside the third payload.
    mdfw::MdfWriter writer;
    startAt(writer);
    auto& dataGroup = writer.addDataGroup();
    mdfw::GroupSpec spec = mdfw::busGroup(BusKind::CanDataFrame);
    spec.dataBytes = mdfw::DataBytesStorage::SdBlock;
    // Puts the payloads at the end of the file, so a cut there leaves the records and the LIN data
    // whole.
    spec.signalDataLast = true;
    auto& can = dataGroup.addGroup(spec);
    auto& lin = dataGroup.addGroup(BusKind::LinFrame);
    for (int i = 0; i < 6; ++i) {
        BusFrame frame = canFrame(0.01 * i, 1, 0x100 + i, false, 2, {static_cast<uint8_t>(i), 0xC4});
        // These flags are set so that a LIN record built in storage used by a dropped CAN FD frame
        // would show leftovers.
        frame.edl = 1;
        frame.brs = 1;
        frame.esi = 1;
        can.addFrame(frame);
        if (i < 4) {
            lin.addFrame(linFrame(0.01 * i + 0.005, 2, 0x20 + i, 1, {static_cast<uint8_t>(0x50 + i)}));
        }
    }
    std::vector<mdfw::BlockInfo> blocks;
    const std::string bytes = writer.build(&blocks);
    const mdfw::BlockInfo* sd = mdfw::findBlock(blocks, "##SD");
    ASSERT_NE(sd, nullptr);
    ASSERT_EQ(sd->offset + sd->length, bytes.size());
    // Keeps 39 bytes of the block: the 24-byte header, two whole values of a 4-byte length and 2
    // bytes each, and 3 bytes of the third value.
    const std::string cut = bytes.substr(0, sd->offset + 24 + 2 * (4 + 2) + 3);

    {
        // The uncut file is the control: six CAN and four LIN records, nothing lost, so the counts
        // below come from the cut alone.
        const ReadOutcome whole = readWithLoss(bytes);
        EXPECT_EQ(whole.records.size(), 10u);
        EXPECT_FALSE(whole.loss.damaged);
        EXPECT_EQ(whole.loss.readRecords, 10u);
        EXPECT_EQ(whole.loss.lostRecords, 0u);
    }
    const ReadOutcome outcome = readWithLoss(cut);
    EXPECT_TRUE(outcome.loss.damaged);
    EXPECT_TRUE(outcome.loss.lostKnown);
    // Two CAN frames still have their payload and all four LIN frames are intact; the other four
    // CAN frames are dropped rather than given zeros. Read and lost add up to the ten written.
    EXPECT_EQ(outcome.loss.readRecords, 6u);
    EXPECT_EQ(outcome.loss.lostRecords, 4u);
    ASSERT_EQ(outcome.records.size(), 6u);
    // In time order, with 0x102 to 0x105 gone from between and after the LIN records.
    const uint32_t wantIds[] = {0x100, 0x20, 0x101, 0x21, 0x22, 0x23};
    for (size_t i = 0; i < 6; ++i) {
        const cBusMsgHelper_t& record = outcome.records[i];
        EXPECT_EQ(record.id, wantIds[i]) << i;
        if (record.frameType == BUS_FRAME_CAN_DATA_FRAME) {
            EXPECT_EQ(bytesOf(record.data), (std::vector<uint8_t>{static_cast<uint8_t>(record.id - 0x100), 0xC4})) << i;
            EXPECT_EQ(record.can.edl, 1) << i;
        } else {
            // LIN records placed where dropped CAN FD frames were keep none of their fields.
            ASSERT_EQ(record.frameType, BUS_FRAME_LIN_FRAME) << i;
            EXPECT_EQ(record.busChannel, 2) << i;
            EXPECT_EQ(bytesOf(record.data), (std::vector<uint8_t>{static_cast<uint8_t>(0x50 + record.id - 0x20)})) << i;
            EXPECT_EQ(record.lin.receivedDataByteCount, 1) << i;
            EXPECT_EQ(record.lin.checksum, 0) << i;
            EXPECT_EQ(record.lin.checksumModel, 0) << i;
        }
    }
    // Without an iterator the loss is reported as zero, so a caller can ask before checking the
    // pointer.
    EXPECT_EQ(mdfReaderIteratorGetLoss(nullptr).lostRecords, 0u);
}

TEST(RecordIteration, RecordsMissingFromAGroupAreCountedAsLost) {
    DamagedFile file = twoDataGroups();
    const mdfw::BlockInfo* firstData = mdfw::findBlock(file.blocks, "##DT");
    ASSERT_NE(firstData, nullptr);
    std::string unknownId = file.bytes;
    // The same damage as above, seen through the loss figures this time: the third record's id
    // names no group.
    unknownId[firstData->offset + 24 + 2 * file.recordBytes] = 0x7F;
    const ReadOutcome outcome = readWithLoss(unknownId);
    EXPECT_EQ(idsOf(outcome.records), (std::vector<uint32_t>{0x100, 0x101, 0x11}));
    EXPECT_TRUE(outcome.loss.damaged);
    EXPECT_EQ(outcome.loss.readRecords, 3u);
    // Six records were written and three read. The two behind the damaged one are counted as lost
    // too, although their own bytes are unchanged, because reading of that data group ends at the
    // unknown id.
    EXPECT_EQ(outcome.loss.lostRecords, 3u);
}

}  // namespace
