// End-to-end conversion benchmark: generates bus logs of classic CAN frames with the test-support
// writers, runs the built pellomar binary on each, and prints medians of the wall time, frames per
// second, the child's peak resident memory per frame, the ratio to writing the same CSV bytes into a
// fresh folder (timed in the same run, runs interleaved), and the MD5 of the whole CSV tree. The
// child's user + system time is printed beside the wall time: on a busy machine it varies less.
//
//   bench_convert [--pellomar PATH] [--runs N] [--frames 100000,1000000,4000000]
//                 [--variants vlsd,fixed,dz] [--work DIR]
//
// The workload: channel 1, DLC 8, 20 standard ids 0x100, 0x110, ... 0x230 round-robin at 5,000 frames/s,
// payloads from a fixed pseudo-random sequence; a DBC with one message per id, 8 signals of 16, 8, 4,
// 12, 1, 7, 8, 8 bits (rotated per message), Intel for even and Motorola for odd messages, two signed
// signals per message, cycled factors and offsets, ranges that hold every raw value. Variants: DataBytes
// in a VLSD channel group ("vlsd"), 8 bytes in the fixed-length record ("fixed"), and VLSD with the
// record stream in DZ blocks ("dz"). Generated files are kept in the work folder and reused.
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/dbc/dbc_text.h"
#include "support/mdf/mdf_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr int kMessages = 20;
constexpr int kSignals = 8;
constexpr uint32_t kLengths[kSignals] = {16, 8, 4, 12, 1, 7, 8, 8};
constexpr double kFactors[] = {0.25, 1, 0.1, 0.5, 0.01, 0.4};
constexpr double kOffsets[] = {0, -40, 10, -1};

std::string numberText(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string workloadDbc() {
    dbcfixture::DbcText dbc;
    dbc.header();
    int signalIndex = 0;
    for (int m = 0; m < kMessages; ++m) {
        const uint32_t id = 0x100 + 0x10 * m;
        dbc.message(id, "Msg" + std::to_string(m), 8);
        const bool motorola = m % 2 == 1;
        uint32_t position = 0;  // bit position in the payload, LSB-first (Intel) or MSB-first (Motorola)
        int signedCount = 0;
        for (int k = 0; k < kSignals; ++k, ++signalIndex) {
            const uint32_t length = kLengths[(k + m) % kSignals];
            dbcfixture::Signal s;
            s.name = "M" + std::to_string(m) + "S" + std::to_string(k);
            s.bitLength = length;
            s.bigEndian = motorola;
            s.startBit = motorola ? (position / 8) * 8 + (7 - position % 8) : position;
            s.isSigned = length >= 4 && signedCount < 2;
            signedCount += s.isSigned;
            const double factor = kFactors[signalIndex % 6];
            const double offset = kOffsets[signalIndex % 4];
            const double rawMin = s.isSigned ? -double(1ull << (length - 1)) : 0.0;
            const double rawMax = s.isSigned ? double((1ull << (length - 1)) - 1) : double((1ull << length) - 1);
            s.factor = numberText(factor);
            s.offset = numberText(offset);
            // One unit of slack each side, so no rounding of factor * raw + offset can leave the range.
            s.min = numberText(rawMin * factor + offset - 1);
            s.max = numberText(rawMax * factor + offset + 1);
            dbc.signal(s);
            position += length;
        }
        dbc.line("");
    }
    return dbc.text();
}

void writeWorkload(const std::string& path, long frames, const std::string& variant) {
    mdfw::MdfWriter writer;
    auto& dataGroup = writer.addDataGroup();
    mdfw::GroupSpec spec = mdfw::busGroup(mdfw::BusKind::CanDataFrame);
    spec.dataBytes = variant == "fixed" ? mdfw::DataBytesStorage::Fixed : mdfw::DataBytesStorage::VlsdGroup;
    spec.fixedDataBytes = 8;
    if (variant == "dz") {
        mdfw::DataLayout layout;
        layout.block = mdfw::DataLayout::Block::Deflate;
        layout.blockSize = 4u << 20;
        dataGroup.setLayout(layout);
    }
    mdfw::ChannelGroupWriter& group = dataGroup.addGroup(spec);
    mdfw::BusFrame frame;
    frame.busChannel = 1;
    frame.dlc = 8;
    frame.dataLength = 8;
    frame.data.resize(8);
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (long i = 0; i < frames; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        frame.timestamp = double(i) / 5000.0;
        frame.id = 0x100 + 0x10 * uint64_t(i % kMessages);
        for (int b = 0; b < 8; ++b) {
            frame.data[b] = uint8_t(state >> (8 * b));
        }
        group.addFrame(frame);
    }
    writer.writeTo(path);
}

struct RunResult {
    double wall = 0;
    double cpu = 0;  // user + system seconds of the child
    long maxRssKiB = 0;
    int status = -1;
};

RunResult runChild(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    RunResult result;
    // The forked child holds this process's pages until it execs, and its peak memory counts them:
    // hand freed heap back first, so that the peak is the converter's own.
    malloc_trim(0);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        const int devNull = ::open("/dev/null", O_WRONLY);
        dup2(devNull, 1);
        dup2(devNull, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    result.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.maxRssKiB = usage.ru_maxrss;
    result.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

struct TreeFile {
    std::string relative;
    std::string bytes;
};

std::vector<TreeFile> loadTree(const std::string& root) {
    std::vector<TreeFile> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            files.push_back({fs::relative(entry.path(), root).string(), bytes.str()});
        }
    }
    std::sort(files.begin(), files.end(), [](const TreeFile& a, const TreeFile& b) { return a.relative < b.relative; });
    return files;
}

// The reference: the same files written into a fresh folder from memory, one fwrite each.
double writeTree(const std::string& root, const std::vector<TreeFile>& files) {
    const auto start = std::chrono::steady_clock::now();
    for (const TreeFile& file : files) {
        const fs::path path = fs::path(root) / file.relative;
        fs::create_directories(path.parent_path());
        FILE* out = std::fopen(path.c_str(), "wb");
        std::fwrite(file.bytes.data(), 1, file.bytes.size(), out);
        std::fclose(out);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string treeMd5(const std::string& root) {
    const std::string command = "cd '" + root + "' && find . -type f | sort | xargs md5sum | md5sum";
    FILE* pipe = popen(command.c_str(), "r");
    char text[64] = {};
    if (pipe == nullptr || std::fscanf(pipe, "%32s", text) != 1) {
        text[0] = '\0';
    }
    if (pipe != nullptr) {
        pclose(pipe);
    }
    return text;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, ',')) {
        if (!part.empty()) {
            parts.push_back(part);
        }
    }
    return parts;
}

std::string defaultPellomar(const char* argv0) {
    std::error_code error;
    fs::path self = fs::canonical("/proc/self/exe", error);
    if (error) {
        self = argv0;
    }
    return (self.parent_path().parent_path() / "src" / "pellomar").string();
}

}  // namespace

