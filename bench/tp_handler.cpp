// Transport-protocol handler throughput over frames held in memory, four ways:
//   direct  - every frame straight to a counting end of chain (the reference);
//   pass    - through the handler with 200 configured messages that no frame belongs to;
//   isotp   - ISO-TP messages of 20 bytes (first frame and two consecutive frames) on 64 identifiers, interleaved;
//   j1939   - J1939 broadcast transfers of 20 bytes (announce and three data frames) from 32 sources, interleaved.
// Each frame is copied into one reused record first, as the reader hands its records on.
// Usage: bench_tp_handler [frames] (default 5,000,000).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "db/db.h"
#include "db/db_keys.h"
#include "pipeline/tp_handler.h"
#include "support/frame/bus_records.h"

namespace {

// End of the handler chain. Deriving from cBusMsgHandler_t lets it stand wherever a handler is
// expected; ops must be set before the first frame arrives.
struct CountingEnd : cBusMsgHandler_t {
    uint64_t frames = 0;
    uint64_t bytes = 0;
};

bool countMsg(cBusMsgHandler_t* self, cBusMsgHelper_t* frame) {
    // The downcast holds because countingOps is installed on CountingEnd objects and nothing else.
    auto* end = static_cast<CountingEnd*>(self);
    end->frames++;
    end->bytes += frame->data.size();
    return true;
}
bool countNewFile(cBusMsgHandler_t*, const cFileInfo_t*, uint8_t) { return true; }
bool countEndFile(cBusMsgHandler_t*, const cFileInfo_t*) { return true; }
const cBusMsgHandlerOps_t countingOps = {countMsg, countNewFile, countEndFile};

cBusMsgHelper_t frameOf(uint32_t id, uint8_t extended, std::vector<uint8_t> data) {
    return busrec::canDataRecord(1, id, extended != 0, std::move(data));
}

// Identifiers 0x100 to 0x13F, clear of the configured ranges 0x400 to 0x4C7 and 0x600 to 0x63F, so
// the pass run measures the lookup that finds nothing.
std::vector<cBusMsgHelper_t> plainFrames() {
    std::vector<cBusMsgHelper_t> frames;
    for (uint32_t id = 0; id < 64; ++id) {
        frames.push_back(frameOf(0x100 + id, 0, std::vector<uint8_t>(8, static_cast<uint8_t>(id))));
    }
    return frames;
}

// The part is the outer loop: all 64 first frames come before any consecutive frame, so 64
// messages are open at once. The 20 bytes split as 6 + 7 + 7, with first bytes 0x10, 0x21 and
// 0x22. One round is 192 frames.
std::vector<cBusMsgHelper_t> isoTpFrames() {
    std::vector<cBusMsgHelper_t> frames;
    for (uint8_t part = 0; part < 3; ++part) {
        for (uint32_t id = 0; id < 64; ++id) {
            std::vector<uint8_t> data(8, static_cast<uint8_t>(id));
            data[0] = part == 0 ? 0x10 : static_cast<uint8_t>(0x20 | part);
            if (part == 0) {
                data[1] = 20;
            }
            frames.push_back(frameOf(0x600 + id, 0, data));
        }
    }
    return frames;
}

// Interleaved like isoTpFrames, with 32 transfers open at once and 128 frames in a round. Three
// packets of 7 bytes hold 21, so the last byte of the third is filler for a 20-byte message.
std::vector<cBusMsgHelper_t> j1939Frames() {
    std::vector<cBusMsgHelper_t> frames;
    for (uint8_t part = 0; part < 4; ++part) {
        for (uint32_t source = 0; source < 32; ++source) {
            if (part == 0) {
                // Broadcast announcement: control byte 0x20, size 20 and PGN 0x00FE00 with their
                // low bytes first, 3 packets. The source address is the low byte of the identifier
                // and ties the data frames to their announcement.
                frames.push_back(frameOf(0x1CECFF00 | source, 1, {0x20, 20, 0, 3, 0xFF, 0x00, 0xFE, 0x00}));
            } else {
                std::vector<uint8_t> data(8, static_cast<uint8_t>(source));
                data[0] = part;
                frames.push_back(frameOf(0x1CEBFF00 | source, 1, data));
            }
        }
    }
    return frames;
}

struct Result {
    double seconds;
    uint64_t handedOn;
};

// Sends frames records into first and reads the count from end, which must be the last handler of
// that chain; for the direct run both are the same object. A count that is no multiple of the
// pattern stops mid-round: 5,000,000 ISO-TP frames end 128 into a round, with 64 messages begun
// but not complete.
Result run(cBusMsgHandler_t* first, CountingEnd* end, const std::vector<cBusMsgHelper_t>& pattern, uint64_t frames) {
    end->frames = 0;
    cBusMsgHelper_t work;
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t i = 0; i < frames; ++i) {
        const cBusMsgHelper_t& source = pattern[i % pattern.size()];
        work.id = source.id;
        work.busChannel = source.busChannel;
        work.frameType = source.frameType;
        work.can = source.can;
        // assign reuses the storage work.data already has, so the loop does not allocate once that
        // is large enough. The copy also keeps the pattern intact, since the handler gets a
        // pointer it may write through.
        work.data.assign(source.data.begin(), source.data.end());
        busMsgHandlerOnMsg(first, &work);
    }
    // The copying is part of every result, the direct one too, so the printed ratio compares copy
    // plus handler with copy plus counting.
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), end->frames};
}

