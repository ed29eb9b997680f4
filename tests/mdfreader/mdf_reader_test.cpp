/*
 * Builds small MDF files in memory with MdfWriter, changes one property at a time and checks
 * whether mdfReaderCreate accepts them. Bytes pass through OpenedFixture, which writes them to a
 * temporary file and opens a stream and a reader on it; a null reader beside an open stream means
 * the file was refused. Other cases cover null arguments, stream ownership after a refusal, and
 * reading through a buffered stream that releases its block. The log bridge cases share the
 * process-wide output level and callback, so their fixture saves and restores both around each
 * test.
 */
#include "mdfreader/mdf_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/streams.h"
#include "mdf/mdflog.h"
#include "mdfreader/reader_test_support.h"
#include "support/common/captured_stderr.h"
#include "support/common/payload_bytes.h"
#include "support/mdf/mdf_writer.h"

namespace {

// A minimal accepted file with one CAN data frame, changed by each case.
mdfw::MdfWriter& withOneFrame(mdfw::MdfWriter& writer) {
    // The caller owns the writer and gets the same one back, so calls chain as in
    // withOneFrame(writer).build().
    auto& group = writer.addDataGroup().addGroup(mdfw::BusKind::CanDataFrame);
    mdfw::BusFrame frame;
    frame.timestamp = 0.25;
    frame.busChannel = 1;
    frame.id = 0x123;
    frame.dlc = 1;
    frame.data = {0x42};
    group.addFrame(frame);
    return writer;
}

// Sets the tool id alone; a case that needs a vendor element or no tool id element changes the
// returned comment before adding it.
mdfw::FileHistoryComment toolComment(const std::string& toolId) {
    mdfw::FileHistoryComment comment;
    comment.toolId = toolId;
    return comment;
}

// One row of the acceptance table. The change is a plain function pointer, so the lambdas in the
// table cannot capture anything.
struct AcceptanceCase {
    const char* name;
    void (*change)(mdfw::MdfWriter&);
    bool accepted;
};

// Each row departs from an accepted file in one respect, so a wrong verdict points to one rule.
// Blanks around the program id are tolerated, while its letter case and length count.
const AcceptanceCase acceptanceCases[] = {
    {"defaults (4.11)", [](mdfw::MdfWriter&) {}, true},
    {"version 4.20", [](mdfw::MdfWriter& w) { w.setVersion("4.20"); }, true},
    {"version 4.10", [](mdfw::MdfWriter& w) { w.setVersion("4.10"); }, false},
    {"version 4.21", [](mdfw::MdfWriter& w) { w.setVersion("4.21"); }, false},
    {"program id padded with blanks", [](mdfw::MdfWriter& w) { w.setProgramId("ZQ", ' '); }, true},
    {"program id with leading blanks", [](mdfw::MdfWriter& w) { w.setProgramId("  ZQ", ' '); }, true},
    {"program id lower case", [](mdfw::MdfWriter& w) { w.setProgramId("zq"); }, false},
    {"program id of another program", [](mdfw::MdfWriter& w) { w.setProgramId("ZQX"); }, false},
    {"empty tool vendor element",
     [](mdfw::MdfWriter& w) {
         // The writer starts with an accepted history. Left in place, it would stand beside the
         // new one, and the number of histories could decide the verdict instead of the vendor.
         w.clearFileHistories();
         auto comment = toolComment("ZQ");
         comment.hasToolVendor = true;
         w.addFileHistory(comment);
     },
     true},
    {"non-empty tool vendor",
     [](mdfw::MdfWriter& w) {
         w.clearFileHistories();
         auto comment = toolComment("ZQ");
         comment.hasToolVendor = true;
         comment.toolVendor = "Someone";
         w.addFileHistory(comment);
     },
     false},
    {"two file histories naming the tool",
     [](mdfw::MdfWriter& w) {
         w.clearFileHistories();
         // Each of these histories would be accepted alone, so the refusal comes from there being
         // two.
         w.addFileHistory(toolComment("ZQ"));
         w.addFileHistory(toolComment("ZQ"));
     },
     false},
    {"no file history", [](mdfw::MdfWriter& w) { w.clearFileHistories(); }, false},
    {"file history without comment",
     [](mdfw::MdfWriter& w) {
         w.clearFileHistories();
         w.addFileHistory(mdfw::MdfWriter::FileHistory{});
     },
     false},
    {"tool id lower case",
     [](mdfw::MdfWriter& w) {
         w.clearFileHistories();
         w.addFileHistory(toolComment("zq"));
     },
     false},
    {"tool id with a third character",
     [](mdfw::MdfWriter& w) {
         w.clearFileHistories();
         w.addFileHistory(toolComment("ZQ2"));
     },
     false},
    {"tool id surrounded by white space",
     [](mdfw::MdfWriter& w) {
         w.clearFileHistories();
         w.addFileHistory(toolComment("\n   ZQ \t\n"));
     },
     true},
    {"no tool id element",
     [](mdfw::MdfWriter& w) {
         w.clearFileHistories();
         auto comment = toolComment("ZQ");
         // The text "ZQ" stays set but its element is left out, which differs from the case above
         // where the history has no comment at all.
         comment.hasToolId = false;
         w.addFileHistory(comment);
     },
     false},
};

// The stream is asserted first, so that a file that failed to open is not taken for one the reader
// refused.
TEST(MdfReader, AcceptsOnlyTheLoggerFamily) {
    for (const AcceptanceCase& c : acceptanceCases) {
        mdfw::MdfWriter writer;
        c.change(withOneFrame(writer));
        OpenedFixture fixture(writer.build());
        ASSERT_NE(fixture.stream(), nullptr) << c.name;
        EXPECT_EQ(fixture.reader() != nullptr, c.accepted) << c.name;
    }
}

// Checks the writer rather than the reader: the acceptance table proves little if the
// identification bytes are not what its rows claim.
TEST(MdfReader, FixtureIdentificationFollowsTheFormat) {
    mdfw::MdfWriter writer;
    writer.setVersion("4.20");
    const std::string bytes = withOneFrame(writer).build();
    // Stops the test before the reads at fixed offsets; substr(64, 4) throws when the string is
    // shorter than 64 bytes.
    ASSERT_GE(bytes.size(), 64u);
    EXPECT_EQ(bytes.substr(0, 8), "MDF     ");
    EXPECT_EQ(bytes.substr(8, 8), "4.20    ");
    EXPECT_EQ(bytes.substr(16, 2), "ZQ");
    uint16_t versionNumber = 0;
    std::memcpy(&versionNumber, bytes.data() + 28, 2);  // id_ver, little-endian
    EXPECT_EQ(versionNumber, 420);
    EXPECT_EQ(bytes.substr(64, 4), "##HD");  // the header follows the 64-byte identification
}

// A refusal must leave the stream with the caller, who goes on to seek, read and close it here.
TEST(MdfReader, RefusesANonMdfStreamAndLeavesItOpen) {
    TempFolder folder;
    // Far longer than the 64-byte identification, so the content and not the length leads to the
    // refusal.
    folder.writeFile("notes.mf4", std::string(4096, 'x'));
    cStream_t* stream = streamFileOpen(folder.file("notes.mf4").c_str(), FILE_STREAM_READ);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(mdfReaderCreate(stream), nullptr);
    char byte = 0;
    // The attempt to create a reader may have moved the position, so go back before reading the
    // first byte.
    EXPECT_EQ(streamSeek(stream, 0, STREAM_SEEK_SET), 0);
    EXPECT_EQ(streamRead(stream, &byte, 1), 1);
    EXPECT_EQ(byte, 'x');
    EXPECT_EQ(streamClose(stream), 0);
}

TEST(MdfReader, NullArgumentsHaveNoEffect) {
    EXPECT_EQ(mdfReaderCreate(nullptr), nullptr);
    mdfReaderFree(nullptr);
    cFileInfo_t info;
    mdfReaderGetFileInfo(nullptr, &info);
    EXPECT_EQ(info.startTime, 0.0);
    EXPECT_EQ(mdfReaderGetIterator(nullptr), nullptr);
    EXPECT_EQ(mdfReaderIteratorNext(nullptr), nullptr);
    mdfReaderIteratorFree(nullptr);
    EXPECT_EQ(getToolId(nullptr), "");
    EXPECT_EQ(getToolVendor(nullptr), "");

    // The second half has a real reader and a null output, through the method and through the
    // entry point. There is no value to compare: returning at all is the result.
    mdfw::MdfWriter writer;
    OpenedFixture fixture(withOneFrame(writer).build());
    ASSERT_NE(fixture.reader(), nullptr);
    fixture.reader()->getFileInfo(nullptr);
    mdfReaderGetFileInfo(fixture.reader(), nullptr);
}

// Reads the same bytes twice, first through a plain file stream and then through a buffered one
// told to release its block, and compares the records one by one.
TEST(MdfReader, GivesTheSameRecordsWhenItReleasesTheReadAheadBlockAfterReading) {
    mdfw::MdfWriter writer;
    auto& group = writer.addDataGroup().addGroup(mdfw::BusKind::CanDataFrame);
    for (int i = 0; i < 4000; ++i) {  // a file larger than the block a released stream keeps
        mdfw::BusFrame frame;
        frame.timestamp = 0.001 * i;
        frame.busChannel = 1;
        frame.id = 0x100 + i % 7;
        frame.dlc = 8;
        frame.data.assign(8, static_cast<uint8_t>(i));
        group.addFrame(frame);
    }
    const std::string bytes = writer.build();
    // A smaller file could stay wholly in the block that is kept, and the reads after the release
    // would test nothing.
    ASSERT_GT(bytes.size(), 64u * 1024u);
    const std::vector<cBusMsgHelper_t> want = readAllRecords(bytes);
    ASSERT_EQ(want.size(), 4000u);

    OpenedFixture file(bytes);
    cStream_t* buffered = streamBufferedCreate(file.stream(), 0, bytes.size());
    cMdfReader_t* reader = mdfReaderCreate(buffered);
    ASSERT_NE(reader, nullptr);
    // Asked for before the iterator is made, because making the iterator is what reads the
    // records.
    mdfReaderReleaseAfterReading(reader, buffered);
    cMdfReaderIterator_t* iterator = mdfReaderGetIterator(reader);
    ASSERT_NE(iterator, nullptr);
    for (const cBusMsgHelper_t& expected : want) {
        const cBusMsgHelper_t* got = mdfReaderIteratorNext(iterator);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->timestamp, expected.timestamp);
        EXPECT_EQ(got->id, expected.id);
        EXPECT_EQ(bytesOf(got->data), bytesOf(expected.data));
    }
    EXPECT_EQ(mdfReaderIteratorNext(iterator), nullptr);
    mdfReaderIteratorFree(iterator);

