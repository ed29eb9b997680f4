/*
 * Reduces frame and DBC identifiers to the lookup key of their bus kind by masking away the bits
 * that do not identify the message.
 */
#include "db/db_keys.h"

#include "core/log.h"
#include "db/db.h"

uint32_t dbCanMsgKey(uint32_t id, uint8_t extended) {
    if (extended != 0) {
        // Bit 31 keeps extended 0x123 apart from standard 0x123.
        return (id & 0x1FFFFFFFu) | 0x80000000u;
    }
    return id & 0x7FFu;
}

uint32_t dbPgnMsgKey(uint32_t id, uint8_t extended) {
    if (extended == 0) {
        return dbCanMsgKey(id, 0);
    }
    // PDU1 formats (below 0xF0) carry a destination address in the next byte, PDU2 a group extension.
    const bool pdu1 = (id & 0xFF0000u) < 0xF00000u;
    // Before bit 31 is set, PDU1 id 0x18EA2103 gives 0xEA0000 and PDU2 id 0x18FEF103 gives
    // 0xFEF100.
    const uint32_t masked = id & (pdu1 ? 0x3FF0000u : 0x3FFFF00u);
    return dbCanMsgKey(masked, 1);
}

uint32_t dbLinMsgKey(uint32_t id) {
    return id & 63u;
}

uint32_t dbcMsgKey2DbMsgKey(uint32_t busKind, uint32_t dbcId) {
    const uint8_t extended = (dbcId & 0x80000000u) != 0 ? 1 : 0;
    switch (busKind) {
        case BUS_KIND_CAN:
            return dbCanMsgKey(dbcId, extended);
        case BUS_KIND_CAN_PGN:
            return dbPgnMsgKey(dbcId, extended);
        case BUS_KIND_LIN:
            return dbLinMsgKey(dbcId);
        default:
            LOG_FATAL("dbcMsgKey2DbMsgKey called with invalid bus type");
            return 0;
    }
}