int main(int argc, char** argv) {
    std::string pellomar = defaultPellomar(argv[0]);
    int runs = 5;
    std::vector<std::string> frameCounts = {"100000", "1000000", "4000000"};
    std::vector<std::string> variants = {"vlsd", "fixed", "dz"};
    std::string work = (fs::temp_directory_path() / "bench_convert").string();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--pellomar") {
            pellomar = argv[i + 1];
        } else if (option == "--runs") {
            runs = std::max(1, std::atoi(argv[i + 1]));
        } else if (option == "--frames") {
            frameCounts = splitList(argv[i + 1]);
        } else if (option == "--variants") {
            variants = splitList(argv[i + 1]);
        } else if (option == "--work") {
            work = argv[i + 1];
        } else {
            std::fprintf(stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }
    fs::create_directories(work);
    const std::string dbcPath = work + "/workload.dbc";
    {
        std::ofstream(dbcPath, std::ios::binary) << workloadDbc();
    }
    std::printf("pellomar: %s, %d runs each (median)\n", pellomar.c_str(), runs);
    std::printf("%-6s %8s %8s %8s %11s %8s %8s %7s %9s  %s\n", "variant", "frames", "wall s", "cpu s", "frames/s",
                "B/frame", "write s", "ratio", "input MB", "tree md5");
    bool allGood = true;
    for (const std::string& variant : variants) {
        for (const std::string& countText : frameCounts) {
            const long frames = std::atol(countText.c_str());
            const std::string input = work + "/" + variant + "_" + countText + ".mf4";
            if (!fs::exists(input)) {
                writeWorkload(input, frames, variant);
            }
            const std::string out = work + "/out";
            const std::string copy = work + "/copy";
            std::vector<double> walls, cpus, writes;
            long maxRss = 0;
            int status = 0;
            // Each conversion is followed by its write reference, so that both see the same state of the
            // machine and the ratio compares like with like.
            for (int r = 0; r < runs; ++r) {
                fs::remove_all(out);
                fs::create_directories(out);
                const RunResult run = runChild({pellomar, "--dbc-can1=" + dbcPath, "--non-interactive",
                                                "--output-directory=" + out, input});
                walls.push_back(run.wall);
                cpus.push_back(run.cpu);
                maxRss = std::max(maxRss, run.maxRssKiB);
                status |= run.status;
                // The tree lives only until the next conversion: a child's peak counts what it shares
                // with this process.
                const std::vector<TreeFile> tree = loadTree(out);
                fs::remove_all(copy);
                fs::create_directories(copy);
                writes.push_back(writeTree(copy, tree));
            }
            fs::remove_all(copy);
            const std::string md5 = treeMd5(out);
            const double wall = median(walls);
            const double write = median(writes);
            std::printf("%-6s %8ld %8.3f %8.3f %11.0f %8.1f %8.3f %7.2f %9.1f  %s%s\n", variant.c_str(), frames,
                        wall, median(cpus), double(frames) / wall, double(maxRss) * 1024.0 / double(frames), write, wall / write,
                        double(fs::file_size(input)) / 1e6, md5.c_str(), status == 0 ? "" : "  (exit code not 0)");
            std::fflush(stdout);
            allGood = allGood && status == 0;
        }
    }
    return allGood ? 0 : 1;
}
