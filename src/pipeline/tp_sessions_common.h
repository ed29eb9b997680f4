// Helpers that every session kind shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "core/out_of_memory.h"
#include "frame/bus_msg.h"
#include "pipeline/tp_sessions.h"

namespace tp_detail {

// Appends up to count bytes from bytes, but never beyond total bytes in the buffer. When memory runs
// out the buffer stays short of total, so the message cannot complete with this frame, and the
// conversion hands on no later frame of the input.
inline void appendUpTo(std::vector<uint8_t>& buffer, uint64_t total, const uint8_t* bytes, size_t count) {
    if (buffer.size() >= total) {
        return;
    }
    const uint64_t missing = total - buffer.size();
    const size_t take = missing < count ? static_cast<size_t>(missing) : count;
    try {
        buffer.insert(buffer.end(), bytes, bytes + take);
    } catch (const std::bad_alloc&) {
        outOfMemoryNote();
    }
}

// The frame takes a copy of the whole message. When memory runs out for it the message is lost as a
// whole: the frame never carries a part of it.
inline uint32_t handOver(const std::vector<uint8_t>& buffer, cBusMsgHelper_t* frame) {
    try {
        frame->data.assign(buffer.data(), buffer.size());
    } catch (const std::bad_alloc&) {
        outOfMemoryNote();
        frame->data.clear();
        return TP_RESULT_ERROR;
    }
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
