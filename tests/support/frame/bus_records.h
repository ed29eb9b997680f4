// The bus-frame records that handler tests and benchmarks hand to the handlers, filled as the log
// reader fills them: bit 31 of a CAN identifier marks an extended one, every other field is 0.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "frame/bus_msg.h"

namespace busrec {

// A CAN data frame; its DLC is the payload's length, above 8 bytes the smallest CAN FD code that
// holds it.
inline cBusMsgHelper_t canDataRecord(uint8_t channel, uint32_t id, bool extended, std::vector<uint8_t> data,
                                     double timestamp = 0.0) {
    cBusMsgHelper_t frame;
    frame.timestamp = timestamp;
    frame.busChannel = channel;
    frame.id = extended ? (id | 0x80000000u) : id;
    frame.frameType = BUS_FRAME_CAN_DATA_FRAME;
    frame.can.ide = extended ? 1 : 0;
    uint8_t dlc = 0;
    while (dlc < 15 && canFdDlcToLength(dlc) < data.size()) {
        ++dlc;
    }
    frame.can.dlc = dlc;
    frame.data = std::move(data);
    return frame;
}

// A LIN frame; its received data byte count is the payload's length.
inline cBusMsgHelper_t linRecord(uint8_t channel, uint32_t id, std::vector<uint8_t> data, double timestamp = 0.0) {
    cBusMsgHelper_t frame;
    frame.timestamp = timestamp;
    frame.busChannel = channel;
    frame.id = id;
    frame.frameType = BUS_FRAME_LIN_FRAME;
    frame.lin.receivedDataByteCount = static_cast<uint8_t>(data.size());
    frame.data = std::move(data);
    return frame;
}

}  // namespace busrec
