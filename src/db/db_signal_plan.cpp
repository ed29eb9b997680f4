#include "db/db_signal_plan.h"

cDbSignalPlan_t dbSignalPlanMake(const cDbSignalParams_t& params) {
    cDbSignalPlan_t plan;
    plan.prepared = 1;
    const uint32_t length = params.bitLength;
    plan.neededBits = static_cast<uint64_t>(params.startIndex) + length;
    plan.valueType = static_cast<uint8_t>(params.valueType);
    plan.bigEndian = params.byteOrder == BYTE_ORDER_BIG_ENDIAN ? 1 : 0;
    if (length == 0 || (params.valueType == SIGNAL_TYPE_FLOAT && length != 32) ||
        (params.valueType == SIGNAL_TYPE_DOUBLE && length != 64)) {
        plan.staticFault = 1;
        return plan;
    }
    // A field longer than 64 bits keeps its 64 least significant bits: little endian those start
    // at the start index, big endian they are the field's last 64 positions.
    uint32_t readStart = params.startIndex;
    if (length > 64 && plan.bigEndian != 0) {
        readStart += length - 64;
    }
    plan.readLength = static_cast<uint8_t>(length > 64 ? 64 : length);
    plan.firstByte = readStart / 8;
    plan.shift = static_cast<uint8_t>(readStart % 8);
    plan.mask = plan.readLength == 64 ? ~0ull : (1ull << plan.readLength) - 1;
    return plan;
}