void report(const char* name, uint64_t frames, const Result& result, double direct) {
    std::printf("%-7s %8.3f s %12.0f frames/s %10llu handed on", name, result.seconds, frames / result.seconds,
                static_cast<unsigned long long>(result.handedOn));
    if (direct > 0) {
        std::printf("   %.2f x the direct time", result.seconds / direct);
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    const uint64_t frames = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 5000000;
    CountingEnd end;
    end.ops = &countingOps;
    // One handler serves the pass, isotp and j1939 runs, so its configuration has to cover all of
    // them and its session counts are not split by run. It passes frames on to end, which must
    // outlive it.
    cTpHandler_t* tp = tpHandlerCreate(&end);
    for (uint32_t id = 0; id < 200; ++id) {
        tpHandlerAddConfig(tp, BUS_KIND_CAN, 1, dbCanMsgKey(0x400 + id, 0), TP_TYPE_ISOTP);
    }
    for (uint32_t id = 0; id < 64; ++id) {
        tpHandlerAddConfig(tp, BUS_KIND_CAN, 1, dbCanMsgKey(0x600 + id, 0), TP_TYPE_ISOTP);
    }
    // The PGN is given where it stands in an identifier, above the source address: 0xEC00 shifted
    // left by 8. The announcements 0x1CECFF00 carry the same 0xEC in that byte, with 0xFF as the
    // destination below it.
    tpHandlerAddConfig(tp, BUS_KIND_CAN_PGN, 1, dbPgnMsgKey(0xEC0000, 1), TP_TYPE_J1939TP);

    const std::vector<cBusMsgHelper_t> plain = plainFrames();
    const Result direct = run(&end, &end, plain, frames);
    report("direct", frames, direct, 0);
    report("pass", frames, run(tp, &end, plain, frames), direct.seconds);
    report("isotp", frames, run(tp, &end, isoTpFrames(), frames), direct.seconds);
    report("j1939", frames, run(tp, &end, j1939Frames(), frames), direct.seconds);
    const cTpSummary_t* summary = tpHandlerSummary(tp);
    std::printf("sessions: %llu successful, %llu failed, %llu unfinished\n",
                static_cast<unsigned long long>(summary->successful), static_cast<unsigned long long>(summary->failed),
                static_cast<unsigned long long>(summary->unfinished));
    tpHandlerFree(tp);
    return 0;
}