    std::string again(bytes.size(), '\0');  // the released stream still serves every byte
    ASSERT_EQ(streamSeek(buffered, 0, STREAM_SEEK_SET), 0);
    ASSERT_EQ(streamRead(buffered, again.data(), again.size()), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(again, bytes);
    // The reader goes before the stream it reads from; the file stream beneath is closed last,
    // when the fixture leaves scope.
    mdfReaderFree(reader);
    EXPECT_EQ(streamClose(buffered), 0);
}

// Restores the output level and the layer's callback that a test changed.
class LogBridgeTest : public ::testing::Test {
protected:
    // Both values are process-wide, so a change left behind would reach later tests in the same
    // program.
    void SetUp() override {
        savedLevel_ = logOutputLevel;
        savedCallback_ = mdf::MdfLogStream::LogFunction1();
    }
    // Runs even when a failed ASSERT ends the test body early, which a restore at the end of the
    // body would not.
    void TearDown() override {
        logSetOutputLevel(savedLevel_);
        mdf::MdfLogStream::SetLogFunction1(savedCallback_);
    }

private:
    int32_t savedLevel_ = LOG_LEVEL_NONE;
    mdf::MdfLogFunction1 savedCallback_;
};

// Calls the bridge directly, without installing it, so severities outside the named range can be
// passed too.
TEST_F(LogBridgeTest, MapsSeveritiesToLevels) {
    struct Case {
        uint8_t severity;
        const char* letter;  // null: dropped
    };
    const Case cases[] = {{0, nullptr}, {1, nullptr}, {2, "I"}, {3, "I"}, {4, "W"},
                          {5, "E"},     {6, "E"},     {7, "E"}, {8, "F"}, {9, nullptr}, {255, nullptr}};
    mdf::MdfLocation location;
    location.line = 77;
    location.column = 5;
    location.file = "/build/src/mdf/block_reader.cpp";
    location.function = "ReadBlock";
    // At the most talkative level, an empty output can only come from the severity and not from
    // the level filter.
    logSetOutputLevel(LOG_LEVEL_VERBOSE);
    for (const Case& c : cases) {
        CapturedStderr captured;
        mdfReaderLogBridge(location, static_cast<mdf::MdfLogSeverity>(c.severity), "bad block");
        const std::string text = captured.text();
        if (c.letter == nullptr) {
            EXPECT_EQ(text, "") << "severity " << int(c.severity);
            continue;
        }
        EXPECT_NE(text.find(std::string(" ") + c.letter + " ReadBlock@block_reader.cpp:77 bad block\n"),
                  std::string::npos)
            << "severity " << int(c.severity) << ": " << text;
    }
}

TEST_F(LogBridgeTest, HonoursTheOutputLevel) {
    mdf::MdfLocation location;
    location.file = "x.cpp";
    location.function = "F";
    logSetOutputLevel(LOG_LEVEL_WARN);
    CapturedStderr captured;
    mdfReaderLogBridge(location, mdf::MdfLogSeverity::kNotice, "info text");
    mdfReaderLogBridge(location, mdf::MdfLogSeverity::kWarning, "warn text");
    const std::string text = captured.text();
    EXPECT_EQ(text.find("info text"), std::string::npos);
    EXPECT_NE(text.find("warn text"), std::string::npos);
    logSetOutputLevel(LOG_LEVEL_NONE);
    // The warning is still in the captured text, and the last check expects nothing at all.
    captured.clear();
    mdfReaderLogBridge(location, mdf::MdfLogSeverity::kEmergency, "fatal text");
    EXPECT_EQ(captured.text(), "");
}

// Goes through the layer's own callback, unlike the direct calls above, so it covers the
// installation as well.
TEST_F(LogBridgeTest, InstalledBridgeWritesTheLayersMessagesAboutARefusedFile) {
    mdfReaderInstallLogBridge();
    logSetOutputLevel(LOG_LEVEL_VERBOSE);
    CapturedStderr captured;
    mdfw::MdfWriter writer;
    withOneFrame(writer);
    std::string bytes = writer.build();
    // Keeps the 64 identification bytes and 36 of the header, so the file passes as MDF before the
    // layer finds the header cut.
    bytes.resize(100);  // identification and the start of a header that is cut off
    OpenedFixture fixture(bytes);
    EXPECT_EQ(fixture.reader(), nullptr);
    const std::string text = captured.text();
    // Looks for the separator the bridge puts between function and file, so the layer's wording
    // may change without breaking the test.
    EXPECT_NE(text.find('@'), std::string::npos) << "no message of the layer: " << text;
}

}  // namespace
