// The input walk: extension test, folder order, output paths, counters and the run's exit code.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <utility>

#include "app/exit_codes.h"
#include "input_reader_fixture.h"
#include "support/common/captured_stderr.h"
#include "support/common/shared_inputs.h"
#include "support/common/text_search.h"
#include "support/container/container_builder.h"

using inputtest::ReaderTest;

namespace {

// Wraps the local file system so that querying a path whose name contains "unqueryable" fails.
bool failingStat(cFileSystem_t* self, std::string_view path, cFsStat_t* out) {
    // The marker is looked for in the whole path, so a marked folder name also fails every path
    // below it. Returning false stands for a query that failed, which the walk has to tell apart
    // from a path that does not exist: a missing input is logged and passed over, a failed query
    // ends the run.
    if (path.find("unqueryable") != std::string_view::npos) {
        return false;
    }
    return fsLocalStat(self, path, out);
}

// Listing a folder whose name contains "unlistable" fails, as a folder without read rights does.
bool failingList(cFileSystem_t* self, std::string_view path, cFsListing_t* out) {
    if (path.find("unlistable") != std::string_view::npos) {
        return false;
    }
    // The original operation comes from localFsOps because root->ops->list is this very function
    // once a test has installed it. Calling through the root would recurse without end.
    return inputtest::localFsOps->list(self, path, out);
}

// Fails every open and listing once for lack of file handles, until the holder made room.
struct HandleShortage {
    static inline int roomsMade = 0;
    // Set at the start, so the first call fails. makeRoom clears it for one call, and that call
    // sets it again, so each listing and each open goes through the same three steps: fail, make
    // room, retry.
    static inline bool roomNeeded = true;

    static bool makeRoom(void*) {
        ++roomsMade;
        roomNeeded = false;
        return true;
    }
    static bool list(cFileSystem_t* self, std::string_view path, cFsListing_t* out) {
        // The exchange returns the old flag and sets it in the same step. A set flag gives EMFILE,
        // the error a process gets when its file handles run out; a cleared one lets this call
        // through and makes the next one fail again.
        if (std::exchange(roomNeeded, true)) {
            errno = EMFILE;
            return false;
        }
        return inputtest::localFsOps->list(self, path, out);
    }
    static cStream_t* open(cFileSystem_t* self, std::string_view path, uint32_t mode) {
        if (std::exchange(roomNeeded, true)) {
            errno = EMFILE;
            return nullptr;
        }
        return inputtest::localFsOps->open(self, path, mode);
    }
};

}  // namespace

TEST(InputReaderAccepts, AcceptsOnlyBusLogExtensionsInAnyLetterCase) {
    // The last extension decides, so a.mf4.txt is refused, and a dot in a folder name does not
    // count, as dir.mf4/file shows. A path ending in a slash names no file, so a.mf4/ is refused,
    // while a bare mf4 without any dot is accepted.
    const struct {
        const char* path;
        bool accepted;
    } cases[] = {
        {"a.mf4", true},        {"b.MF4", true},         {"dir/c.Mfc", true},  {"x.mfe", true},
        {"x.MFM", true},        {"notes.txt", false},    {"a.mf", false},      {"a.mf44", false},
        {"a.mf4.txt", false},   {"dir.mf4/file", false}, {"", false},          {"a.mf4/", false},
        {"archive.mdf", false}, {"mf4", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(inputReaderAcceptsFile(c.path), c.accepted) << c.path;
    }
}

TEST(InputReaderCreate, RefusesAnyNullPointer) {
    TempFolder folder;
    cFileSystem_t* fs = fsLocalCreate(folder.path());
    ASSERT_NE(fs, nullptr);
    cReaderOptions_t options{};
    inputtest::RecordingHandler handler;
    // Each refused call has one null among otherwise valid pointers, so the refusal can be put
    // down to that argument alone. The last call shows that one file system may serve as input and
    // output at once.
    EXPECT_EQ(inputReaderCreate(nullptr, fs, 0, &options, &handler), nullptr);
    EXPECT_EQ(inputReaderCreate(fs, nullptr, 0, &options, &handler), nullptr);
    EXPECT_EQ(inputReaderCreate(fs, fs, 0, nullptr, &handler), nullptr);
    EXPECT_EQ(inputReaderCreate(fs, fs, 0, &options, nullptr), nullptr);
    cInputReader_t* reader = inputReaderCreate(fs, fs, 0, &options, &handler);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->files, 0u);
    EXPECT_EQ(reader->messages, 0u);
    EXPECT_EQ(reader->bytes, 0u);
    EXPECT_TRUE(reader->previous.serialNumber.empty());
    EXPECT_EQ(reader->current, nullptr);
    // The reader does not own the file system it was given: it is freed first, and the file system
    // separately after it. Freeing a null reader has to be harmless, since TearDown of the fixture
    // does so when SetUp stopped early.
    inputReaderFree(reader);
    inputReaderFree(nullptr);
    fsFree(fs);
}

