#include "pipeline/tp_handler.h"

#include <algorithm>
#include <new>
#include <tuple>

#include "core/log.h"
#include "core/out_of_memory.h"
#include "db/db.h"
#include "db/db_keys.h"

const cBusMsgHandlerOps_t tpHandlerOps = {tpHandlerOnMsg, tpHandlerOnNewFile, busMsgHandlerForwardEndFile};

namespace {

const uint32_t kConnectionManagementKey = dbPgnMsgKey(0xEC0000u, 1);
const uint32_t kDataTransferKey = dbPgnMsgKey(0xEB0000u, 1);
constexpr uint32_t kPriorityBits = 0x1C000000u;

// The key under which the frame's message is configured.
uint32_t configKeyOf(const cTpHandler_t* tp, const cBusMsgHelper_t* frame) {
    if (frame->frameType == BUS_FRAME_LIN_FRAME) {
        return dbLinMsgKey(frame->id);
    }
    if (tpHandlerIsJ1939Frame(tp, frame)) {
        // Data frames of a transfer find the configuration of its connection-management message.
        const uint32_t key = dbPgnMsgKey(frame->id, 1);
        return key == kDataTransferKey ? kConnectionManagementKey : key;
    }
    return dbCanMsgKey(frame->id, frame->can.ide);
}

// The whole identifier, so that every sender and receiver pair has a session of its own.
uint32_t sessionKeyOf(const cBusMsgHelper_t* frame) {
    return frame->frameType == BUS_FRAME_LIN_FRAME ? dbLinMsgKey(frame->id) : dbCanMsgKey(frame->id, frame->can.ide);
}

cTpSession_t* createSession(uint32_t tpType) {
    switch (tpType) {
        case TP_TYPE_J1939TP:
            return tpJ1939Create();
        case TP_TYPE_NMEATP:
            return tpNmeaCreate();
        case TP_TYPE_ISOTP:
        case TP_TYPE_MUXTP:
            return tpIsoTpCreate(0);
        default:
            LOG_ERROR("Unsupported transport protocol");
            return nullptr;
    }
}

// The open session of the key, created by the protocol when there is none; null (logged) when that fails.
cTpSession_t* findOrOpenSession(cTpHandler_t* tp, const cTpKey_t& key, uint32_t tpType) {
    const auto found = tp->sessions.find(key);
    if (found != tp->sessions.end()) {
        return found->second.get();
    }
    std::unique_ptr<cTpSession_t, cTpSessionDeleter_t> session(createSession(tpType));
    if (session == nullptr) {
        LOG_ERROR("Failed to initialize TP session");
        return nullptr;
    }
    try {
        cTpSession_t* opened = session.get();
        tp->sessions.emplace(key, std::move(session));
        return opened;
    } catch (const std::bad_alloc&) {
        outOfMemoryNote();
        return nullptr;
    }
}

bool isIsoTp(uint32_t tpType) { return tpType == TP_TYPE_ISOTP || tpType == TP_TYPE_MUXTP; }

// A frame that begins a message of its protocol: it ends an open reception and starts the next one.
bool beginsMessage(uint32_t tpType, const cBusMsgHelper_t* frame) {
    if (frame->data.empty()) {
        return false;
    }
    const uint8_t first = frame->data[0];
    switch (tpType) {
        case TP_TYPE_J1939TP:
            return dbPgnMsgKey(frame->id, 1) == kConnectionManagementKey &&
                   (first == kRequestToSend || first == kBroadcastAnnounce);
        case TP_TYPE_NMEATP:
            return (first & 0x1F) == 0;
        default:
            return isIsoTp(tpType) && ((first >> 4) == kIsoTpSingleFrame || (first >> 4) == kIsoTpFirstFrame);
    }
}

bool isIsoTpFrameOf(const cBusMsgHelper_t* frame, uint8_t frameType) {
    return !frame->data.empty() && (frame->data[0] >> 4) == frameType;
}

void countFailedSession(cTpHandler_t* tp, const cBusMsgHelper_t* frame) {
    LOG_INFO("TP error (time: %f, id: 0x%X)", frame->timestamp, frame->id);
    tp->summary.failed++;
}

// Remembers that the ISO-TP message under key is lost and counted; false when it was already. A consecutive
// frame with no reception open follows a lost first frame, or the frame that made its reception fail.
bool markIsoTpMessageLost(cTpHandler_t* tp, const cTpKey_t& key) {
    try {
        return tp->lostIsoTpMessages.insert(key).second;
    } catch (const std::bad_alloc&) {
        outOfMemoryNote();
        return true;
    }
}

// The open session of the J1939 connection from `source` to `destination` on the frame's channel, whatever the
// priority of its connection-management frames.
auto findConnection(cTpHandler_t* tp, const cTpKey_t& frameKey, uint8_t source, uint8_t destination) {
    cTpKey_t key = frameKey;
    const uint32_t addressless = frameKey.key & ~(kPriorityBits | 0xFFFFu);
    for (uint32_t priority = 0; priority < 8; ++priority) {
        key.key = addressless | priority << 26 | uint32_t{destination} << 8 | source;
        const auto found = tp->sessions.find(key);
        if (found != tp->sessions.end()) {
            return found;
        }
    }
    return tp->sessions.end();
}

// Hands a clear to send or an abort to the open transfers it belongs to; a transfer that the frame ends counts
// as failed. The receiver of a transfer sends clear to send; either side may abort it.
void controlConnections(cTpHandler_t* tp, const cTpKey_t& frameKey, cBusMsgHelper_t* frame) {
    if (frame->data.empty() || (frame->data[0] != kClearToSend && frame->data[0] != kConnectionAbort)) {
        return;  // end of message acknowledgement and the like change nothing
    }
    const auto sender = static_cast<uint8_t>(frameKey.key);
    const auto receiver = static_cast<uint8_t>(frameKey.key >> 8);
    const bool bothWays = frame->data[0] == kConnectionAbort && sender != receiver;
    for (int direction = 0; direction < (bothWays ? 2 : 1); ++direction) {
        const auto connection = direction == 0 ? findConnection(tp, frameKey, receiver, sender)
                                               : findConnection(tp, frameKey, sender, receiver);
        if (connection == tp->sessions.end() || tpSessionProcess(connection->second.get(), frame) != TP_RESULT_ERROR) {
            continue;
        }
        tp->sessions.erase(connection);
        countFailedSession(tp, frame);
    }
}

}  // namespace

