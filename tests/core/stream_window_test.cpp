/*
 * Treats a part of another stream as a stream of its own, with positions counted from the base.
 * The tests fill an inner memory stream, open a window on it, and check that reads, writes and
 * seeks stay within the bounds. The window moves the inner stream's position but does not own that
 * stream, so the window is closed first and the inner stream separately.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/streams.h"
#include "support/container/container_builder.h"

namespace {

// Each byte holds its own offset modulo 256, so a value read through a window tells which inner
// byte it came from.
std::string ramp(size_t n) {
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<char>(i);
    }
    return bytes;
}

TEST(WindowStreamTest, ShowsThePartBetweenBaseAndEnd) {
    cStream_t* inner = ctrw::memoryStreamOf(ramp(200));
    cStream_t* w = streamWindowCreate(inner, 28, 100);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(streamTell(w), 0);
    std::string out(100, '\0');
    // The end is exclusive: 100 - 28 gives 72 bytes, with values 28 to 99.
    ASSERT_EQ(streamRead(w, out.data(), 100), 72);
    EXPECT_EQ(out[0], 28);
    EXPECT_EQ(out[71], 99);
    EXPECT_EQ(streamRead(w, out.data(), 1), 0);
    EXPECT_EQ(streamSeek(w, 0, STREAM_SEEK_END), 72);
    EXPECT_EQ(streamSeek(w, -5, STREAM_SEEK_SET), 0);  // before the start lands on it
    EXPECT_EQ(streamSeek(w, 200, STREAM_SEEK_SET), 72);
    EXPECT_EQ(streamSeek(w, -2, STREAM_SEEK_CUR), 70);
    EXPECT_EQ(streamSeek(w, 0, 7), -1);
    EXPECT_EQ(streamSeek(w, -10, STREAM_SEEK_END), 62);
    // Window position 62 is inner offset 28 + 62 = 90; reading one byte leaves the inner stream at
    // 91.
    ASSERT_EQ(streamRead(w, out.data(), 1), 1);
    EXPECT_EQ(out[0], 90);
    EXPECT_EQ(streamClose(w), 0);
    EXPECT_EQ(streamTell(inner), 91);  // inner stays open
    streamClose(inner);
}

TEST(WindowStreamTest, WithoutEndRunsToTheEndOfInner) {
    cStream_t* inner = ctrw::memoryStreamOf(ramp(200));
    cStream_t* w = streamWindowCreate(inner, 28, -1);
    EXPECT_EQ(streamSeek(w, 0, STREAM_SEEK_END), 172);
    EXPECT_EQ(streamSeek(w, 0, STREAM_SEEK_SET), 0);
    std::string out(300, '\0');
    EXPECT_EQ(streamRead(w, out.data(), out.size()), 172);
    streamClose(w);
    streamClose(inner);
}

TEST(WindowStreamTest, WritesStopAtTheEnd) {
    cStream_t* inner = ctrw::memoryStreamOf(std::string(16, '.'));
    cStream_t* w = streamWindowCreate(inner, 4, 8);
    // Only offsets 4 to 7 belong to the window, so half of the text is taken and the dots from 8
    // on must survive.
    EXPECT_EQ(streamWrite(w, "abcdefgh", 8), 4);
    EXPECT_EQ(ctrw::readAll(inner), "....abcd........");
    streamClose(w);
    streamClose(inner);
}

TEST(WindowStreamTest, RefusesANullInner) { EXPECT_EQ(streamWindowCreate(nullptr, 0, 0), nullptr); }

}  // namespace
