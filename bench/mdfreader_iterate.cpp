// Reads a generated bus log of CAN FD frames on two channels through the whole reader and prints
// the time to build the iterator, the frames per second, and the heap and resident peaks per frame.
//
//   bench_mdfreader_iterate [frames]     (default 1000000)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

#include "core/stream.h"
#include "mdfreader/mdf_reader.h"
#include "support/common/temp_folder.h"
#include "support/mdf/mdf_writer.h"

namespace {

// Heap accounting through the global operator new: current, peak and number of allocations.
std::atomic<long long> heapNow{0};
std::atomic<long long> heapPeak{0};
std::atomic<long long> allocations{0};

// Called by operator new with the size the caller asked for, without the 16 bytes put in front. It
// must not allocate itself, or it would call itself without end.
void noteAllocation(size_t size) {
    // fetch_add returns the value before the addition, so size is added once more to get the level
    // this call reached.
    const long long now = heapNow.fetch_add(static_cast<long long>(size)) + static_cast<long long>(size);
    long long peak = heapPeak.load();
    // Raises the peak without a lock. A failed exchange loads the stored peak into peak, so the
    // loop stops once another thread has stored a higher one: with now at 150 and 180 just stored,
    // nothing is left to do.
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
    }
    allocations.fetch_add(1);
}

// Resident-set peak of the process in bytes (VmHWM); reset through clear_refs where the kernel allows it.
long long residentPeakBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            // Skips the six characters of the label; atoll passes over the blanks and stops at the
            // unit. The kernel counts in units of 1024 bytes, so a line with 2048 kB gives
            // 2097152.
            return std::atoll(line.c_str() + 6) * 1024;
        }
    }
    return -1;
}
long long residentNowBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atoll(line.c_str() + 6) * 1024;
        }
    }
    return -1;
}
// Writing 5 sets the kernel's resident peak back to the present size. Where the write is refused
// nothing is reported, and the peak then still includes the generation of the log.
void resetResidentPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void writeLog(const std::string& path, long frames) {
    mdfw::MdfWriter writer;
    auto& dataGroup = writer.addDataGroup();
    mdfw::GroupSpec spec = mdfw::busGroup(mdfw::BusKind::CanDataFrame);
    spec.dataBytes = mdfw::DataBytesStorage::VlsdGroup;
    // One channel group per bus channel. Frames alternate between them while the time stamps rise
    // across both, so the reader has to bring the two groups together for the order check in main
    // to hold.
    mdfw::ChannelGroupWriter* channels[2] = {&dataGroup.addGroup(spec), &dataGroup.addGroup(spec)};
    mdfw::BusFrame frame;
    for (long i = 0; i < frames; ++i) {
        const uint8_t dlc = static_cast<uint8_t>(8 + i % 8);  // 8 to 64 bytes
        frame.timestamp = static_cast<double>(i) * 0.0001;
        frame.busChannel = static_cast<uint64_t>(1 + i % 2);
        frame.id = 0x100 + static_cast<uint64_t>(i % 64);
        frame.ide = i % 3 == 0;
        frame.dlc = dlc;
        frame.edl = 1;
        frame.brs = i % 2;
        frame.data.assign(canFdDlcToLength(dlc), static_cast<uint8_t>(i));
        frame.dataLength = frame.data.size();
        channels[i % 2]->addFrame(frame);
    }
    writer.writeTo(path);
}

}  // namespace

// Replaces the global operator, so the allocations of the standard containers and of the default
// array new come through here as well. Direct malloc calls and over-aligned allocations are not
// counted.
void* operator new(size_t size) {
    noteAllocation(size);
    // The size sits in front of the block so that delete can take it off the count.
    void* block = std::malloc(size + 16);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    *static_cast<size_t*>(block) = size;
    // A step of 16 bytes, rather than just the size of a size_t, keeps the 16-byte alignment that
    // malloc gives on common 64-bit platforms.
    return static_cast<char*>(block) + 16;
}
// Takes only pointers from the operator new above: it steps back the same 16 bytes, reads the size
// stored there and frees the address that malloc returned.
void operator delete(void* pointer) noexcept {
    if (pointer == nullptr) {
        return;
    }
    void* block = static_cast<char*>(pointer) - 16;
    heapNow.fetch_sub(static_cast<long long>(*static_cast<size_t*>(block)));
    std::free(block);
}
void operator delete(void* pointer, size_t) noexcept { operator delete(pointer); }