bool operator<(const cTpKey_t& left, const cTpKey_t& right) {
    return std::make_tuple(static_cast<int32_t>(left.frameType), left.channel, left.key) <
           std::make_tuple(static_cast<int32_t>(right.frameType), right.channel, right.key);
}

cTpHandler_t* tpHandlerCreate(cBusMsgHandler_t* next) {
    auto* tp = new (std::nothrow) cTpHandler_t{};
    if (tp == nullptr) {
        outOfMemoryNote();
        return nullptr;
    }
    if (!busMsgHandlerInit(tp)) {
        delete tp;
        return nullptr;
    }
    tp->next = next;
    tp->ops = &tpHandlerOps;
    return tp;
}

void tpHandlerFree(cTpHandler_t* tp) {
    delete tp;
}

const cTpSummary_t* tpHandlerSummary(cTpHandler_t* tp) {
    if (tp == nullptr) {
        return nullptr;
    }
    tp->summary.unfinished = tp->sessions.size();
    return &tp->summary;
}

bool tpHandlerAddConfig(cTpHandler_t* tp, uint32_t busKind, uint8_t channel, uint32_t key, uint32_t tpType) {
    if (tp == nullptr) {
        return false;
    }
    try {
        if (busKind == BUS_KIND_CAN_PGN &&
            std::find(tp->j1939Channels.begin(), tp->j1939Channels.end(), channel) == tp->j1939Channels.end()) {
            tp->j1939Channels.push_back(channel);
        }
        const uint32_t frameType = busKind == BUS_KIND_LIN ? BUS_FRAME_LIN_FRAME : BUS_FRAME_CAN_DATA_FRAME;
        tp->configs.emplace(cTpKey_t{frameType, channel, key}, tpType);  // the first registration wins
        return true;
    } catch (const std::bad_alloc&) {
        outOfMemoryNote();
        LOG_ERROR("Failed to configure TP message (channel: %u, key: %X)", static_cast<unsigned>(channel), key);
        return false;
    }
}

