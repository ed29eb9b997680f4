// Converting one file: buffer, container layers and passwords, header checks, repeat and
// continuation, handler failures, closing and deleting the input.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/exit_codes.h"
#include "core/container.h"
#include "input_reader_fixture.h"
#include "support/common/captured_stderr.h"
#include "support/common/shared_inputs.h"
#include "support/common/under_sanitizers.h"
#include "support/common/text_search.h"
#include "support/container/container_builder.h"

using inputtest::busLog;
using inputtest::ReaderTest;

namespace {

// A file stream whose close frees it and its file but reports a failure.
struct FailingCloseStream : cStream_t {
    // The real stream. It belongs to this wrapper from open until failingClose.
    cStream_t* inner;
};

// The operations receive the base pointer, so each one casts back to the wrapper and passes the
// call to the inner stream. Reading therefore behaves normally, and only closing differs.
int64_t failingRead(cStream_t* self, void* destination, uint64_t count) {
    return streamRead(static_cast<FailingCloseStream*>(self)->inner, destination, count);
}
int64_t failingTell(cStream_t* self) { return streamTell(static_cast<FailingCloseStream*>(self)->inner); }
int64_t failingSeek(cStream_t* self, int64_t offset, uint32_t whence) {
    return streamSeek(static_cast<FailingCloseStream*>(self)->inner, offset, whence);
}
// The result of the inner close is dropped. The wrapper no longer exists when -1 is returned, so
// the caller must neither use nor close the stream again.
int32_t failingClose(cStream_t* self) {
    auto* stream = static_cast<FailingCloseStream*>(self);
    streamClose(stream->inner);
    delete stream;
    return -1;
}
// Filled by position, so the entries must keep the order of cStreamOps_t. The second operation
// stays null.
const cStreamOps_t failingCloseOps = {failingRead, nullptr, failingTell, failingSeek, failingClose};

// Stands in for the open operation of the file system. It calls the one kept in localFsOps,
// because going through the replaced table would lead back here.
cStream_t* openWithFailingClose(cFileSystem_t* self, std::string_view path, uint32_t mode) {
    cStream_t* inner = inputtest::localFsOps->open(self, path, mode);
    if (inner == nullptr) {
        // A file that cannot be opened stays a plain open failure and gets no wrapper.
        return nullptr;
    }
    auto* stream = new FailingCloseStream{};
    // Without this table, calls on the stream could not reach the functions above.
    stream->ops = &failingCloseOps;
    stream->inner = inner;
    return stream;
}

// Removing a file named a.mf4 fails, as for a file the user may not delete; other files go.
bool refuseRemovingA(cFileSystem_t* self, std::string_view path) {
    // The slash makes this match the whole file name, so "data.mf4" is not caught. For a.mf4 the
    // right-hand side is not evaluated, so the file really stays on disk.
    return !path.ends_with("/a.mf4") && inputtest::localFsOps->remove(self, path);
}

}  // namespace

class ConvertFileTest : public ReaderTest {
protected:
    // Converts one file as the last input of a run, which then deletes what -d may delete.
    int convert(const std::string& name) {
        // The result is kept first, because deleting is a separate later step and does not change
        // it. Tests that need several inputs in one run call inputReaderConvertFile themselves.
        const int result = inputReaderConvertFile(reader, name);
        inputReaderDeleteConverted(reader);
        return result;
    }
};

TEST(ConvertFileNull, NullReaderGivesConversionFailed) {
    // The failure comes back as a code, without any fixture, handler or file.
    EXPECT_EQ(inputReaderConvertFile(nullptr, "a.mf4"), EXITCODE_CONVERSION_FAILED);
}

