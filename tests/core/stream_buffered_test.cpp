/*
 * Tests a read-only stream that fetches whole blocks from an inner stream and serves small reads
 * and seeks out of the block it holds. The inner stream here counts the calls that reach it, so
 * the tests can show both the right bytes and the calls saved. The buffered stream keeps its own
 * position, which may differ from where inner stands. The data is a ramp, so a byte read tells the
 * position it came from.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/streams.h"
#include "support/container/container_builder.h"

namespace {

// Forwards to a memory stream and counts what reaches it, to show what the buffer spares inner.
struct cCountingStream_t : cStream_t {
    // Borrowed: closing the counting stream does not close this one, which Counting does at its
    // end.
    cStream_t* inner;
    std::vector<uint64_t> readSizes;
    int seeks = 0;
    int closes = 0;
};

int64_t countingRead(cStream_t* self, void* destination, uint64_t count) {
    auto* s = static_cast<cCountingStream_t*>(self);
    // Records the size asked for, not the size delivered, so a short read at the end still shows
    // the full block size.
    s->readSizes.push_back(count);
    return streamRead(s->inner, destination, count);
}
int64_t countingTell(cStream_t* self) { return streamTell(static_cast<cCountingStream_t*>(self)->inner); }
int64_t countingSeek(cStream_t* self, int64_t offset, uint32_t whence) {
    auto* s = static_cast<cCountingStream_t*>(self);
    ++s->seeks;
    return streamSeek(s->inner, offset, whence);
}
// Just counts, so that a test can go on using the stream after an owner has closed it.
int32_t countingClose(cStream_t* self) {
    ++static_cast<cCountingStream_t*>(self)->closes;
    return 0;
}
const cStreamOps_t countingOps = {countingRead, nullptr, countingTell, countingSeek, countingClose};

// Byte i holds i modulo 256, so below position 128 a char read back equals its position.
std::string ramp(size_t n) {
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<char>(i);
    }
    return bytes;
}

// Keeps the data, the counting stream and the memory stream behind it together for one test.
// Buffered streams point into it and must be closed before it goes.
struct Counting {
    explicit Counting(size_t n) : bytes(ramp(n)) {
        stream.ops = &countingOps;
        stream.inner = ctrw::memoryStreamOf(bytes);
    }
    ~Counting() { streamClose(stream.inner); }
    std::string bytes;
    cCountingStream_t stream;
};

TEST(BufferedStreamTest, OneLargeReadRefillsUntilDoneAndThenAnswersZero) {
    Counting inner(20);
    cStream_t* s = streamBufferedCreate(&inner.stream, 0, 8);
    ASSERT_NE(s, nullptr);
    std::string out(32, '\0');
    EXPECT_EQ(streamRead(s, out.data(), 20), 20);
    EXPECT_EQ(out.substr(0, 20), inner.bytes);
    // Twenty bytes take three refills. The last one asks for 8 and gets 4, so even a large read
    // goes through the block.
    EXPECT_EQ(inner.stream.readSizes, (std::vector<uint64_t>{8, 8, 8}));
    EXPECT_EQ(streamRead(s, out.data(), 5), 0);
    EXPECT_EQ(streamTell(s), 20);
    EXPECT_EQ(streamRead(s, out.data(), 0), 0);
    EXPECT_EQ(streamClose(s), 0);
}

TEST(BufferedStreamTest, AReleasedBlockKeepsThePositionAndServesLaterReadsFromInner) {
    const size_t whole = 200 * 1024;  // larger than what a released stream keeps
    Counting inner(whole);
    cStream_t* s = streamBufferedCreate(&inner.stream, 0, whole);
    ASSERT_NE(s, nullptr);
    std::string out(whole, '\0');
    ASSERT_EQ(streamRead(s, out.data(), 1000), 1000);
    // The first read filled a block of 200 KiB, so inner stands far beyond 1000. Releasing must
    // keep the logical position and have the next load start there, not where inner stopped.
    streamBufferedRelease(s);
    EXPECT_EQ(streamTell(s), 1000);
    ASSERT_EQ(streamRead(s, out.data(), 10), 10);
    EXPECT_EQ(out.substr(0, 10), inner.bytes.substr(1000, 10));
    EXPECT_EQ(inner.stream.readSizes.back(), 64u * 1024u) << "later reads go through a small block";
    ASSERT_EQ(streamSeek(s, 5, STREAM_SEEK_SET), 5);
    ASSERT_EQ(streamRead(s, out.data(), whole - 5), static_cast<int64_t>(whole - 5));
    EXPECT_EQ(out.substr(0, whole - 5), inner.bytes.substr(5));
    streamBufferedRelease(s);  // a second release keeps the small block
    ASSERT_EQ(streamSeek(s, 0, STREAM_SEEK_SET), 0);
    ASSERT_EQ(streamRead(s, out.data(), 3), 3);
    EXPECT_EQ(out.substr(0, 3), inner.bytes.substr(0, 3));
    // Release can be called on a stream without knowing its kind; nothing happens to one that is
    // not buffered.
    streamBufferedRelease(inner.stream.inner);  // another kind of stream: left alone
    EXPECT_EQ(streamClose(s), 0);
}

TEST(BufferedStreamTest, CapacityIsRaisedToAMultipleOfEight) {
    for (uint64_t requested : {1u, 13u, 16u}) {
        Counting inner(100);
        cStream_t* s = streamBufferedCreate(&inner.stream, 0, requested);
        char byte;
        ASSERT_EQ(streamRead(s, &byte, 1), 1);
        // Rounded up: 1 becomes 8, 13 becomes (13 + 7) / 8 * 8 = 16, and 16 stays.
        EXPECT_EQ(inner.stream.readSizes.at(0), (requested + 7) / 8 * 8) << "requested " << requested;
        streamClose(s);
    }
}

TEST(BufferedStreamTest, SeeksInsideTheHeldBlockDoNotTouchInner) {
    Counting inner(100);
    cStream_t* s = streamBufferedCreate(&inner.stream, 0, 16);
    char out[4];
    ASSERT_EQ(streamSeek(s, 40, STREAM_SEEK_SET), 40);  // loads 40..55
    // Taken after the block is loaded, so that later calls to inner show up as a difference.
    int seeks = inner.stream.seeks;
    size_t reads = inner.stream.readSizes.size();
    // 56 is one past the last held byte and still needs no call to inner. Going back 10 from there
    // gives 46.
    for (int64_t target : {40, 47, 55, 56}) {
        EXPECT_EQ(streamSeek(s, target, STREAM_SEEK_SET), target);
        EXPECT_EQ(streamTell(s), target);
    }
    EXPECT_EQ(streamSeek(s, -10, STREAM_SEEK_CUR), 46);
    ASSERT_EQ(streamRead(s, out, 4), 4);
    EXPECT_EQ(out[0], 46);
    EXPECT_EQ(inner.stream.seeks, seeks);
    EXPECT_EQ(inner.stream.readSizes.size(), reads);
    // Refused seeks, to a negative position or with an unknown whence, leave the position at 50,
    // just after the four bytes read.
    EXPECT_EQ(streamSeek(s, -1, STREAM_SEEK_SET), -1);
    EXPECT_EQ(streamSeek(s, 0, 3), -1);
    EXPECT_EQ(streamTell(s), 50);
    streamClose(s);
}

TEST(BufferedStreamTest, SizeAndEndSeekReachBeyondTheBuffer) {
    Counting inner(100);
    cStream_t* s = streamBufferedCreate(&inner.stream, 0, 8);
    char out[8];
    ASSERT_EQ(streamRead(s, out, 3), 3);
    // Finding the size must not move the reader: the position stays 3 and the next byte is number
    // 3.
    EXPECT_EQ(streamSize(s), 100);
    EXPECT_EQ(streamTell(s), 3);
    ASSERT_EQ(streamRead(s, out, 1), 1);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(streamSeek(s, 0, STREAM_SEEK_END), 100);
    EXPECT_EQ(streamRead(s, out, 8), 0);
    EXPECT_EQ(streamSeek(s, -2, STREAM_SEEK_END), 98);
    // Two bytes before the end, a read of 8 is short and delivers bytes 98 and 99.
    EXPECT_EQ(streamRead(s, out, 8), 2);
    EXPECT_EQ(out[1], 99);
    // Beyond the end: the stream stands there with nothing to read.
    EXPECT_EQ(streamSeek(s, 500, STREAM_SEEK_SET), 500);
    EXPECT_EQ(streamRead(s, out, 8), 0);
    EXPECT_EQ(streamTell(s), 500);
    streamClose(s);
}

TEST(BufferedStreamTest, ASeekInnerRefusesHoldsNoBytesFromElsewhere) {
    // A memory stream refuses seeks beyond its capacity and stays where it was.
    cStream_t* inner = ctrw::memoryStreamOf(ramp(100));
    cStream_t* s = streamBufferedCreate(inner, 0, 8);
    char out[8];
    ASSERT_EQ(streamRead(s, out, 3), 3);
    // The buffered stream reports 1000 although inner refused to go there. A read must then give
    // nothing, neither from the old block nor from where inner still stands.
    EXPECT_EQ(streamSeek(s, 1000, STREAM_SEEK_SET), 1000);
    EXPECT_EQ(streamRead(s, out, 8), 0);
    EXPECT_EQ(streamTell(s), 1000);
    // A later seek to a valid position makes the stream usable again.
    EXPECT_EQ(streamSeek(s, 50, STREAM_SEEK_SET), 50);
    ASSERT_EQ(streamRead(s, out, 1), 1);
    EXPECT_EQ(out[0], 50);
    streamClose(s);
    streamClose(inner);
}

TEST(BufferedStreamTest, CloseClosesInnerOnlyWhenItOwnsIt) {
    Counting inner(10);
    // The second argument decides on ownership: with 0 closing leaves inner alone, with 1 it
    // closes inner as well.
    cStream_t* borrowing = streamBufferedCreate(&inner.stream, 0, 8);
    ASSERT_EQ(streamClose(borrowing), 0);
    EXPECT_EQ(inner.stream.closes, 0);
    char byte;
    EXPECT_EQ(streamRead(&inner.stream, &byte, 1), 1);  // still usable
    cStream_t* owning = streamBufferedCreate(&inner.stream, 1, 8);
    ASSERT_EQ(streamClose(owning), 0);
    EXPECT_EQ(inner.stream.closes, 1);
    // A capacity of 0 is refused and not rounded up like other sizes.
    EXPECT_EQ(streamBufferedCreate(&inner.stream, 0, 0), nullptr);
}

TEST(BufferedStreamTest, HasNoWriteOperation) {
    Counting inner(10);
    cStream_t* s = streamBufferedCreate(&inner.stream, 0, 8);
    // A missing write operation answers -2, so a caller can tell it from a write of no bytes.
    EXPECT_EQ(streamWrite(s, "x", 1), -2);
    streamClose(s);
}

}  // namespace
