/*
 * Dispatches through a session's operation table, so callers need not know which protocol they
 * feed.
 */
#include "pipeline/tp_sessions.h"

const cTpSessionOps_t tpSessionBaseOps = {tpSessionBaseProcess, tpSessionBaseFree};

uint32_t tpSessionBaseProcess(cTpSession_t*, cBusMsgHelper_t*) { return TP_RESULT_ERROR; }

void tpSessionBaseFree(cTpSession_t*) {}

bool tpSessionInit(cTpSession_t* session) {
    if (session == nullptr) {
        return false;
    }
    // Only a placeholder: its free slot releases nothing, so the creator must install its own
    // table before an owner relies on tpSessionFree.
    session->ops = &tpSessionBaseOps;
    return true;
}

uint32_t tpSessionProcess(cTpSession_t* session, cBusMsgHelper_t* frame) {
    if (session == nullptr || frame == nullptr || session->ops == nullptr || session->ops->process == nullptr) {
        return TP_RESULT_ERROR;
    }
    return session->ops->process(session, frame);
}

void tpSessionFree(cTpSession_t* session) {
    if (session != nullptr && session->ops != nullptr && session->ops->free != nullptr) {
        session->ops->free(session);
    }
}