TEST_F(ReaderTest, CountsAcceptedFilesOfAnyCaseAndFailsOthersNamedOnTheirOwn) {
    writeLog("a.mf4", "AAAA0001", 1, 1, 3);
    writeLog("b.MF4", "BBBB0002", 1, 1, 2);
    folder.writeFile("notes.txt", "not a log");
    uint64_t expectedBytes = std::filesystem::file_size(folder.file("a.mf4")) +
                             std::filesystem::file_size(folder.file("b.MF4"));
    CapturedStderr captured;
    EXPECT_EQ(inputReaderRun(reader, {"a.mf4", "b.MF4", "notes.txt"}), EXITCODE_CONVERSION_FAILED);
    EXPECT_EQ(reader->files, 2u);
    EXPECT_EQ(reader->messages, 5u);
    EXPECT_EQ(reader->bytes, expectedBytes);
    EXPECT_EQ(handler.inputPaths(), (std::vector<std::string>{"a.mf4", "b.MF4"}));
    // Whatever was logged before the first error is taken from the captured text itself, so the
    // comparison pins down the rest: the first error is the notes.txt message, and nothing follows
    // it. Without any error, find gives npos and the comparison fails.
    EXPECT_EQ(captured.text(),
              captured.text().substr(0, captured.text().find(" E ")) +
                  " E Input file notes.txt is not a bus log (.mf4, .mfc, .mfe or .mfm), not converted\n");

    // Inside a folder, other files are skipped without a word.
    writeLog("logs/c.mf4", "CCCC0003", 1, 1);
    folder.writeFile("logs/notes.txt", "not a log");
    captured.clear();
    // This second run uses the same reader, yet the failure of the first one must not show in its
    // exit code. An unsuitable file is an error when named as an input and no error when a folder
    // walk comes across it.
    EXPECT_EQ(inputReaderRun(reader, {"logs"}), EXITCODE_OK);
    EXPECT_EQ(captured.text().find("notes.txt"), std::string::npos) << captured.text();
}

TEST_F(ReaderTest, EmptyInputListGivesOk) {
    EXPECT_EQ(inputReaderRun(reader, {}), EXITCODE_OK);
    EXPECT_EQ(reader->files, 0u);
}

TEST_F(ReaderTest, WalksFoldersDepthFirstInByteWiseNameOrder) {
    writeLog("logs/b.mf4", "S1", 1, 1);
    writeLog("logs/a.mf4", "S2", 1, 1);
    writeLog("logs/sub/c.mf4", "S3", 1, 1);
    writeLog("logs/B.mf4", "S4", 1, 1);
    writeLog("logs/sub/deeper/d.mfe", "S5", 1, 1);
    writeLog("logs/\xC3\xA9.mf4", "S6", 1, 1);  // a lead byte above 0x7F sorts after every ASCII name
    std::filesystem::create_directories(folder.file("logs/empty"));
    EXPECT_EQ(inputReaderRun(reader, {"logs"}), EXITCODE_OK);
    // Files and folders share one order by byte value: B (0x42) comes before a (0x61), and the
    // folder sub is entered where its name falls, after b.mf4 and before the name starting with
    // 0xC3. Comparing names as signed char would move that last one to the front. The empty folder
    // adds nothing and is no failure.
    EXPECT_EQ(handler.inputPaths(), (std::vector<std::string>{"logs/B.mf4", "logs/a.mf4", "logs/b.mf4",
                                                              "logs/sub/c.mf4", "logs/sub/deeper/d.mfe",
                                                              "logs/\xC3\xA9.mf4"}));
    EXPECT_EQ(reader->files, 6u);
}