TEST_F(ConvertFileTest, HandsEveryRecordBetweenNewFileAndEndFile) {
    // Serial number, session 7, split 3 and four records; the checks below find the same values in
    // the file information.
    std::string bytes = busLog("1A2B3C4D", 7, 3, 4);
    // The fixture is a finished MDF 4.11 file: identification block "MDF     " then "4.11    ".
    ASSERT_GE(bytes.size(), 64u);
    // The first 16 bytes are two padded fields of eight characters each.
    EXPECT_EQ(bytes.substr(0, 16), std::string("MDF     4.11    "));
    folder.writeFile("in/a.mf4", bytes);

    EXPECT_EQ(convert("in/a.mf4"), EXITCODE_OK);
    ASSERT_EQ(handler.newFiles.size(), 1u);
    const cFileInfo_t& file = handler.newFiles[0].file;
    EXPECT_EQ(file.inputPath, "in/a.mf4");
    EXPECT_EQ(file.serialNumber, "1A2B3C4D");
    EXPECT_EQ(file.session, 7u);
    EXPECT_EQ(file.split, 3u);
    EXPECT_EQ(handler.newFiles[0].continued, 0);
    // The ids rise by one per record, so this list proves both that none is missing and that the
    // order is kept.
    EXPECT_EQ(handler.ids, (std::vector<uint32_t>{0x100, 0x101, 0x102, 0x103}));
    EXPECT_EQ(handler.endFiles, 1);
    EXPECT_EQ(reader->messages, 4u);
    // No file may remain current after the call, while its identity stays in previous for
    // comparison with the next input.
    EXPECT_EQ(reader->current, nullptr);
    EXPECT_EQ(reader->previous.serialNumber, "1A2B3C4D");
    EXPECT_EQ(reader->previous.inputPath, "in/a.mf4");
    EXPECT_TRUE(std::filesystem::exists(folder.file("in/a.mf4")));
}

TEST_F(ConvertFileTest, ReadsWithAnyBufferSize) {
    // Zero, negative values, a single byte and 1 << 20 (1048576) must all give the same three
    // records.
    const int64_t sizes[] = {0, -1, -5, 1, 8, 100, 1 << 20};
    writeLog("a.mf4", "S", 1, 1, 3);
    for (int64_t size : sizes) {
        handler.ids.clear();
        // The same file is converted again in each round. With its identity remembered it would
        // count as repeated, and no record would arrive.
        forgetEarlierFiles();
        options.bufferSize = size;
        EXPECT_EQ(convert("a.mf4"), EXITCODE_OK) << "buffer " << size;
        EXPECT_EQ(handler.ids.size(), 3u) << "buffer " << size;
    }
}

TEST_F(ConvertFileTest, EmptyFileIsReadUnbufferedAndRefusedAsMdf) {
    folder.writeFile("empty.mf4", "");
    CapturedStderr captured;
    EXPECT_EQ(convert("empty.mf4"), EXITCODE_CONVERSION_FAILED);
    std::string log = captured.text();
    // The failure has to come from opening the MDF. The next check rules out that a buffer for
    // zero bytes was tried and reported instead.
    EXPECT_TRUE(contains(log, " E Could not open MDF\n")) << log;
    EXPECT_FALSE(contains(log, "Could not allocate buffer")) << log;
    EXPECT_TRUE(handler.newFiles.empty());
}

TEST_F(ConvertFileTest, ReportsABufferThatCannotBeAllocated) {
#if defined(UNDER_ADDRESS_SANITIZER)
    GTEST_SKIP() << "the address sanitizer ends the process on an allocation this large";
#endif
    writeLog("a.mf4", "S", 1, 1);
    // The largest 64-bit value, which appears in full in the expected message.
    options.bufferSize = INT64_MAX;
    CapturedStderr captured;
    EXPECT_EQ(convert("a.mf4"), EXITCODE_CONVERSION_FAILED);
    std::string log = captured.text();
    EXPECT_TRUE(contains(log, " E Could not allocate buffer of size 9223372036854775807\n")) << log;
    EXPECT_TRUE(handler.newFiles.empty());
}

TEST_F(ConvertFileTest, MissingFileCannotBeOpened) {
    CapturedStderr captured;
    EXPECT_EQ(convert("sub/none.mf4"), EXITCODE_CONVERSION_FAILED);
    // The message shows the path as it was passed in, not the full path on disk.
    EXPECT_TRUE(contains(captured.text(), " E Could not open input file sub/none.mf4\n")) << captured.text();
}

