/*
 * Dispatches the three frame-handler operations through each handler's function table. The
 * busMsgHandlerOn functions check handler, table and slot, then pass the arguments on unchecked
 * and return the operation's own result.
 */
#include "frame/bus_msg_handler.h"

bool busMsgHandlerBaseOp(cBusMsgHandler_t*, cBusMsgHelper_t*) { return false; }
bool busMsgHandlerBaseOp(cBusMsgHandler_t*, const cFileInfo_t*, uint8_t) { return false; }
bool busMsgHandlerBaseOp(cBusMsgHandler_t*, const cFileInfo_t*) { return false; }

// The parameter types of each slot pick the matching overload of busMsgHandlerBaseOp.
const cBusMsgHandlerOps_t busMsgHandlerBaseOps = {
    busMsgHandlerBaseOp,
    busMsgHandlerBaseOp,
    busMsgHandlerBaseOp,
};

bool busMsgHandlerInit(cBusMsgHandler_t* handler) {
    if (handler == nullptr) {
        return false;
    }
    // Until a concrete table replaces this one, every operation returns false.
    handler->ops = &busMsgHandlerBaseOps;
    return true;
}

bool busMsgHandlerOnMsg(cBusMsgHandler_t* handler, cBusMsgHelper_t* frame) {
    if (handler == nullptr || handler->ops == nullptr || handler->ops->onMsg == nullptr) {
        return false;
    }
    return handler->ops->onMsg(handler, frame);
}

bool busMsgHandlerOnNewFile(cBusMsgHandler_t* handler, const cFileInfo_t* file, uint8_t continued) {
    if (handler == nullptr || handler->ops == nullptr || handler->ops->onNewFile == nullptr) {
        return false;
    }
    return handler->ops->onNewFile(handler, file, continued);
}

bool busMsgHandlerOnEndFile(cBusMsgHandler_t* handler, const cFileInfo_t* file) {
    if (handler == nullptr || handler->ops == nullptr || handler->ops->onEndFile == nullptr) {
        return false;
    }
    return handler->ops->onEndFile(handler, file);
}

// The cast is unchecked: self must really derive from cBusMsgForwardingHandler_t, or next is read
// from memory that is not a handler pointer.
static cBusMsgHandler_t* nextOf(cBusMsgHandler_t* self) {
    return static_cast<cBusMsgForwardingHandler_t*>(self)->next;
}

bool busMsgHandlerForwardEndFile(cBusMsgHandler_t* self, const cFileInfo_t* file) {
    // Checked here because nextOf dereferences self.
    if (self == nullptr) {
        return false;
    }
    return busMsgHandlerOnEndFile(nextOf(self), file);
}
