// The MUX handler: unpacks the CAN frames packed one after another in a MUX carrier's payload and
// hands each to its target (the transport-protocol handler) on the bus channel that the carrier's
// channel map names; every other frame goes to the next handler unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "frame/bus_msg.h"
#include "frame/bus_msg_handler.h"

// A carrier: its bus channel and the dbCanMsgKey of its identifier; ordered by channel, then key.
struct cMuxKey_t {
    uint8_t channel;
    uint32_t key;

    friend bool operator<(const cMuxKey_t& a, const cMuxKey_t& b) {
        return a.channel != b.channel ? a.channel < b.channel : a.key < b.key;
    }
};

// Bus channel of the unpacked frame for record index 0 to 3.
using cMuxChannelMap_t = std::array<uint8_t, 4>;

// next sits directly after the header (cBusMsgForwardingHandler_t), where the shared end-of-file
// forwarder reads it.
struct cMuxHandler_t : cBusMsgForwardingHandler_t {
    cBusMsgHandler_t* target;  // receives the unpacked frames; may be null
    std::map<cMuxKey_t, cMuxChannelMap_t> configs;
    // One reused record per nesting level of carriers (a frame unpacked from a carrier may come
    // back as a carrier itself); each level's record stays put while deeper levels use theirs.
    std::vector<std::unique_ptr<cBusMsgHelper_t>> unpacked;
    uint32_t depth;  // carriers being unpacked right now
};

extern const cBusMsgHandlerOps_t muxHandlerOps;

// Null when memory runs out. Starts without configurations.
cMuxHandler_t* muxHandlerCreate(cBusMsgHandler_t* next, cBusMsgHandler_t* target);
// Stores target (also null); true when it is not null; false for no handler.
bool muxHandlerSetTarget(cMuxHandler_t* mux, cBusMsgHandler_t* target);
// Null does nothing.
void muxHandlerFree(cMuxHandler_t* mux);
// Registers a carrier; only BUS_KIND_CAN. map: the bus channels for record index 0 to 3. An
// existing configuration keeps its channel map.
bool muxHandlerAddConfig(cMuxHandler_t* mux, uint32_t busKind, uint8_t channel, uint32_t key,
                         const uint8_t map[4]);

bool muxHandlerOnMsg(cBusMsgHandler_t* self, cBusMsgHelper_t* frame);
bool muxHandlerOnNewFile(cBusMsgHandler_t* self, const cFileInfo_t* file, uint8_t continued);

// Decodes the MUX record at the start of rest into frame, which starts again from the zero record
// (its payload storage is kept for reuse); the record's index (0-7) goes into busChannel. Returns
// the bytes the record takes, 0 when rest holds no complete record.
uint64_t muxDecodeRecord(std::span<const uint8_t> rest, cBusMsgHelper_t* frame);
