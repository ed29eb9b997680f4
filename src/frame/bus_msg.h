// The bus-frame record: one CAN / CAN FD / LIN frame or bus error event, as it flows from the
// log reader through every frame handler.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

#include "frame/bus_payload.h"

enum eBusFrameType_t : uint32_t {
    BUS_FRAME_NONE = 0,
    BUS_FRAME_CAN_DATA_FRAME = 1,
    BUS_FRAME_CAN_REMOTE_FRAME = 2,
    BUS_FRAME_CAN_ERROR_FRAME = 3,
    BUS_FRAME_LIN_FRAME = 4,
    BUS_FRAME_LIN_CHECKSUM_ERROR = 5,
    BUS_FRAME_LIN_RECEIVE_ERROR = 6,
    BUS_FRAME_LIN_TRANSMISSION_ERROR = 7,
    BUS_FRAME_LIN_SYNC_ERROR = 8,
};

// Per-type areas: eight bytes each, overlaid; bytes a variant does not use stay zero.
// Flags (ide, dir, edl, esi, brs, rtr) are exactly 0 or 1.
struct cBusMsgCanFields_t {
    uint8_t ide;
    uint8_t dir;
    uint8_t edl;
    uint8_t esi;
    uint8_t brs;
    uint8_t rtr;
    uint8_t dlc;
    uint8_t unused;
};

struct cBusMsgCanErrorFields_t {
    uint8_t unused[4];
    uint32_t errorType;  // 0..5; any other logged value is stored as 0
};

struct cBusMsgLinFields_t {
    uint8_t dir;
    uint8_t receivedDataByteCount;
    uint8_t checksum;
    uint8_t checksumModel;
    uint8_t unused[4];
};

static_assert(sizeof(cBusMsgCanFields_t) == 8 && sizeof(cBusMsgCanErrorFields_t) == 8 &&
              sizeof(cBusMsgLinFields_t) == 8);

// A default-constructed record is the zero record: every field 0, empty payload, BUS_FRAME_NONE.
// Copying duplicates the payload; moving hands the payload storage over and leaves the source
// with an empty payload (its other fields unchanged).
struct cBusMsgHelper_t {
    double timestamp = 0.0;  // seconds since 1970-01-01 00:00 UTC
    uint8_t busChannel = 0;
    uint32_t id = 0;  // CAN records from the reader: bit 31 set for an extended identifier
    cBusPayload_t data;  // the payload, owned; inline up to cBusPayload_t::kInlineBytes
    eBusFrameType_t frameType = BUS_FRAME_NONE;
    union {
        cBusMsgCanFields_t can{};
        cBusMsgCanErrorFields_t canError;
        cBusMsgLinFields_t lin;
    };

    cBusMsgHelper_t() = default;
    cBusMsgHelper_t(const cBusMsgHelper_t&) = default;
    cBusMsgHelper_t& operator=(const cBusMsgHelper_t&) = default;
    cBusMsgHelper_t(cBusMsgHelper_t&& other) noexcept
        : timestamp(other.timestamp),
          busChannel(other.busChannel),
          id(other.id),
          data(std::move(other.data)),
          frameType(other.frameType) {
        std::memcpy(&can, &other.can, sizeof(can));  // the whole area, whichever variant is in use
        other.data.clear();
    }
    cBusMsgHelper_t& operator=(cBusMsgHelper_t&& other) noexcept {
        if (this != &other) {
            timestamp = other.timestamp;
            busChannel = other.busChannel;
            id = other.id;
            data = std::move(other.data);
            other.data.clear();
            frameType = other.frameType;
            std::memcpy(&can, &other.can, sizeof(can));
        }
        return *this;
    }
    ~cBusMsgHelper_t() = default;
};

// The reader holds every record of a channel group at once; a larger record costs memory per frame.
static_assert(sizeof(void*) != 8 || sizeof(cBusMsgHelper_t) == 48);

// The CAN FD data length table; only the low four bits of the code count.
uint8_t canFdDlcToLength(uint8_t code);
