#include "frame/bus_msg.h"

#include <new>

uint8_t canFdDlcToLength(uint8_t code) {
    static constexpr uint8_t lengths[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
    return lengths[code & 0x0F];
}

bool busMsgHelperCopy(cBusMsgHelper_t* destination, const cBusMsgHelper_t* source) {
    if (destination == nullptr || source == nullptr) {
        return false;
    }
    if (destination == source) {
        return true;
    }
    try {
        *destination = *source;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void busMsgHelperMove(cBusMsgHelper_t* destination, cBusMsgHelper_t* source) {
    if (destination == nullptr || source == nullptr || destination == source) {
        return;
    }
    *destination = std::move(*source);
}

void busMsgHelperDestroy(cBusMsgHelper_t* msg) {
    if (msg == nullptr) {
        return;
    }
    // Swapping with an empty vector releases the storage, which clear() would keep.
    std::vector<uint8_t>().swap(msg->data);
}

void busMsgHelperDestroyRange(cBusMsgHelper_t* first, cBusMsgHelper_t* end) {
    if (first == nullptr || end == nullptr) {
        return;
    }
    for (cBusMsgHelper_t* msg = first; msg < end; ++msg) {
        busMsgHelperDestroy(msg);
    }
}

void busMsgHelperSetZero(cBusMsgHelper_t* msg) {
    if (msg == nullptr) {
        return;
    }
    busMsgHelperDestroy(msg);
    msg->timestamp = 0.0;
    msg->busChannel = 0;
    msg->id = 0;
    msg->frameType = BUS_FRAME_NONE;
    msg->can = cBusMsgCanFields_t{};
}