bool tpHandlerIsJ1939Frame(const cTpHandler_t* tp, const cBusMsgHelper_t* frame) {
    if (tp == nullptr || frame == nullptr || frame->frameType != BUS_FRAME_CAN_DATA_FRAME || frame->can.ide != 1) {
        return false;
    }
    return std::find(tp->j1939Channels.begin(), tp->j1939Channels.end(), frame->busChannel) !=
           tp->j1939Channels.end();
}

bool tpHandlerOnMsg(cBusMsgHandler_t* self, cBusMsgHelper_t* frame) {
    auto* tp = static_cast<cTpHandler_t*>(self);
    if (tp == nullptr || frame == nullptr) {
        return false;
    }
    if (frame->frameType != BUS_FRAME_CAN_DATA_FRAME && frame->frameType != BUS_FRAME_LIN_FRAME) {
        return busMsgHandlerOnMsg(tp->next, frame);
    }
    const auto config = tp->configs.find(cTpKey_t{frame->frameType, frame->busChannel, configKeyOf(tp, frame)});
    if (config == tp->configs.end()) {
        return busMsgHandlerOnMsg(tp->next, frame);
    }
    const uint32_t tpType = config->second;

    cTpKey_t sessionKey{frame->frameType, frame->busChannel, sessionKeyOf(frame)};
    if (tpType == TP_TYPE_J1939TP) {
        const uint32_t pgnKey = dbPgnMsgKey(frame->id, 1);
        if (pgnKey == kConnectionManagementKey && !beginsMessage(tpType, frame)) {
            controlConnections(tp, sessionKey, frame);
            return true;  // nothing to reassemble
        }
        if (pgnKey == kDataTransferKey) {
            // Join the session that the connection-management frame of the same addresses opened.
            sessionKey.key = (sessionKey.key & ~0xFF0000u) | 0xEC0000u;
        }
    }

    const bool isoTp = isIsoTp(tpType);
    const bool begins = beginsMessage(tpType, frame);
    if (isoTp && begins && !tp->lostIsoTpMessages.empty()) {
        tp->lostIsoTpMessages.erase(sessionKey);
    }
    const auto open = tp->sessions.find(sessionKey);
    const bool wasOpen = open != tp->sessions.end();
    if (!wasOpen && isoTp && isIsoTpFrameOf(frame, kIsoTpFlowControl)) {
        return true;  // the receiver's answer to a message of the other direction: nothing is lost with it
    }
    if (!wasOpen && isoTp && isIsoTpFrameOf(frame, kIsoTpConsecutiveFrame)) {
        if (markIsoTpMessageLost(tp, sessionKey)) {
            countFailedSession(tp, frame);  // its first frame was lost: the message counts once
        }
        return true;
    }
    cTpSession_t* session = wasOpen ? open->second.get() : findOrOpenSession(tp, sessionKey, tpType);
    if (session == nullptr) {
        return true;
    }
    const uint32_t result = tpSessionProcess(session, frame);
    if (result == TP_RESULT_IN_PROGRESS) {
        return true;
    }
    // The session goes before the message is handed on: the MUX handler sends the frames it unpacks
    // back into this handler, and they may open or end sessions of their own, even under this key.
    tp->sessions.erase(sessionKey);
    if (result == TP_RESULT_COMPLETE) {
        tp->summary.successful++;
        return busMsgHandlerOnMsg(tp->next, frame);
    }
    countFailedSession(tp, frame);
    if (wasOpen && begins) {
        // The open message lost its end; the frame that ended it begins the next one in a session of its own.
        return tpHandlerOnMsg(self, frame);
    }
    if (isoTp && !begins) {
        markIsoTpMessageLost(tp, sessionKey);  // the rest of this message is counted with it
    }
    return true;
}

bool tpHandlerOnNewFile(cBusMsgHandler_t* self, const cFileInfo_t* file, uint8_t continued) {
    auto* tp = static_cast<cTpHandler_t*>(self);
    if (tp == nullptr || file == nullptr) {
        return false;
    }
    if (continued == 0) {
        tp->sessions.clear();  // an unfinished transfer cannot go on in an unrelated file
        tp->lostIsoTpMessages.clear();
    }
    return busMsgHandlerOnNewFile(tp->next, file, continued);
}
