/*
 * Checks a running CRC-32 in two forms: a function that takes one byte at a time and a stream
 * wrapped around another stream. The wrapper passes bytes through in both directions while its
 * register follows them, so a test moves data first and reads the register before closing the
 * wrapper. The inner stream has its own owner and is closed separately.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/crc32.h"
#include "core/streams.h"
#include "support/container/container_builder.h"

namespace {

// The bytes read are dropped, because the reads matter just for what they do to the register.
// "123456789" in reads of 4 arrives as 4, 4 and 1 bytes.
uint32_t crcOfReads(const std::string& bytes, uint64_t readSize) {
    cStream_t* inner = ctrw::memoryStreamOf(bytes);
    cStream_t* crc = streamCrcCreate(inner);
    std::string buffer(readSize, '\0');
    while (streamRead(crc, buffer.data(), readSize) > 0) {
    }
    uint32_t value = streamCrcValue(crc);
    streamClose(crc);
    streamClose(inner);
    return value;
}

TEST(CrcTest, RegisterIsTheComplementOfTheUsualCrc32) {
    struct Case {
        const char* text;
        uint32_t expected;
    };
    // The usual CRC-32 of "123456789" is 0xCBF43926, and its complement is 0x340BC6D9. With no
    // input the register keeps its start value, 0xFFFFFFFF.
    const Case cases[] = {{"", 0xFFFFFFFFu}, {"123456789", 0x340BC6D9u}, {"abc", 0xCADBBE3Du}};
    for (const Case& c : cases) {
        for (uint64_t readSize : {1u, 4u, 4096u}) {
            EXPECT_EQ(crcOfReads(c.text, readSize), c.expected) << '"' << c.text << "\" in reads of " << readSize;
        }
    }
}

TEST(CrcTest, OneStepMatchesTheBitwiseDefinition) {
    std::string all(256, '\0');
    for (int i = 0; i < 256; ++i) {
        all[static_cast<size_t>(i)] = static_cast<char>(i);
    }
    uint32_t crc = 0xFFFFFFFFu;
    for (char c : all) {
        crc = crc32Update(crc, static_cast<uint8_t>(c));
    }
    EXPECT_EQ(crc, ctrw::footerCrc(all));
}

TEST(CrcTest, CountsOnlyTheBytesThatPassed) {
    cStream_t* inner = ctrw::memoryStreamOf("abc");
    cStream_t* crc = streamCrcCreate(inner);
    // Larger than the three bytes available, so a register that counted the requested 10 would
    // differ.
    char buffer[10];
    EXPECT_EQ(streamRead(crc, buffer, 10), 3);  // short read at the end
    EXPECT_EQ(streamRead(crc, buffer, 10), 0);
    EXPECT_EQ(streamRead(crc, buffer, 0), 0);
    EXPECT_EQ(streamCrcValue(crc), 0xCADBBE3Du);
    EXPECT_EQ(streamTell(crc), -2);
    EXPECT_EQ(streamSeek(crc, 0, STREAM_SEEK_SET), -2);
    EXPECT_EQ(streamClose(crc), 0);
    EXPECT_EQ(streamSeek(inner, 0, STREAM_SEEK_SET), 0);  // inner stays open
    streamClose(inner);
}

TEST(CrcTest, WritesPassThroughAndCount) {
    cStream_t* inner = streamMemoryCreate();
    cStream_t* crc = streamCrcCreate(inner);
    EXPECT_EQ(streamWrite(crc, "1234", 4), 4);
    EXPECT_EQ(streamWrite(crc, "56789", 5), 5);
    EXPECT_EQ(streamCrcValue(crc), 0x340BC6D9u);
    streamClose(crc);
    EXPECT_EQ(ctrw::readAll(inner), "123456789");
    streamClose(inner);
    EXPECT_EQ(streamCrcCreate(nullptr), nullptr);
}

}  // namespace
