// CSV writing throughput: rows of 8 values spread round-robin over 200 files, written three ways:
//   plain   - the same row texts, formatted beforehand, one buffered fwrite per row (the reference);
//   file    - csvFileWriteRow, formatting each row through stb_sprintf;
//   writer  - whole frames through the CSV writer: decoding, identity lookup, formatting, writing.
// All three write exactly the same bytes. Usage: bench_csv_write [rows] (default 10,000,000).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/fs.h"
#include "db/db.h"
#include "db/db_keys.h"
#include "pipeline/csv_file.h"
#include "pipeline/csv_writer.h"
#include "support/common/temp_folder.h"
#include "support/frame/bus_records.h"

namespace {

constexpr int kFiles = 200;
constexpr int kValues = 8;
constexpr int kPattern = 1000;  // distinct rows; row i uses pattern i % kPattern
constexpr double kStart = 1734609600.0;  // 2024-12-19 12:00:00 UTC
constexpr double kFactor = 0.25;
constexpr double kOffset = -10.0;

// The cast wraps at 256: pattern 40, signal 2 gives 280 + 26 = 306, stored as 50 and decoded to 50
// * 0.25 - 10 = 2.5. main and runWriter both take their bytes from here, so the prepared rows and
// the frames hold the same values.
uint8_t payloadByte(int pattern, int signal) { return static_cast<uint8_t>(pattern * 7 + signal * 13); }
// Patterns lie 1 ms apart, so a file's timestamps cover 0.999 s and then start again with pattern
// 0.
double timeOf(int pattern) { return kStart + pattern * 0.001; }

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Subfolders are walked too, so the count does not depend on how a pass lays out its files.
uint64_t treeBytes(const std::string& root) {
    uint64_t total = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            total += entry.file_size();
        }
    }
    return total;
}

// A plainElapsed of 0 marks the reference itself and leaves out the ratio. MB here are 10^6 bytes.
void report(const char* name, uint64_t rows, uint64_t bytes, double elapsed, double plainElapsed) {
    std::printf("%-7s %8.3f s %12.0f rows/s %9.1f MB/s", name, elapsed, rows / elapsed, bytes / elapsed / 1e6);
    if (plainElapsed > 0) {
        std::printf("   %.2f x the plain time", elapsed / plainElapsed);
    }
    std::printf("\n");
}

const char* const kNames[kValues] = {"s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7"};

// root is joined to the file name without a separator, so it must end in one. Opening, headers and
// closing all fall inside the measured time, as they do in runFile.
double runPlain(const std::string& root, uint64_t rows, const std::vector<std::string>& texts) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<FILE*> files(kFiles);
    const std::string header = csvFileHeaderText(kNames, kValues);
    for (int f = 0; f < kFiles; ++f) {
        files[f] = std::fopen((root + "f" + std::to_string(f) + ".csv").c_str(), "wb");
        std::fwrite(header.data(), 1, header.size(), files[f]);
    }
    for (uint64_t i = 0; i < rows; ++i) {
        // i % kFiles picks the file and i / kFiles is the row's number within it: row 401 is row 2
        // of file 1 and takes pattern 2. The patterns start over after 200 * 1000 = 200,000 rows.
        const std::string& text = texts[(i / kFiles) % kPattern];
        std::fwrite(text.data(), 1, text.size(), files[i % kFiles]);
    }
    // fclose writes out what stdio still buffers, so it has to come before the clock is read.
    for (FILE* file : files) {
        std::fclose(file);
    }
    return seconds(start);
}

// Starts from numbers that are already decoded, so compared with runPlain it adds the formatting
// but no signal decoding.
double runFile(const std::string& root, uint64_t rows, const std::vector<std::vector<double>>& values) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<cCsvFile_t*> files(kFiles);
    cFileSystem_t* fs = fsLocalCreate(root);
    for (int f = 0; f < kFiles; ++f) {
        files[f] = csvFileOpen(fs, "f" + std::to_string(f), kNames, kValues);
    }
    for (uint64_t i = 0; i < rows; ++i) {
        const int pattern = static_cast<int>((i / kFiles) % kPattern);
        csvFileWriteRow(files[i % kFiles], timeOf(pattern), values[pattern].data(), kValues);
    }
    for (cCsvFile_t* file : files) {
        csvFileClose(file);
    }
    // The files were opened through fs, so they are closed before it is freed.
    fsFree(fs);
    return seconds(start);
}

