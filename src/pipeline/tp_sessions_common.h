// Helpers that every session kind shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/out_of_memory.h"
#include "frame/bus_msg.h"
#include "pipeline/tp_sessions.h"

namespace tp_detail {

// Appends up to count bytes from bytes, but never beyond total bytes in the buffer. When memory runs
// out the buffer stays short of total, so the message cannot complete with this frame, and the
// conversion hands on no later frame of the input.
inline void appendUpTo(cBusPayload_t& buffer, uint64_t total, const uint8_t* bytes, size_t count) {
    const size_t held = buffer.size();
    if (held >= total) {
        return;
    }
    const uint64_t missing = total - held;
    const size_t take = missing < count ? static_cast<size_t>(missing) : count;
    try {
        buffer.resize(held + take);
    } catch (const std::bad_alloc&) {
        outOfMemoryNote();
        return;
    }
    std::memcpy(buffer.data() + held, bytes, take);
}

// The frame takes the whole message by exchanging payloads with the session, which copies nothing.
inline uint32_t handOver(cBusPayload_t& buffer, cBusMsgHelper_t* frame) {
    frame->data.swap(buffer);
    return TP_RESULT_COMPLETE;
}

// The result for the state a session has reached after a frame (completion is handed over apart).
inline uint32_t resultOfState(uint32_t state) {
    switch (state) {
        case TP_SESSION_COMPLETE:
            return TP_RESULT_COMPLETE;
        case TP_SESSION_RECEIVING:
            return TP_RESULT_IN_PROGRESS;
        default:
            return TP_RESULT_ERROR;
    }
}

// A frame the session cannot take: the session is spent.
template <typename Session>
uint32_t refuse(Session* session) {
    session->state = TP_SESSION_ERROR;
    return TP_RESULT_ERROR;
}

// After a frame has added its bytes: complete once the buffer holds the whole message, else receiving.
template <typename Session>
uint32_t settle(Session* session) {
    session->state = session->buffer.size() >= session->total ? TP_SESSION_COMPLETE : TP_SESSION_RECEIVING;
    return resultOfState(session->state);
}

template <typename Session>
Session* createSession(const cTpSessionOps_t* ops) {
    auto* session = new (std::nothrow) Session{};
    if (session == nullptr) {
        outOfMemoryNote();
        return nullptr;
    }
    if (!tpSessionInit(session)) {
        delete session;
        return nullptr;
    }
    session->ops = ops;
    session->state = TP_SESSION_IDLE;
    return session;
}

}  // namespace tp_detail
