// LZSS decoding speed: a bus-log-like content of 64 MiB (or the MiB given as argument) is encoded
// once per parameter set, then decoded through the LZSS stream and through a compressed container
// with CRC footer. Prints the ratio and MB/s of output.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/container.h"
#include "core/lzss.h"
#include "core/streams.h"
#include "support/container/container_builder.h"
#include "support/container/lzss_encoder.h"

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Records of a time stamp, an identifier from a small set and eight payload bytes that change slowly.
std::string busLogLike(size_t size) {
    // Appends whole records of 22 bytes (8 + 4 + 1 + 1 + 8) until size is reached, so out runs
    // past size by at most 21 bytes. The 32 spare bytes reserved keep the last append from
    // reallocating.
    std::string out;
    out.reserve(size + 32);
    // The fixed seed gives the same content in every run, so ratios and speeds can be compared
    // between runs.
    std::mt19937 random(1);
    uint64_t time = 1700000000000000ull;
    uint8_t payload[16][8] = {};
    while (out.size() < size) {
        time += 100 + random() % 900;
        uint32_t slot = random() % 16;
        uint32_t id = 0x100 + slot * 0x10;
        for (int i = 0; i < 8; ++i) {
            // Each byte is touched about once in four records and then grows by 0, 1 or 2, so it
            // really changes about once in six. Records of one slot therefore share long stretches
            // that the encoder can match.
            if (random() % 4 == 0) {
                payload[slot][i] = static_cast<uint8_t>(payload[slot][i] + random() % 3);
            }
        }
        out.append(reinterpret_cast<const char*>(&time), 8);
        out.append(reinterpret_cast<const char*>(&id), 4);
        out.push_back(1);
        out.push_back(8);
        out.append(reinterpret_cast<const char*>(payload[slot]), 8);
    }
    // Cuts the last record at size, so that the content has exactly the requested length.
    out.resize(size);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    size_t mebibytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    const std::string content = busLogLike(mebibytes << 20);
    std::printf("content: %zu MiB of bus-log-like records\n", mebibytes);
    struct Params {
        unsigned w, l;
    };
    std::vector<char> out(1 << 16);
    for (Params p : {Params{10, 4}, Params{12, 4}, Params{15, 5}}) {
        auto start = std::chrono::steady_clock::now();
        // The bare LZSS stream below gets its window and lookahead bits as arguments, so they must
        // be the ones used here for encoding.
        std::string container = ctrw::buildCompressed(content, {.windowBits = p.w, .lookaheadBits = p.l});
        double encodeSeconds = secondsSince(start);
        // The second argument of substr is a length, not an end position.
        std::string data = container.substr(ctrw::compressedDataOffset, container.size() - 32);

        cStream_t* compressed = ctrw::memoryStreamOf(data);
        cStream_t* lzss = streamLzssCreate(compressed, static_cast<uint8_t>(p.w), static_cast<uint8_t>(p.l));
        start = std::chrono::steady_clock::now();
        uint64_t produced = 0;
        // A result of 0 or less ends the loop. If that happens early, produced stays below the
        // content size and the report says SHORT.
        for (int64_t got; (got = streamRead(lzss, out.data(), out.size())) > 0;) {
            produced += static_cast<uint64_t>(got);
        }
        double streamSeconds = secondsSince(start);
        // The decoder reads from compressed, so it is closed before its source.
        streamClose(lzss);
        streamClose(compressed);

        cStream_t* file = ctrw::memoryStreamOf(container);
        cContainerHeader_t header;
        start = std::chrono::steady_clock::now();
        cStream_t* opened = containerProbe(file, &header) ? containerOpenCompressed(file, &header) : nullptr;
        // The clock is read before readAll, so the comparison with the content does not count.
        double containerSeconds = secondsSince(start);
        // A container that cannot be opened counts as a mismatch, because the null test comes
        // before the read.
        bool exact = opened != nullptr && ctrw::readAll(opened) == content;
        streamClose(opened);
        streamClose(file);

        // Speeds count decoded bytes in units of 1e6: 64 MiB are 67.1 MB.
        double megabytes = static_cast<double>(content.size()) / 1e6;
        std::printf("W=%2u L=%u  ratio %.3f (%zu -> %zu bytes)  encode %.1f MB/s\n", p.w, p.l,
                    static_cast<double>(data.size()) / static_cast<double>(content.size()), content.size(),
                    data.size(), megabytes / encodeSeconds);
        std::printf("           LZSS stream %.1f MB/s out%s; container open with CRC %.1f MB/s out%s\n",
                    megabytes / streamSeconds, produced == content.size() ? "" : " (SHORT)",
                    megabytes / containerSeconds, exact ? "" : " (MISMATCH)");
    }
    return 0;
}
