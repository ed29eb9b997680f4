#include "db/db_decode.h"

#include "core/log.h"
#include "core/out_of_memory.h"
#include "db/db_bits.h"
#include "db/db_signal_plan.h"

#include <bit>
#include <cstring>
#include <new>

namespace {

// The payload as the readers see it: at least 8 readable bytes (short payloads are copied into a
// zero-padded buffer), so that every fitting field can be read with one 8-byte load.
struct cPayload_t {
    const uint8_t* data;
    uint64_t readable;  // bytes that may be loaded, at least 8
    int64_t size;       // bytes of the real payload
    uint64_t bits;      // bits of the real payload (0 for a negative size): the fit test uses these
};

uint64_t load64Le(const uint8_t* bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, sizeof(word));
    if constexpr (std::endian::native == std::endian::big) {
        word = __builtin_bswap64(word);
    }
    return word;
}

uint64_t load64Be(const uint8_t* bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, sizeof(word));
    if constexpr (std::endian::native == std::endian::little) {
        word = __builtin_bswap64(word);
    }
    return word;
}

double scale(double x, const cDbSignalParams_t& params) {
    const double product = x * params.factor;
    return product + params.offset;
}

// The fast read of a signal whose plan is sound and which lies in the payload. Kept inline in both decoding
// loops: a call per signal costs about a tenth of the decoding time.
[[gnu::always_inline]] inline double readPlanned(const cDbSignal_t& signal, const cPayload_t& payload) {
    const cDbSignalPlan_t& plan = signal.plan;
    uint64_t raw;
    if (plan.spansNineBytes == 0) {
        // The 8-byte window that holds every bit read and stays inside the readable bytes.
        const uint64_t lastWindow = payload.readable - 8;
        const uint64_t window = plan.firstByte < lastWindow ? plan.firstByte : lastWindow;
        const uint32_t offset = static_cast<uint32_t>((plan.firstByte - window) * 8) + plan.shift;
        if (plan.bigEndian != 0) {
            raw = (load64Be(payload.data + window) << offset) >> (64 - plan.readLength);
        } else {
            raw = (load64Le(payload.data + window) >> offset) & plan.mask;
        }
    } else {
        // Long fields off a byte boundary are rare: the bit loop serves. It reads the whole field
        // from its own start, since the first bit kept may lie beyond the 16-bit index range.
        const cDbSignalParams_t& params = signal.params;
        raw = plan.bigEndian != 0 ? dbBitsMsbFirst(payload.data, params.startIndex, params.bitLength)
                                  : dbBitsLsbFirst(payload.data, params.startIndex, params.bitLength);
    }
    return scale(dbTypedValue(raw, plan.conversion, plan.signShift), signal.params);
}

// Where decoding puts what it finds: the values, and the groups it followed when they are wanted.
struct cDecodeSink_t {
    std::vector<cDbDecodedSignal_t>* values;
    std::vector<cDbDecodedGroup_t>* groups;  // null: not recorded
    bool entryLost;
    // The signals being decoded lie in first groups only, at every level above: a group followed here
    // first names the output file.
    bool onNamingPath;
};

// True when the values from index `from` on hold the signal. A signal of several ranges of one
// multiplexor stands in one group per range; where such groups overlap it is decoded once.
bool decodedSince(const std::vector<cDbDecodedSignal_t>& values, size_t from, const cDbSignal_t& signal) {
    const auto hash = static_cast<uint32_t>(signal.nameHash);
    for (size_t i = from; i < values.size(); ++i) {
        if (values[i].nameHash == hash && values[i].name == signal.name) {
            return true;
        }
    }
    return false;
}

template <bool kSkipRepeats>
bool decodeSignals(cDecodeSink_t& sink, const std::vector<cDbSignal_t>& signals, const cPayload_t& payload,
                   size_t repeatsFrom);

