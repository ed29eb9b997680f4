// Frame decoding throughput: one 8-byte message of 16 signals of both byte orders, signed and
// unsigned, decoded frame after frame into a reused result and into a result per frame.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "db/db.h"
#include "db/db_bits.h"
#include "db/db_decode.h"

namespace {

// Compares decoding into one reused result with allocating a result for each frame, on the same
// database and payloads. buildDb turns the specs table into a single message, converting the start
// bits, which are kept in DBC numbering. main fills a small set of random payloads and gives
// framesPerSecond one lambda for each way of decoding. Each lambda returns the last decoded value;
// these are summed into a checksum that is printed, so the compiler cannot drop the decoding as
// unused.
struct SignalSpec {
    const char* name;
    uint32_t order;
    uint16_t dbcStartBit;
    uint8_t length;
    uint32_t type;
};

// Covers all 64 bits of the payload; big-endian start bits name the most significant bit.
const SignalSpec specs[] = {
    {"EngineSpeed", BYTE_ORDER_LITTLE_ENDIAN, 0, 16, SIGNAL_TYPE_UNSIGNED},
    {"CoolantTemp", BYTE_ORDER_BIG_ENDIAN, 23, 8, SIGNAL_TYPE_SIGNED},
    {"Throttle", BYTE_ORDER_LITTLE_ENDIAN, 24, 4, SIGNAL_TYPE_UNSIGNED},
    {"Gear", BYTE_ORDER_BIG_ENDIAN, 31, 4, SIGNAL_TYPE_UNSIGNED},
    {"TorqueRequest", BYTE_ORDER_LITTLE_ENDIAN, 32, 12, SIGNAL_TYPE_SIGNED},
    {"BrakeActive", BYTE_ORDER_LITTLE_ENDIAN, 44, 1, SIGNAL_TYPE_UNSIGNED},
    {"ClutchActive", BYTE_ORDER_LITTLE_ENDIAN, 45, 1, SIGNAL_TYPE_UNSIGNED},
    {"CruiseState", BYTE_ORDER_LITTLE_ENDIAN, 46, 2, SIGNAL_TYPE_UNSIGNED},
    {"OilPressure", BYTE_ORDER_BIG_ENDIAN, 55, 6, SIGNAL_TYPE_UNSIGNED},
    {"FanDuty", BYTE_ORDER_BIG_ENDIAN, 49, 3, SIGNAL_TYPE_UNSIGNED},
    {"Counter", BYTE_ORDER_LITTLE_ENDIAN, 51, 5, SIGNAL_TYPE_UNSIGNED},
    {"Checksum", BYTE_ORDER_BIG_ENDIAN, 63, 4, SIGNAL_TYPE_UNSIGNED},
    {"Mode", BYTE_ORDER_BIG_ENDIAN, 59, 2, SIGNAL_TYPE_UNSIGNED},
    {"Lamp", BYTE_ORDER_LITTLE_ENDIAN, 58, 1, SIGNAL_TYPE_UNSIGNED},
    {"Warning", BYTE_ORDER_LITTLE_ENDIAN, 57, 1, SIGNAL_TYPE_UNSIGNED},
    {"Spare", BYTE_ORDER_LITTLE_ENDIAN, 56, 1, SIGNAL_TYPE_SIGNED},
};

cDb_t* buildDb() {
    cDb_t* db = dbCreate(BUS_KIND_CAN);
    cDbMsg_t* msg = dbAddMsg(db, "EngineData", 0x123, 8, TP_TYPE_NONE, "", 0);
    for (const SignalSpec& spec : specs) {
        cDbSignalParams_t params;
        params.byteOrder = spec.order;
        params.valueType = spec.type;
        // What a DBC start bit refers to depends on the byte order, so the order goes into the
        // conversion together with the bit.
        params.startIndex = dbStartBitToIndex(spec.dbcStartBit, spec.order);
        params.bitLength = spec.length;
        params.factor = 0.125;
        params.offset = -10;
        dbSignalsAdd(&msg->signals, spec.name, &params, 0);
    }
    return db;
}

// The callable is a template parameter, so the compiler can inline it and the loop measures little
// besides decoding. The sum stays local while the clock runs and is added to *checksum afterwards,
// so successive calls accumulate.
template <typename DecodeOne>
double framesPerSecond(uint64_t frames, const std::vector<std::vector<uint8_t>>& payloads, DecodeOne decodeOne,
                       double* checksum) {
    const auto begin = std::chrono::steady_clock::now();
    double sum = 0;
    for (uint64_t i = 0; i < frames; ++i) {
        // The mask replaces a modulo and works only while the number of payloads is a power of
        // two: with 256 of them, frame 300 takes payload 300 & 255 = 44.
        const std::vector<uint8_t>& payload = payloads[i & (payloads.size() - 1)];
        sum += decodeOne(cDbByteView_t{payload.data(), static_cast<int64_t>(payload.size())});
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    *checksum += sum;
    return static_cast<double>(frames) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const uint64_t frames = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000000ull;
    cDb_t* db = buildDb();
    // The fixed seed gives the same payloads on each run, so checksums of runs with equal frame
    // counts can be compared.
    std::mt19937 random(7);
    std::vector<std::vector<uint8_t>> payloads(256, std::vector<uint8_t>(8));
    for (auto& payload : payloads) {
        for (uint8_t& byte : payload) {
            byte = static_cast<uint8_t>(random());
        }
    }

    double checksum = 0;
    // Lives outside the lambda, so whatever storage it has gained is there again for the next
    // frame; this is the effect being measured.
    cDbDecodeResult_t reused;
    const double reusedRate = framesPerSecond(frames, payloads, [&](cDbByteView_t payload) {
        dbDecodeMsgInto(&reused, db, 0x123, payload);
        // back() needs at least one decoded value, so the id here must stay the one that buildDb
        // registers.
        return reused.values.back().value;
    }, &checksum);
    // A quarter of the frames shortens this pass, and since both results are rates the comparison
    // still holds.
    const double allocatingRate = framesPerSecond(frames / 4, payloads, [&](cDbByteView_t payload) {
        cDbDecodeResult_t* result = dbDecodeMsg(db, 0x123, payload);
        // The value is copied out first, because the result is freed before the lambda returns.
        const double last = result->values.back().value;
        dbDecodeResultFree(result);
        return last;
    }, &checksum);

    std::printf("db_decode: %llu frames of 16 signals (8 bytes, both byte orders)\n",
                static_cast<unsigned long long>(frames));
    // The divisor 16 is the number of entries in specs and must change with the table. At
    // 10,000,000 frames/s this prints 100 ns per frame and 6.25 ns per signal.
    std::printf("  reused result    : %12.0f frames/s  %8.1f ns/frame  %6.2f ns/signal\n", reusedRate,
                1e9 / reusedRate, 1e9 / reusedRate / 16);
    std::printf("  result per frame : %12.0f frames/s  %8.1f ns/frame  (%llu frames)\n", allocatingRate,
                1e9 / allocatingRate, static_cast<unsigned long long>(frames / 4));
    std::printf("  reused / per-frame ratio: %.2f   (checksum %.3f)\n", reusedRate / allocatingRate, checksum);
    dbFree(db);
    return 0;
}
