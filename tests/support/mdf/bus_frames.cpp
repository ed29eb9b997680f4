// The plain CAN and LIN frames that fixtures build most often.
#include "support/mdf/mdf_writer.h"

#include <utility>

namespace mdfw {

namespace {

// The data length code of a payload: its length up to 8 bytes, else the smallest CAN FD code whose
// length holds it.
uint64_t dlcFor(size_t length) {
    static constexpr size_t kFdLengths[] = {12, 16, 20, 24, 32, 48, 64};
    if (length <= 8) return length;
    uint64_t code = 9;
    for (size_t fdLength : kFdLengths) {
        if (length <= fdLength) return code;
        ++code;
    }
    return 15;
}

}  // namespace

BusFrame canDataFrame(double timestamp, uint64_t busChannel, uint64_t id, bool extended, std::vector<uint8_t> data) {
    BusFrame frame;
    frame.timestamp = timestamp;
    frame.busChannel = busChannel;
    frame.id = id;
    frame.ide = extended ? 1 : 0;
    frame.dlc = dlcFor(data.size());
    frame.dataLength = data.size();
    frame.data = std::move(data);
    return frame;
}

BusFrame linFrame(double timestamp, uint64_t busChannel, uint64_t id, std::vector<uint8_t> data) {
    BusFrame frame;
    frame.timestamp = timestamp;
    frame.busChannel = busChannel;
    frame.id = id;
    frame.receivedDataByteCount = data.size();
    frame.dataLength = data.size();
    frame.data = std::move(data);
    return frame;
}

}  // namespace mdfw