TEST_F(ConvertFileTest, RemovesNestedLayersOutermostFirst) {
    // Built from the inside out: the log is compressed first and the result encrypted. The reader
    // therefore meets the encrypted layer first.
    std::string compressed = ctrw::buildCompressed(busLog("S", 1, 1, 3), {});
    ctrw::EncryptedOptions encryption;
    encryption.password = "inner secret";
    std::string file = ctrw::buildEncrypted(compressed, encryption);
    // Container header: "Generic File", flags, crc flag, type, version, big-endian device id.
    ASSERT_EQ(file.compare(0, 12, "Generic File"), 0);
    // The twelve characters of the name and two flag bytes come first, so the type is at offset
    // 14. The version follows at 15 and the device id at 16 to 19.
    EXPECT_EQ(static_cast<uint8_t>(file[14]), CONTAINER_TYPE_ENCRYPTED);
    EXPECT_EQ(static_cast<uint8_t>(compressed[14]), CONTAINER_TYPE_COMPRESSED);
    EXPECT_EQ(ctrw::getU32Be(file, 16), 0x12345678u);
    folder.writeFile("a.mfe", file);
    // The key is the device id checked above, 0x12345678, written as eight hexadecimal digits.
    options.passwords["12345678"] = "inner secret";

    for (int64_t size : {int64_t{-1}, int64_t{0}}) {
        options.bufferSize = size;
        handler.ids.clear();
        // Both rounds use the same log, which would otherwise be skipped as repeated in the
        // second.
        forgetEarlierFiles();
        CapturedStderr captured;
        EXPECT_EQ(convert("a.mfe"), EXITCODE_OK) << "buffer " << size;
        EXPECT_EQ(handler.ids.size(), 3u) << "buffer " << size;
        std::string log = captured.text();
        size_t encrypted = log.find(" I Found encrypted file\n");
        size_t decompressed = log.find(" I Found compressed file\n");
        ASSERT_NE(encrypted, std::string::npos) << log;
        ASSERT_NE(decompressed, std::string::npos) << log;
        // The position of the two log lines stands for the order in which the layers were removed.
        EXPECT_LT(encrypted, decompressed) << log;
        // The password must not show up in the log, even when decryption succeeds.
        EXPECT_FALSE(contains(log, "inner secret")) << log;
    }
}

TEST_F(ConvertFileTest, StopsUnpackingBeyondSixteenLayers) {
    // The two sides of the limit: 16 layers still convert, 17 do not.
    for (int layers : {16, 17}) {
        std::string file = busLog("S", 1, 1, 1);
        for (int i = 0; i < layers; ++i) {
            // Each pass wraps the result of the one before, so the loop count is the nesting
            // depth.
            file = ctrw::buildCompressed(file, {});
        }
        folder.writeFile("deep.mfc", file);
        forgetEarlierFiles();
        CapturedStderr captured;
        EXPECT_EQ(convert("deep.mfc"), layers == 16 ? EXITCODE_OK : EXITCODE_CONVERSION_FAILED) << layers;
        // Compares two truth values, so the message must be present for 17 layers and absent for
        // 16.
        EXPECT_EQ(contains(captured.text(), " E More than 16 container layers, file skipped\n"), layers == 17)
            << captured.text();
    }
}

