/*
 * Tests LZSS decompression in two layers: a decoder that is fed and emptied by hand, and a
 * read-only stream that decompresses what an inner stream delivers. Compressed data is a run of
 * bits, where a 1 starts a literal byte and a 0 starts a reference back into earlier output, with
 * W bits for the distance and L bits for the length. Hand-made bytes fix the format, and an
 * encoder supplies larger data for round trips. The decoder is driven by alternating sink and
 * poll, with finish asking whether output is still due.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "core/lzss.h"
#include "core/streams.h"
#include "support/container/container_builder.h"
#include "support/container/lzss_encoder.h"

namespace {

// Takes ints because values such as 0xA0 in a braced list of char would be a narrowing error where
// char is signed.
std::string bytesOf(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) {
        out.push_back(static_cast<char>(v));
    }
    return out;
}

// Decompresses through the stream in reads of readSize; -1 in *error when a read failed.
std::string decompress(const std::string& compressed, uint8_t w, uint8_t l, uint64_t readSize = 4096) {
    cStream_t* inner = ctrw::memoryStreamOf(compressed);
    cStream_t* lzss = streamLzssCreate(inner, w, l);
    EXPECT_NE(lzss, nullptr);
    std::string out;
    std::string buffer(readSize, '\0');
    for (;;) {
        int64_t got = streamRead(lzss, buffer.data(), readSize);
        // A failed expectation does not stop the function, so the test for got <= 0 must also end
        // the loop on an error, before the negative count is cast to a size.
        EXPECT_GE(got, 0);
        if (got <= 0) {
            break;
        }
        out.append(buffer.data(), static_cast<size_t>(got));
    }
    streamClose(lzss);
    streamClose(inner);
    return out;
}

TEST(LzssTest, DecodesHandMadeBitStreams) {
    struct Case {
        const char* name;
        uint8_t w, l;
        std::string compressed;
        std::string expected;
    };
    // Both fields are stored less one. 0xA0 0x80 0x08 reads as 1 01000001 ('A'), then 0 00000000
    // 0010: distance 1, length 3, with two bits over. In the last coded case 'a' and 'b' are
    // followed by 0 00000000001 0011, distance 2 and length 4, which copies "abab".
    const Case cases[] = {
        // literal 'A', then distance 1 length 3 overlapping its own output
        {"overlapping copy", 8, 4, bytesOf({0xA0, 0x80, 0x08}), "AAAA"},
        {"trailing bits ignored", 8, 4, bytesOf({0xA0, 0x80}), "A"},
        {"reference before any output reads zeros", 8, 4, bytesOf({0x02, 0x10}), std::string(3, '\0')},
        {"index read in two steps", 11, 4, bytesOf({0xB0, 0xD8, 0x80, 0x04, 0xC0}), "ababab"},
        {"empty input", 8, 4, "", ""},
    };
    for (const Case& c : cases) {
        // Reads of one byte stop in the middle of a copy, so the decoder must keep its place
        // between calls.
        for (uint64_t readSize : {1u, 7u, 4096u}) {
            EXPECT_EQ(decompress(c.compressed, c.w, c.l, readSize), c.expected) << c.name << ", reads of " << readSize;
        }
    }
}

TEST(LzssTest, CountFieldsWiderThanEightBitsAreReadInTwoSteps) {
    // W = 12, L = 10: literal 'x', then distance 1 with length 700 (count 699 = 0x2BB).
    ctrw::BitWriter bits;
    bits.literal('x');
    // The writer takes the real distance and length; the stored count is 699. One literal and 700
    // copies make 701 bytes.
    bits.reference(1, 700, 12, 10);
    EXPECT_EQ(decompress(bits.finish(), 12, 10, 7), std::string(701, 'x'));
}

TEST(LzssTest, DecoderRefusesParametersOutsideItsLimits) {
    struct Case {
        uint16_t inputSize;
        uint8_t w, l;
        bool accepted;
    };
    // The cases sit on the edges of what is accepted: W from 4 to 15, L from 3 to W - 1, and an
    // input buffer of at least one byte.
    const Case cases[] = {{1024, 3, 2, false},  {1024, 16, 4, false}, {1024, 8, 2, false}, {1024, 8, 8, false},
                          {0, 8, 4, false},     {1024, 4, 3, true},   {1024, 15, 14, true}, {1, 10, 4, true}};
    for (const Case& c : cases) {
        cLzssDecoder_t* d = lzssDecoderCreate(c.inputSize, c.w, c.l);
        EXPECT_EQ(d != nullptr, c.accepted) << "size " << c.inputSize << " W " << int(c.w) << " L " << int(c.l);
        // A decoder is released with plain free, which also accepts the null of a refused one.
        std::free(d);
        cStream_t* inner = ctrw::memoryStreamOf("");
        cStream_t* s = streamLzssCreate(inner, c.w, c.l);
        // The stream is not given an input size, so the case refused for size 0 alone is accepted
        // here.
        EXPECT_EQ(s != nullptr, c.accepted || c.inputSize == 0) << "stream W " << int(c.w) << " L " << int(c.l);
        streamClose(s);
        streamClose(inner);
    }
    EXPECT_EQ(streamLzssCreate(nullptr, 8, 4), nullptr);
}

// The densest data there is: references of the greatest length, then a literal where the bits left
// hold one, filling the bytes with fewer spare bits than any item takes.
TEST(LzssTest, MaxOutputIsWhatTheDensestDataDecodesTo) {
    struct Case {
        uint8_t w, l;
        int references, literals;
    };
    // A reference takes 1 + W + L bits and a literal 9. For W 10, L 4, one of each is 15 + 9 = 24
    // bits, exactly 3 bytes, and decodes to 16 + 1 = 17 bytes.
    const Case cases[] = {{4, 3, 1, 0}, {4, 3, 5, 0}, {10, 4, 40, 0}, {10, 4, 1, 1}, {15, 14, 9, 0}, {15, 14, 1, 1}};
    for (const Case& c : cases) {
        ctrw::BitWriter bits;
        for (int i = 0; i < c.references; ++i) {
            // The greatest length is 2 to the power L, because the count is stored less one.
            bits.reference(1, 1u << c.l, c.w, c.l);
        }
        for (int i = 0; i < c.literals; ++i) {
            bits.literal('x');
        }
        const std::string data = bits.finish();
        const std::string out = decompress(data, c.w, c.l);
        EXPECT_EQ(out.size(), lzssMaxOutput(data.size(), c.w, c.l))
            << "W " << int(c.w) << " L " << int(c.l) << ", " << c.references << " references";
    }
    // 64 KiB at the widest parameters hold 17,476 references of 16,384 bytes: 286 MB.
    EXPECT_EQ(lzssMaxOutput(65536, 15, 14), 17476u * 16384u);
    EXPECT_EQ(lzssMaxOutput(0, 10, 4), 0u);
    // The true figure does not fit 64 bits, so the result stays at the largest value and does not
    // wrap to a small one.
    EXPECT_EQ(lzssMaxOutput(~uint64_t{0} / 4, 15, 14), ~uint64_t{0});
}

TEST(LzssTest, DecoderResumesAtAnyBitWithOneByteOfInputAtATime) {
    const std::string compressed = bytesOf({0xB0, 0xD8, 0x80, 0x04, 0xC0});
    // An input buffer of one byte forces the decoder to stop inside tags, fields and literals and
    // to continue with the next byte.
    cLzssDecoder_t* d = lzssDecoderCreate(1, 11, 4);
    ASSERT_NE(d, nullptr);
    std::string out;
    uint8_t buffer[2];
    uint64_t taken = 0;
    uint64_t produced = 0;
    for (char c : compressed) {
        auto byte = static_cast<uint8_t>(c);
        ASSERT_EQ(lzssSink(d, &byte, 1, &taken), 0);
        EXPECT_EQ(taken, 1u);
        EXPECT_EQ(lzssSink(d, &byte, 1, &taken), 1);  // full until polled
        EXPECT_EQ(taken, 0u);
        int32_t polled;
        // A result of 1 asks for another poll, and 0 means more input is needed. The last poll can
        // still deliver bytes, so they are appended before the result is tested.
        do {
            polled = lzssPoll(d, buffer, sizeof(buffer), &produced);
            out.append(reinterpret_cast<char*>(buffer), produced);
        } while (polled == 1);
        EXPECT_EQ(polled, 0);
    }
    EXPECT_EQ(out, "ababab");
    // The six padding bits left over are not output that is due, so finish reports completion.
    EXPECT_EQ(lzssFinish(d), 0);
    EXPECT_EQ(lzssSink(nullptr, buffer, 1, &taken), -1);
    EXPECT_EQ(lzssPoll(nullptr, buffer, 1, &produced), -1);
    EXPECT_EQ(lzssFinish(nullptr), -1);
    std::free(d);
}

TEST(LzssTest, FinishReportsPendingCopyOutput) {
    cLzssDecoder_t* d = lzssDecoderCreate(16, 8, 4);
    const std::string compressed = bytesOf({0xA0, 0x80, 0x08});
    uint64_t taken = 0;
    ASSERT_EQ(lzssSink(d, reinterpret_cast<const uint8_t*>(compressed.data()), compressed.size(), &taken), 0);
    uint8_t out[2];
    uint64_t produced = 0;
    EXPECT_EQ(lzssPoll(d, out, sizeof(out), &produced), 1);
    EXPECT_EQ(produced, 2u);
    EXPECT_EQ(lzssFinish(d), 1);  // two more bytes of the copy are due
    // This poll delivers the last two bytes and still returns 1, since the output buffer was
    // filled. Only the next one, with nothing produced, shows that the decoder is drained.
    EXPECT_EQ(lzssPoll(d, out, sizeof(out), &produced), 1);
    EXPECT_EQ(lzssPoll(d, out, sizeof(out), &produced), 0);
    EXPECT_EQ(produced, 0u);
    EXPECT_EQ(lzssFinish(d), 0);
    std::free(d);
}

TEST(LzssTest, RoundTripsEncoderOutputForEveryParameterShape) {
    // The fixed seed gives the same data on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string data;
    // Text-like runs, repeats at long distances and noise, so that every field width is exercised.
    for (int block = 0; block < 200; ++block) {
        int kind = block % 3;
        if (kind == 0) {
            // The size test keeps the subtraction below from wrapping; until there is enough data,
            // these blocks become noise too.
            data += "CAN_DataFrame " + std::to_string(block * 977) + ";";
        } else if (kind == 1 && data.size() > 5000) {
            // The copied text lies 5000 - block bytes back, more than 4800. That is beyond the
            // 2048 bytes W = 11 can reach but within the 32768 of W = 15.
            data += data.substr(data.size() - 5000 + block, 300);
        } else {
            for (int i = 0; i < 50; ++i) {
                data.push_back(static_cast<char>(random()));
            }
        }
    }
    struct Params {
        uint8_t w, l;
    };
    for (Params p : {Params{4, 3}, Params{8, 4}, Params{10, 4}, Params{11, 9}, Params{15, 14}, Params{15, 3}}) {
        std::string compressed = ctrw::lzssEncode(data, p.w, p.l);
        EXPECT_EQ(decompress(compressed, p.w, p.l, 333), data) << "W " << int(p.w) << " L " << int(p.l);
    }
}

TEST(LzssTest, StreamOffersOnlyReading) {
    cStream_t* inner = ctrw::memoryStreamOf("");
    cStream_t* s = streamLzssCreate(inner, 8, 4);
    // The operations this stream lacks answer -1, where the CRC stream answers -2 for tell and
    // seek.
    EXPECT_EQ(streamWrite(s, "x", 1), -1);
    EXPECT_EQ(streamTell(s), -1);
    EXPECT_EQ(streamSeek(s, 0, STREAM_SEEK_SET), -1);
    char byte;
    EXPECT_EQ(streamRead(s, &byte, 1), 0);
    EXPECT_EQ(streamClose(s), 0);
    EXPECT_EQ(streamClose(nullptr), 0);
    streamClose(inner);
}

}  // namespace
