// ISO 15765-2 reassembly: single frame, first frame, consecutive frames; flow control is tolerated.
#include "core/log.h"
#include "core/out_of_memory.h"
#include "pipeline/tp_sessions.h"
#include "pipeline/tp_sessions_common.h"

using tp_detail::appendUpTo;
using tp_detail::resultOfState;

const cTpSessionOps_t tpIsoTpOps = {tpIsoTpProcess, tpIsoTpFree};

namespace {

uint32_t singleFrame(cIsoTpSession_t* session, const uint8_t* d, size_t n) {
    if (session->state != TP_SESSION_IDLE) {
        return TP_RESULT_ERROR;
    }
    size_t length = d[0] & 0x0F;
    size_t start = 1;
    if (length == 0) {  // the CAN FD form: the length follows in the next byte
        if (n < 2) {
            return TP_RESULT_ERROR;
        }
        length = d[1];
        start = 2;
    }
    session->total = length;
    if (n - start < length) {
        return TP_RESULT_ERROR;
    }
    try {
        session->buffer.assign(d + start, length);
    } catch (const std::bad_alloc&) {
        outOfMemoryNote();
        return tp_detail::refuse(session);
    }
    session->state = TP_SESSION_COMPLETE;
    return TP_RESULT_COMPLETE;
}

uint32_t firstFrame(cIsoTpSession_t* session, const uint8_t* d, size_t n) {
    if (session->state != TP_SESSION_IDLE || n < 2) {
        return TP_RESULT_ERROR;
    }
    size_t start = 2;
    if (d[0] == 0x10 && d[1] == 0) {  // escape for messages beyond 4095 bytes
        if (n < 6) {
            return TP_RESULT_ERROR;
        }
        session->total = uint32_t{d[2]} << 24 | uint32_t{d[3]} << 16 | uint32_t{d[4]} << 8 | d[5];
        start = 6;
    } else {
        // Twelve bits of length: 0x12 0x34 announces 0x234 = 564 bytes.
        session->total = uint32_t{d[0] & 0x0Fu} << 8 | d[1];
    }
    appendUpTo(session->buffer, session->total, d + start, n - start);  // padding behind a short message stays out
    // The first consecutive frame must therefore carry sequence number 1.
    session->counter = 0;
    session->state = TP_SESSION_RECEIVING;
    return TP_RESULT_IN_PROGRESS;
}

uint32_t consecutiveFrame(cIsoTpSession_t* session, const uint8_t* d, size_t n) {
    if (session->state != TP_SESSION_RECEIVING) {
        return TP_RESULT_ERROR;
    }
    // Set in advance so that the early returns below leave the session spent; settle overwrites it
    // when the frame is accepted.
    session->state = TP_SESSION_ERROR;
    // Only the low nibble is sent, so it wraps: with counter at 15 the next frame must carry 0,
    // while counter itself goes on to 16.
    if ((d[0] & 0x0Fu) != ((session->counter + 1) & 0x0Fu)) {
        return TP_RESULT_ERROR;
    }
    session->counter++;
    appendUpTo(session->buffer, session->total, d + 1, n - 1);
    // The limit applies to bytes received, not announced: a message of 10000 bytes is begun and
    // fails once the buffer passes 8192.
    if (session->buffer.size() > kIsoTpMaxMessageLength) {
        LOG_WARN("ISO-TP payload overflow (%u)", kIsoTpMaxMessageLength);
        return TP_RESULT_ERROR;
    }
    // With 20 bytes announced and 8-byte frames, the buffer grows from 6 to 13 to 20, and the
    // second consecutive frame completes the message.
    return tp_detail::settle(session);
}

uint32_t flowControl(cIsoTpSession_t* session, const uint8_t* d, size_t n) {
    if (session->state != TP_SESSION_RECEIVING) {
        return TP_RESULT_ERROR;
    }
    const uint8_t status = d[0] & 0x0F;
    if (n >= 3 && (status == 0 || status == 1)) {  // continue to send, wait
        return TP_RESULT_IN_PROGRESS;
    }
    // Other statuses, and flow control shorter than three bytes, end the reception; the accepted
    // ones above leave counter and buffer untouched.
    return tp_detail::refuse(session);
}

}  // namespace

cIsoTpSession_t* tpIsoTpCreate(uint32_t variant) {
    if (variant != 0) {
        return nullptr;
    }
    return tp_detail::createSession<cIsoTpSession_t>(&tpIsoTpOps);
}

uint32_t tpIsoTpProcess(cTpSession_t* base, cBusMsgHelper_t* frame) {
    if (base == nullptr || frame == nullptr) {
        return TP_RESULT_ERROR;
    }
    auto* session = static_cast<cIsoTpSession_t*>(base);
    const uint8_t* d = frame->data.data();
    const size_t n = frame->data.size();
    // An empty payload has no type byte, so it must be refused before d[0] is read.
    if (n == 0) {
        return tp_detail::refuse(session);
    }
    uint32_t result = TP_RESULT_ERROR;
    switch (d[0] >> 4) {
        case kIsoTpSingleFrame:
            result = singleFrame(session, d, n);
            break;
        case kIsoTpFirstFrame:
            result = firstFrame(session, d, n);
            break;
        case kIsoTpConsecutiveFrame:
            result = consecutiveFrame(session, d, n);
            break;
        case kIsoTpFlowControl:
            result = flowControl(session, d, n);
            break;
        default:
            break;
    }
    if (result == TP_RESULT_COMPLETE) {
        // The frame that completed the message becomes its carrier: the payload is replaced, while
        // its identifier and timestamp stay.
        return tp_detail::handOver(session->buffer, frame);
    }
    return result;
}

void tpIsoTpFree(cTpSession_t* session) {
    // The cast must name the type that tpIsoTpCreate allocated: the base has no virtual
    // destructor, so deleting through it would not destroy the buffer properly.
    delete static_cast<cIsoTpSession_t*>(session);
}