TEST_F(ConvertFileTest, LooksPasswordsUpByEightUpperCaseDigitsThenDefault) {
    ctrw::EncryptedOptions encryption;
    // A short id shows the padding: 0xAB is looked up as "000000AB".
    encryption.deviceId = 0xAB;
    encryption.password = "right";
    folder.writeFile("a.mfe", ctrw::buildEncrypted(busLog("S", 1, 1), encryption));

    const struct {
        const char* name;
        cPasswordMap_t passwords;
        int result;
        const char* message;
    } cases[] = {
        {"exact key", {{"000000AB", "right"}}, EXITCODE_OK, nullptr},
        {"lower-case key is another key", {{"000000ab", "right"}}, EXITCODE_DECRYPTION_FAILED,
         " E No password found for device 000000AB\n"},
        {"default after a miss", {{"000000ab", "wrong"}, {"default", "right"}}, EXITCODE_OK, nullptr},
        {"device key before default", {{"000000AB", "right"}, {"default", "wrong"}}, EXITCODE_OK, nullptr},
        {"no zero-less key", {{"AB", "right"}}, EXITCODE_DECRYPTION_FAILED,
         " E No password found for device 000000AB\n"},
        {"empty map", {}, EXITCODE_DECRYPTION_FAILED, " E No password found for device 000000AB\n"},
        {"wrong password", {{"000000AB", "wrong"}}, EXITCODE_DECRYPTION_FAILED, " E Could not decrypt file\n"},
    };
    for (const auto& c : cases) {
        options.passwords = c.passwords;
        // The same log is converted in every row, so a remembered success would turn the next one
        // into a repeated file.
        forgetEarlierFiles();
        handler.newFiles.clear();
        CapturedStderr captured;
        EXPECT_EQ(convert("a.mfe"), c.result) << c.name;
        std::string log = captured.text();
        // Rows without a message are the successful ones.
        if (c.message != nullptr) {
            EXPECT_TRUE(contains(log, c.message)) << c.name << "\n" << log;
            EXPECT_TRUE(handler.newFiles.empty()) << c.name;
        }
        if (c.result == EXITCODE_DECRYPTION_FAILED && std::string(c.message).find("No password") == 0) {
            EXPECT_FALSE(contains(log, "Could not decrypt")) << c.name;
        }
        // The passwords are words that the log does not use otherwise, so finding one means that
        // it leaked.
        EXPECT_FALSE(contains(log, "right")) << c.name;
        EXPECT_FALSE(contains(log, "wrong")) << c.name;
    }
}

TEST_F(ConvertFileTest, LayerFailuresGiveTheirOwnBits) {
    std::string corrupt = ctrw::buildCompressed(busLog("S", 1, 1), {});
    // Changes one byte of the compressed data and keeps the header intact, so the layer is still
    // recognised and fails only while it is unpacked.
    corrupt[ctrw::compressedDataOffset + 3] ^= 0x5A;  // the CRC footer no longer matches
    // A valid log follows the header, so the failure is due to the container type alone.
    std::string unknown = ctrw::header(0x33, 0, 0, 1, 1) + busLog("S", 1, 1);

    const struct {
        const char* name;
        std::string bytes;
        int result;
        const char* message;
    } cases[] = {
        {"corrupt compressed layer", corrupt, EXITCODE_DECOMPRESSION_FAILED, " E Could not decompress file\n"},
        {"unknown container type", unknown, EXITCODE_CONVERSION_FAILED, nullptr},
        {"not an MDF file", std::string(200, 'x'), EXITCODE_CONVERSION_FAILED, " E Could not open MDF\n"},
    };
    for (const auto& c : cases) {
        folder.writeFile("f.mf4", c.bytes);
        CapturedStderr captured;
        EXPECT_EQ(convert("f.mf4"), c.result) << c.name;
        std::string log = captured.text();
        if (c.message != nullptr) {
            EXPECT_TRUE(contains(log, c.message)) << c.name << "\n" << log;
        } else {
            // A null message means that no error line may appear, although the conversion fails.
            EXPECT_FALSE(contains(log, " E ")) << c.name << "\n" << log;
        }
        // Whatever the layer, the handler must not hear of a file that could not be opened.
        EXPECT_TRUE(handler.newFiles.empty()) << c.name;
        EXPECT_EQ(reader->current, nullptr) << c.name;
    }
}

TEST_F(ConvertFileTest, HeaderWithoutSerialSessionOrSplitIsRefusedAndKeepsPrevious) {
    const struct {
        const char* name;
        std::string serial;
        uint32_t session;
        uint32_t split;
    } cases[] = {{"no session", "S", 0, 1}, {"no split", "S", 1, 0}, {"no serial", "", 1, 1}};
    cFileInfo_t previous;
    previous.serialNumber = "EARLIER";
    previous.session = 5;
    previous.split = 9;
    for (const auto& c : cases) {
        // Set again for each row, so that every row proves for itself that a refused header leaves
        // previous alone.
        reader->previous = previous;
        writeLog("h.mf4", c.serial, c.session, c.split);
        CapturedStderr captured;
        EXPECT_EQ(convert("h.mf4"), EXITCODE_CONVERSION_FAILED) << c.name;
        EXPECT_TRUE(contains(captured.text(), " E Could not parse file header\n")) << c.name;
        EXPECT_EQ(reader->previous.serialNumber, "EARLIER") << c.name;
        EXPECT_EQ(reader->previous.session, 5u) << c.name;
        EXPECT_TRUE(handler.newFiles.empty()) << c.name;
    }
}