// Follows every group of the multiplexor whose range holds its value, in group order. The first
// names the output file when the multiplexor itself lies on the naming path; the groups below a later
// one never do.
bool decodeGroups(cDecodeSink_t& sink, const cDbSignal_t& multiplexor, double value, const cPayload_t& payload) {
    bool allDecoded = true;
    const size_t groupValuesBegin = sink.values->size();
    const bool multiplexorOnNamingPath = sink.onNamingPath;
    bool followed = false;
    for (const cDbMuxGroup_t& group : multiplexor.groups) {
        // Compared in f64, so 2.5 selects neither [2, 2] nor [3, 3], and NaN selects nothing.
        if (!(static_cast<double>(group.from) <= value && value <= static_cast<double>(group.to))) {
            continue;
        }
        sink.onNamingPath = multiplexorOnNamingPath && !followed;
        if (sink.groups != nullptr) {
            try {
                sink.groups->push_back(
                    cDbDecodedGroup_t{&multiplexor, &group, static_cast<uint8_t>(sink.onNamingPath ? 1 : 0)});
            } catch (const std::bad_alloc&) {
                outOfMemoryNote();
                sink.entryLost = true;
            }
        }
        const bool groupDecoded = followed ? decodeSignals<true>(sink, group.signals, payload, groupValuesBegin)
                                           : decodeSignals<false>(sink, group.signals, payload, 0);
        if (!groupDecoded) {
            allDecoded = false;
        }
        followed = true;
    }
    sink.onNamingPath = multiplexorOnNamingPath;
    return allDecoded;
}

// Appends the values of the signals and of the groups below them. With kSkipRepeats, the values from index
// repeatsFrom on hold what earlier groups of the same multiplexor gave: a signal found there is not decoded
// again. Without, the test is compiled out of the common path.
template <bool kSkipRepeats>
bool decodeSignals(cDecodeSink_t& sink, const std::vector<cDbSignal_t>& signals, const cPayload_t& payload,
                   size_t repeatsFrom) {
    std::vector<cDbDecodedSignal_t>* const values = sink.values;  // held in a register across the loop
    bool allDecoded = true;
    for (const cDbSignal_t& signal : signals) {
        if constexpr (kSkipRepeats) {
            if (decodedSince(*values, repeatsFrom, signal)) {
                continue;
            }
        }
        const cDbSignalPlan_t& plan = signal.plan;
        double value;
        if (plan.prepared != 0 && plan.staticFault == 0 && plan.neededBits <= payload.bits) {
            value = readPlanned(signal, payload);
        } else if (!dbSignalExtract(cDbByteView_t{payload.data, payload.size}, &signal.params, &value)) {
            // Faults (and signals built without a plan) take the checked path, which logs the reason.
            LOG_WARN("Failed to decode signal: \"%s\"", signal.name.c_str());
            return false;
        }
        const bool isMultiplexor = !signal.groups.empty();
        try {
            // Constructed in place from registers; an entry assembled on the stack and copied costs
            // a store-forwarding stall per signal.
            values->emplace_back(std::string_view(signal.name), static_cast<uint32_t>(signal.nameHash), signal.ignored,
                                 static_cast<uint8_t>(isMultiplexor ? 1 : 0), value, signal.params.min,
                                 signal.params.max);
        } catch (const std::bad_alloc&) {
            outOfMemoryNote();
            sink.entryLost = true;  // the rest of the frame still decodes
        }
        if (isMultiplexor && !decodeGroups(sink, signal, value, payload)) {
            allDecoded = false;
        }
    }
    return allDecoded;
}

// Short payloads are copied into padding so that the readers may always load 8 bytes.
cPayload_t preparePayload(cDbByteView_t view, uint8_t (&padding)[8]) {
    if (view.data != nullptr && view.size >= 8) {
        return cPayload_t{view.data, static_cast<uint64_t>(view.size), view.size,
                          static_cast<uint64_t>(view.size) * 8};
    }
    std::memset(padding, 0, sizeof(padding));
    const int64_t size = view.data == nullptr ? 0 : view.size;
    if (size > 0) {
        std::memcpy(padding, view.data, static_cast<size_t>(size));
    }
    return cPayload_t{padding, sizeof(padding), size, size > 0 ? static_cast<uint64_t>(size) * 8 : 0};
}

}  // namespace

