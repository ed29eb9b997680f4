// Peak memory of a conversion through the built program, per frame of a generated log: the samples of a
// file are held while it is converted, so what each frame costs decides the largest log a machine takes.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/common/run_program.h"
#include "support/common/temp_folder.h"
#include "support/common/under_sanitizers.h"
#include "support/mdf/mdf_writer.h"

namespace {

// Enough frames that the program's own few megabytes do not count: at 1,000,000 they add 5 bytes a frame.
constexpr long kFrames = 1000000;
constexpr int kIds = 20;
// About 85 bytes a frame today, the same in every run. The bound leaves room for noise and small changes,
// not for another copy of the records: the file's image held through the conversion adds 32 bytes a frame.
constexpr double kMaxBytesPerFrame = 105;

// Frames of 20 standard ids round-robin on CAN 1, 8 bytes of a fixed pseudo-random sequence, 8 bytes in the
// fixed-length record.
void writeLog(const std::string& path) {
    mdfw::MdfWriter writer;
    mdfw::ChannelGroupWriter& can = writer.addDataGroup().addGroup(mdfw::BusKind::CanDataFrame);
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (long i = 0; i < kFrames; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        std::vector<uint8_t> data(8);
        for (int b = 0; b < 8; ++b) {
            data[b] = static_cast<uint8_t>(state >> (8 * b));
        }
        can.addFrame(mdfw::canDataFrame(static_cast<double>(i) / 5000.0, 1, 0x100 + 0x10 * (i % kIds), false,
                                        std::move(data)));
    }
    writer.writeTo(path);
}

// One of the ids, so that rows are decoded and written without filling the disk.
const char* kDbc =
    "VERSION \"\"\nBU_: ECU\nBO_ 256 Engine: 8 ECU\n"
    " SG_ Speed : 0|16@1+ (0.1,0) [0|6553.5] \"km/h\" ECU\n"
    " SG_ Temp : 16|8@1- (1,-40) [-168|87] \"C\" ECU\n"
    "BA_DEF_  \"BusType\" STRING ;\nBA_ \"BusType\" \"CAN\";\n";

TEST(PeakMemory, PerFrameOfAGeneratedLogStaysBelowTheBound) {
#ifdef UNDER_ADDRESS_SANITIZER
    GTEST_SKIP() << "the address sanitizer's shadow memory and quarantine make the peak its own";
#endif
    TempFolder folder;
    folder.writeFile("work/can1.dbc", kDbc);
    std::filesystem::create_directories(folder.file("work/logs"));
    std::filesystem::create_directories(folder.file("work/out"));
    writeLog(folder.file("work/logs/a.mf4"));
    // The child counts the pages of this process it holds until it execs: give back those of the writer.
    malloc_trim(0);

    const ProgramRun r = runProgram(PELLOMAR_BINARY, {"--dbc-can1=can1.dbc", "-O", "out", "logs"},
                                    folder.file("work/"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(std::filesystem::exists(folder.file("work/out/1A2B3C4D_out"))) << r.out;
    const double bytesPerFrame = static_cast<double>(r.peakResidentKiB) * 1024.0 / kFrames;
    RecordProperty("bytes_per_frame", std::to_string(bytesPerFrame));
    EXPECT_LT(bytesPerFrame, kMaxBytesPerFrame) << "peak " << r.peakResidentKiB << " KiB for " << kFrames << " frames";
}

}  // namespace