// A file is repeated if serial number, session, split and start time all agree. It continues the
// earlier one if the split is the next in the same session, whatever its start time. The session
// may also rise by one together with the split after split 256 or 512: session 7, split 256 is
// continued by session 8, split 257, but split 255 is not continued by session 8, split 256.
TEST_F(ConvertFileTest, TellsRepeatedAndContinuedFilesOfTheSameLogger) {
    enum Outcome { NEW, CONTINUED, REPEATED };
    // The ull suffix keeps the product in 64 bits: 365 * 86400 is 31536000 seconds, far beyond 32
    // bits once turned into nanoseconds.
    constexpr uint64_t kYearLater = inputtest::kDefaultStartNs + 365ull * 86400 * 1000000000;
    const struct {
        const char* name;
        uint32_t previousSession, previousSplit;
        const char* serial;
        uint32_t session, split;
        Outcome outcome;
        // Rows that leave this out get the start time of the earlier file, so only three rows
        // differ in time.
        uint64_t startNs = inputtest::kDefaultStartNs;
    } cases[] = {
        {"same split repeats", 7, 3, "S", 7, 3, REPEATED},
        {"same split, another start time", 7, 3, "S", 7, 3, NEW, kYearLater},
        {"next split of another start time continues", 7, 3, "S", 7, 4, CONTINUED, kYearLater},
        {"next split continues", 7, 3, "S", 7, 4, CONTINUED},
        {"split gap", 7, 3, "S", 7, 5, NEW},
        {"new session restarting at 1", 7, 3, "S", 8, 1, NEW},
        {"new session with next split", 7, 3, "S", 8, 4, NEW},
        {"other logger same split", 7, 3, "T", 7, 3, NEW},
        {"other logger next split", 7, 3, "T", 7, 4, NEW},
        {"serial prefix is another logger", 7, 3, "SS", 7, 4, NEW},
        {"rollover after 256 splits", 7, 256, "S", 8, 257, CONTINUED},
        {"rollover restarting at 1", 7, 256, "S", 8, 1, NEW},
        {"rollover after 512 splits", 7, 512, "S", 8, 513, CONTINUED},
        {"no rollover from 255", 7, 255, "S", 8, 256, NEW},
        {"last split number", 7, 0xFFFFFFFFu, "S", 7, 0xFFFFFFFFu, REPEATED},
    };
    for (const auto& c : cases) {
        // Makes earlier.mf4 the only predecessor, and not the last file of the row before.
        forgetEarlierFiles();
        // Keeps earlier.mf4 and f.mf4 on disk, since convert() also runs the deleting step.
        options.deleteConverted = 0;
        writeLog("earlier.mf4", "S", c.previousSession, c.previousSplit);
        ASSERT_EQ(convert("earlier.mf4"), EXITCODE_OK) << c.name;
        // Converting the earlier file has already filled these, and the checks below must count
        // the second file only.
        handler.endFiles = 0;
        handler.newFiles.clear();
        handler.ids.clear();
        reader->messages = 0;
        writeLog("f.mf4", c.serial, c.session, c.split, 2, c.startNs);
        CapturedStderr captured;
        EXPECT_EQ(convert("f.mf4"), EXITCODE_OK) << c.name;
        std::string log = captured.text();
        if (c.outcome == REPEATED) {
            char expected[96];
            // Session and split are padded to eight digits, as in "(S, 00000007, 00000003)". The
            // width is a minimum: the last row's split 4294967295 prints all ten digits and still
            // fits the buffer.
            std::snprintf(expected, sizeof(expected), " W Repeated input file (%s, %08u, %08u)\n", c.serial,
                          c.session, c.split);
            EXPECT_TRUE(contains(log, expected)) << c.name << "\n" << log;
            // A repeated file succeeds without reaching the handler at all: no new file, no
            // records, no end.
            EXPECT_TRUE(handler.newFiles.empty()) << c.name;
            EXPECT_EQ(handler.endFiles, 0) << c.name;
            EXPECT_EQ(reader->messages, 0u) << c.name;
        } else {
            EXPECT_FALSE(contains(log, "Repeated")) << c.name;
            // Equal numbers with another start time are converted as a new file, but with one
            // warning that names both files. Only the second row takes this path.
            const bool sameNumbers = c.serial == std::string("S") && c.session == c.previousSession &&
                                     c.split == c.previousSplit;
            EXPECT_EQ(occurrences(log, " W Input file f.mf4 has the serial number, session and split of earlier.mf4"),
                      sameNumbers ? 1u : 0u)
                << c.name << "\n" << log;
            ASSERT_EQ(handler.newFiles.size(), 1u) << c.name;
            EXPECT_EQ(handler.newFiles[0].continued, c.outcome == CONTINUED ? 1 : 0) << c.name;
        }
        // Checked for every outcome: the latest file becomes the one that the next input is
        // compared with.
        EXPECT_EQ(reader->previous.serialNumber, c.serial) << c.name;
        EXPECT_EQ(reader->previous.session, c.session) << c.name;
        EXPECT_EQ(reader->previous.split, c.split) << c.name;
        handler.endFiles = 0;
    }
}

