// The CSV writer: the last frame handler. Decodes CAN data frames and LIN frames with every database of
// their channel and appends one row per decoded message to that message's file of the output tree.
// Decoding and rows: csv_writer.cpp; the identity and file of a row: csv_writer_route.cpp; its folder and
// file name: csv_writer_path.cpp; the files and paths of the output set: csv_writer_set.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/file_handles.h"
#include "core/fs.h"
#include "db/db.h"
#include "db/db_decode.h"
#include "frame/bus_msg_handler.h"
#include "pipeline/csv_file.h"
#include "pipeline/csv_writer_set.h"

struct cCsvWriterSummary_t {
    uint64_t files;          // CSV files created
    cCsvRowTally_t written;  // rows that reached the files (decoded messages with at least one value in
                             // range) and their values in range
};

// The identity of an output file; hashed as these 24 bytes, little-endian.
struct cCsvFileKey_t {
    uint64_t nameHash;   // the decoded message's name hash
    uint32_t frameType;  // BUS_FRAME_CAN_DATA_FRAME or BUS_FRAME_LIN_FRAME
    uint8_t channel;
    uint8_t reserved[3];  // always zero
    uint32_t key;         // the database message key used for decoding
    uint8_t source;       // J1939 source address
    uint8_t hasSource;
    uint8_t destination;  // J1939 destination address
    uint8_t hasDestination;

    bool operator==(const cCsvFileKey_t&) const = default;
};
static_assert(sizeof(cCsvFileKey_t) == 24);

// What fixes the values of a decoded row, and so its identity and file: the frame's key (with the merged
// addresses cleared), the message, the payload's length (which signals fit) and the groups decoding
// followed. Rows that followed more groups than it holds are not cached.
constexpr size_t kCsvRowKeyGroups = 4;
struct cCsvRowKey_t {
    cCsvFileKey_t file;
    const cDbMsg_t* msg;
    uint64_t payloadSize;
    uint64_t groupCount;
    const cDbMuxGroup_t* groups[kCsvRowKeyGroups];  // the first groupCount, the rest null

    bool operator==(const cCsvRowKey_t&) const = default;
};

// A hasher of its own because the standard library searches a small table linearly while it holds up to
// 20 entries: a key comparison per entry.
struct cCsvRowKeyHash_t {
    size_t operator()(const cCsvRowKey_t& key) const noexcept;
};

struct cCsvWriter_t : cBusMsgHandler_t {
    cFileSystem_t* outputBase;  // not owned; read by nothing: the output set opens every file below it
    const cDbChannelMap_t* canDbs;
    const cDbChannelMap_t* linDbs;
    std::string device;  // csvWriterDeviceName of the serial, zero-filled to 15 bytes; empty before the first file
    uint32_t session;
    uint32_t split;
    uint16_t year;  // UTC date of the current output set; 0 before the first decoded frame
    uint8_t month;
    uint8_t day;
    uint8_t concat;
    uint8_t pgnSrcMerge;
    uint8_t pgnDstMerge;
    const char* rootSuffix;  // "_out" or ""

    cCsvWriterSummary_t summary;

    // The files of the current logger, session and day, and the paths the run created.
    std::unique_ptr<cCsvOutputSet_t> outputs;
    // The file of each row key met since the output set was last closed: the identity is computed once
    // per distinct row of the set.
    std::unordered_map<cCsvRowKey_t, cCsvFile_t*, cCsvRowKeyHash_t> rowFiles;

    bool inputFailed;       // a row of the current input was lost
    cDbDecodeResult_t decoded;       // reused for every frame
    std::vector<double> rowValues;   // reused for every row
};

cCsvWriter_t* csvWriterCreate(cFileSystem_t* outputBase, const cDbChannelMap_t* canDbs,
                              const cDbChannelMap_t* linDbs, uint8_t noAppendRoot, uint8_t concat,
                              uint8_t pgnSrcMerge, uint8_t pgnDstMerge);
// Closes every open file and frees the writer; null does nothing.
void csvWriterFree(cCsvWriter_t* writer);
// Null for null.
const cCsvWriterSummary_t* csvWriterSummary(const cCsvWriter_t* writer);
// Lends the writer's way of finding a free file handle (closing its least recently used files, which
// are reopened for appending when next needed) to any other open of the process.
cHandleRoom_t csvWriterHandleRoom(cCsvWriter_t* writer);

bool csvWriterOnMsg(cBusMsgHandler_t* self, cBusMsgHelper_t* frame);
bool csvWriterOnNewFile(cBusMsgHandler_t* self, const cFileInfo_t* file, uint8_t continued);
// Hands every open file's buffered rows to the system; false when a row of this input was lost or a
// write failed since the input began. Open files stay open.
bool csvWriterOnEndFile(cBusMsgHandler_t* self, const cFileInfo_t* file);

extern const cBusMsgHandlerOps_t csvWriterOps;

// The open file of the row's identity, created (or reopened for appending) when needed; null when it cannot
// be (logged). payloadSize is the length of the payload decoded into result.
cCsvFile_t* csvWriterGetFile(cCsvWriter_t* writer, const cCsvFileKey_t* key, const cDbDecodeResult_t* result,
                             uint64_t payloadSize);
// The file's path relative to the output base, without extension.
std::string csvWriterBuildPath(const cCsvWriter_t* writer, const cCsvFileKey_t* key,
                               const cDbDecodeResult_t* result);
// The ASCII letters and digits of a text, in their order.
std::string csvWriterSanitizeName(std::string_view text);
// The name of a logger's folder: the first 15 letters and digits of its serial number. Serial numbers
// that differ only in other characters, or after those 15, share one folder.
std::string csvWriterDeviceName(std::string_view serialNumber);