TEST_F(ReaderTest, ChildPathsJoinFolderAndNameWithOneSeparator) {
    writeLog("logs/x/f.mf4", "S1", 1, 1);
    writeLog("top/a/b/g.mf4", "S2", 1, 1);
    // The trailing slash of "logs/" must not be doubled in the path handed to the handler, and an
    // input of several parts such as top/a is kept in front of the names found below it.
    EXPECT_EQ(inputReaderRun(reader, {"logs/", "top/a"}), EXITCODE_OK);
    EXPECT_EQ(handler.inputPaths(), (std::vector<std::string>{"logs/x/f.mf4", "top/a/b/g.mf4"}));
}

TEST_F(ReaderTest, MissingInputsFailWithOneWhileTheWalkGoesOn) {
    writeLog("good.mf4", "S1", 1, 1);
    CapturedStderr captured;
    // The good input stands between two missing ones, so the test shows both that the walk
    // continues after a failure and that a later success does not clear the exit code.
    EXPECT_EQ(inputReaderRun(reader, {"gone.mf4", "good.mf4", "gone-too"}), EXITCODE_INPUT_NOT_FOUND);
    std::string log = captured.text();
    EXPECT_NE(log.find(" E Could not find input file/folder gone.mf4\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" E Could not find input file/folder gone-too\n"), std::string::npos) << log;
    EXPECT_EQ(handler.inputPaths(), (std::vector<std::string>{"good.mf4"}));
}

TEST_F(ReaderTest, OrsTheFailureBitsOfAllInputsAndLogsEachFailedFile) {
    folder.writeFile("broken.mf4", "definitely not an MDF file");
    writeLog("plain/ok.mf4", "S1", 1, 1);
    // This file is encrypted and the fixture sets no password, so it fails with the decryption
    // bit, while broken.mf4 fails with the conversion bit. The run's exit code has to carry both.
    folder.writeFile("plain/locked.mf4", ctrw::buildEncrypted(inputtest::busLog("S2", 1, 1), {}));
    CapturedStderr captured;
    EXPECT_EQ(inputReaderRun(reader, {"broken.mf4", "plain"}), EXITCODE_CONVERSION_FAILED | EXITCODE_DECRYPTION_FAILED);
    std::string log = captured.text();
    EXPECT_NE(log.find(" E Error during conversion of broken.mf4\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" E Error during conversion of plain/locked.mf4\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Error during conversion of plain/ok.mf4"), std::string::npos) << log;
    // Files that failed count as well: broken.mf4, plain/locked.mf4 and plain/ok.mf4 make three.
    EXPECT_EQ(reader->files, 3u);
}

TEST_F(ReaderTest, EntryOfAnotherKindGives129ButTheWalkGoesOn) {
    folder.writeFile("broken.mf4", "not an MDF file");
    writeLog("ok.mf4", "S1", 1, 1);
    writeLog("logs/ok.mf4", "S2", 1, 1);
    // The named pipe has an accepted extension, so it is refused for its kind and not for its
    // name. The one in the folder has no extension and is reported all the same, unlike a regular
    // file such as notes.txt, which a folder walk skips without a message.
    ASSERT_EQ(mkfifo(folder.file("pipe.mf4").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(folder.file("logs/pipe").c_str(), 0600), 0);
    const struct {
        const char* name;
        std::vector<std::string> inputs;
        int exitCode;
        const char* message;
        std::vector<std::string> converted;
    } cases[] = {
        {"named", {"pipe.mf4", "broken.mf4", "ok.mf4"}, EXITCODE_FAILURE | EXITCODE_CONVERSION_FAILED,
         " E Input pipe.mf4 is neither a file nor a folder, not converted\n", {"ok.mf4"}},
        {"inside a folder", {"broken.mf4", "logs"}, EXITCODE_FAILURE | EXITCODE_CONVERSION_FAILED,
         " E Input logs/pipe is neither a file nor a folder, not converted\n", {"logs/ok.mf4"}},
    };
    for (const auto& c : cases) {
        // The cases share one reader and one handler. Both are reset because each case compares
        // the full list of converted files and expects the walk to start without a previous file.
        forgetEarlierFiles();
        handler.newFiles.clear();
        CapturedStderr captured;
        EXPECT_EQ(inputReaderRun(reader, c.inputs), c.exitCode) << c.name;
        EXPECT_EQ(occurrences(captured.text(), c.message), 1u) << c.name << "\n" << captured.text();
        EXPECT_EQ(handler.inputPaths(), c.converted) << c.name;
    }
}

TEST_F(ReaderTest, PathThatCannotBeQueriedEndsTheRunWith129) {
    // The reader was created on this same root, so operations replaced here take effect for it at
    // once.
    rootOps().stat = failingStat;
    writeLog("first.mf4", "S1", 1, 1);
    writeLog("logs/a.mf4", "S2", 1, 1);
    writeLog("logs/b-unqueryable.mf4", "S3", 1, 1);
    writeLog("logs/c.mf4", "S4", 1, 1);
    writeLog("last.mf4", "S5", 1, 1);

    // In the first case gone.mf4 is merely missing and first.mf4 is still converted, but the
    // failed query stops the run before last.mf4. In the second, name order puts logs/a.mf4 ahead
    // of the failing entry, so it is converted, while logs/c.mf4 and last.mf4 are not reached.
    const struct {
        const char* name;
        std::vector<std::string> inputs;
        const char* message;
        std::vector<std::string> converted;
    } cases[] = {
        {"named input", {"gone.mf4", "first.mf4", "x-unqueryable", "last.mf4"},
         " F Error during stat of x-unqueryable, exiting\n", {"first.mf4"}},
        {"entry inside a folder walk", {"logs", "last.mf4"},
         " F Error during stat of logs/b-unqueryable.mf4, exiting\n", {"logs/a.mf4"}},
    };
    for (const auto& c : cases) {
        handler.newFiles.clear();
        forgetEarlierFiles();
        CapturedStderr captured;
        EXPECT_EQ(inputReaderRun(reader, c.inputs), EXITCODE_FAILURE) << c.name;
        std::string log = captured.text();
        EXPECT_EQ(occurrences(log, c.message), 1u) << c.name << "\n" << log;
        EXPECT_EQ(handler.inputPaths(), c.converted) << c.name;
    }
}

TEST_F(ReaderTest, FolderThatCannotBeListedFailsTheRunLoudly) {
    rootOps().list = failingList;
    writeLog("logs/a.mf4", "S1", 1, 1);
    writeLog("logs/b-unlistable/c.mf4", "S2", 1, 1);
    writeLog("logs/d.mf4", "S3", 1, 1);
    writeLog("top-unlistable/e.mf4", "S4", 1, 1);
    CapturedStderr captured;
    // Unlike a failed query, a failed listing costs just that folder: logs/d.mf4 is still
    // converted. The count of two errors further down makes sure that the parent folder logs is
    // not reported as failed too.
    EXPECT_EQ(inputReaderRun(reader, {"logs", "top-unlistable"}), EXITCODE_CONVERSION_FAILED);
    const std::string log = captured.text();
    EXPECT_EQ(occurrences(log, " E Could not list folder logs/b-unlistable\n"), 1u) << log;
    EXPECT_EQ(occurrences(log, " E Could not list folder top-unlistable\n"), 1u) << log;
    EXPECT_EQ(occurrences(log, " E "), 2u) << log;
    EXPECT_EQ(handler.inputPaths(), (std::vector<std::string>{"logs/a.mf4", "logs/d.mf4"}));
}

TEST_F(ReaderTest, OpeningAnInputOrListingAFolderMakesRoomForAFileHandle) {
    rootOps().list = HandleShortage::list;
    rootOps().open = HandleShortage::open;
    HandleShortage::roomsMade = 0;
    reader->handleRoom = {HandleShortage::makeRoom, nullptr};
    writeLog("logs/a.mf4", "S1", 1, 1);
    EXPECT_EQ(inputReaderRun(reader, {"logs"}), EXITCODE_OK);
    EXPECT_EQ(handler.inputPaths(), (std::vector<std::string>{"logs/a.mf4"}));
    // One room for listing logs and one for opening logs/a.mf4. A higher number would mean further
    // listings or opens, a lower one that a call got by without the retry.
    EXPECT_EQ(HandleShortage::roomsMade, 2);

    // A holder with nothing left to close: the shortage is reported, not taken for an empty folder.
    reader->handleRoom = {[](void*) { return false; }, nullptr};
    // The last successful open left roomNeeded set, so the listing of this second run fails at its
    // first try. The earlier walk has to be forgotten first, because the same folder and the same
    // split are met again.
    forgetEarlierFiles();
    CapturedStderr captured;
    EXPECT_EQ(inputReaderRun(reader, {"logs"}), EXITCODE_CONVERSION_FAILED);
    EXPECT_EQ(occurrences(captured.text(), " E Could not list folder logs\n"), 1u) << captured.text();
}

TEST_F(ReaderTest, ConsecutiveFilesInTwoFoldersContinueEachOtherInWalkOrder) {
    writeLog("day1/a.mf4", "S1", 4, 1);
    writeLog("day2/a.mf4", "S1", 4, 2);
    EXPECT_EQ(inputReaderRun(reader, {"day1", "day2"}), EXITCODE_OK);
    ASSERT_EQ(handler.newFiles.size(), 2u);
    // Split 1 has nothing before it and starts afresh. Split 2 of the same logger and session
    // continues it although it lies in another folder and was named as another input, so the
    // previous file has to be remembered across inputs.
    EXPECT_EQ(handler.newFiles[0].continued, 0);
    EXPECT_EQ(handler.newFiles[1].continued, 1);
}

TEST(InputReaderSharedSamples, WalksTheSampleFolderAndHandsOnEveryRecord) {
    SKIP_WITHOUT_SHARED_INPUT("mdf-samples/can_fixed_v411.mf4");
    SKIP_WITHOUT_SHARED_INPUT("mdf-samples/canfd_vlsd_v411.mf4");
    std::string shared = std::filesystem::absolute(sharedInputPath("")).lexically_normal().string();
    // The expected sizes below are read from shared + "mdf-samples/...", which needs the separator
    // at the end.
    if (shared.back() != '/') {
        shared.push_back('/');
    }
    cFileSystem_t* root = fsLocalCreate(shared);
    ASSERT_NE(root, nullptr);
    cReaderOptions_t options{};
    options.bufferSize = -1;
    inputtest::RecordingHandler handler;
    cInputReader_t* reader = inputReaderCreate(root, root, 0, &options, &handler);
    ASSERT_NE(reader, nullptr);

    // The folder also holds the listings and a README, which are skipped.
    EXPECT_EQ(inputReaderRun(reader, {"mdf-samples"}), EXITCODE_OK);
    EXPECT_EQ(reader->files, 2u);
    EXPECT_EQ(reader->messages, 4335u + 3248u);
    EXPECT_EQ(reader->bytes, std::filesystem::file_size(shared + "mdf-samples/can_fixed_v411.mf4") +
                                 std::filesystem::file_size(shared + "mdf-samples/canfd_vlsd_v411.mf4"));
    ASSERT_EQ(handler.newFiles.size(), 2u);
    // The walk order decides which file comes first: the names differ at their fourth byte, where
    // _ (0x5F) sorts before f (0x66), so can_fixed_v411.mf4 precedes canfd_vlsd_v411.mf4.
    EXPECT_EQ(handler.newFiles[0].file.serialNumber, "4F2A91C3");
    EXPECT_EQ(handler.newFiles[0].file.session, 21u);
    EXPECT_EQ(handler.newFiles[1].file.serialNumber, "8E01B7D2");
    EXPECT_EQ(handler.newFiles[1].file.session, 3u);
    ASSERT_FALSE(handler.ids.empty());
    EXPECT_EQ(handler.ids[0], 0x800001ABu);  // the first record of the listing, extended
    EXPECT_EQ(handler.endFiles, 2);
    inputReaderFree(reader);
    fsFree(root);
}

// Under -d the inputs of a logger's session go as a whole, at the end of the run, and only when every one
// of them converted and none was met again as a copy; whatever came between them in the walk does not
// matter. A session continued by a rollover goes with the session it continues.
TEST_F(ReaderTest, DeletesTheInputsOfASessionTogetherOnlyWhenEveryOneConverted) {
    rootOps().stat = failingStat;
    // To find the refused record, count two per file in walk order. With inputs s and t, records 1
    // to 6 belong to s and record 7 is the first of t/1.mf4. With t placed before s/3.mf4, t/1.mf4
    // takes 5 and 6, so the same 7 now hits s/3.mf4 and keeps all of session S.
    const struct {
        const char* name;
        int refuseMsgNumber;  // counted over the files in walk order, two records each; 0: none
        std::vector<std::string> inputs;
        std::vector<std::string> removed;
        int exitCode;
    } cases[] = {
        {"every split converted", 0, {"s", "t"}, {"s/1.mf4", "s/2.mf4", "s/3.mf4", "t/1.mf4"}, EXITCODE_OK},
        {"split 1 failed", 1, {"s", "t"}, {"t/1.mf4"}, EXITCODE_CONVERSION_FAILED},
        {"split 2 failed", 3, {"s", "t"}, {"t/1.mf4"}, EXITCODE_CONVERSION_FAILED},
        {"another logger failed", 7, {"s", "t"}, {"s/1.mf4", "s/2.mf4", "s/3.mf4"}, EXITCODE_CONVERSION_FAILED},
        {"another logger between, split 3 failed", 7, {"s/1.mf4", "s/2.mf4", "t", "s/3.mf4"}, {"t/1.mf4"},
         EXITCODE_CONVERSION_FAILED},
        {"a copy of split 1 met after the session", 0, {"s", "t", "copy"}, {"t/1.mf4"}, EXITCODE_OK},
        {"split 1 named again", 0, {"s", "t", "s/1.mf4"}, {"s/1.mf4", "s/2.mf4", "s/3.mf4", "t/1.mf4"}, EXITCODE_OK},
        {"rollover converted", 0, {"r"}, {"r/1.mf4", "r/2.mf4", "r/3.mf4"}, EXITCODE_OK},
        {"the split before a rollover failed", 1, {"r"}, {}, EXITCODE_CONVERSION_FAILED},
        {"run stopped after the session", 0, {"s", "x-unqueryable"}, {}, EXITCODE_FAILURE},
    };
    const char* const files[] = {"s/1.mf4",    "s/2.mf4", "s/3.mf4", "t/1.mf4",
                                 "copy/1.mf4", "r/1.mf4", "r/2.mf4", "r/3.mf4"};
    // The reader was created in SetUp with a pointer to these options, so a change made now still
    // reaches it.
    options.deleteConverted = 1;
    for (const auto& c : cases) {
        // Earlier cases may have deleted any of these files, so all are written anew. copy/1.mf4
        // has the logger, session and split of s/1.mf4 under another path, which keeps S from
        // being deleted; naming s/1.mf4 itself twice does not. In r the session changes from 7 to
        // 8 while the split goes on from 256 to 257, which makes it a rollover.
        writeLog("s/1.mf4", "S", 4, 1);
        writeLog("s/2.mf4", "S", 4, 2);
        writeLog("s/3.mf4", "S", 4, 3);
        writeLog("t/1.mf4", "T", 1, 1);
        writeLog("copy/1.mf4", "S", 4, 1);
        writeLog("r/1.mf4", "R", 7, 256);
        writeLog("r/2.mf4", "R", 8, 257);
        writeLog("r/3.mf4", "R", 8, 258);
        forgetEarlierFiles();
        // The handler compares refuseMsgNumber with the size of ids, so the count has to start
        // from zero in each case.
        handler.ids.clear();
        handler.refuseMsgNumber = c.refuseMsgNumber;
        CapturedStderr captured;
        EXPECT_EQ(inputReaderRun(reader, c.inputs), c.exitCode) << c.name;
        // All files are checked, not just the removed ones, so a file deleted by mistake fails the
        // case too, even one that was not among its inputs.
        for (const char* input : files) {
            const bool removed = std::find(c.removed.begin(), c.removed.end(), input) != c.removed.end();
            EXPECT_EQ(std::filesystem::exists(folder.file(input)), !removed) << c.name << ": " << input;
        }
    }
}
