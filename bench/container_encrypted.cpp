// Opening an encrypted container: the PBKDF2-HMAC-SHA-256 cost at several iteration counts (an
// empty container, so the key derivation is all there is), then AES-256-GCM over 64 MiB (or the
// MiB given as argument) at a small iteration count.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/container.h"
#include "core/streams.h"
#include "support/container/container_builder.h"

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds to probe and open one container; false in *ok when it was refused or came back different.
double timeOpen(const std::string& bytes, const std::string& password, size_t contentSize, bool* ok) {
    cStream_t* file = ctrw::memoryStreamOf(bytes);
    cContainerHeader_t header;
    auto start = std::chrono::steady_clock::now();
    cStream_t* opened = containerProbe(file, &header) ? containerOpenEncrypted(file, &header, password) : nullptr;
    double seconds = secondsSince(start);
    *ok = opened != nullptr && streamSize(opened) == static_cast<int64_t>(contentSize);
    streamClose(opened);
    streamClose(file);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    size_t mebibytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    const std::string password = "bench password";
    bool ok = false;
    for (uint32_t iterations : {1000u, 10000u, 100000u, 1000000u}) {
        std::string empty = ctrw::buildEncrypted("", {.password = password, .iterations = iterations});
        double seconds = timeOpen(empty, password, 0, &ok);
        std::printf("PBKDF2 %8u iterations: %8.1f ms (%.2f us per iteration)%s\n", iterations, seconds * 1e3,
                    seconds * 1e6 / iterations, ok ? "" : " (REFUSED)");
    }
    std::string content(mebibytes << 20, '\0');
    for (size_t i = 0; i < content.size(); ++i) {
        content[i] = static_cast<char>(i * 131 + (i >> 12));
    }
    const uint32_t iterations = 1000;
    std::string bytes = ctrw::buildEncrypted(content, {.password = password, .iterations = iterations});
    std::string emptyBytes = ctrw::buildEncrypted("", {.password = password, .iterations = iterations});
    double keySeconds = timeOpen(emptyBytes, password, 0, &ok);
    double seconds = timeOpen(bytes, password, content.size(), &ok);
    double megabytes = static_cast<double>(content.size()) / 1e6;
    std::printf("open of %zu MiB at %u iterations: %.1f ms, AES-256-GCM %.1f MB/s without the key derivation%s\n",
                mebibytes, iterations, seconds * 1e3, megabytes / (seconds - keySeconds), ok ? "" : " (REFUSED)");
    return 0;
}
