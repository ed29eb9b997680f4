/*
 * Turns the front of a carrier's payload into one frame and returns the bytes used, so that the
 * caller can step to the next record. The frame is wiped first; then byte 0 selects either a
 * two-byte error record or a CAN record, whose header and DLC fix its length. A record cut short
 * yields 0.
 */
#include "pipeline/mux_handler.h"

namespace {

constexpr uint8_t kErrorRecordPattern = 0x07;  // bits 4-0 of byte 0 of an error record

void resetToZeroRecord(cBusMsgHelper_t* frame) {
    frame->timestamp = 0.0;
    frame->busChannel = 0;
    frame->id = 0;
    frame->data.clear();
    frame->frameType = BUS_FRAME_NONE;
    frame->can = cBusMsgCanFields_t{};
}

}  // namespace

uint64_t muxDecodeRecord(std::span<const uint8_t> rest, cBusMsgHelper_t* frame) {
    if (frame == nullptr) {
        return 0;
    }
    resetToZeroRecord(frame);
    if (rest.empty()) {
        return 0;
    }
    const uint8_t first = rest[0];
    const uint8_t index = first >> 5;

    // Must come before the CAN fields are split: read as a header, 0x07 would be a standard,
    // non-FD frame with DLC 14 or 15.
    if ((first & 0x1F) == kErrorRecordPattern) {
        if (rest.size() < 2) {
            return 0;
        }
        const uint8_t errorType = rest[1];
        frame->frameType = BUS_FRAME_CAN_ERROR_FRAME;
        frame->canError.errorType = (errorType >= 1 && errorType <= 5) ? errorType : 0;
        frame->busChannel = index;
        return 2;
    }

    const uint8_t ide = (first >> 4) & 1;
    const uint8_t edl = (first >> 3) & 1;
    const size_t headerSize = ide == 1 ? 5 : 3;
    if (rest.size() < headerSize) {
        return 0;
    }
    const uint8_t second = rest[1];
    // The DLC straddles two bytes: byte 0 ending in 100 and byte 1 with bit 7 set give 8 | 1 = 9.
    const uint8_t dlc = static_cast<uint8_t>(((first & 0x07) << 1) | (second >> 7));
    const uint8_t flagBit5 = (second >> 5) & 1;

    frame->busChannel = index;
    frame->frameType = BUS_FRAME_CAN_DATA_FRAME;
    // The identifier's own bits only: ide says whether it is extended.
    if (ide == 1) {
        frame->id = (static_cast<uint32_t>(second & 0x1F) << 24) | (static_cast<uint32_t>(rest[2]) << 16) |
                    (static_cast<uint32_t>(rest[3]) << 8) | rest[4];
    } else {
        frame->id = (static_cast<uint32_t>(second & 0x07) << 8) | rest[2];
    }
    frame->can.ide = ide;
    frame->can.dir = (second >> 6) & 1;
    frame->can.edl = edl;
    frame->can.dlc = dlc;
    if (edl == 1) {
        frame->can.brs = flagBit5;
    } else if (flagBit5 == 1) {
        frame->frameType = BUS_FRAME_CAN_REMOTE_FRAME;
        frame->can.rtr = 1;
        // A remote frame's DLC brings no data bytes, so the next record starts right behind the
        // header.
        return headerSize;
    }

    const size_t dataSize = canFdDlcToLength(dlc);
    // The header check above keeps this subtraction from wrapping. On 0 the frame already holds an
    // id and flags and must not be used.
    if (rest.size() - headerSize < dataSize) {
        return 0;
    }
    const auto data = rest.subspan(headerSize, dataSize);
    frame->data.assign(data.begin(), data.end());
    return headerSize + dataSize;
}
