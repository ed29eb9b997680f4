/*
 * Pins down how a memory stream keeps size, capacity and position apart. Writing moves the
 * position and grows the size, with the capacity doubling as needed; a seek from the start may go
 * as far as the capacity without changing the size, and a seek beyond the end from the end fills
 * the gap with zeros and does grow it. The tests write first, then seek, then compare what can be
 * read back. The helper readAll gives the whole content wherever the position was.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/streams.h"
#include "support/container/container_builder.h"

namespace {

TEST(MemoryStreamTest, GrowsByDoublingAndRefusesSeeksBeyondCapacity) {
    cStream_t* s = streamMemoryCreate();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(streamWrite(s, "a", 1), 1);
    EXPECT_EQ(streamSeek(s, 2, STREAM_SEEK_SET), 2);  // capacity 2
    EXPECT_EQ(streamSeek(s, 3, STREAM_SEEK_SET), -1);
    streamClose(s);

    s = streamMemoryCreate();
    ASSERT_EQ(streamWrite(s, "12345", 5), 5);  // capacity 8
    EXPECT_EQ(streamSeek(s, 7, STREAM_SEEK_SET), 7);
    EXPECT_EQ(streamSeek(s, 9, STREAM_SEEK_SET), -1);
    // The refused seek to 9 must not have moved the position from 7.
    EXPECT_EQ(streamTell(s), 7);
    char out[8];
    EXPECT_EQ(streamRead(s, out, 8), 0);  // between size and capacity: nothing to read
    EXPECT_EQ(streamSeek(s, -1, STREAM_SEEK_SET), -1);
    EXPECT_EQ(streamSeek(s, 0, 3), -1);
    // Size 5 plus 3 is 8, and unlike the seek to 7 above this one makes the three added bytes part
    // of the content.
    EXPECT_EQ(streamSeek(s, 3, STREAM_SEEK_END), 8);
    EXPECT_EQ(ctrw::readAll(s), std::string("12345\0\0\0", 8));
    streamClose(s);
}

TEST(MemoryStreamTest, ReadsBackWhatWasWrittenFromAnyPosition) {
    cStream_t* s = streamMemoryCreate();
    std::string big(100000, '\0');
    for (size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>(i * 7);
    }
    ASSERT_EQ(streamWrite(s, big.data(), big.size()), static_cast<int64_t>(big.size()));
    EXPECT_EQ(streamSeek(s, -10, STREAM_SEEK_END), 99990);
    char out[20];
    // From 99990 only 10 bytes are left, so the last one delivered is byte 99999.
    EXPECT_EQ(streamRead(s, out, 20), 10);
    EXPECT_EQ(out[9], big[99999]);
    EXPECT_EQ(streamSeek(s, 3, STREAM_SEEK_SET), 3);
    EXPECT_EQ(streamWrite(s, "xy", 2), 2);  // overwriting keeps the size
    EXPECT_EQ(streamSeek(s, 0, STREAM_SEEK_END), 100000);
    EXPECT_EQ(ctrw::readAll(s).substr(0, 6), big.substr(0, 3) + "xy" + big.substr(5, 1));
    streamClose(s);
}

TEST(MemoryStreamTest, AWriteAfterASeekPastTheEndLeavesZerosInTheGap) {
    cStream_t* t = streamMemoryCreate();
    ASSERT_EQ(streamWrite(t, "abc", 3), 3);  // capacity 4
    // Offset 4 is the capacity, the furthest a seek from the start may go. Offset 3 is skipped and
    // must read as zero, not as whatever the buffer held.
    ASSERT_EQ(streamSeek(t, 4, STREAM_SEEK_SET), 4);
    ASSERT_EQ(streamWrite(t, "Z", 1), 1);
    EXPECT_EQ(ctrw::readAll(t), std::string("abc\0Z", 5));
    streamClose(t);
}

TEST(MemoryStreamTest, ExtendingSeekWritesZerosInPieces) {
    cStream_t* s = streamMemoryCreate();
    ASSERT_EQ(streamWrite(s, "x", 1), 1);
    EXPECT_EQ(streamSeek(s, 1300, STREAM_SEEK_END), 1301);
    EXPECT_EQ(streamTell(s), 1301);
    std::string all = ctrw::readAll(s);
    EXPECT_EQ(all, "x" + std::string(1300, '\0'));
    EXPECT_EQ(streamClose(s), 0);
}

// Over a memory stream, which hands out what it holds in reads of any size: the size asked for is
// read across several chunks, appended to what the text held, and a size beyond the data fails.
TEST(MemoryStreamTest, ReadWholeAppendsExactlyTheSizeAskedOrFails) {
    std::string data(70000, '\0');
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<char>(i * 7);
    }
    cStream_t* s = streamMemoryCreate();
    ASSERT_EQ(streamWrite(s, data.data(), data.size()), static_cast<int64_t>(data.size()));
    // The write left the position at the end, where there would be nothing to read.
    streamSeek(s, 0, STREAM_SEEK_SET);
    std::string content = "head";
    EXPECT_TRUE(streamReadWhole(s, static_cast<int64_t>(data.size()), &content));
    EXPECT_EQ(content, "head" + data);

    streamSeek(s, 0, STREAM_SEEK_SET);
    std::string cut;
    EXPECT_FALSE(streamReadWhole(s, static_cast<int64_t>(data.size()) + 1, &cut)) << "one byte more than held";
    // A failed read still leaves the bytes it got in the text, so a caller has to go by the return
    // value and not by the content.
    EXPECT_EQ(cut, data);
    EXPECT_FALSE(streamReadWhole(s, -1, &cut));
    EXPECT_FALSE(streamReadWhole(nullptr, 1, &cut));
    streamClose(s);
}

}  // namespace
