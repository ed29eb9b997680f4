#include "db/db_signal_plan.h"

#include "db/db.h"

cDbValueTyping_t dbValueTyping(uint32_t valueType, uint32_t bitLength) {
    switch (valueType) {
        case SIGNAL_TYPE_SIGNED:
            return {DB_PLAN_SIGNED, static_cast<uint8_t>(bitLength < 64 ? 64 - bitLength : 0)};
        case SIGNAL_TYPE_FLOAT:
            return {DB_PLAN_FLOAT, 0};
        case SIGNAL_TYPE_DOUBLE:
            return {DB_PLAN_DOUBLE, 0};
        default:  // unsigned, and any unknown type, which reads as unsigned
            return {static_cast<uint8_t>(bitLength < 64 ? DB_PLAN_UNSIGNED_63 : DB_PLAN_UNSIGNED_64), 0};
    }
}

cDbSignalPlan_t dbSignalPlanMake(const cDbSignalParams_t& params) {
    cDbSignalPlan_t plan;
    plan.prepared = 1;
    const uint32_t length = params.bitLength;
    plan.neededBits = static_cast<uint64_t>(params.startIndex) + length;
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
    plan.spansNineBytes = plan.shift + plan.readLength > 64 ? 1 : 0;
    const cDbValueTyping_t typing = dbValueTyping(params.valueType, length);
    plan.conversion = typing.conversion;
    plan.signShift = typing.signShift;
    return plan;
}
