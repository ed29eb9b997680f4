// Message keys: a frame's identifier and a DBC message identifier meet under one 32-bit key.
#pragma once

#include <cstdint>

// Extended: the 29-bit identifier with bit 31 set; standard: the 11-bit identifier.
uint32_t dbCanMsgKey(uint32_t id, uint8_t extended);
// J1939: the CAN key without priority, source address and, for PDU1 formats, destination address.
uint32_t dbPgnMsgKey(uint32_t id, uint8_t extended);
// The 6-bit LIN frame identifier.
uint32_t dbLinMsgKey(uint32_t id);
// Key of a DBC message id (bit 31 set: extended) under the database's bus kind; 0 for another
// kind (logged).
uint32_t dbcMsgKey2DbMsgKey(uint32_t busKind, uint32_t dbcId);
