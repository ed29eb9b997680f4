// The in-memory database of one DBC file: messages by key, their signals and multiplex groups.
// Filled once by the DBC loader, read-only afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/db_signal_plan.h"

enum eBusKind_t : uint32_t {
    BUS_KIND_NONE = 0,
    BUS_KIND_CAN = 1,      // CAN / CAN FD, keyed by dbCanMsgKey
    BUS_KIND_CAN_PGN = 2,  // J1939, keyed by dbPgnMsgKey
    BUS_KIND_LIN = 3,      // keyed by dbLinMsgKey
};

enum eTpType_t : uint32_t {
    TP_TYPE_NONE = 0,
    TP_TYPE_J1939TP = 1,
    // 2 has no name: nothing produces it and no session kind handles it.
    TP_TYPE_NMEATP = 3,
    TP_TYPE_ISOTP = 4,
    TP_TYPE_MUXTP = 5,
};

enum eSignalValueType_t : uint32_t {
    SIGNAL_TYPE_NONE = 0,
    SIGNAL_TYPE_UNSIGNED = 1,
    SIGNAL_TYPE_SIGNED = 2,
    SIGNAL_TYPE_FLOAT = 3,   // bit length must be 32
    SIGNAL_TYPE_DOUBLE = 4,  // bit length must be 64
};

enum eByteOrder_t : uint32_t {
    BYTE_ORDER_BIG_ENDIAN = 0,     // SG_ "@0"
    BYTE_ORDER_LITTLE_ENDIAN = 1,  // SG_ "@1"
};

// Decoding parameters of one signal, copied whole from the parsed SG_ line.
struct cDbSignalParams_t {
    uint32_t byteOrder = BYTE_ORDER_BIG_ENDIAN;  // eByteOrder_t
    uint32_t valueType = SIGNAL_TYPE_NONE;       // eSignalValueType_t
    // Little endian: number of the least significant bit (bit i = bit i%8 of byte i/8).
    // Big endian: MSB-first position of the most significant bit (see dbStartBitToIndex).
    uint16_t startIndex = 0;
    uint8_t bitLength = 0;  // 0 is invalid
    double factor = 1.0;
    double offset = 0.0;
    double min = 0.0;
    double max = 0.0;
};

struct cDbSignal_t;

// One multiplex group: its signals are present when from <= multiplexor value <= to.
struct cDbMuxGroup_t {
    uint32_t from = 0;
    uint32_t to = 0;
    std::vector<cDbSignal_t> signals;  // in the order placed
};

struct cDbSignal_t {
    std::string name;
    uint64_t nameHash = 0;  // dbNameHash(name); its low 32 bits identify decoded values
    uint8_t ignored = 0;    // SignalIgnore: still decoded, the CSV writer gives it no column
    cDbSignalParams_t params;
    std::vector<cDbMuxGroup_t> groups;  // non-empty exactly for a multiplexor
    cDbSignalPlan_t plan;               // the decoder's, derived from params by dbSignalsAdd; params stay unchanged after
};

struct cDb_t;

struct cDbMsg_t {
    cDb_t* db = nullptr;  // the database holding the message (not owned)
    std::string name;
    uint64_t nameHash = 0;
    uint32_t length = 0;  // payload bytes as the BO_ line gives them
    uint8_t ignored = 0;  // MessageIgnore: decoding skips the message
    uint32_t tpType = TP_TYPE_NONE;  // eTpType_t
    std::string tpText;              // whole TransportProtocolType text for TP_TYPE_MUXTP, else empty
    std::vector<cDbSignal_t> signals;  // top-level signals in the order placed
};

struct cDb_t {
    uint32_t busKind = BUS_KIND_NONE;  // eBusKind_t
    std::map<uint32_t, cDbMsg_t> messages;  // by message key, ascending
};

// Databases per bus channel (1..255), each channel's in the order given on the command line.
using cDbChannelMap_t = std::unordered_map<uint8_t, std::vector<cDb_t*>>;

// Null when memory runs out. The kind is not checked.
cDb_t* dbCreate(uint32_t busKind);
// Destroys the messages and the database object; null does nothing.
void dbFree(cDb_t* db);
// Destroys the messages but leaves the object, which the caller releases (dbFree or delete).
void dbDeinit(cDb_t* db);

// The message stored under key, or null (also for a null db).
const cDbMsg_t* dbFindMsg(const cDb_t* db, uint32_t key);
cDbMsg_t* dbFindMsg(cDb_t* db, uint32_t key);

// Adds a message under key. Null for a null db, for a key already held (logged, the stored
// message stays) and when memory runs out.
cDbMsg_t* dbAddMsg(cDb_t* db, std::string_view name, uint32_t key, uint32_t length, uint32_t tpType,
                   std::string_view tpText, uint8_t ignored);
// Releases what a message holds (signals, name, tpText); the map does the same on destruction.
void dbMsgDrop(cDbMsg_t* msg);

// Appends a signal (name copied, hash computed, params copied, no groups). Null for a null vector
// or params, for SIGNAL_TYPE_NONE and when memory runs out. Does not look for duplicates.
// The pointer is valid until the vector grows again.
cDbSignal_t* dbSignalsAdd(std::vector<cDbSignal_t>* signals, std::string_view name,
                          const cDbSignalParams_t* params, uint8_t ignored);
// Depth-first in vector order: each signal, then the signals of its groups, group by group.
// Names compare exactly (length and bytes). Null when none or for a null vector.
cDbSignal_t* dbSignalsFind(std::vector<cDbSignal_t>* signals, std::string_view name);
const cDbSignal_t* dbSignalsFind(const std::vector<cDbSignal_t>* signals, std::string_view name);
// Releases what a signal holds (its groups with their signals, its name).
void dbSignalDrop(cDbSignal_t* signal);

// Appends the group [from, to]. Null for a null vector, from > to, or when memory runs out.
cDbMuxGroup_t* dbMuxGroupsAdd(std::vector<cDbMuxGroup_t>* groups, uint32_t from, uint32_t to);
// First group with exactly this range, or null.
cDbMuxGroup_t* dbMuxGroupsFind(std::vector<cDbMuxGroup_t>* groups, uint32_t from, uint32_t to);
// First group in vector order with from <= value <= to, or null.
const cDbMuxGroup_t* dbMuxGroupsFindValue(const std::vector<cDbMuxGroup_t>* groups, uint32_t value);