TEST_F(ConvertFileTest, RepeatedFileIsNeverDeleted) {
    options.deleteConverted = 1;
    writeLog("first.mf4", "S", 2, 2);
    writeLog("again.mf4", "S", 2, 2);
    CapturedStderr captured;
    EXPECT_EQ(convert("first.mf4"), EXITCODE_OK);
    // The first file is already deleted here, yet its identity is still remembered, so this one is
    // recognised as repeated. As nothing of it was converted, it must stay on disk.
    EXPECT_EQ(convert("again.mf4"), EXITCODE_OK);
    EXPECT_FALSE(std::filesystem::exists(folder.file("first.mf4")));
    EXPECT_TRUE(std::filesystem::exists(folder.file("again.mf4")));
    EXPECT_EQ(handler.newFiles.size(), 1u);
}

// Once a file has been announced, its end is reported too, even if the handler refused the
// announcement itself.
TEST_F(ConvertFileTest, HandlerFailuresStillEndTheFileAndKeepTheInput) {
    const struct {
        const char* name;
        int refuseMsgNumber;
        bool refuseNewFile;
        bool refuseEndFile;
        size_t recordsSeen;
        const char* message;
    } cases[] = {
        {"fifth record refused", 5, false, false, 5, " E Error during handle record callback\n"},
        {"new file refused", 0, true, false, 0, " E Error on new file\n"},
        {"end file refused", 0, false, true, 8, " E Error during end file callback\n"},
    };
    options.deleteConverted = 1;
    for (const auto& c : cases) {
        writeLog("f.mf4", "S", 1, 1, 8);
        // Every row writes the same serial number, session and split, so the second would
        // otherwise be skipped as repeated.
        forgetEarlierFiles();
        reader->messages = 0;
        handler.ids.clear();
        handler.endFiles = 0;
        handler.refuseMsgNumber = c.refuseMsgNumber;
        handler.refuseNewFile = c.refuseNewFile;
        handler.refuseEndFile = c.refuseEndFile;
        CapturedStderr captured;
        EXPECT_EQ(convert("f.mf4"), EXITCODE_CONVERSION_FAILED) << c.name;
        EXPECT_TRUE(contains(captured.text(), c.message)) << c.name << "\n" << captured.text();
        EXPECT_EQ(handler.ids.size(), c.recordsSeen) << c.name;
        // The reader counts a record even if the handler refused it.
        EXPECT_EQ(reader->messages, c.recordsSeen) << c.name;
        EXPECT_EQ(handler.endFiles, 1) << c.name;
        // A failed file is remembered as well, so the next input is compared with it.
        EXPECT_EQ(reader->previous.serialNumber, "S") << c.name;
        EXPECT_TRUE(std::filesystem::exists(folder.file("f.mf4"))) << c.name;
        EXPECT_EQ(reader->current, nullptr) << c.name;
    }
}

