// SAE J1939-21 transport: a request to send or broadcast announce opens the transfer, numbered data
// frames of seven bytes carry it. During the transfer the handler also brings the receiver's clear to
// send and either side's connection abort.
#include <algorithm>
#include <cstring>

#include "pipeline/tp_sessions.h"
#include "pipeline/tp_sessions_common.h"

const cTpSessionOps_t tpJ1939Ops = {tpJ1939Process, tpJ1939Free};

namespace {

constexpr uint32_t kPgnConnectionManagement = 0xEC00;
constexpr uint32_t kPgnDataTransfer = 0xEB00;
constexpr size_t kFrameLength = 8;
constexpr size_t kPacketBytes = 7;

uint32_t pgnOf(uint32_t id) {
    const uint32_t pduFormat = (id >> 16) & 0xFF;
    return (id >> 8) & (pduFormat < 240 ? 0x3FF00u : 0x3FFFFu);
}

// The identifier of the transported group, keeping priority, source and (PDU1) destination address.
uint32_t transportedId(uint32_t pgn, uint32_t id) {
    const uint32_t pduFormat = (pgn >> 8) & 0xFF;
    if (pduFormat < 240) {
        return ((pgn & 0x3FF00u) << 8) | (id & 0x1C00FFFFu);
    }
    return ((pgn & 0x3FFFFu) << 8) | (id & 0x1C0000FFu);
}

uint32_t pgnOfControl(const uint8_t* d) { return d[5] | uint32_t{d[6]} << 8 | uint32_t{d[7]} << 16; }

// A connection-management frame while the transfer runs.
uint32_t controlDuringTransfer(cJ1939TpSession_t* session, const uint8_t* d, size_t n) {
    switch (d[0]) {
        case kRequestToSend:
        case kBroadcastAnnounce:
            // Only the same announcement repeated before any data leaves the transfer as it is; any other
            // one begins a new transfer, and the open one is lost.
            if (session->counter == 0 && n == kFrameLength && std::memcmp(d, session->announcement, n) == 0) {
                return TP_RESULT_IN_PROGRESS;
            }
            return tp_detail::refuse(session);
        case kClearToSend:
            // Packets that the receiver asks for again will come once more.
            if (n == kFrameLength && d[1] != 0 && d[2] != 0 && d[2] <= session->counter) {
                session->requested = d[2];
            }
            return TP_RESULT_IN_PROGRESS;
        case kConnectionAbort:
            if (n == kFrameLength && pgnOfControl(d) == session->pgn) {
                return tp_detail::refuse(session);
            }
            return TP_RESULT_IN_PROGRESS;
        default:
            return TP_RESULT_IN_PROGRESS;
    }
}

uint32_t connectionManagement(cJ1939TpSession_t* session, const uint8_t* d, size_t n) {
    if (session->state == TP_SESSION_RECEIVING) {
        return controlDuringTransfer(session, d, n);
    }
    if (session->state != TP_SESSION_IDLE || (d[0] != kRequestToSend && d[0] != kBroadcastAnnounce)) {
        return TP_RESULT_ERROR;
    }
    if (n != kFrameLength) {
        return tp_detail::refuse(session);
    }
    session->total = d[1] | uint32_t{d[2]} << 8;
    session->pgn = pgnOfControl(d);
    std::memcpy(session->announcement, d, kFrameLength);
    session->counter = 0;
    session->state = TP_SESSION_RECEIVING;
    return TP_RESULT_IN_PROGRESS;
}

// Stores the seven bytes of packet `sequence`: appended when it is the next one, written over its earlier
// copy when the receiver asked for it again.
void storePacket(cJ1939TpSession_t* session, uint32_t sequence, const uint8_t* bytes) {
    cBusPayload_t& buffer = session->buffer;
    const uint64_t offset = uint64_t{sequence - 1} * kPacketBytes;
    if (offset >= buffer.size()) {
        tp_detail::appendUpTo(buffer, session->total, bytes, kPacketBytes);
        return;
    }
    const size_t count = std::min<uint64_t>(kPacketBytes, buffer.size() - offset);
    std::copy(bytes, bytes + count, buffer.begin() + static_cast<std::ptrdiff_t>(offset));
}

uint32_t dataTransfer(cJ1939TpSession_t* session, const uint8_t* d, size_t n) {
    if (session->state != TP_SESSION_RECEIVING) {
        return tp_detail::refuse(session);
    }
    session->state = TP_SESSION_ERROR;
    const bool askedAgain = session->requested != 0 && d[0] == session->requested;
    if (n != kFrameLength || (d[0] != session->counter + 1 && !askedAgain)) {
        return TP_RESULT_ERROR;
    }
    session->counter = d[0];
    session->requested = 0;
    storePacket(session, d[0], d + 1);
    return tp_detail::settle(session);
}

}  // namespace

cJ1939TpSession_t* tpJ1939Create() {
    return tp_detail::createSession<cJ1939TpSession_t>(&tpJ1939Ops);
}

uint32_t tpJ1939Process(cTpSession_t* base, cBusMsgHelper_t* frame) {
    if (base == nullptr || frame == nullptr) {
        return TP_RESULT_ERROR;
    }
    auto* session = static_cast<cJ1939TpSession_t*>(base);
    const uint32_t pgn = pgnOf(frame->id);
    if (pgn != kPgnConnectionManagement && pgn != kPgnDataTransfer) {
        return TP_RESULT_ERROR;
    }
    const uint8_t* d = frame->data.data();
    const size_t n = frame->data.size();
    if (n == 0) {
        return tp_detail::refuse(session);
    }
    const uint32_t result =
        pgn == kPgnConnectionManagement ? connectionManagement(session, d, n) : dataTransfer(session, d, n);
    if (result != TP_RESULT_COMPLETE) {
        return result;
    }
    frame->id = transportedId(session->pgn, frame->id);
    return tp_detail::handOver(session->buffer, frame);
}

void tpJ1939Free(cTpSession_t* session) {
    delete static_cast<cJ1939TpSession_t*>(session);
}
