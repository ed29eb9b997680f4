// The transport-protocol handler: reassembles messages that a sender splits over several CAN or LIN
// frames and hands each completed message on as one frame; every other frame passes through unchanged.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "frame/bus_msg_handler.h"
#include "pipeline/tp_sessions.h"

// Key of configurations and sessions, ordered field by field.
struct cTpKey_t {
    uint32_t frameType;  // BUS_FRAME_CAN_DATA_FRAME or BUS_FRAME_LIN_FRAME; compared as signed
    uint8_t channel;
    uint32_t key;  // a database message key
};

bool operator<(const cTpKey_t& left, const cTpKey_t& right);

struct cTpSummary_t {
    uint64_t successful;  // sessions that completed; their message was handed on
    uint64_t failed;      // sessions that ended in a protocol error
    uint64_t unfinished;  // sessions open when the summary was last asked for
};

struct cTpSessionDeleter_t {
    void operator()(cTpSession_t* session) const { tpSessionFree(session); }
};

struct cTpHandler_t : cBusMsgForwardingHandler_t {
    std::vector<uint8_t> j1939Channels;  // CAN channels of J1939 databases, each once
    std::map<cTpKey_t, uint32_t> configs;  // configured messages and their eTpType_t
    std::map<cTpKey_t, std::unique_ptr<cTpSession_t, cTpSessionDeleter_t>> sessions;
    // ISO-TP keys whose message is lost and counted: its further consecutive frames count no more.
    std::set<cTpKey_t> lostIsoTpMessages;
    cTpSummary_t summary;
};

extern const cBusMsgHandlerOps_t tpHandlerOps;

// Null when memory runs out. next receives passed frames, completed messages and file events.
cTpHandler_t* tpHandlerCreate(cBusMsgHandler_t* next);
// Frees the configurations, every open session (without counting it) and the handler; null does nothing.
void tpHandlerFree(cTpHandler_t* tp);
// Sets unfinished to the number of open sessions first; null for null.
const cTpSummary_t* tpHandlerSummary(cTpHandler_t* tp);
// busKind: eBusKind_t; tpType: eTpType_t. The first registration of a message keeps its protocol.
bool tpHandlerAddConfig(cTpHandler_t* tp, uint32_t busKind, uint8_t channel, uint32_t key, uint32_t tpType);
// True exactly for an extended CAN data frame on a channel of a J1939 database.
bool tpHandlerIsJ1939Frame(const cTpHandler_t* tp, const cBusMsgHelper_t* frame);

bool tpHandlerOnMsg(cBusMsgHandler_t* self, cBusMsgHelper_t* frame);
bool tpHandlerOnNewFile(cBusMsgHandler_t* self, const cFileInfo_t* file, uint8_t continued);
