// Drives the transport-protocol handler, with the MUX handler behind it and pointed back at it, by
// arbitrary frame sequences. Besides crashes, leaks and hangs it stops on a message handed on that is
// longer than any protocol allows, and on counters that do not add up. The handler logs protocol
// errors: -close_fd_mask=2 keeps that off the terminal.
//
// Input: records of [control][identifier choice][length][payload: length % 65 bytes]; a control byte
// of 0xFF starts a new input file instead, continued when the next byte is odd.
#include <cstddef>
#include <cstdint>

#include "core/log.h"
#include "db/db.h"
#include "db/db_keys.h"
#include "pipeline/mux_handler.h"
#include "pipeline/tp_handler.h"

namespace {

void check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

struct CheckingEnd : cBusMsgHandler_t {
    uint64_t frames = 0;
};

bool endMsg(cBusMsgHandler_t* self, cBusMsgHelper_t* frame) {
    check(frame->data.size() <= 0xFFFF);
    if (frame->frameType == BUS_FRAME_CAN_DATA_FRAME && frame->can.ide == 0) {
        check(frame->data.size() <= kIsoTpMaxMessageLength);
    }
    static_cast<CheckingEnd*>(self)->frames++;
    return true;
}
bool endNewFile(cBusMsgHandler_t*, const cFileInfo_t*, uint8_t) { return true; }
bool endEndFile(cBusMsgHandler_t*, const cFileInfo_t*) { return true; }
const cBusMsgHandlerOps_t checkingOps = {endMsg, endNewFile, endEndFile};

// Identifiers near the configured ones, so that most frames reach a session.
uint32_t identifierOf(uint8_t choice, uint8_t* extended) {
    const uint32_t low = choice & 0x1F;
    *extended = 1;
    switch (choice >> 5) {
        case 0:
            *extended = 0;
            return 0x7E8;  // ISO-TP
        case 1:
            *extended = 0;
            return 0x700;  // MUX carrier over ISO-TP
        case 2:
            return 0x1CECFF00 | low;  // J1939 connection management, global
        case 3:
            return 0x1CEBFF00 | low;  // J1939 data transfer, global
        case 4:
            // Connection management to 0x2A, or 0x2A's answers (clear to send, abort) to the sender.
            return (low & 0x10) != 0 ? 0x18EC002Au | (low & 0x0F) << 8 : 0x18EC2A00u | low;
        case 5:
            return 0x18EB2A00 | low;
        case 6:
            return 0x19F80100 | low;  // NMEA 2000 fast packet
        default:
            *extended = 0;
            return 0x100 + low;  // nothing configured
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckingEnd end;
    end.ops = &checkingOps;
    cMuxHandler_t* mux = muxHandlerCreate(&end, nullptr);
    cTpHandler_t* tp = tpHandlerCreate(mux);
    check(mux != nullptr && tp != nullptr);
    muxHandlerSetTarget(mux, tp);
    const uint8_t muxMap[4] = {1, 2, 3, 4};
    muxHandlerAddConfig(mux, BUS_KIND_CAN, 1, dbCanMsgKey(0x700, 0), muxMap);
    tpHandlerAddConfig(tp, BUS_KIND_CAN_PGN, 1, dbPgnMsgKey(0xEC0000, 1), TP_TYPE_J1939TP);
    tpHandlerAddConfig(tp, BUS_KIND_CAN_PGN, 1, dbPgnMsgKey(0x19F80100, 1), TP_TYPE_NMEATP);
    for (uint8_t channel = 1; channel <= 4; ++channel) {
        tpHandlerAddConfig(tp, BUS_KIND_CAN, channel, dbCanMsgKey(0x7E8, 0), TP_TYPE_ISOTP);
        tpHandlerAddConfig(tp, BUS_KIND_LIN, channel, dbLinMsgKey(0x3C), TP_TYPE_ISOTP);
    }
    tpHandlerAddConfig(tp, BUS_KIND_CAN, 1, dbCanMsgKey(0x700, 0), TP_TYPE_MUXTP);

    cFileInfo_t file;
    cBusMsgHelper_t frame;
    size_t at = 0;
    while (at < size) {
        const uint8_t control = data[at++];
        if (control == 0xFF) {
            const uint8_t continued = at < size ? data[at++] & 1 : 0;
            busMsgHandlerOnEndFile(tp, &file);
            check(busMsgHandlerOnNewFile(tp, &file, continued));
            continue;
        }
        if (size - at < 2) {
            break;
        }
        uint8_t extended = 0;
        const uint32_t id = identifierOf(data[at], &extended);
        const size_t length = data[at + 1] % 65;
        at += 2;
        const size_t take = length < size - at ? length : size - at;
        frame = cBusMsgHelper_t{};
        frame.busChannel = static_cast<uint8_t>(1 + ((control >> 2) & 3));
        switch (control & 3) {
            case 2:
                frame.frameType = BUS_FRAME_LIN_FRAME;
                frame.id = 0x3C;
                break;
            case 3:
                frame.frameType = (control & 0x10) != 0 ? BUS_FRAME_CAN_REMOTE_FRAME : BUS_FRAME_LIN_CHECKSUM_ERROR;
                frame.id = id;
                break;
            default:
                frame.frameType = BUS_FRAME_CAN_DATA_FRAME;
                frame.can.ide = extended;
                frame.id = extended != 0 ? (id | 0x80000000u) : id;
                break;
        }
        frame.data.assign(data + at, data + at + take);
        at += take;
        check(busMsgHandlerOnMsg(tp, &frame));
    }
    const cTpSummary_t* summary = tpHandlerSummary(tp);
    check(summary->unfinished == tp->sessions.size());
    tpHandlerFree(tp);
    muxHandlerFree(mux);
    return 0;
}
