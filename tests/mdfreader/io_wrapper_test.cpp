/*
 * Drives cIO_wrapper, a std::streambuf over a cStream_t, and checks both the characters it
 * delivers and the stream calls it makes for them. The tests in memory use a RecordingStream,
 * whose callbacks serve bytes and log each seek and read; where the calls matter, a test clears
 * the log first and compares it as a whole. The last two tests use real files to check where the
 * stream stands, and that it is still open, once the wrapper is gone.
 */
#include "mdfreader/io_wrapper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/common/temp_folder.h"

namespace {

// A read-only stream over bytes in memory that records every call, so the tests see each seek and read.
struct RecordingStream : cStream_t {
    std::string bytes;
    int64_t offset = 0;
    bool failSeeks = false;
    std::vector<std::string> calls;
};

// Logs the count asked for, not the count delivered, and moves the offset by what was copied. With
// 1500 bytes and offset 1024, a read of 1024 returns 476; at the end it returns 0.
int64_t recordingRead(cStream_t* self, void* destination, uint64_t count) {
    auto* s = static_cast<RecordingStream*>(self);
    s->calls.push_back("read " + std::to_string(count));
    const int64_t available = static_cast<int64_t>(s->bytes.size()) - s->offset;
    const int64_t n = available < static_cast<int64_t>(count) ? (available > 0 ? available : 0) : count;
    std::memcpy(destination, s->bytes.data() + s->offset, static_cast<size_t>(n));
    s->offset += n;
    return n;
}

// The call is logged before it can fail, and a failed seek leaves the offset alone. A target
// before the start fails, while one past the end is accepted.
int64_t recordingSeek(cStream_t* self, int64_t offset, uint32_t whence) {
    auto* s = static_cast<RecordingStream*>(self);
    s->calls.push_back("seek " + std::to_string(offset) + " " + std::to_string(whence));
    if (s->failSeeks) {
        return -1;
    }
    const int64_t base = whence == STREAM_SEEK_END ? static_cast<int64_t>(s->bytes.size())
                         : whence == STREAM_SEEK_CUR ? s->offset
                                                    : 0;
    if (base + offset < 0) {
        return -1;
    }
    s->offset = base + offset;
    return s->offset;
}

int64_t recordingTell(cStream_t* self) { return static_cast<RecordingStream*>(self)->offset; }

const cStreamOps_t recordingOps = {recordingRead, nullptr, recordingTell, recordingSeek, nullptr};

std::string patternBytes(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        // The term i * 7 alone repeats after 256 bytes, so windows 1024 apart would look the same.
        // Adding i / 251 tells them apart: byte 0 is 0 and byte 1024 is 4.
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    }
    return bytes;
}

// Must outlive the wrapper that reads its stream, so the tests declare it first.
struct Fixture {
    RecordingStream stream;
    explicit Fixture(size_t size) {
        stream.ops = &recordingOps;
        stream.bytes = patternBytes(size);
    }
};

TEST(IoWrapper, NullStreamThrowsNoInputArgument) {
    try {
        cIO_wrapper wrapper(nullptr);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "No input argument");
    }
}

TEST(IoWrapper, EmptyStreamGivesEndOfFileAtOnce) {
    Fixture f(0);
    cIO_wrapper wrapper(&f.stream);
    EXPECT_EQ(wrapper.sgetc(), std::char_traits<char>::eof());
}

TEST(IoWrapper, ReadsFrontToBackInWindowsOf1024AfterASeekEach) {
    Fixture f(1500);
    f.stream.offset = 500;  // construction seeks back to the start
    cIO_wrapper wrapper(&f.stream);
    EXPECT_EQ(f.stream.offset, 0);
    f.stream.calls.clear();

    std::string got(1500, '\0');
    EXPECT_EQ(wrapper.sgetn(got.data(), 1000), 1000);
    EXPECT_EQ(wrapper.windowPosition(), 0);
    // The first 24 of these characters come from the old window and the other 476 from a new one,
    // which starts at 1024.
    EXPECT_EQ(wrapper.sgetn(got.data() + 1000, 500), 500);
    EXPECT_EQ(wrapper.windowPosition(), 1024);
    EXPECT_EQ(got, f.stream.bytes);
    EXPECT_EQ(wrapper.sgetc(), std::char_traits<char>::eof());
    EXPECT_EQ(wrapper.windowPosition(), 1500);
    // A refill seeks to its own position first and so does not rely on where the stream was left.
    // It asks for 1024 bytes even when 476 or none remain; the empty read at 1500 is what gives
    // end of file.
    EXPECT_EQ(f.stream.calls, (std::vector<std::string>{"seek 0 0", "read 1024", "seek 1024 0", "read 1024",
                                                        "seek 1500 0", "read 1024"}));
}

TEST(IoWrapper, CharactersAreHandedOutAsUnsignedValues) {
    Fixture f(0);
    f.stream.bytes = std::string("\xFF\x80", 2);
    cIO_wrapper wrapper(&f.stream);
    // As a signed char 0xFF would widen to -1, the usual end-of-file value, and reading would stop
    // at a valid byte.
    EXPECT_EQ(wrapper.sbumpc(), 0xFF);
    EXPECT_EQ(wrapper.sbumpc(), 0x80);
    EXPECT_EQ(wrapper.sbumpc(), std::char_traits<char>::eof());
}

