// Shared pieces of the input reader tests: bus-log files of one logger, a handler that records what
// reaches it, and a reader over a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/input_reader.h"
#include "app/options.h"
#include "core/fs.h"
#include "core/log.h"
#include "support/common/temp_folder.h"
#include "support/mdf/mdf_writer.h"

namespace inputtest {

// The writer's own start time: 2024-07-01 12:00:00 UTC.
constexpr uint64_t kDefaultStartNs = 1719835200000000000ull;

// An MDF 4 bus log whose header names the logger, session and split, with `frames` CAN frames.
inline std::string busLog(const std::string& serial, uint32_t session, uint32_t split, int frames = 2,
                          uint64_t startNs = kDefaultStartNs) {
    mdfw::MdfWriter writer;
    writer.setStartTime(startNs);
    writer.setHeaderComment(mdfw::Comment::md(mdfw::loggerHeaderCommentXml(serial, session, split)));
    auto& group = writer.addDataGroup().addGroup(mdfw::BusKind::CanDataFrame);
    for (int i = 0; i < frames; ++i) {
        group.addFrame(mdfw::canDataFrame(0.001 * i, 1, 0x100 + static_cast<uint64_t>(i), false,
                                          {static_cast<uint8_t>(i), 0xAB}));
    }
    return writer.build();
}

// Records the three operations; each can be told to refuse.
struct RecordingHandler : cBusMsgHandler_t {
    struct NewFile {
        cFileInfo_t file;
        uint8_t continued;
    };
    std::vector<NewFile> newFiles;
    std::vector<uint32_t> ids;
    std::vector<cBusMsgHelper_t> frames;  // copies of what reached onMsg, in order
    int endFiles = 0;
    int refuseMsgNumber = 0;  // 1-based number of the record to refuse; 0: none
    bool refuseNewFile = false;
    bool refuseEndFile = false;

    RecordingHandler() { ops = &table; }

    static bool onMsg(cBusMsgHandler_t* self, cBusMsgHelper_t* frame) {
        auto* handler = static_cast<RecordingHandler*>(self);
        handler->ids.push_back(frame->id);
        handler->frames.push_back(*frame);
        return static_cast<int>(handler->ids.size()) != handler->refuseMsgNumber;
    }
    static bool onNewFile(cBusMsgHandler_t* self, const cFileInfo_t* file, uint8_t continued) {
        auto* handler = static_cast<RecordingHandler*>(self);
        handler->newFiles.push_back({*file, continued});
        return !handler->refuseNewFile;
    }
    static bool onEndFile(cBusMsgHandler_t* self, const cFileInfo_t*) {
        auto* handler = static_cast<RecordingHandler*>(self);
        handler->endFiles += 1;
        return !handler->refuseEndFile;
    }
    static constexpr cBusMsgHandlerOps_t table = {onMsg, onNewFile, onEndFile};

    std::vector<std::string> inputPaths() const {
        std::vector<std::string> paths;
        for (const auto& entry : newFiles) {
            paths.push_back(entry.file.inputPath);
        }
        return paths;
    }
};

// The local file system's operations, for test operations that hand calls on to them.
inline const cFileSystemOps_t* localFsOps = nullptr;

// A reader over a temporary folder (input root and output base at once), logging from INFO up.
class ReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedLevel_ = logOutputLevel;
        logSetOutputLevel(LOG_LEVEL_INFO);
        root = fsLocalCreate(folder.path());
        ASSERT_NE(root, nullptr);
        localFsOps = root->ops;
        options.bufferSize = -1;
        reader = inputReaderCreate(root, root, 0, &options, &handler);
        ASSERT_NE(reader, nullptr);
    }
    void TearDown() override {
        inputReaderFree(reader);
        restoreRootOps();
        fsFree(root);
        logSetOutputLevel(savedLevel_);
    }

    // The root's operations, to replace some of them until restoreRootOps (or the end of the test).
    cFileSystemOps_t& rootOps() {
        if (root->ops != &testOps_) {
            testOps_ = *root->ops;
            root->ops = &testOps_;
        }
        return testOps_;
    }
    void restoreRootOps() { root->ops = localFsOps; }

    // Lets the reader meet files again as in a new run: no previous file, no split converted yet.
    void forgetEarlierFiles() {
        reader->previous = cFileInfo_t{};
        reader->acceptedSplits.clear();
        reader->walkedFolders.clear();
        reader->deletion = cDeletionGroups_t{};
    }

    void writeLog(const std::string& name, const std::string& serial, uint32_t session, uint32_t split,
                  int frames = 2, uint64_t startNs = kDefaultStartNs) {
        folder.writeFile(name, busLog(serial, session, split, frames, startNs));
    }

    TempFolder folder;
    cFileSystem_t* root = nullptr;
    cReaderOptions_t options{};
    RecordingHandler handler;
    cInputReader_t* reader = nullptr;

private:
    int32_t savedLevel_ = LOG_LEVEL_NONE;
    cFileSystemOps_t testOps_{};
};

}  // namespace inputtest
