/*
 * Checks an MD5 implementation that is used in three steps: init, any number of updates, final.
 * Digests are compared as hex text with published values, or with the digest of the same input fed
 * in one piece. The remaining tests cover input that ends near a block boundary, calls without
 * bytes and null arguments.
 */
#include "core/md5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The high half of each byte comes first and letters are lower case, as in the expected texts.
std::string hex(const uint8_t digest[16]) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 15];
    }
    return text;
}

// Feeds the text in pieces of the given sizes, cycling through them (0 included).
std::string digestInPieces(const std::string& text, const std::vector<uint32_t>& pieces) {
    cMd5Context_t ctx;
    EXPECT_TRUE(md5Init(&ctx));
    size_t offset = 0;
    // Pieces of size 0 move nothing forward, so the list needs at least one other size or the loop
    // would not end. Empty text skips the loop and goes straight to md5Final.
    for (size_t i = 0; offset < text.size(); ++i) {
        uint32_t piece = pieces[i % pieces.size()];
        // Cuts the last piece to what is left of the text.
        piece = static_cast<uint32_t>(std::min<size_t>(piece, text.size() - offset));
        md5Update(&ctx, text.data() + offset, piece);
        offset += piece;
    }
    uint8_t digest[16];
    EXPECT_TRUE(md5Final(&ctx, digest));
    return hex(digest);
}

std::string digestOf(const std::string& text) {
    // Empty text gets a piece size of 1, which is not used but keeps the list free of a lone 0.
    return digestInPieces(text, {static_cast<uint32_t>(text.size() == 0 ? 1 : text.size())});
}

// The text is the input itself in the RFC suite, but a decimal length in the padding test.
struct Md5Case {
    const char* text;
    const char* digest;
};

// The test suite of RFC 1321, appendix A.5.
const Md5Case kRfcSuite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, MatchesRfc1321TestSuite) {
    for (const Md5Case& c : kRfcSuite) {
        EXPECT_EQ(digestOf(c.text), c.digest) << "text \"" << c.text << "\"";
    }
}

TEST(Md5, GivesTheSameDigestForAnySplitOfTheInput) {
    std::string text;
    for (int i = 0; i < 1000; ++i) {
        // The step 7 is odd, so the bytes run through all 256 values before they repeat. A block
        // put together in the wrong order then changes the digest.
        text += static_cast<char>(i * 7 + 3);
    }
    const std::string whole = digestOf(text);
    // The sizes meet the 64-byte block from both sides. 127 fills one block and leaves 63 bytes
    // pending, and the following 1 completes the second.
    const std::vector<std::vector<uint32_t>> splits = {{1}, {0, 3}, {63}, {64}, {65}, {0, 127, 1, 0, 200}, {7, 64, 0}};
    for (const auto& pieces : splits) {
        EXPECT_EQ(digestInPieces(text, pieces), whole) << "first piece " << pieces[0] << ", " << pieces.size() << " sizes";
    }
}

// Lengths around the padding boundary (55 bytes fit the final block, 56..63 need two); digests from coreutils md5sum.
TEST(Md5, PadsLengthsAroundTheBlockBoundary) {
    const Md5Case cases[] = {
        {"55", "ef1772b6dff9a122358552954ad0df65"},
        {"56", "3b0c8ac703f828b04c6c197006d17218"},
        {"63", "b06521f39153d618550606be297466d5"},
        {"64", "014842d480b571495a4a0363793f7367"},
        {"65", "c743a45e0d2e6a95cb859adae0248435"},
    };
    for (const Md5Case& c : cases) {
        // MD5 appends one marker byte and eight length bytes: 55 + 1 + 8 = 64 fills one block,
        // while 56 needs a second.
        const std::string text(std::stoul(c.text), 'a');
        EXPECT_EQ(digestOf(text), c.digest) << c.text << " bytes of 'a'";
    }
}

// No bytes with a null pointer is a valid call, also while bytes of an unfinished block are pending.
TEST(Md5, TakesNoBytesFromANullPointerWhileBytesArePending) {
    cMd5Context_t ctx;
    ASSERT_TRUE(md5Init(&ctx));
    md5Update(&ctx, nullptr, 0);
    md5Update(&ctx, "a", 1);
    // One byte is pending here. The empty call must neither read the pointer nor disturb that
    // byte, or the digest of "abc" would not come out.
    md5Update(&ctx, nullptr, 0);
    md5Update(&ctx, "bc", 2);
    uint8_t digest[16];
    ASSERT_TRUE(md5Final(&ctx, digest));
    EXPECT_EQ(hex(digest), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5, RefusesNullArgumentsAndWritesNothing) {
    EXPECT_FALSE(md5Init(nullptr));
    uint8_t digest[16];
    // A known pattern makes a write by the refused call visible.
    std::memset(digest, 0xAA, sizeof digest);
    EXPECT_FALSE(md5Final(nullptr, digest));
    for (uint8_t byte : digest) {
        EXPECT_EQ(byte, 0xAA);
    }
    cMd5Context_t ctx;
    ASSERT_TRUE(md5Init(&ctx));
    md5Update(&ctx, "abc", 3);
    // A refused final must leave the context as it was, without padding added, so the state is
    // compared byte for byte.
    const cMd5Context_t before = ctx;
    EXPECT_FALSE(md5Final(&ctx, nullptr));
    EXPECT_EQ(std::memcmp(&before, &ctx, sizeof ctx), 0);
}

}  // namespace
