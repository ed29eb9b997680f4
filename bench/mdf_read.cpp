// Reading 1,000,000 CAN FD frames through the MDF layer against a plain read of the same file's bytes,
// for a DT file and a DZ file. Usage: bench_mdf_read [frames]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/stream.h"
#include "mdf/mdfreader.h"
#include "mdfreader/io_wrapper.h"
#include "support/common/temp_folder.h"
#include "support/mdf/mdf_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

size_t canFdLength(uint64_t dlc) {
    // Up to 8 the code is the length itself; above that it is an index into the longer CAN FD
    // sizes, so 9 means 12 bytes and 15 means 64.
    static const size_t lengths[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
    // The mask keeps the index inside the table for any dlc: 17 is read as 1.
    return lengths[dlc & 15];
}

enum class Variant { Dt, Dz, VlsdGroup };

const char* variantName(Variant variant) {
    switch (variant) {
        case Variant::Dt: return "DT, 64 fixed data bytes per record";
        case Variant::Dz: return "DZ (transposed, 4 MiB blocks), 64 fixed data bytes per record";
        default: return "DT, unsorted, data bytes in a VLSD channel group";
    }
}

std::string buildFile(uint64_t frames, Variant variant) {
    mdfw::MdfWriter writer;
    auto& dataGroup = writer.addDataGroup();
    if (variant == Variant::Dz) {
        mdfw::DataLayout layout;
        layout.block = mdfw::DataLayout::Block::Transposed;
        layout.blockSize = 4u << 20;
        layout.list = true;
        dataGroup.setLayout(layout);
    }
    mdfw::GroupSpec spec = mdfw::busGroup(mdfw::BusKind::CanDataFrame);
    // Room for the longest CAN FD payload, so that frames of every length fit the same record
    // layout.
    spec.fixedDataBytes = 64;
    // Here the payloads go to a channel group of their own instead of into the frame's record.
    if (variant == Variant::VlsdGroup) {
        spec.dataBytes = mdfw::DataBytesStorage::VlsdGroup;
    }
    auto& group = dataGroup.addGroup(spec);
    mdfw::BusFrame frame;
    // A linear congruential generator modulo 2^32 with a fixed seed, so all variants and runs hold
    // the same frames.
    uint32_t state = 12345;
    for (uint64_t i = 0; i < frames; ++i) {
        state = state * 1103515245u + 12345u;
        frame.timestamp = 1e-4 * static_cast<double>(i);
        // The top two bits give bus channels 1 to 4.
        frame.busChannel = 1 + (state >> 30);
        frame.id = (state >> 8) & 0x7FF;
        // Bits 16 to 18 are also the top three bits of the identifier, so an identifier keeps one
        // length: id 0x3xx has dlc 11, which is 20 bytes. The codes run from 8 to 15, hence 8 to
        // 64 bytes.
        frame.dlc = 8 + (state >> 16) % 8;
        frame.edl = 1;
        frame.brs = (state >> 5) & 1;
        frame.data.assign(canFdLength(frame.dlc), static_cast<uint8_t>(i));
        frame.dataLength = frame.data.size();
        group.addFrame(frame);
    }
    return writer.build();
}

// Opens the file either as a std::filebuf or through cIO_wrapper over a file stream.
struct Input {
    std::shared_ptr<std::streambuf> buffer;
    cStream_t* stream = nullptr;
    // The wrapper in buffer was made from the raw stream pointer, so the buffer is released first
    // and the stream closed after it. Whoever was given the buffer has to be gone by then, or it
    // would outlive its stream.
    ~Input() {
        buffer.reset();
        if (stream != nullptr) streamClose(stream);
    }
};

std::unique_ptr<Input> openInput(const std::string& path, bool throughWrapper) {
    auto input = std::make_unique<Input>();
    if (throughWrapper) {
        input->stream = streamFileOpen(path.c_str(), FILE_STREAM_READ);
        if (input->stream == nullptr) return nullptr;
        input->buffer = std::make_shared<cIO_wrapper>(input->stream);
    } else {
        auto file = std::make_shared<std::filebuf>();
        if (file->open(path, std::ios_base::in | std::ios_base::binary) == nullptr) return nullptr;
        input->buffer = file;
    }
    return input;
}

// Seconds to read every byte of the file in 1 MiB pieces.
double plainRead(const std::string& path, bool throughWrapper, uint64_t& bytes) {
    // The clock starts before the file is opened, as it does in mdfRead, so the ratio of the two
    // times compares like with like.
    const auto start = Clock::now();
    auto input = openInput(path, throughWrapper);
    std::vector<char> chunk(1u << 20);
    // Starts from zero on each call, so repeated rounds over one variable do not add up.
    bytes = 0;
    for (;;) {
        const std::streamsize got = input->buffer->sgetn(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        if (got <= 0) break;
        bytes += static_cast<uint64_t>(got);
    }
    return secondsSince(start);
}

struct MdfTimes {
    double readData = 0;  // open, block tree and ReadData
    double total = 0;     // the same plus every value the bus-log reader asks for
    uint64_t samples = 0;
    uint64_t checksum = 0;
};

MdfTimes mdfRead(const std::string& path, bool throughWrapper) {
    MdfTimes times;
    const auto start = Clock::now();
    auto input = openInput(path, throughWrapper);
    // Declared after input and therefore destroyed before it, as are the observers further down;
    // the reader is gone when Input closes the stream.
    mdf::MdfReader reader(input->buffer);
    // Fills the header and its block tree first, since the loop below walks the data groups found
    // there.
    reader.ReadEverythingButData();
    mdf::ChannelObserverList observers;
    for (mdf::IDataGroup* dataGroup : reader.GetHeader()->DataGroups()) {
        // The observers have to be attached before ReadData, because they are what receives the
        // samples while the records are read.
        mdf::CreateChannelObserverForDataGroup(*dataGroup, observers);
        reader.ReadData(*dataGroup);
    }
    // First of two readings of the same clock: total below includes this time and adds the
    // fetching of the values.
    times.readData = secondsSince(start);
    std::vector<uint8_t> bytes;
    for (const auto& observer : observers) {
        const std::string& name = observer->Channel().Name();
        const uint64_t n = observer->NofSamples();
        if (name == "Timestamp") {
            double value = 0;
            for (uint64_t i = 0; i < n; ++i) {
                observer->GetEngValue(i, value);
                // Summing the values keeps the reads from being optimized away and gives a number
                // that should agree between both ways of opening the same file.
                times.checksum += static_cast<uint64_t>(value);
            }
        } else if (name == "CAN_DataFrame.DataBytes") {
            for (uint64_t i = 0; i < n; ++i) {
                observer->GetEngValue(i, bytes);
                times.checksum += bytes.size();
            }
            // Taken from this one channel, so a frame counts once and not once per channel.
            times.samples = n;
        } else if (name == "CAN_DataFrame.ID") {
            uint32_t value = 0;
            for (uint64_t i = 0; i < n; ++i) {
                observer->GetEngValue(i, value);
                times.checksum += value;
            }
        } else if (name.rfind("CAN_DataFrame.", 0) == 0) {
            // The remaining frame fields are read into one byte. The identifier and the data bytes
            // share this name prefix, so their branches have to come first: an identifier such as
            // 0x7FF would not fit here.
            uint8_t value = 0;
            for (uint64_t i = 0; i < n; ++i) {
                observer->GetEngValue(i, value);
                times.checksum += value;
            }
        }
    }
    times.total = secondsSince(start);
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    const uint64_t frames = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    TempFolder folder;
    mdf::MdfLogStream::SetLogFunction1([](const mdf::MdfLocation&, mdf::MdfLogSeverity severity, const std::string& text) {
        // Messages below warning level are dropped.
        if (severity >= mdf::MdfLogSeverity::kWarning) std::fprintf(stderr, "mdf: %s\n", text.c_str());
    });
    std::printf("%llu CAN FD frames (8 to 64 data bytes)\n", static_cast<unsigned long long>(frames));
    for (const Variant variant : {Variant::Dt, Variant::Dz, Variant::VlsdGroup}) {
        const auto buildStart = Clock::now();
        const std::string path = folder.file("bench.mf4");
        mdfw::writeBytesToFile(path, buildFile(frames, variant));
        std::printf("\n%s: file written in %.2f s\n", variantName(variant), secondsSince(buildStart));
        for (const bool wrapper : {false, true}) {
            uint64_t bytes = 0;
            plainRead(path, wrapper, bytes);  // warm the page cache
            // Larger than any real time, so the first round replaces it; best.total starts the
            // same way.
            double plain = 1e9;
            MdfTimes best;
            best.total = 1e9;
            for (int round = 0; round < 3; ++round) {
                plain = std::min(plain, plainRead(path, wrapper, bytes));
                const MdfTimes times = mdfRead(path, wrapper);
                // Copies the whole record, so readData and total come from the same round. The
                // readData shown is thus the one of the fastest total, not necessarily the
                // smallest of the three.
                if (times.total < best.total) best = times;
            }
            std::printf("  through %-12s file %7.1f MB: plain read %6.3f s (%7.0f MB/s)\n",
                        wrapper ? "cIO_wrapper" : "std::filebuf", bytes / 1e6, plain, bytes / 1e6 / plain);
            // The ratio is MDF time over plain read time: 5.00 means the MDF layer takes five
            // times as long as reading the bytes alone.
            std::printf("    ReadData        %6.3f s  %10.0f frames/s  ratio %5.2f\n", best.readData,
                        best.samples / best.readData, best.readData / plain);
            std::printf("    + every value   %6.3f s  %10.0f frames/s  ratio %5.2f  (checksum %llu)\n", best.total,
                        best.samples / best.total, best.total / plain, static_cast<unsigned long long>(best.checksum));
        }
    }
    return 0;
}