int main(int argc, char** argv) {
    const long frames = argc > 1 ? std::atol(argv[1]) : 1000000;
    TempFolder folder;
    const std::string path = folder.file("bench.mf4");
    auto start = std::chrono::steady_clock::now();
    writeLog(path, frames);
    std::printf("generated %ld CAN FD frames on 2 channels in %.2f s\n", frames, secondsSince(start));

    cStream_t* stream = streamFileOpen(path.c_str(), FILE_STREAM_READ);
    if (stream == nullptr) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        return 1;
    }
    const long long fileBytes = streamSize(stream);

    // The two resident-set calls open streams and so allocate themselves; the heap counters are
    // therefore set only after them.
    resetResidentPeak();
    const long long residentBefore = residentNowBytes();
    const long long heapBefore = heapNow.load();
    // The peak restarts at the present level, so that subtracting heapBefore later leaves only the
    // growth.
    heapPeak.store(heapBefore);
    allocations.store(0);

    start = std::chrono::steady_clock::now();
    cMdfReader_t* reader = mdfReaderCreate(stream);
    if (reader == nullptr) {
        std::fprintf(stderr, "reader refused the file\n");
        return 1;
    }
    const double openSeconds = secondsSince(start);
    start = std::chrono::steady_clock::now();
    cMdfReaderIterator_t* iterator = mdfReaderGetIterator(reader);
    const double iteratorSeconds = secondsSince(start);
    if (iterator == nullptr) {
        std::fprintf(stderr, "no iterator\n");
        return 1;
    }
    // The heap figures are read before residentPeakBytes, whose file stream and string would
    // otherwise count too. They cover the reader and the iterator together.
    const long long buildAllocations = allocations.load();
    const long long peakHeap = heapPeak.load() - heapBefore;
    const long long heldHeap = heapNow.load() - heapBefore;
    const long long peakResident = residentPeakBytes() - residentBefore;

    // Restarts the count, so the later figure belongs to the iteration alone.
    allocations.store(0);
    start = std::chrono::steady_clock::now();
    long handedOut = 0;
    unsigned long long checksum = 0;
    // Below the first time stamp of the log, which is 0, so the first record never counts as out
    // of order.
    double previous = -1.0;
    long outOfOrder = 0;
    while (cBusMsgHelper_t* record = mdfReaderIteratorNext(iterator)) {
        ++handedOut;
        checksum += record->id + record->data.size();
        // Adds 1 for a step back in time; equal time stamps are accepted.
        outOfOrder += record->timestamp < previous;
        previous = record->timestamp;
    }
    const double iterateSeconds = secondsSince(start);
    const long long iterateAllocations = allocations.load();
    // Taken down in reverse order of creation: the iterator came from the reader, and the reader
    // was made on the stream.
    mdfReaderIteratorFree(iterator);
    mdfReaderFree(reader);
    streamClose(stream);

    std::printf("file: %lld bytes (%.1f bytes per frame)\n", fileBytes, double(fileBytes) / double(frames));
    std::printf("mdfReaderCreate: %.3f s\n", openSeconds);
    std::printf("getIterator: %.3f s, %.0f frames/s, %.2f heap allocations per frame\n", iteratorSeconds,
                double(frames) / iteratorSeconds, double(buildAllocations) / double(frames));
    std::printf("iteration: %ld records (%ld out of order) in %.3f s, %.0f frames/s, %lld allocations, sum %llu\n",
                handedOut, outOfOrder, iterateSeconds, double(handedOut) / iterateSeconds, iterateAllocations,
                checksum);
    std::printf("heap peak while building: %.1f bytes per frame; held by the iterator: %.1f bytes per frame\n",
                double(peakHeap) / double(frames), double(heldHeap) / double(frames));
    std::printf("resident peak growth: %.1f bytes per frame\n", double(peakResident) / double(frames));
    std::printf("record size: %zu bytes\n", sizeof(cBusMsgHelper_t));
    // Succeeds only if as many records came out as were written and none went back in time.
    return handedOut == frames && outOfOrder == 0 ? 0 : 1;
}