TEST(IoWrapper, SeekFromCurrentCountsTakenCharactersAndEmptiesWindow) {
    Fixture f(5000);
    cIO_wrapper wrapper(&f.stream);
    ASSERT_EQ(wrapper.pubseekpos(2048), 2048);
    char taken[10];
    ASSERT_EQ(wrapper.sgetn(taken, 10), 10);
    EXPECT_EQ(std::memcmp(taken, f.stream.bytes.data() + 2048, 10), 0);
    f.stream.calls.clear();

    // The stream itself already stands at 3072, behind the window, so the answer has to be the
    // window's start plus the characters taken: 2048 + 10.
    EXPECT_EQ(wrapper.pubseekoff(0, std::ios_base::cur), 2058);
    EXPECT_EQ(wrapper.windowPosition(), 2058);
    EXPECT_EQ(wrapper.in_avail(), 0);  // the window was emptied, even though it held offset 2058
    EXPECT_EQ(wrapper.sgetc(), static_cast<unsigned char>(f.stream.bytes[2058]));
    // The first seek belongs to pubseekoff, the second to the refill that sgetc needs.
    EXPECT_EQ(f.stream.calls, (std::vector<std::string>{"seek 2058 0", "seek 2058 0", "read 1024"}));
}

TEST(IoWrapper, SeekToEndAnswersTheSizeAndThenEndOfFile) {
    Fixture f(3000);
    cIO_wrapper wrapper(&f.stream);
    EXPECT_EQ(wrapper.pubseekoff(0, std::ios_base::end), 3000);
    EXPECT_EQ(wrapper.sgetc(), std::char_traits<char>::eof());
    EXPECT_EQ(wrapper.pubseekoff(-1, std::ios_base::end), 2999);
    EXPECT_EQ(wrapper.sgetc(), static_cast<unsigned char>(f.stream.bytes[2999]));
}

TEST(IoWrapper, UnknownDirectionAnswersMinusOneAndKeepsPosition) {
    Fixture f(3000);
    cIO_wrapper wrapper(&f.stream);
    ASSERT_EQ(wrapper.pubseekpos(100), 100);
    // The value 7 is none of beg, cur and end. The refusal must not disturb reading, which goes on
    // at 100.
    EXPECT_EQ(wrapper.pubseekoff(0, static_cast<std::ios_base::seekdir>(7)), -1);
    EXPECT_EQ(wrapper.windowPosition(), 100);
    EXPECT_EQ(wrapper.sgetc(), static_cast<unsigned char>(f.stream.bytes[100]));
}

TEST(IoWrapper, FailedSeekAnswersMinusOneAndReadsGiveEndOfFileUntilNextSeek) {
    Fixture f(3000);
    cIO_wrapper wrapper(&f.stream);
    f.stream.failSeeks = true;
    EXPECT_EQ(wrapper.pubseekpos(10), -1);
    // The stream can seek again from here, yet the wrapper still gives end of file: it goes by its
    // own failed seek until another one succeeds.
    f.stream.failSeeks = false;
    EXPECT_EQ(wrapper.sgetc(), std::char_traits<char>::eof());
    EXPECT_EQ(wrapper.pubseekpos(10), 10);
    EXPECT_EQ(wrapper.sgetc(), static_cast<unsigned char>(f.stream.bytes[10]));
}

TEST(IoWrapper, StreamWithoutSeekReadsAsEndOfFile) {
    Fixture f(100);
    // Static, because the stream keeps a pointer to the table.
    static const cStreamOps_t noSeekOps = {recordingRead, nullptr, nullptr, nullptr, nullptr};
    f.stream.ops = &noSeekOps;
    cIO_wrapper wrapper(&f.stream);
    EXPECT_EQ(wrapper.sgetc(), std::char_traits<char>::eof());
    EXPECT_EQ(wrapper.pubseekpos(0), -1);  // the stream's -2 is reported as the failure value
}

TEST(IoWrapper, DestroyingLeavesTheFileStreamOpenWhereItWas) {
    TempFolder folder;
    const std::string bytes = patternBytes(4000);
    folder.writeFile("input.bin", bytes);
    cStream_t* stream = streamFileOpen(folder.file("input.bin").c_str(), FILE_STREAM_READ);
    ASSERT_NE(stream, nullptr);
    {
        // The inner block ends the wrapper and the istream before the stream is looked at again.
        cIO_wrapper wrapper(stream);
        std::istream input(&wrapper);
        input.seekg(3000);
        char got[4];
        input.read(got, 4);
        EXPECT_EQ(std::string(got, 4), bytes.substr(3000, 4));
    }
    EXPECT_EQ(streamTell(stream), 4000);  // one window read from 3000 reached the end
    char next;
    EXPECT_EQ(streamSeek(stream, 1, STREAM_SEEK_SET), 1);
    EXPECT_EQ(streamRead(stream, &next, 1), 1);
    EXPECT_EQ(next, bytes[1]);
    // The wrapper does not own the stream, so closing it is left to the test, and it must succeed.
    EXPECT_EQ(streamClose(stream), 0);
}

TEST(IoWrapper, WritesThePutAreaAtThePosition) {
    TempFolder folder;
    cStream_t* stream = streamFileOpen(folder.file("out.bin").c_str(), FILE_STREAM_WRITE);
    ASSERT_NE(stream, nullptr);
    {
        cIO_wrapper wrapper(stream);
        const std::string text = patternBytes(1500);
        EXPECT_EQ(wrapper.sputn(text.data(), 1500), 1500);
        // Characters can still wait in the put area after sputn; the sync hands them to the stream
        // and moves the position to 1500.
        EXPECT_EQ(wrapper.pubsync(), 0);
        EXPECT_EQ(wrapper.windowPosition(), 1500);
    }
    // Closed before the file is read back, so that nothing is still held in a buffer.
    EXPECT_EQ(streamClose(stream), 0);
    EXPECT_EQ(folder.readFile("out.bin"), patternBytes(1500));
}

}  // namespace