// The split left behind keeps the rest of its session: a rerun converts them together.
TEST_F(ConvertFileTest, AFailedRemovalIsLoggedAndKeepsTheRestOfItsSession) {
    options.deleteConverted = 1;
    // Replaces the remove operation of the reader's file system until restoreRootOps is called.
    rootOps().remove = refuseRemovingA;
    writeLog("a.mf4", "S", 1, 1);
    // Splits 1 and 2 of session 1 belong to logger S; c.mf4 comes from logger T and must not be
    // affected by their failure.
    writeLog("b.mf4", "S", 1, 2);
    writeLog("c.mf4", "T", 1, 1);
    CapturedStderr captured;
    for (const char* input : {"a.mf4", "b.mf4", "c.mf4"}) {
        // Calls the reader directly, because convert() would run the deleting step after every
        // file. Here it has to see all three together.
        EXPECT_EQ(inputReaderConvertFile(reader, input), EXITCODE_OK) << input;
    }
    inputReaderDeleteConverted(reader);
    restoreRootOps();
    EXPECT_EQ(occurrences(captured.text(), " E Could not remove input file after conversion: a.mf4\n"), 1u)
        << captured.text();
    // The one error is that of a.mf4: keeping b.mf4 is intended and is not reported as a failure.
    EXPECT_EQ(occurrences(captured.text(), " E "), 1u) << captured.text();
    EXPECT_TRUE(std::filesystem::exists(folder.file("a.mf4")));
    EXPECT_TRUE(std::filesystem::exists(folder.file("b.mf4")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("c.mf4")));
}

TEST_F(ConvertFileTest, CloseFailureFailsTheFileAndKeepsTheInput) {
    // Every input opened from here on reads normally and reports a failure only when it is closed.
    rootOps().open = openWithFailingClose;
    options.bufferSize = 0;
    options.deleteConverted = 1;
    writeLog("a.mf4", "S", 1, 1);
    CapturedStderr captured;
    EXPECT_EQ(convert("a.mf4"), EXITCODE_CONVERSION_FAILED);
    restoreRootOps();
    EXPECT_TRUE(contains(captured.text(), " E Could not close input file after conversion: a.mf4\n"))
        << captured.text();
    // The records had already reached the handler when the close failed, so only the result and
    // the deletion are affected.
    EXPECT_EQ(handler.ids.size(), 2u);
    EXPECT_TRUE(std::filesystem::exists(folder.file("a.mf4")));
}

TEST_F(ConvertFileTest, SampleOfAnotherWriterInsideBothLayersGivesTheSameRecords) {
    // Ends the test as skipped where the sample is not available.
    SKIP_WITHOUT_SHARED_INPUT("mdf-samples/canfd_vlsd_v411.mf4");
    std::ifstream in(sharedInputPath("mdf-samples/canfd_vlsd_v411.mf4"), std::ios::binary);
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    std::string plain((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(plain.empty());
    ctrw::EncryptedOptions encryption;
    encryption.deviceId = 0x8E01B7D2;
    encryption.password = "sample";
    folder.writeFile("plain.mf4", plain);
    // Compressed first and encrypted around it, so the password lookup comes before decompression.
    folder.writeFile("wrapped.mfe", ctrw::buildEncrypted(ctrw::buildCompressed(plain, {}), encryption));
    options.passwords["8E01B7D2"] = "sample";

    EXPECT_EQ(convert("plain.mf4"), EXITCODE_OK);
    // A copy, because the handler's list is emptied before the second run.
    std::vector<uint32_t> plainIds = handler.ids;
    // The fixed count also prevents two empty lists from passing as equal.
    ASSERT_EQ(plainIds.size(), 3248u);
    handler.ids.clear();
    // Both files hold the same log, so the wrapped one would otherwise be taken for a repeated
    // input and deliver nothing.
    forgetEarlierFiles();
    EXPECT_EQ(convert("wrapped.mfe"), EXITCODE_OK);
    EXPECT_EQ(handler.ids, plainIds);
}