double runWriter(const std::string& root, uint64_t rows) {
    cDb_t* db = dbCreate(BUS_KIND_CAN);
    for (int m = 0; m < kFiles; ++m) {
        // Message m has CAN identifier m and plays the part of file m in the other two passes.
        cDbMsg_t* msg = dbAddMsg(db, "M" + std::to_string(m), dbCanMsgKey(static_cast<uint32_t>(m), 0), 8,
                                 TP_TYPE_NONE, "", 0);
        for (int s = 0; s < kValues; ++s) {
            cDbSignalParams_t params;
            params.byteOrder = BYTE_ORDER_LITTLE_ENDIAN;
            params.valueType = SIGNAL_TYPE_UNSIGNED;
            // Signal s fills byte s alone: signal 3 starts at bit 24. Factor and offset must be
            // the ones main uses for its values, or the row texts would differ.
            params.startIndex = static_cast<uint16_t>(s * 8);
            params.bitLength = 8;
            params.factor = kFactor;
            params.offset = kOffset;
            dbSignalsAdd(&msg->signals, kNames[s], &params, 0);
        }
    }
    cDbChannelMap_t canDbs;
    cDbChannelMap_t linDbs;
    // The key 1 is the bus channel, the same one the frames below are made with.
    canDbs[1] = {db};
    cFileSystem_t* outputBase = fsLocalCreate(root);
    cCsvWriter_t* writer = csvWriterCreate(outputBase, &canDbs, &linDbs, 0, 1, 0, 0);
    cFileInfo_t info;
    info.serialNumber = "BENCH";
    info.session = 1;
    info.split = 1;

    std::vector<cBusMsgHelper_t> frames(kPattern);
    for (int p = 0; p < kPattern; ++p) {
        std::vector<uint8_t> payload(kValues);
        for (int s = 0; s < kValues; ++s) {
            payload[s] = payloadByte(p, s);
        }
        // Made with identifier 0; the timed loop sets the one it needs. Building the records
        // before the clock starts keeps their allocation out of the result.
        frames[p] = busrec::canDataRecord(1, 0, false, std::move(payload), timeOf(p));
    }

    const auto start = std::chrono::steady_clock::now();
    writer->ops->onNewFile(writer, &info, 0);
    for (uint64_t i = 0; i < rows; ++i) {
        cBusMsgHelper_t& frame = frames[(i / kFiles) % kPattern];
        // Rewriting the identifier lets 1000 records serve all 200 messages. Pattern and
        // identifier advance as in runPlain, so message m gets the rows that file m gets there.
        frame.id = static_cast<uint32_t>(i % kFiles);
        writer->ops->onMsg(writer, &frame);
    }
    writer->ops->onEndFile(writer, &info);
    csvWriterFree(writer);
    // Read after onEndFile and csvWriterFree, so that output they still have to finish is counted.
    // Freeing the file system and the database is left out; both must outlive the writer that was
    // given them.
    const double elapsed = seconds(start);
    fsFree(outputBase);
    dbFree(db);
    return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    const uint64_t rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000000ull;

    std::vector<std::vector<double>> values(kPattern, std::vector<double>(kValues));
    std::vector<std::string> texts(kPattern);
    for (int p = 0; p < kPattern; ++p) {
        cStrBuf_t line;
        strAppendFmtFast(&line, "%f", timeOf(p));
        for (int s = 0; s < kValues; ++s) {
            // Quarters and a whole offset are exact in binary, so rounding cannot make the texts
            // differ between passes. The row of pattern 0 begins
            // 1734609600.000000,-10.000000,-6.750000.
            values[p][s] = payloadByte(p, s) * kFactor + kOffset;
            strAppendFmtFast(&line, ",%f", values[p][s]);
        }
        strAppendFmtFast(&line, "\n");
        texts[p] = std::string(line.data, line.length);
    }

    std::printf("%llu rows of %d values over %d files\n", static_cast<unsigned long long>(rows), kValues, kFiles);
    uint64_t bytes[3];
    double elapsed[3];
    for (int pass = 0; pass < 3; ++pass) {
        // A new folder for each pass, so treeBytes sees the files of that pass alone; it must run
        // while folder is still in scope.
        TempFolder folder;
        elapsed[pass] = pass == 0   ? runPlain(folder.path(), rows, texts)
                        : pass == 1 ? runFile(folder.path(), rows, values)
                                    : runWriter(folder.path(), rows);
        bytes[pass] = treeBytes(folder.path());
    }
    report("plain", rows, bytes[0], elapsed[0], 0);
    report("file", rows, bytes[1], elapsed[1], elapsed[0]);
    report("writer", rows, bytes[2], elapsed[2], elapsed[0]);
    // Compares totals, not contents. Unequal totals mean that the passes did different work and
    // the ratios say nothing, hence the exit code 1.
    if (bytes[0] != bytes[1] || bytes[0] != bytes[2]) {
        std::printf("byte counts differ: %llu %llu %llu\n", static_cast<unsigned long long>(bytes[0]),
                    static_cast<unsigned long long>(bytes[1]), static_cast<unsigned long long>(bytes[2]));
        return 1;
    }
    return 0;
}
