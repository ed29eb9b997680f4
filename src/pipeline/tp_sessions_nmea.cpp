// NMEA 2000 fast packet: a first frame with the length and six bytes, then numbered frames of seven.
#include "pipeline/tp_sessions.h"
#include "pipeline/tp_sessions_common.h"

const cTpSessionOps_t tpNmeaOps = {tpNmeaProcess, tpNmeaFree};

cNmeaTpSession_t* tpNmeaCreate() {
    return tp_detail::createSession<cNmeaTpSession_t>(&tpNmeaOps);
}

uint32_t tpNmeaProcess(cTpSession_t* base, cBusMsgHelper_t* frame) {
    if (base == nullptr || frame == nullptr) {
        return TP_RESULT_ERROR;
    }
    auto* session = static_cast<cNmeaTpSession_t*>(base);
    const uint8_t* d = frame->data.data();
    const size_t n = frame->data.size();
    if (n == 0) {
        return tp_detail::refuse(session);
    }
    const uint32_t sequence = d[0] >> 5;
    const uint32_t frameCounter = d[0] & 0x1Fu;
    uint32_t result = TP_RESULT_ERROR;
    if (session->state == TP_SESSION_IDLE) {
        if (frameCounter != 0 || n < 2) {
            return tp_detail::refuse(session);
        }
        session->sequence = sequence;
        session->counter = 0;
        session->total = d[1];
        tp_detail::appendUpTo(session->buffer, session->total, d + 2, n - 2);
        result = tp_detail::settle(session);
    } else if (session->state == TP_SESSION_RECEIVING) {
        // A frame counter of 0 begins a new message: the open one is lost, and the handler starts the new one
        // in a session of its own.
        session->state = TP_SESSION_ERROR;
        if (frameCounter == 0 || sequence != session->sequence || frameCounter != session->counter + 1) {
            return TP_RESULT_ERROR;
        }
        session->counter++;
        tp_detail::appendUpTo(session->buffer, session->total, d + 1, n - 1);
        result = tp_detail::settle(session);
    } else {
        return tp_detail::refuse(session);
    }
    if (result == TP_RESULT_COMPLETE) {
        return tp_detail::handOver(session->buffer, frame);
    }
    return result;
}

void tpNmeaFree(cTpSession_t* session) {
    delete static_cast<cNmeaTpSession_t*>(session);
}
