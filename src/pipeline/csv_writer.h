// The CSV writer: the last frame handler. Decodes CAN data frames and LIN frames with every database of
// their channel and appends one row per decoded message to that message's file of the output tree.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/file_handles.h"
#include "core/fs.h"
#include "db/db.h"
#include "db/db_decode.h"
#include "frame/bus_msg_handler.h"
#include "pipeline/csv_file.h"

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
};
static_assert(sizeof(cCsvFileKey_t) == 24);

// Hashes row keys by their frame part. A hasher of its own also because the standard library searches a table
// keyed by std::hash<std::string> linearly while it holds up to 20 entries: a key comparison per entry.
struct cCsvRowKeyHash_t {
    size_t operator()(const std::string& key) const noexcept;
};

// The identity digest of a row input and the file its rows go to (null until found or created).
struct cCsvRowTarget_t {
    uint64_t identity;
    cCsvFile_t* file;
};

// An entry of the writer's table of open files.
struct cCsvOpenFile_t {
    cCsvFile_t* file;           // owned by the writer's setFiles
    const std::string* header;  // the file's header line, kept in the writer's createdHeaders
};

struct cCsvWriter_t : cBusMsgHandler_t {
    cFileSystem_t* outputBase;  // not owned; every output path is relative to it
    const cDbChannelMap_t* canDbs;
    const cDbChannelMap_t* linDbs;
    std::string device;  // sanitised serial number, exactly 15 bytes (zero-filled); empty before the first file
    uint32_t session;
    uint32_t split;
    uint16_t year;  // UTC date of the current output set; 0 before the first decoded frame
    uint8_t month;
    uint8_t day;
    uint8_t concat;
    uint8_t pgnSrcMerge;
    uint8_t pgnDstMerge;
    const char* rootSuffix;  // "_out" or ""

    // The current output set. openFiles finds a file by identity and header: databases that ignore other
    // signals of one message share an identity but not the columns, so one identity may hold several files.
    // setFiles owns each file once, by its path (relative, without ".csv"), since several identities with
    // equal columns may share one path.
    std::multimap<uint64_t, cCsvOpenFile_t> openFiles;
    std::unordered_map<std::string, cCsvFile_t*> setFiles;
    // Header text of every file this run created, by path: such a file is appended to, never emptied again.
    std::unordered_map<std::string, std::string> createdHeaders;
    // Paths this run could not create: their failure is logged once, though every row tries again.
    std::unordered_set<std::string> uncreatablePaths;
    // Identity and file of the rows of the output set, by their input bytes (see csvWriterGetFile), and
    // the input of the current row.
    std::unordered_map<std::string, cCsvRowTarget_t, cCsvRowKeyHash_t> rowTargets;
    std::string rowInput;

    cCsvWriterSummary_t summary;

    uint64_t useCounter;    // stamps files as they are used, to close the least recently used ones
    bool inputFailed;       // a row of the current input was lost or could not be written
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

// The open file of that identity, created (or reopened for appending) when needed; null when it cannot be.
cCsvFile_t* csvWriterGetFile(cCsvWriter_t* writer, const cCsvFileKey_t* key, const cDbDecodeResult_t* result,
                             cFileSystem_t* outputBase);
// The file's path relative to the output base, without extension.
std::string csvWriterBuildPath(const cCsvWriter_t* writer, const cCsvFileKey_t* key,
                               const cDbDecodeResult_t* result);
// The ASCII letters and digits of a text, in their order.
std::string csvWriterSanitizeName(std::string_view text);