bool dbSignalExtract(cDbByteView_t payload, const cDbSignalParams_t* params, double* value) {
    if (params == nullptr || value == nullptr) {
        return false;
    }
    const uint32_t length = params->bitLength;
    const uint32_t start = params->startIndex;
    if (length == 0) {
        LOG_WARN("Invalid signal bit length (zero)");
        return false;
    }
    const int64_t availableBits = payload.data == nullptr || payload.size < 0 ? 0 : payload.size * 8;
    if (static_cast<int64_t>(start) + length > availableBits) {
        LOG_WARN("Invalid signal bit length (exceeds payload)");
        return false;
    }
    if (params->valueType == SIGNAL_TYPE_FLOAT && length != 32) {
        LOG_WARN("Invalid signal bit length (float != 32)");
        return false;
    }
    if (params->valueType == SIGNAL_TYPE_DOUBLE && length != 64) {
        LOG_WARN("Invalid signal bit length (double != 64)");
        return false;
    }
    const uint64_t raw = params->byteOrder == BYTE_ORDER_BIG_ENDIAN
                             ? dbBitsMsbFirst(payload.data, params->startIndex, params->bitLength)
                             : dbBitsLsbFirst(payload.data, params->startIndex, params->bitLength);
    const cDbValueTyping_t typing = dbValueTyping(params->valueType, length);
    *value = scale(dbTypedValue(raw, typing.conversion, typing.signShift), *params);
    return true;
}

bool dbDecodeSignals(std::vector<cDbDecodedSignal_t>* out, const std::vector<cDbSignal_t>* signals,
                     cDbByteView_t payload) {
    if (out == nullptr || signals == nullptr) {
        return false;
    }
    uint8_t padding[8];
    cDecodeSink_t sink{out, nullptr, false, true};
    return decodeSignals<false>(sink, *signals, preparePayload(payload, padding), 0);
}

bool dbDecodeMsgInto(cDbDecodeResult_t* result, const cDb_t* db, uint32_t key, cDbByteView_t payload) {
    if (result == nullptr) {
        return false;
    }
    result->msg = nullptr;
    result->values.clear();
    result->groups.clear();
    result->entryLost = false;
    const cDbMsg_t* msg = dbFindMsg(db, key);
    if (msg == nullptr || msg->ignored != 0) {
        return false;
    }
    result->msg = msg;
    uint8_t padding[8];
    cDecodeSink_t sink{&result->values, &result->groups, false, true};
    const bool allDecoded = decodeSignals<false>(sink, msg->signals, preparePayload(payload, padding), 0);
    result->entryLost = sink.entryLost;
    if (!allDecoded) {
        LOG_WARN("Failed to decode message: \"%s\"", msg->name.c_str());
    }
    return true;
}

cDbDecodeResult_t* dbDecodeMsg(const cDb_t* db, uint32_t key, cDbByteView_t payload) {
    const cDbMsg_t* msg = dbFindMsg(db, key);
    if (msg == nullptr || msg->ignored != 0) {
        return nullptr;
    }
    cDbDecodeResult_t* result = new (std::nothrow) cDbDecodeResult_t;
    if (result == nullptr) {
        outOfMemoryNote();
        return nullptr;
    }
    try {
        result->values.reserve(msg->signals.size());
    } catch (const std::bad_alloc&) {
        // Appending reports its own shortage entry by entry.
    }
    dbDecodeMsgInto(result, db, key, payload);
    return result;
}

void dbDecodeResultFree(cDbDecodeResult_t* result) {
    delete result;
}
