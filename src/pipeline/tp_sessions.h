// Transport-protocol sessions: one reassembly state machine per message in transfer. Three kinds
// (ISO-TP, J1939 transport, NMEA 2000 fast packet) behind one small table of operations.
#pragma once

#include <cstdint>

#include "frame/bus_msg.h"

enum eTpResult_t : uint32_t {
    TP_RESULT_IN_PROGRESS = 0,  // the frame was taken, the message is not complete
    TP_RESULT_COMPLETE = 1,     // the frame now carries the whole message
    TP_RESULT_ERROR = 2,        // the frame was refused; the session is to be dropped
};

enum eTpSessionState_t : uint32_t {
    TP_SESSION_IDLE = 0,
    TP_SESSION_RECEIVING = 1,
    TP_SESSION_COMPLETE = 2,
    TP_SESSION_ERROR = 3,
};

// First bytes that the handler reads as well as the sessions. ISO-TP: the frame type, the high nibble.
constexpr uint8_t kIsoTpSingleFrame = 0;
constexpr uint8_t kIsoTpFirstFrame = 1;
constexpr uint8_t kIsoTpConsecutiveFrame = 2;
constexpr uint8_t kIsoTpFlowControl = 3;
// J1939 connection management: the control byte.
constexpr uint8_t kRequestToSend = 0x10;
constexpr uint8_t kClearToSend = 0x11;
constexpr uint8_t kBroadcastAnnounce = 0x20;
constexpr uint8_t kConnectionAbort = 0xFF;

struct cTpSession_t;

struct cTpSessionOps_t {
    // Returns an eTpResult_t. On completion the session's buffer and the frame's payload are exchanged:
    // the frame carries the whole message, and the session frees the frame's former bytes with itself.
    uint32_t (*process)(cTpSession_t* session, cBusMsgHelper_t* frame);
    // Frees the session and its buffer.
    void (*free)(cTpSession_t* session);
};

// The head of every session; the kinds derive from it (it stays the first member).
struct cTpSession_t {
    const cTpSessionOps_t* ops;
};

// ISO 15765-2 over CAN / CAN FD.
struct cIsoTpSession_t : cTpSession_t {
    uint32_t variant;   // always 0
    uint32_t state;     // eTpSessionState_t
    uint32_t counter;   // consecutive frames received
    uint64_t total;     // announced message length (only the low 32 bits are ever used)
    cBusPayload_t buffer;  // the message so far
};

// SAE J1939-21 transport: request to send or broadcast announce, then data transfer.
struct cJ1939TpSession_t : cTpSession_t {
    uint32_t state;    // eTpSessionState_t
    uint32_t pgn;      // the transported parameter group (24 bits)
    uint32_t counter;  // sequence number of the last data frame
    uint32_t total;    // announced message size
    cBusPayload_t buffer;
    uint8_t announcement[8];  // the request to send or broadcast announce that opened the transfer
    uint32_t requested;       // packet that the receiver's last clear to send asked for again; 0: none
};

// NMEA 2000 fast packet.
struct cNmeaTpSession_t : cTpSession_t {
    uint32_t state;     // eTpSessionState_t
    uint32_t sequence;  // the 3-bit sequence counter of the message
    uint32_t counter;   // frame counter of the last frame
    uint32_t total;     // announced length
    cBusPayload_t buffer;
};

// ISO-TP keeps at most this many bytes of one message.
constexpr uint32_t kIsoTpMaxMessageLength = 8192;

extern const cTpSessionOps_t tpSessionBaseOps;
extern const cTpSessionOps_t tpIsoTpOps;
extern const cTpSessionOps_t tpJ1939Ops;
extern const cTpSessionOps_t tpNmeaOps;

// Installs tpSessionBaseOps; false for a null session.
bool tpSessionInit(cTpSession_t* session);
// The base table's operations: refuses every frame; frees nothing.
uint32_t tpSessionBaseProcess(cTpSession_t* session, cBusMsgHelper_t* frame);
void tpSessionBaseFree(cTpSession_t* session);
// Calls the process slot; TP_RESULT_ERROR for a null session or frame or an empty slot.
uint32_t tpSessionProcess(cTpSession_t* session, cBusMsgHelper_t* frame);
// Calls the free slot when there is one; null does nothing.
void tpSessionFree(cTpSession_t* session);

// Each starts idle with an empty buffer and all numbers 0; null when memory runs out
// (ISO-TP also for a variant other than 0).
cIsoTpSession_t* tpIsoTpCreate(uint32_t variant);
cJ1939TpSession_t* tpJ1939Create();
cNmeaTpSession_t* tpNmeaCreate();

uint32_t tpIsoTpProcess(cTpSession_t* session, cBusMsgHelper_t* frame);
void tpIsoTpFree(cTpSession_t* session);
uint32_t tpJ1939Process(cTpSession_t* session, cBusMsgHelper_t* frame);
void tpJ1939Free(cTpSession_t* session);
uint32_t tpNmeaProcess(cTpSession_t* session, cBusMsgHelper_t* frame);
void tpNmeaFree(cTpSession_t* session);
