/*
 * Checks the cStream_t calls in two ways: on hand-made operation tables with empty entries, and on
 * file streams opened in a TempFolder or on /dev/full. Each call goes through the stream's table;
 * a missing operation answers -2, a null stream or a bad whence -1, and otherwise reads and writes
 * return a byte count and seeks the new position. Buffered data may reach the file only at the
 * close, so the tests close a stream before they read the file back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/stream.h"
#include "support/common/temp_folder.h"

namespace {

// Records the size of every write it takes.
struct cRecordingStream_t : cStream_t {
    std::vector<uint64_t> writes;
};

// The cast holds because recordingOps is set only on a cRecordingStream_t. It claims the full
// count as written, so the copy sees no short write.
int64_t recordingWrite(cStream_t* self, const void*, uint64_t count) {
    static_cast<cRecordingStream_t*>(self)->writes.push_back(count);
    return static_cast<int64_t>(count);
}

// Only the write entry is filled: a copy to this stream can rely on nothing else.
const cStreamOps_t recordingOps = {nullptr, recordingWrite, nullptr, nullptr, nullptr};
const cStreamOps_t emptyOps = {nullptr, nullptr, nullptr, nullptr, nullptr};

TEST(StreamTest, AbsentOperationsAnswerMinusTwoAndCloseOfNullIsZero) {
    cStream_t empty{&emptyOps};
    char byte = 0;
    EXPECT_EQ(streamRead(&empty, &byte, 1), -2);
    EXPECT_EQ(streamWrite(&empty, &byte, 1), -2);
    EXPECT_EQ(streamTell(&empty), -2);
    EXPECT_EQ(streamSeek(&empty, 0, STREAM_SEEK_SET), -2);
    // Unlike the other calls, a close without an operation is a success, so a stream on the stack
    // with nothing to release can be closed like any other.
    EXPECT_EQ(streamClose(&empty), 0);
    EXPECT_EQ(streamClose(nullptr), 0);
    EXPECT_EQ(streamSize(nullptr), -1);
    // The size has no entry of its own in the table, so a stream without operations passes on the
    // -2, while a null stream gives -1.
    EXPECT_EQ(streamSize(&empty), -2);
}

TEST(StreamTest, FileStreamModesOfferOnlyTheirOperations) {
    TempFolder folder;
    folder.writeFile("f", "abc");
    cStream_t* reader = streamFileOpen(folder.file("f").c_str(), FILE_STREAM_READ);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(streamWrite(reader, "x", 1), -2);
    EXPECT_EQ(streamClose(reader), 0);

    cStream_t* writer = streamFileOpen(folder.file("f").c_str(), FILE_STREAM_WRITE);
    ASSERT_NE(writer, nullptr);
    char byte = 0;
    EXPECT_EQ(streamRead(writer, &byte, 1), -2);
    EXPECT_EQ(streamClose(writer), 0);
    EXPECT_EQ(folder.readFile("f"), "") << "write mode truncates";

    EXPECT_EQ(streamFileOpen(folder.file("f").c_str(), 4), nullptr);
    // Unbuffered is accepted together with write or append, but not with read. A refused mode, a
    // null path and a missing file all give a null stream.
    EXPECT_EQ(streamFileOpen(folder.file("f").c_str(), FILE_STREAM_READ | FILE_STREAM_UNBUFFERED), nullptr);
    EXPECT_EQ(streamFileOpen(nullptr, FILE_STREAM_READ), nullptr);
    EXPECT_EQ(streamFileOpen(folder.file("missing").c_str(), FILE_STREAM_READ), nullptr);
}

TEST(StreamTest, AppendModeWritesAtTheEndAndCreatesAMissingFile) {
    TempFolder folder;
    folder.writeFile("f", "ab");
    // The same mode covers both starts: "f" keeps its "ab" and becomes "abcd", while "new" is
    // created and holds just "cd".
    for (const char* name : {"f", "new"}) {
        cStream_t* s = streamFileOpen(folder.file(name).c_str(), FILE_STREAM_APPEND | FILE_STREAM_UNBUFFERED);
        ASSERT_NE(s, nullptr) << name;
        char byte = 0;
        EXPECT_EQ(streamRead(s, &byte, 1), -2) << name;
        EXPECT_EQ(streamWrite(s, "cd", 2), 2) << name;
        EXPECT_EQ(streamClose(s), 0) << name;
    }
    EXPECT_EQ(folder.readFile("f"), "abcd");
    EXPECT_EQ(folder.readFile("new"), "cd");
}

// Without the runtime's buffer a refused write shows at the write itself, not only at the close.
TEST(StreamTest, UnbufferedWriteReachesTheSystemAtOnce) {
    cStream_t* s = streamFileOpen("/dev/full", FILE_STREAM_WRITE | FILE_STREAM_UNBUFFERED);
    if (s == nullptr) {
        GTEST_SKIP() << "/dev/full is not there";
    }
    // /dev/full refuses every write for lack of space. The failure shows as a count of 0, not as a
    // negative code, so a caller has to compare the count with what it asked for.
    EXPECT_EQ(streamWrite(s, "x", 1), 0);
    streamClose(s);
}

TEST(StreamTest, SizeLeavesPositionAndSeeksCheckWhence) {
    TempFolder folder;
    folder.writeFile("f", std::string(1000, 'z'));
    cStream_t* s = streamFileOpen(folder.file("f").c_str(), FILE_STREAM_READ);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(streamSeek(s, 0, STREAM_SEEK_SET), 0);
    char buffer[300];
    EXPECT_EQ(streamRead(s, buffer, sizeof(buffer)), 300);
    EXPECT_EQ(streamSize(s), 1000);
    // Measuring the size must not move the stream: it still stands at 300 after the first read.
    EXPECT_EQ(streamTell(s), 300);
    // 3 is none of the three whence values and is refused without moving the stream. From the end,
    // 1000 - 10 gives 990, and 2 more gives 992, which leaves 8 bytes for a read that asks for
    // 300. The read after that returns 0, the sign of the end.
    EXPECT_EQ(streamSeek(s, 5, 3), -1);
    EXPECT_EQ(streamSeek(s, -10, STREAM_SEEK_END), 990);
    EXPECT_EQ(streamSeek(s, 2, STREAM_SEEK_CUR), 992);
    EXPECT_EQ(streamRead(s, buffer, sizeof(buffer)), 8);
    EXPECT_EQ(streamRead(s, buffer, sizeof(buffer)), 0);
    EXPECT_EQ(streamClose(s), 0);
}

TEST(StreamTest, ReadWriteModeKeepsContentAndWritesInPlace) {
    TempFolder folder;
    folder.writeFile("f", "abcdef");
    cStream_t* s = streamFileOpen(folder.file("f").c_str(), FILE_STREAM_READ_WRITE);
    ASSERT_NE(s, nullptr);
    // Opening for read and write does not truncate, so writing two bytes at offset 2 replaces "cd"
    // and leaves the rest.
    EXPECT_EQ(streamSeek(s, 2, STREAM_SEEK_SET), 2);
    EXPECT_EQ(streamWrite(s, "XY", 2), 2);
    EXPECT_EQ(streamClose(s), 0);
    EXPECT_EQ(folder.readFile("f"), "abXYef");
}

TEST(StreamTest, FailedCloseReportsTheFailureAndReleasesTheStream) {
    cStream_t* s = streamFileOpen("/dev/full", FILE_STREAM_WRITE);
    if (s == nullptr) {
        GTEST_SKIP() << "/dev/full is not there";
    }
    EXPECT_EQ(streamWrite(s, "x", 1), 1);  // buffered: the failure shows when the buffer is flushed
    // Even a failed close ends the stream's life: the pointer must not be used or closed again.
    EXPECT_NE(streamClose(s), 0);         // the leak checker of the sanitizer build sees a lost object
}

TEST(StreamTest, CopyWritesEachDeliveredChunkOnce) {
    TempFolder folder;
    folder.writeFile("big", std::string(10000, 'q'));
    folder.writeFile("empty", "");
    struct Case {
        // 10000 bytes arrive as 4096 + 4096 + 1808: the last write carries only what the read
        // delivered, not a full buffer. An empty source causes no write at all.
        const char* name;
        std::vector<uint64_t> writes;
    } cases[] = {{"big", {4096, 4096, 1808}}, {"empty", {}}};
    for (const Case& c : cases) {
        cStream_t* source = streamFileOpen(folder.file(c.name).c_str(), FILE_STREAM_READ);
        ASSERT_NE(source, nullptr);
        cRecordingStream_t destination;
        // The table has to be set before the copy, which reaches recordingWrite through it. The
        // destination lives on the stack and is not closed.
        destination.ops = &recordingOps;
        streamCopy(source, &destination);
        EXPECT_EQ(destination.writes, c.writes) << c.name;
        streamClose(source);
    }
    // Null streams are accepted; the call only has to return.
    streamCopy(nullptr, nullptr);
}

}  // namespace
