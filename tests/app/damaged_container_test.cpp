// Damaged compressed layers: the input fails with the decompression bit, hands on no frame and stays
// on disk with --delete-converted; a changed parameter byte never yields frames of other bytes.
#include <filesystem>

#include "app/exit_codes.h"
#include "input_reader_fixture.h"
#include "support/common/captured_stderr.h"
#include "support/common/text_search.h"
#include "support/container/container_builder.h"

using inputtest::busLog;
using inputtest::ReaderTest;

namespace {

constexpr size_t kLookaheadByte = 23;
constexpr size_t kWindowSizeWord = 24;

class DamagedContainerTest : public ReaderTest {
protected:
    void SetUp() override {
        ReaderTest::SetUp();
        options.deleteConverted = 1;
    }

    // Converts bytes as the only input of a fresh run; the frames reach the handler's ids.
    int convertAlone(const std::string& bytes) {
        folder.writeFile("log.mfc", bytes);
        handler.ids.clear();
        forgetEarlierFiles();
        const int result = inputReaderConvertFile(reader, "log.mfc");
        inputReaderDeleteConverted(reader);
        return result;
    }

    const std::string log = busLog("D4A3A6E1", 1, 1, 3);
    const std::vector<uint32_t> frames = {0x100, 0x101, 0x102};
};

TEST_F(DamagedContainerTest, RefusedLayersFailWithTheDecompressionBitAndKeepTheInput) {
    const std::string good = ctrw::buildCompressed(log, {});
    std::string changedData = good;
    changedData[ctrw::compressedDataOffset + 40] ^= 0x10;
    std::string changedWindow = good;
    changedWindow[kWindowSizeWord + 3] ^= 0x01;
    const struct {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"changed data", changedData, " E Could not validate checksum, expected "},
        {"cut before the footer", good.substr(0, good.size() - 9), " E Could not validate checksum, expected "},
        {"window size of two bits", changedWindow, " E Could not decompress file\n"},
        {"lookahead bits beyond the window bits", ctrw::buildCompressed(log, {.lookaheadWordOverride = 12}),
         " E Could not decompress file\n"},
    };
    for (const auto& c : cases) {
        CapturedStderr captured;
        EXPECT_EQ(convertAlone(c.bytes), EXITCODE_DECOMPRESSION_FAILED) << c.name;
        EXPECT_TRUE(contains(captured.text(), c.message)) << c.name << "\n" << captured.text();
        EXPECT_TRUE(handler.ids.empty()) << c.name;
        EXPECT_TRUE(std::filesystem::exists(folder.file("log.mfc"))) << c.name;
    }
    CapturedStderr quiet;
    EXPECT_EQ(convertAlone(good), EXITCODE_OK);
    EXPECT_EQ(handler.ids, frames);
    EXPECT_FALSE(std::filesystem::exists(folder.file("log.mfc")));
}

// The footer covers only the data, so every changed bit of the parameter words must either change
// nothing or keep every frame away from the handlers: refused by the layer, or (lookahead bits that
// are valid but wrong decode to other bytes) by the MDF reader.
TEST_F(DamagedContainerTest, NoChangedParameterBitYieldsFramesOfOtherBytes) {
    const std::string good = ctrw::buildCompressed(log, {});
    for (size_t at = 20; at < ctrw::compressedDataOffset; ++at) {
        for (int bit = 0; bit < 8; ++bit) {
            std::string changed = good;
            changed[at] = static_cast<char>(changed[at] ^ (1 << bit));
            CapturedStderr captured;
            const int result = convertAlone(changed);
            if (at < kLookaheadByte) {
                EXPECT_EQ(result, EXITCODE_OK) << "byte " << at << " bit " << bit;
                EXPECT_EQ(handler.ids, frames) << "byte " << at << " bit " << bit;
                continue;
            }
            const bool validLookahead = at == kLookaheadByte && (bit == 0 || bit == 1);  // 4 becomes 5 or 6
            EXPECT_EQ(result, validLookahead ? EXITCODE_CONVERSION_FAILED : EXITCODE_DECOMPRESSION_FAILED)
                << "byte " << at << " bit " << bit << "\n" << captured.text();
            EXPECT_TRUE(handler.ids.empty()) << "byte " << at << " bit " << bit;
            EXPECT_TRUE(std::filesystem::exists(folder.file("log.mfc"))) << "byte " << at << " bit " << bit;
        }
    }
}

}  // namespace
