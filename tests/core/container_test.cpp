/*
 * Checks how a file wrapped in compressed or encrypted layers is recognised, opened and refused.
 * Bytes from the ctrw builders, often with one field or bit changed, go through a memory stream to
 * containerProbe, which fills a header; header and stream then go to the opener for that type. An
 * opener returns a new stream over the unpacked content, or null when it refuses. openLayer does
 * this for one layer, and unwrapAll repeats it until the probe finds no further header. The caller
 * closes both the source and the opened stream, and tests capture stderr where a refusal must be
 * silent or name the checksum.
 */
#include <gtest/gtest.h>

#include <string>
#include <sys/resource.h>
#include <vector>

#include "core/container.h"
#include "core/log.h"
#include "core/lzss.h"
#include "core/streams.h"
#include "support/common/captured_stderr.h"
#include "support/container/container_builder.h"
#include "support/container/lzss_encoder.h"

namespace {

// Builds log-like lines such as "ts=1000 id=0x1F1 data=B" until n bytes are reached, then cuts the
// last line. The same n gives the same text, so tests can rebuild it for comparison, and the
// repeated patterns give the compressor references to emit.
std::string sampleContent(size_t n) {
    std::string out;
    for (size_t i = 0; out.size() < n; ++i) {
        out += "ts=" + std::to_string(i * 1000) + " id=0x1F" + std::to_string(i % 7) + " data=" +
               std::string(i % 5, static_cast<char>('A' + i % 26)) + "\n";
    }
    out.resize(n);
    return out;
}

// After openLayer returns, stream is already closed and only tells success (not null) from refusal
// (null). It must not be read.
struct Opened {
    cStream_t* stream = nullptr;
    std::string content;
};

// Opens the single layer of bytes as the per-file driver does: probe, then the opener of its type.
Opened openLayer(const std::string& bytes, const std::string& password = "correct horse") {
    Opened result;
    cStream_t* source = ctrw::memoryStreamOf(bytes);
    cContainerHeader_t header;
    if (containerProbe(source, &header)) {
        if (header.type == CONTAINER_TYPE_COMPRESSED) {
            result.stream = containerOpenCompressed(source, &header);
        } else if (header.type == CONTAINER_TYPE_ENCRYPTED) {
            result.stream = containerOpenEncrypted(source, &header, password);
        }
    }
    // The source is closed before the result is read, so this also checks that the opened stream
    // does not depend on it.
    streamClose(source);
    if (result.stream != nullptr) {
        result.content = ctrw::readAll(result.stream);
        streamClose(result.stream);
    }
    return result;
}

// True both when the probe finds no container and when the opener returns null; a test that must
// tell the two apart has to call them itself.
bool refused(const std::string& bytes, const std::string& password = "correct horse") {
    return openLayer(bytes, password).stream == nullptr;
}

// Unwraps every layer, closing each outer stream once the inner one is open.
std::string unwrapAll(const std::string& bytes, int* layers) {
    cStream_t* current = ctrw::memoryStreamOf(bytes);
    cContainerHeader_t header;
    *layers = 0;
    // The loop ends at the first content without a container header. That content must still be
    // readable from its first byte after the failed probe.
    while (containerProbe(current, &header)) {
        // Any type but compressed is taken as encrypted, and the password is fixed, so encrypted
        // fixtures for this function must be built with "pw".
        cStream_t* next = header.type == CONTAINER_TYPE_COMPRESSED ? containerOpenCompressed(current, &header)
                                                                   : containerOpenEncrypted(current, &header, "pw");
        streamClose(current);
        // current is closed before this check, so a refusal leaks nothing. layers then holds the
        // number of layers opened up to that point.
        if (next == nullptr) {
            return "<refused>";
        }
        current = next;
        ++*layers;
    }
    std::string content = ctrw::readAll(current);
    streamClose(current);
    return content;
}

// Turns error messages on for each test and off again after it. Without this the checks for
// checksum messages would find nothing, and the checks for silence would prove nothing.
class ContainerTest : public ::testing::Test {
protected:
    void SetUp() override { logSetOutputLevel(LOG_LEVEL_ERROR); }
    void TearDown() override { logSetOutputLevel(LOG_LEVEL_NONE); }
};

TEST_F(ContainerTest, ProbeReadsTheHeaderFields) {
    // The 20-byte header is the 12-byte signature, then one byte each for flags, crcFlag, type and
    // version, then the device ID, high byte first. The explicit length 8 would keep zero bytes,
    // at which a plain literal ends.
    std::string bytes = "Generic File" + std::string("\x01\x01\x22\x01\x12\x34\x56\x78", 8) + "rest";
    cStream_t* s = ctrw::memoryStreamOf(bytes);
    cContainerHeader_t header;
    ASSERT_TRUE(containerProbe(s, &header));
    EXPECT_EQ(header.flags, 1);
    EXPECT_EQ(header.crcFlag, 1);
    EXPECT_EQ(header.type, CONTAINER_TYPE_COMPRESSED);
    EXPECT_EQ(header.version, 1);
    EXPECT_EQ(header.deviceId, 0x12345678u);
    streamClose(s);
}

TEST_F(ContainerTest, ProbeRefusesWhatIsNoContainer) {
    const std::string good = ctrw::header(0x22, 0, 0, 1, 7);
    // Each case breaks one condition: the signature is case-sensitive, 19 bytes is one short of a
    // header, and an MDF file is long enough but starts differently.
    const std::pair<const char*, std::string> cases[] = {
        {"lower-case f", "Generic file" + good.substr(12)},
        {"19 bytes", good.substr(0, 19)},
        {"empty", ""},
        {"MDF file", "MDF     4.11    ZQ      " + std::string(40, '\0')},
    };
    for (const auto& [name, bytes] : cases) {
        cStream_t* s = ctrw::memoryStreamOf(bytes);
        cContainerHeader_t header;
        EXPECT_FALSE(containerProbe(s, &header)) << name;
        streamClose(s);
    }
    cContainerHeader_t header;
    EXPECT_FALSE(containerProbe(nullptr, &header));
}

TEST_F(ContainerTest, CompressedFixtureFollowsTheLayout) {
    std::string bytes = ctrw::buildCompressed("hello hello hello", {.windowBits = 10, .lookaheadBits = 4});
    EXPECT_EQ(bytes.substr(0, 12), "Generic File");
    EXPECT_EQ(bytes.substr(12, 4), std::string("\x01\x01\x22\x01", 4));
    EXPECT_EQ(ctrw::getU32Be(bytes, 16), 0x12345678u);
    // The lookahead bits are stored as a count, but the window as its size: 10 window bits become
    // 1 << 10 = 1024.
    EXPECT_EQ(ctrw::getU32Be(bytes, 20), 4u);
    EXPECT_EQ(ctrw::getU32Be(bytes, 24), 1024u);
    // The first item is the literal 'h' (tag 1, then 0x68): 1011 0100 0...
    EXPECT_EQ(static_cast<uint8_t>(bytes[28]), 0xB4);
    // The data lies between 28 bytes of header and parameters and the 4-byte footer, hence the
    // size less 32. The checksum covers this part only.
    std::string data = bytes.substr(28, bytes.size() - 32);
    EXPECT_EQ(ctrw::getU32Be(bytes, bytes.size() - 4), ctrw::footerCrc(data));
}

TEST_F(ContainerTest, CompressedRoundTripsWithAndWithoutFooter) {
    const std::string content = sampleContent(50000);
    for (bool withCrc : {true, false}) {
        // 4 and 15 are the ends of the accepted range, since windows of 8 and 65536 bytes are
        // refused below. w - 1 is the largest lookahead allowed, as one equal to the window bits
        // is refused too.
        for (unsigned w : {4u, 10u, 15u}) {
            ctrw::CompressedOptions options{.windowBits = w, .lookaheadBits = w - 1, .withCrc = withCrc};
            Opened opened = openLayer(ctrw::buildCompressed(content, options));
            EXPECT_NE(opened.stream, nullptr) << "W " << w << " crc " << withCrc;
            EXPECT_EQ(opened.content, content) << "W " << w << " crc " << withCrc;
        }
    }
    EXPECT_EQ(openLayer(ctrw::buildCompressed("", {})).content, "");
}

TEST_F(ContainerTest, CompressedWithoutFooterDecodesItsLastFourBytesAsData) {
    // With neither content nor footer this is just header and parameters, to which hand-made data
    // can be appended.
    std::string bytes = ctrw::buildCompressed("", {.withCrc = false});
    // Four literals, nothing else: the last four bytes of the file hold data, not a checksum.
    ctrw::BitWriter bits;
    for (char c : std::string("wxyz")) {
        bits.literal(static_cast<uint8_t>(c));
    }
    std::string data = bits.finish();
    // Four literals of 1 + 8 bits make 36 bits, so 5 bytes with 4 bits of padding that must not
    // decode to a fifth item. If the last four bytes were taken as a footer, the 8 bits left could
    // not hold even one literal.
    ASSERT_EQ(data.size(), 5u);
    Opened opened = openLayer(bytes + data);
    EXPECT_EQ(opened.content, "wxyz");
}

TEST_F(ContainerTest, CompressedParametersComeFromTheLowestBits) {
    // 0x01020304 ends in 0x04, the same 4 lookahead bits the data was packed with, so the content
    // must come out unchanged.
    const std::string content = sampleContent(3000);
    // Only the lowest byte of the lookahead word counts.
    Opened opened = openLayer(
        ctrw::buildCompressed(content, {.windowBits = 10, .lookaheadBits = 4, .lookaheadWordOverride = 0x01020304}));
    EXPECT_EQ(opened.content, content);
}

// The footer covers the data only: a changed bit of the parameter words is refused, or changes nothing.
TEST_F(ContainerTest, CompressedRefusesEveryChangedBitOfTheWindowSize) {
    const std::string content = sampleContent(3000);
    const std::string bytes = ctrw::buildCompressed(content, {});
    // Bytes 20 to 23 hold the lookahead word and 24 to 27 the window size. The upper three
    // lookahead bytes are ignored. The window size is a power of two, so flipping one bit leaves
    // either zero or a number with two bits set, and both are refused.
    for (size_t at = 20; at < ctrw::compressedDataOffset; ++at) {
        if (at == 23) {
            continue;  // the lookahead bits: other valid values decode to other bytes (see the reader's tests)
        }
        for (int bit = 0; bit < 8; ++bit) {
            std::string changed = bytes;
            changed[at] = static_cast<char>(changed[at] ^ (1 << bit));
            Opened opened = openLayer(changed);
            if (at < 23) {
                EXPECT_EQ(opened.content, content) << "byte " << at << " bit " << bit;
            } else {
                EXPECT_EQ(opened.stream, nullptr) << "byte " << at << " bit " << bit;
            }
        }
    }
}

TEST_F(ContainerTest, CompressedRefusesBadHeadersAndParametersSilently) {
    struct Case {
        const char* name;
        ctrw::CompressedOptions options;
    };
    // flags and crcFlag must agree and be 0 or 1. The window size must have exactly one bit set in
    // the whole 32-bit word: 0x0C00 has two, and 0x80000400 is 1024 plus the top bit. The smallest
    // lookahead accepted in these tests is 3.
    const Case cases[] = {
        {"flags 1 crcFlag 0", {.flagsOverride = 1, .crcFlagOverride = 0}},
        {"flags 0 crcFlag 1", {.flagsOverride = 0, .crcFlagOverride = 1}},
        {"flags 2", {.flagsOverride = 2, .crcFlagOverride = 2}},
        {"version 2", {.versionOverride = 2}},
        {"window size 0", {.windowSizeOverride = 0}},
        {"window size 65536", {.windowSizeOverride = 65536}},
        {"window size 8", {.windowSizeOverride = 8}},
        {"window size of two bits", {.windowSizeOverride = 0x0C00}},
        {"window size with a stray high bit", {.windowSizeOverride = 0x80000400}},
        {"lookahead 2", {.lookaheadWordOverride = 2}},
        {"lookahead equal to window bits", {.lookaheadWordOverride = 10}},
    };
    for (const Case& c : cases) {
        // A new capture for each case ties the message to the case that printed it.
        CapturedStderr captured;
        EXPECT_TRUE(refused(ctrw::buildCompressed("abcabcabc", c.options))) << c.name;
        EXPECT_EQ(captured.text(), "") << c.name;
    }
    // Parameter words cut short.
    EXPECT_TRUE(refused(ctrw::buildCompressed("abc", {}).substr(0, 26)));
}

TEST_F(ContainerTest, CompressedRefusesAChangedFooterWithBothValues) {
    std::string bytes = ctrw::buildCompressed(sampleContent(1000), {});
    uint32_t stored = ctrw::getU32Be(bytes, bytes.size() - 4);
    bytes[bytes.size() - 1] = static_cast<char>(bytes[bytes.size() - 1] ^ 0x01);
    char expected[80];
    // "expected" is the footer read from the file, here the stored value with its lowest bit
    // flipped; "found" is the checksum computed over the unchanged data, which equals the original
    // footer.
    snprintf(expected, sizeof(expected), "Could not validate checksum, expected %08X but found %08X", stored ^ 1u,
             stored);
    CapturedStderr captured;
    EXPECT_TRUE(refused(bytes));
    EXPECT_NE(captured.text().find(expected), std::string::npos) << captured.text();
}

// Data that decompresses to the most it can: every item a reference of the greatest length.
std::string densestCompressed(size_t dataBytes, uint32_t footerChange) {
    ctrw::BitWriter bits;
    // An item takes 1 + 15 + 14 = 30 bits, so 15000 bytes hold 120000 / 30 = 4000 references. At 1
    // << 14 = 16384 bytes each they expand to 65,536,000 bytes.
    for (size_t i = 0; i < dataBytes * 8 / 30; ++i) {
        bits.reference(1, 1u << 14, 15, 14);
    }
    const std::string data = bits.finish();
    std::string out = ctrw::header(CONTAINER_TYPE_COMPRESSED, 1, 1, 1, 0x12345678);
    ctrw::putU32Be(out, 14);
    ctrw::putU32Be(out, 1u << 15);
    out += data;
    // A footerChange of 0 leaves the checksum valid; any other value makes it wrong without
    // touching the data.
    ctrw::putU32Be(out, ctrw::footerCrc(data) ^ footerChange);
    return out;
}

// On Linux ru_maxrss is in KiB. It is the highest use since the process started and does not fall
// when memory is freed, so a difference shows only growth beyond all earlier peaks.
long peakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST_F(ContainerTest, CompressedChecksTheFooterBeforeDecompressing) {
    // 15 KiB of data that would expand to 67 MB: with a changed footer nothing is expanded.
    const long before = peakResidentKiB();
    CapturedStderr captured;
    // This refusal must run before the accepted file below: once that one has been expanded the
    // peak stays high, and a needless expansion here would no longer show.
    EXPECT_TRUE(refused(densestCompressed(15000, 1)));
    EXPECT_LT(peakResidentKiB() - before, 16 * 1024) << "KiB of peak memory grown";
    EXPECT_NE(captured.text().find("Could not validate checksum"), std::string::npos) << captured.text();
    // With its own footer the same data is accepted whole: the bound on the expansion is not too tight.
    Opened opened = openLayer(densestCompressed(15000, 0));
    EXPECT_NE(opened.stream, nullptr);
    // Equality ties the decoder's real output to the limit lzssMaxOutput computes for the same
    // size and parameters: a lower limit would refuse valid data.
    EXPECT_EQ(opened.content.size(), lzssMaxOutput(15000, 15, 14));
}

TEST_F(ContainerTest, CompressedRefusesChangedOrCutData) {
    const std::string bytes = ctrw::buildCompressed(sampleContent(2000), {});
    // These are the first data byte, one further in, and the last data byte, just before the
    // 4-byte footer.
    for (size_t at : {size_t{28}, size_t{100}, bytes.size() - 5}) {
        std::string changed = bytes;
        changed[at] = static_cast<char>(changed[at] ^ 0x40);
        EXPECT_TRUE(refused(changed)) << "byte " << at;
    }
    // After a cut the last four remaining bytes are taken as the footer. Cutting exactly 4 removes
    // the real footer, so data bytes stand in its place.
    for (size_t cut : {size_t{1}, size_t{4}, size_t{200}}) {
        CapturedStderr captured;
        EXPECT_TRUE(refused(bytes.substr(0, bytes.size() - cut))) << "cut " << cut;
        EXPECT_NE(captured.text().find("checksum"), std::string::npos) << "cut " << cut;
    }
    // A file too short for data and footer: its last four bytes, parameter bytes among them, are
    // compared with the register over no data at all.
    for (size_t size : {size_t{28}, size_t{31}}) {
        // At 28 bytes the last four are the window size itself; at 31 they are its last byte and
        // three bytes of data.
        std::string cut = bytes.substr(0, size);
        char expected[80];
        snprintf(expected, sizeof(expected), "Could not validate checksum, expected %08X but found FFFFFFFF",
                 ctrw::getU32Be(cut, size - 4));
        CapturedStderr captured;
        EXPECT_TRUE(refused(cut)) << size << " bytes";
        EXPECT_NE(captured.text().find(expected), std::string::npos) << size << " bytes: " << captured.text();
    }
}

// A stream that serves its bytes and then fails, as a read error of the medium would.
struct cFailingStream_t : cStream_t {
    // Not owned by this stream: the test creates it and closes it.
    cStream_t* inner;
    // Position in inner from which every read fails; the bytes before it are served normally.
    int64_t failFrom;
};
int64_t failingRead(cStream_t* self, void* destination, uint64_t count) {
    auto* s = static_cast<cFailingStream_t*>(self);
    if (streamTell(s->inner) >= s->failFrom) {
        return -1;
    }
    // Shortens a read that crosses failFrom, so the error comes only with the next call: with
    // failFrom 3000, a read of 100 at 2990 returns 10, and the one after it returns -1.
    uint64_t left = static_cast<uint64_t>(s->failFrom - streamTell(s->inner));
    return streamRead(s->inner, destination, count < left ? count : left);
}
int64_t failingTell(cStream_t* self) { return streamTell(static_cast<cFailingStream_t*>(self)->inner); }
int64_t failingSeek(cStream_t* self, int64_t offset, uint32_t whence) {
    return streamSeek(static_cast<cFailingStream_t*>(self)->inner, offset, whence);
}
// The entries go by position. Reading, telling and seeking are forwarded; the two null entries are
// not provided, so the test closes inner and not this stream.
const cStreamOps_t failingOps = {failingRead, nullptr, failingTell, failingSeek, nullptr};

TEST_F(ContainerTest, CompressedRefusesContentCutShortByAReadError) {
    const std::string content = sampleContent(20000);
    // Without a footer no checksum can reveal the missing part, so the opener must notice the
    // failed read itself instead of taking it for the end of the data.
    for (bool withCrc : {false, true}) {
        std::string bytes = ctrw::buildCompressed(content, {.withCrc = withCrc});
        cFailingStream_t source;
        source.ops = &failingOps;
        source.inner = ctrw::memoryStreamOf(bytes);
        source.failFrom = 3000;
        cContainerHeader_t header;
        ASSERT_TRUE(containerProbe(&source, &header));
        EXPECT_EQ(containerOpenCompressed(&source, &header), nullptr) << "crc " << withCrc;
        streamClose(source.inner);
    }
}

TEST_F(ContainerTest, EncryptedFixtureFollowsTheLayout) {
    ctrw::EncryptedOptions options{.iterations = 3, .deviceId = 0xCAFE0001};
    std::string bytes = ctrw::buildEncrypted("twelve bytes", options);
    // 68 bytes surround the ciphertext: the 20-byte header, 12 of IV, 4 of iteration count, 16 of
    // salt, and 16 after the ciphertext for authentication. The ciphertext begins at 52 and is as
    // long as the content.
    EXPECT_EQ(bytes.size(), 68u + 12u);
    EXPECT_EQ(bytes.substr(0, 20), "Generic File" + std::string("\x00\x00\x11\x01\xCA\xFE\x00\x01", 8));
    EXPECT_EQ(static_cast<uint8_t>(bytes[20]), options.iv[0]);
    EXPECT_EQ(ctrw::getU32Be(bytes, 32), 3u);
    EXPECT_EQ(static_cast<uint8_t>(bytes[51]), options.salt[15]);
    EXPECT_NE(bytes.substr(52, 12), "twelve bytes");
}

TEST_F(ContainerTest, EncryptedRoundTrips) {
    // Covers empty content, sizes on either side of 512 bytes and one of many such blocks. size %
    // 2 also makes the odd sizes use flags 1 and the even ones flags 0, both of which must open.
    for (size_t size : {size_t{0}, size_t{1}, size_t{511}, size_t{512}, size_t{513}, size_t{70000}}) {
        const std::string content = sampleContent(size);
        Opened opened = openLayer(ctrw::buildEncrypted(content, {.flags = static_cast<uint8_t>(size % 2)}));
        EXPECT_NE(opened.stream, nullptr) << size << " bytes";
        EXPECT_EQ(opened.content, content) << size << " bytes";
    }
}

TEST_F(ContainerTest, EncryptedRefusesAWrongPasswordSilently) {
    std::string bytes = ctrw::buildEncrypted("secret log", {});
    CapturedStderr captured;
    // Near misses, one character short and one space too many, show that the password is neither
    // cut nor trimmed.
    EXPECT_TRUE(refused(bytes, "correct hors"));
    EXPECT_TRUE(refused(bytes, "correct horse "));
    EXPECT_TRUE(refused(bytes, ""));
    EXPECT_EQ(captured.text(), "");
}

TEST_F(ContainerTest, EncryptedRefusesAChangeToAnyByte) {
    // One iteration keeps this quick, as most of the 106 changed files derive a key.
    const std::string bytes = ctrw::buildEncrypted(sampleContent(40), {.iterations = 1});
    for (size_t at = 0; at < bytes.size(); ++at) {
        if (at == 12 || at == 15) {
            continue;  // flags and version: checked below, where a change may still be a valid header
        }
        std::string changed = bytes;
        // In the last byte of the iteration count this turns 1 into 0, which is an accepted count,
        // so the refusal there must come from decryption and not from a range check.
        changed[at] = static_cast<char>(changed[at] ^ 0x01);
        EXPECT_TRUE(refused(changed)) << "byte " << at;
    }
    // flags 0 -> 1 is an accepted header, so only the authenticated header bytes catch it.
    std::string flagged = bytes;
    flagged[12] = 1;
    EXPECT_TRUE(refused(flagged));
    std::string version = bytes;
    version[15] = 2;
    EXPECT_TRUE(refused(version));
}

TEST_F(ContainerTest, EncryptedRefusesShortFiles) {
    std::string empty = ctrw::buildEncrypted("", {});
    ASSERT_EQ(empty.size(), 68u);
    EXPECT_FALSE(refused(empty));
    // 67 and 60 cut into the 16 authentication bytes, 52 removes them all, 40 ends inside the
    // salt, and 20 leaves a bare header that has nothing behind it.
    for (size_t size : {size_t{67}, size_t{60}, size_t{52}, size_t{40}, size_t{20}}) {
        EXPECT_TRUE(refused(empty.substr(0, size))) << size << " bytes";
    }
    std::string text = ctrw::buildEncrypted(sampleContent(1000), {});
    // With one byte gone the last 16 bytes are one ciphertext byte and 15 authentication bytes,
    // which cannot verify.
    EXPECT_TRUE(refused(text.substr(0, text.size() - 1)));
    EXPECT_TRUE(refused(text.substr(0, 600)));
}

TEST_F(ContainerTest, EncryptedRefusesAnIterationCountBeyondItsLimitBeforeDeriving) {
    std::string bytes = ctrw::buildEncrypted("x", {.iterations = 1});
    // Byte 32 is the highest byte of the big-endian count, so 1 becomes 0xFF000001. The test ends
    // quickly only because the limit is checked before the key is derived.
    bytes[32] = static_cast<char>(0xFF);  // 0xFF000001 iterations would take hours
    CapturedStderr captured;
    EXPECT_TRUE(refused(bytes));
    EXPECT_EQ(captured.text(), "") << "the caller reports the failed decryption";
}

TEST_F(ContainerTest, EncryptedAcceptsAnIterationCountOfZeroAsStored) {
    // Builder and reader must treat the stored 0 alike; if only one of them raised it to another
    // count, the keys would differ and the file would be refused.
    Opened opened = openLayer(ctrw::buildEncrypted("zero", {.password = "pw", .iterations = 0}), "pw");
    EXPECT_EQ(opened.content, "zero");
}

TEST_F(ContainerTest, OpenersRefuseTheOtherKindAndNullArguments) {
    std::string compressed = ctrw::buildCompressed("abc", {});
    std::string encrypted = ctrw::buildEncrypted("abc", {.iterations = 1});
    cContainerHeader_t header;
    cStream_t* s = ctrw::memoryStreamOf(compressed);
    ASSERT_TRUE(containerProbe(s, &header));
    // The header is valid but of the other type, so the opener must check the type itself and not
    // rely on its caller.
    EXPECT_EQ(containerOpenEncrypted(s, &header, "correct horse"), nullptr);
    EXPECT_EQ(containerOpenCompressed(s, nullptr), nullptr);
    EXPECT_EQ(containerOpenCompressed(nullptr, &header), nullptr);
    streamClose(s);
    s = ctrw::memoryStreamOf(encrypted);
    ASSERT_TRUE(containerProbe(s, &header));
    EXPECT_EQ(containerOpenCompressed(s, &header), nullptr);
    EXPECT_EQ(containerOpenEncrypted(s, nullptr, "correct horse"), nullptr);
    // Only the header in memory is changed. An encrypted container with a checksum flag must be
    // refused even though the bytes in the stream are still good.
    header.crcFlag = 1;
    EXPECT_EQ(containerOpenEncrypted(s, &header, "correct horse"), nullptr);
    streamClose(s);
}

TEST_F(ContainerTest, LayersNestInAnyOrder) {
    const std::string content = sampleContent(30000);
    const ctrw::CompressedOptions zip{.windowBits = 12, .lookaheadBits = 5};
    // The password must be the one unwrapAll uses, and the low iteration count keeps the nested
    // cases quick.
    const ctrw::EncryptedOptions lock{.password = "pw", .iterations = 10};
    struct Case {
        const char* name;
        std::string bytes;
        int layers;
    };
    // The innermost builder call makes the innermost layer, so the outer call is the one unwrapped
    // first. The plain case must come back with no layer removed.
    const Case cases[] = {
        {"plain", content, 0},
        {"compressed", ctrw::buildCompressed(content, zip), 1},
        {"encrypted", ctrw::buildEncrypted(content, lock), 1},
        {"compressed in encrypted", ctrw::buildEncrypted(ctrw::buildCompressed(content, zip), lock), 2},
        {"encrypted in compressed", ctrw::buildCompressed(ctrw::buildEncrypted(content, lock), zip), 2},
        {"three layers",
         ctrw::buildEncrypted(ctrw::buildCompressed(ctrw::buildEncrypted(content, lock), zip), lock), 3},
    };
    for (const Case& c : cases) {
        // Starts at -1, a count no case expects, so the comparison below cannot pass unless
        // unwrapAll sets it.
        int layers = -1;
        EXPECT_EQ(unwrapAll(c.bytes, &layers), content) << c.name;
        EXPECT_EQ(layers, c.layers) << c.name;
    }
}

TEST_F(ContainerTest, ContainerStreamServesItsContentAndLeavesTheSourceAlone) {
    const std::string content = sampleContent(5000);
    cStream_t* source = ctrw::memoryStreamOf(ctrw::buildCompressed(content, {}));
    cContainerHeader_t header;
    ASSERT_TRUE(containerProbe(source, &header));
    cStream_t* opened = containerOpenCompressed(source, &header);
    ASSERT_NE(opened, nullptr);
    // The position is at the end and not at 0, so a caller has to seek before the first read.
    EXPECT_EQ(streamTell(opened), 5000);  // where the unpacking left it
    EXPECT_EQ(streamSize(opened), 5000);
    EXPECT_EQ(streamSeek(opened, 100, STREAM_SEEK_SET), 100);
    char bytes[10];
    ASSERT_EQ(streamRead(opened, bytes, 10), 10);
    EXPECT_EQ(std::string(bytes, 10), content.substr(100, 10));
    EXPECT_EQ(streamClose(opened), 0);
    // The source was read while unpacking and its position has moved, so the probe must find the
    // header from any position. Closing the opened stream must not have closed the source.
    EXPECT_TRUE(containerProbe(source, &header));  // still open and intact
    EXPECT_EQ(streamClose(source), 0);
}

}  // namespace
