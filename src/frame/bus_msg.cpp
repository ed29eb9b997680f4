/*
 * Looks up frame lengths: code 9 gives 12, 0x1F gives 64.
 */
#include "frame/bus_msg.h"

uint8_t canFdDlcToLength(uint8_t code) {
    static constexpr uint8_t lengths[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
    return lengths[code & 0x0F];
}
