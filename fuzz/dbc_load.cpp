// Loads arbitrary bytes as a DBC file and decodes frames of several sizes against every message of
// the result. Besides crashes and hangs it stops on a broken database invariant (a signal beyond
// its message, a group with from > to) and on a signal whose planned read differs from the checked
// bit-by-bit extraction. The loader logs at every level: -close_fd_mask=2 keeps that off the
// terminal (and the crash reports with it; a run on the saved artifact without the mask shows them).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "core/streams.h"
#include "db/db.h"
#include "db/db_decode.h"
#include "db/dbc_load.h"

namespace {

// Enough bytes for the last bit a 16-bit start index and an 8-bit length can reach.
constexpr size_t longestPayload = (65535 + 255) / 8 + 1;

void check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The fast read of one signal against the checked extraction, on the same payload.
void compareReads(const cDbSignal_t& signal, cDbByteView_t payload) {
    double expected = 0.0;
    // Silent here: the decoding below logs the same faults.
    const int32_t level = logOutputLevel;
    logOutputLevel = LOG_LEVEL_NONE;
    const bool extracted = dbSignalExtract(payload, &signal.params, &expected);
    std::vector<cDbSignal_t> alone;
    dbSignalsAdd(&alone, signal.name, &signal.params, 0);
    std::vector<cDbDecodedSignal_t> out;
    const bool decoded = dbDecodeSignals(&out, &alone, payload);
    logOutputLevel = level;
    check(extracted == decoded);
    if (extracted) {
        check(out.size() == 1 && sameBits(out[0].value, expected));
    }
}

void checkTree(const std::vector<cDbSignal_t>& signals, const cDbMsg_t& msg, cDbByteView_t payload) {
    for (const cDbSignal_t& signal : signals) {
        check(uint64_t{signal.params.startIndex} + signal.params.bitLength <= uint64_t{msg.length} * 8);
        compareReads(signal, payload);
        for (const cDbMuxGroup_t& group : signal.groups) {
            check(group.from <= group.to);
            checkTree(group.signals, msg, payload);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    logSetOutputLevel(LOG_LEVEL_VERBOSE);
    cStream_t* stream = streamMemoryCreate();
    if (stream == nullptr) {
        return 0;
    }
    if (size > 0) {
        streamWrite(stream, data, size);
    }
    streamSeek(stream, 0, STREAM_SEEK_SET);
    cDb_t* db = dbcLoad(stream);
    streamClose(stream);
    if (db == nullptr) {
        return 0;
    }
    check(db->busKind != BUS_KIND_NONE);

    // Bytes that vary with the input, so that multiplexors select different groups from run to run.
    std::vector<uint8_t> bytes(longestPayload);
    uint32_t state = static_cast<uint32_t>(size) * 2654435761u + 1;
    for (uint8_t& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    const int64_t sizes[] = {0, 1, 7, 8, 64, 300, static_cast<int64_t>(longestPayload)};
    cDbDecodeResult_t reused;
    int messages = 0;
    for (const auto& entry : db->messages) {
        if (++messages > 64) {
            break;
        }
        const cDbMsg_t& msg = entry.second;
        check(msg.db == db);
        checkTree(msg.signals, msg, cDbByteView_t{bytes.data(), static_cast<int64_t>(longestPayload)});
        for (const int64_t payloadSize : sizes) {
            const cDbByteView_t payload{bytes.data(), payloadSize};
            cDbDecodeResult_t* result = dbDecodeMsg(db, entry.first, payload);
            check((result == nullptr) == (msg.ignored != 0));
            const bool decoded = dbDecodeMsgInto(&reused, db, entry.first, payload);
            check(decoded == (result != nullptr));
            if (result != nullptr) {
                check(result->msg == &msg && result->values.size() == reused.values.size());
            }
            dbDecodeResultFree(result);
        }
        const uint32_t length = msg.length < longestPayload ? msg.length : static_cast<uint32_t>(longestPayload);
        dbDecodeResultFree(dbDecodeMsg(db, entry.first, cDbByteView_t{bytes.data(), length}));
    }
    dbFree(db);
    return 0;
}
