/*
 * Exercises a two-link chain of handlers whose behaviour comes from tables of function pointers.
 * The first link passes each call to its next pointer; the last writes it down as text and returns
 * a preset answer, so a test can read both the order of calls and how results travel back. A file
 * runs through as a new-file call, its messages and an end-file call, and the end call is made
 * even when the start was refused.
 */
#include "frame/bus_msg_handler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A chain end that records every call and answers as told.
struct RecordingHandler : cBusMsgHandler_t {
    // One text per call in order of arrival, such as "new ABC 1", "msg 42" and "end ABC".
    std::vector<std::string> calls;
    bool newFileResult = true;
    bool msgResult = true;
    bool endFileResult = true;
};

bool recordMsg(cBusMsgHandler_t* self, cBusMsgHelper_t* frame) {
    // The downcast is valid because this table is installed on RecordingHandler objects alone; on
    // another handler type it would be undefined behaviour.
    auto* handler = static_cast<RecordingHandler*>(self);
    // Recorded before the answer is returned, so a refused call shows up in the list as well.
    handler->calls.push_back("msg " + std::to_string(frame->id));
    return handler->msgResult;
}
bool recordNewFile(cBusMsgHandler_t* self, const cFileInfo_t* file, uint8_t continued) {
    auto* handler = static_cast<RecordingHandler*>(self);
    handler->calls.push_back("new " + file->serialNumber + " " + std::to_string(continued));
    return handler->newFileResult;
}
bool recordEndFile(cBusMsgHandler_t* self, const cFileInfo_t* file) {
    auto* handler = static_cast<RecordingHandler*>(self);
    handler->calls.push_back("end " + file->serialNumber);
    return handler->endFileResult;
}
const cBusMsgHandlerOps_t recordingOps = {recordMsg, recordNewFile, recordEndFile};

// A pass-through handler in front of it, ending files with the shared forwarder as the pipeline's
// handlers do.
cBusMsgHandler_t* nextOf(cBusMsgHandler_t* self) { return static_cast<cBusMsgForwardingHandler_t*>(self)->next; }
bool passMsg(cBusMsgHandler_t* self, cBusMsgHelper_t* frame) { return busMsgHandlerOnMsg(nextOf(self), frame); }
bool passNewFile(cBusMsgHandler_t* self, const cFileInfo_t* file, uint8_t continued) {
    return busMsgHandlerOnNewFile(nextOf(self), file, continued);
}
const cBusMsgHandlerOps_t forwardingOps = {passMsg, passNewFile, busMsgHandlerForwardEndFile};

// The first link points at a member of the same object, so a Chain must stay where it was built; a
// copy would still forward to the recorder of the original.
struct Chain {
    RecordingHandler last;
    cBusMsgForwardingHandler_t first;
    Chain() {
        EXPECT_TRUE(busMsgHandlerInit(&last));
        // Set after the init call, which installs the base table and would overwrite an earlier
        // assignment.
        last.ops = &recordingOps;
        EXPECT_TRUE(busMsgHandlerInit(&first));
        first.ops = &forwardingOps;
        first.next = &last;
    }
};

// The calling order of a driver: onMsg only after a successful onNewFile, onEndFile always.
void driveOneFile(cBusMsgHandler_t* first, const cFileInfo_t& file, std::vector<cBusMsgHelper_t>& frames) {
    if (busMsgHandlerOnNewFile(first, &file, 0)) {
        for (auto& frame : frames) {
            // A refused message ends the loop, but the end-file call below still follows.
            if (!busMsgHandlerOnMsg(first, &frame)) {
                break;
            }
        }
    }
    busMsgHandlerOnEndFile(first, &file);
}

TEST(BusMsgHandler, InitInstallsBaseOpsThatRefuseEverything) {
    EXPECT_FALSE(busMsgHandlerInit(nullptr));
    // Starts with a null table, so the check below proves that init filled it in.
    cBusMsgHandler_t handler{nullptr};
    ASSERT_TRUE(busMsgHandlerInit(&handler));
    EXPECT_EQ(handler.ops, &busMsgHandlerBaseOps);
    cFileInfo_t file;
    cBusMsgHelper_t frame;
    EXPECT_FALSE(handler.ops->onMsg(&handler, &frame));
    EXPECT_FALSE(handler.ops->onNewFile(&handler, &file, 1));
    EXPECT_FALSE(handler.ops->onEndFile(&handler, &file));
    // The base functions must refuse without touching their arguments, as both are null here.
    EXPECT_FALSE(handler.ops->onMsg(nullptr, nullptr));
}

TEST(BusMsgHandler, ForwardersPassCallsAndResultsThrough) {
    Chain chain;
    cFileInfo_t file;
    file.serialNumber = "ABC";
    cBusMsgHelper_t frame;
    frame.id = 42;

    EXPECT_TRUE(busMsgHandlerOnNewFile(&chain.first, &file, 1));
    EXPECT_TRUE(busMsgHandlerOnMsg(&chain.first, &frame));
    EXPECT_TRUE(busMsgHandlerOnEndFile(&chain.first, &file));
    // The presets are flipped halfway: the same calls that just gave true must now give false,
    // which shows that the result comes from the far end of the chain.
    chain.last.endFileResult = false;
    chain.last.msgResult = false;
    EXPECT_FALSE(busMsgHandlerOnEndFile(&chain.first, &file));
    EXPECT_FALSE(busMsgHandlerOnMsg(&chain.first, &frame));
    EXPECT_EQ(chain.last.calls, (std::vector<std::string>{"new ABC 1", "msg 42", "end ABC", "end ABC", "msg 42"}));
}

TEST(BusMsgHandler, ForwardersRefuseNullArgumentsWithoutCalling) {
    Chain chain;
    cFileInfo_t file;
    cBusMsgHelper_t frame;
    EXPECT_FALSE(busMsgHandlerForwardEndFile(nullptr, &file));
    EXPECT_FALSE(busMsgHandlerOnMsg(nullptr, &frame));
    EXPECT_TRUE(chain.last.calls.empty());
}

TEST(BusMsgHandler, FailedNewFileStillEndsTheFileWithoutFrames) {
    Chain chain;
    chain.last.newFileResult = false;
    cFileInfo_t file;
    file.serialNumber = "S1";
    std::vector<cBusMsgHelper_t> frames(2);
    driveOneFile(&chain.first, file, frames);
    // Two frames were ready, yet no "msg" entry may appear between the refused start and the end.
    EXPECT_EQ(chain.last.calls, (std::vector<std::string>{"new S1 0", "end S1"}));
}

TEST(FileInfo, StartsEmptyAndZero) {
    // Declared without an initializer, so the zeros checked below have to come from the type
    // itself.
    cFileInfo_t file;
    EXPECT_TRUE(file.serialNumber.empty());
    EXPECT_EQ(file.startTime, 0.0);
    EXPECT_EQ(file.session, 0u);
    EXPECT_EQ(file.split, 0u);
}

}  // namespace
