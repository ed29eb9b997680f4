#include "pipeline/mux_handler.h"

#include <new>

#include "core/log.h"
#include "core/out_of_memory.h"
#include "db/db.h"
#include "db/db_keys.h"

const cBusMsgHandlerOps_t muxHandlerOps = {muxHandlerOnMsg, muxHandlerOnNewFile, busMsgHandlerForwardEndFile};

namespace {

// A frame unpacked from a carrier can be a carrier again, through the transport-protocol handler
// and back; channel maps that lead round in a circle would otherwise nest without end.
constexpr uint32_t kMaxCarrierDepth = 16;

struct cDepthGuard_t {
    uint32_t& depth;
    explicit cDepthGuard_t(uint32_t& value) : depth(value) { ++depth; }
    ~cDepthGuard_t() { --depth; }
    cDepthGuard_t(const cDepthGuard_t&) = delete;
    cDepthGuard_t& operator=(const cDepthGuard_t&) = delete;
};

// The reused record of the current nesting level.
cBusMsgHelper_t* unpackedRecordAt(cMuxHandler_t* mux, uint32_t level) {
    while (mux->unpacked.size() <= level) {
        mux->unpacked.push_back(std::make_unique<cBusMsgHelper_t>());
    }
    return mux->unpacked[level].get();
}

// Hands every record of the carrier with index 0-3 that maps to another channel to the target.
// False when the target refused any of them; the walk goes on regardless.
bool unpackCarrier(cMuxHandler_t* mux, const cBusMsgHelper_t* carrier, const cMuxChannelMap_t& map,
                   cBusMsgHelper_t* record) {
    bool result = true;
    size_t offset = 0;
    while (offset < carrier->data.size()) {
        const std::span<const uint8_t> rest(carrier->data.data() + offset, carrier->data.size() - offset);
        const uint64_t taken = muxDecodeRecord(rest, record);
        if (taken == 0) {
            break;  // an incomplete record ends the payload
        }
        offset += taken;
        const uint8_t index = record->busChannel;
        if (index < map.size() && map[index] != carrier->busChannel && mux->target != nullptr) {
            record->busChannel = map[index];
            record->timestamp = carrier->timestamp;
            if (!busMsgHandlerOnMsg(mux->target, record)) {
                result = false;
            }
        }
        record->data.clear();
    }
    return result;
}

}  // namespace

cMuxHandler_t* muxHandlerCreate(cBusMsgHandler_t* next, cBusMsgHandler_t* target) {
    auto* mux = new (std::nothrow) cMuxHandler_t{};
    if (mux == nullptr) {
        outOfMemoryNote();
        return nullptr;
    }
    if (!busMsgHandlerInit(mux)) {
        delete mux;
        return nullptr;
    }
    mux->next = next;
    mux->target = target;
    mux->depth = 0;
    mux->ops = &muxHandlerOps;
    return mux;
}

bool muxHandlerSetTarget(cMuxHandler_t* mux, cBusMsgHandler_t* target) {
    if (mux == nullptr) {
        return false;
    }
    mux->target = target;
    return target != nullptr;
}

void muxHandlerFree(cMuxHandler_t* mux) { delete mux; }

bool muxHandlerAddConfig(cMuxHandler_t* mux, uint32_t busKind, uint8_t channel, uint32_t key,
                         const uint8_t map[4]) {
    if (mux == nullptr || busKind != BUS_KIND_CAN || map == nullptr) {
        return false;
    }
    const cMuxKey_t muxKey{channel, key};
    if (mux->configs.find(muxKey) != mux->configs.end()) {
        return true;  // the first registration keeps its channel map
    }
    try {
        mux->configs.emplace(muxKey, cMuxChannelMap_t{map[0], map[1], map[2], map[3]});
    } catch (...) {
        outOfMemoryNote();
        LOG_ERROR("Failed to configure MUX message (channel: %u, key: %X)", static_cast<unsigned>(channel), key);
        return false;
    }
    return true;
}

bool muxHandlerOnMsg(cBusMsgHandler_t* self, cBusMsgHelper_t* frame) {
    auto* mux = static_cast<cMuxHandler_t*>(self);
    if (mux == nullptr || frame == nullptr) {
        return false;
    }
    if (frame->frameType != BUS_FRAME_CAN_DATA_FRAME) {
        return busMsgHandlerOnMsg(mux->next, frame);
    }
    const auto config = mux->configs.find(cMuxKey_t{frame->busChannel, dbCanMsgKey(frame->id, frame->can.ide)});
    if (config == mux->configs.end()) {
        return busMsgHandlerOnMsg(mux->next, frame);
    }

    // A carrier: it goes no further, only the frames packed in it do.
    if (mux->target == nullptr || frame->data.empty()) {
        return true;
    }
    if (mux->depth >= kMaxCarrierDepth) {
        // Bad data, not a failure of the chain: the carrier is dropped and conversion goes on.
        LOG_ERROR("MUX messages nested too deeply, message dropped (channel: %u, id: 0x%X)",
                  static_cast<unsigned>(frame->busChannel), frame->id);
        return true;
    }
    try {
        cDepthGuard_t guard(mux->depth);
        cBusMsgHelper_t* record = unpackedRecordAt(mux, mux->depth - 1);
        return unpackCarrier(mux, frame, config->second, record);
    } catch (const std::bad_alloc&) {
        outOfMemoryNote();
        return false;
    } catch (...) {
        LOG_ERROR("Failed to unpack MUX message (channel: %u, id: 0x%X)", static_cast<unsigned>(frame->busChannel),
                  frame->id);
        return false;
    }
}

bool muxHandlerOnNewFile(cBusMsgHandler_t* self, const cFileInfo_t* file, uint8_t continued) {
    auto* mux = static_cast<cMuxHandler_t*>(self);
    if (mux == nullptr || file == nullptr) {
        return false;
    }
    return busMsgHandlerOnNewFile(mux->next, file, continued);
}
