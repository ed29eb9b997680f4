#include "pipeline/csv_writer.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <new>

#include "core/out_of_memory.h"
#include "core/platform.h"
#include "db/db_keys.h"

const cBusMsgHandlerOps_t csvWriterOps = {csvWriterOnMsg, csvWriterOnNewFile, csvWriterOnEndFile};

namespace {

constexpr uint64_t kWantedOpenFiles = 8192;

struct cUtcDate_t {
    uint16_t year;
    uint8_t month;
    uint8_t day;
};

// The UTC calendar date of a timestamp truncated toward zero to whole seconds. Dates outside the years
// 1..9999 are clamped to that range; NaN counts as 1970-01-01.
cUtcDate_t utcDateOf(double timestamp) {
    constexpr double kFirst = -62135596800.0;  // 0001-01-01 00:00:00
    constexpr double kLast = 253402300799.0;   // 9999-12-31 23:59:59
    double seconds = std::isnan(timestamp) ? 0.0 : std::trunc(timestamp);
    // Clamping has to come before the cast, because converting a double outside the int64_t range
    // is undefined; infinities end at the two bounds.
    seconds = std::fmin(std::fmax(seconds, kFirst), kLast);
    const std::chrono::sys_seconds time{std::chrono::seconds{static_cast<int64_t>(seconds)}};
    // Floor keeps times before 1970 on the right day: -1 gives 1969-12-31, while -0.5 was already
    // truncated to 0 and gives 1970-01-01.
    const std::chrono::year_month_day date{std::chrono::floor<std::chrono::days>(time)};
    return {static_cast<uint16_t>(static_cast<int>(date.year())), static_cast<uint8_t>(unsigned(date.month())),
            static_cast<uint8_t>(unsigned(date.day()))};
}

// Fills the J1939 address parts and returns the message key of the frame under the database's kind.
uint32_t keyFrame(const cDb_t* db, const cBusMsgHelper_t* frame, cCsvFileKey_t* key) {
    // The caller reuses one key for all databases of a frame, so the parts set under an earlier
    // database must be cleared.
    key->source = 0;
    key->hasSource = 0;
    key->destination = 0;
    key->hasDestination = 0;
    switch (db->busKind) {
        case BUS_KIND_CAN:
            return dbCanMsgKey(frame->id, frame->can.ide == 1);
        case BUS_KIND_CAN_PGN:
            if (frame->can.ide != 1) {
                return dbCanMsgKey(frame->id, 0);
            }
            key->source = static_cast<uint8_t>(frame->id);
            key->hasSource = 1;
            // Below 240 the second-highest byte marks an addressed message: 0x18EA2301 has 0xEA
            // (234), so destination 0x23 and source 0x01. 0x18FEF100 has 0xFE (254) and gets no
            // destination; its source 0 is still real, which hasSource tells.
            if (((frame->id >> 16) & 0xFF) < 240) {
                key->destination = static_cast<uint8_t>(frame->id >> 8);
                key->hasDestination = 1;
            }
            return dbPgnMsgKey(frame->id, 1);
        case BUS_KIND_LIN:
            return dbLinMsgKey(frame->id);
        default:
            return 0;
    }
}

// Closes every file of the output set; the rows' files are forgotten with it.
void closeOutputSet(cCsvWriter_t* writer) {
    writer->outputs->close();
    writer->rowFiles.clear();
}

// Decodes the frame with one database and writes its row.
void writeFrame(cCsvWriter_t* writer, const cDb_t* db, const cBusMsgHelper_t* frame, cCsvFileKey_t* key) {
    key->key = keyFrame(db, frame, key);
    const cDbByteView_t payload{frame->data.data(), static_cast<int64_t>(frame->data.size())};
    cDbDecodeResult_t* result = &writer->decoded;
    if (!dbDecodeMsgInto(result, db, key->key, payload)) {
        return;
    }
    key->nameHash = result->msg->nameHash;
    if (result->entryLost) {
        writer->inputFailed = true;  // out of memory: the row would lack values or name another file
        return;
    }
    if (result->values.empty()) {
        return;
    }

    const cUtcDate_t date = utcDateOf(frame->timestamp);
    if (date.year != writer->year || date.month != writer->month || date.day != writer->day) {
        closeOutputSet(writer);
        writer->year = date.year;
        writer->month = date.month;
        writer->day = date.day;
    }

    std::vector<double>& row = writer->rowValues;
    row.clear();
    uint64_t inRange = 0;
    for (const cDbDecodedSignal_t& value : result->values) {
        if (value.ignored) {
            continue;
        }
        if ((value.min <= value.value && value.value <= value.max) || (value.min == 0.0 && value.max == 0.0)) {
            row.push_back(value.value);
            inRange++;
        } else {
            row.push_back(std::numeric_limits<double>::quiet_NaN());
        }
    }
    if (inRange == 0) {
        return;
    }
    cCsvFile_t* file = csvWriterGetFile(writer, key, result, frame->data.size());
    if (file == nullptr) {
        writer->inputFailed = true;  // the row is lost; the message was logged
        return;
    }
    writer->outputs->writeRow(file, frame->timestamp, row.data(), static_cast<uint32_t>(row.size()), inRange);
}

}  // namespace

cCsvWriter_t* csvWriterCreate(cFileSystem_t* outputBase, const cDbChannelMap_t* canDbs,
                              const cDbChannelMap_t* linDbs, uint8_t noAppendRoot, uint8_t concat,
                              uint8_t pgnSrcMerge, uint8_t pgnDstMerge) {
    platformRaiseOpenFileLimit(kWantedOpenFiles);
    auto* writer = new (std::nothrow) cCsvWriter_t{};
    if (writer == nullptr) {
        outOfMemoryNote();
        return nullptr;
    }
    writer->outputs.reset(new (std::nothrow) cCsvOutputSet_t(outputBase, &writer->summary.files,
                                                             &writer->summary.written));
    if (writer->outputs == nullptr) {
        outOfMemoryNote();
        delete writer;
        return nullptr;
    }
    busMsgHandlerInit(writer);
    writer->ops = &csvWriterOps;
    writer->outputBase = outputBase;
    writer->canDbs = canDbs;
    writer->linDbs = linDbs;
    writer->concat = concat;
    writer->pgnSrcMerge = pgnSrcMerge;
    writer->pgnDstMerge = pgnDstMerge;
    writer->rootSuffix = noAppendRoot == 0 ? "_out" : "";
    return writer;
}

void csvWriterFree(cCsvWriter_t* writer) {
    if (writer == nullptr) {
        return;
    }
    closeOutputSet(writer);
    delete writer;
}

const cCsvWriterSummary_t* csvWriterSummary(const cCsvWriter_t* writer) {
    return writer == nullptr ? nullptr : &writer->summary;
}

cHandleRoom_t csvWriterHandleRoom(cCsvWriter_t* writer) { return writer->outputs->handleRoom(); }

bool csvWriterOnNewFile(cBusMsgHandler_t* self, const cFileInfo_t* file, uint8_t continued) {
    auto* writer = static_cast<cCsvWriter_t*>(self);
    if (writer == nullptr || file == nullptr) {
        return false;
    }
    writer->inputFailed = false;
    writer->outputs->takeWriteFailure();  // a failure before this input began is not this input's
    if (continued == 1 && writer->concat == 1) {
        return true;
    }
    closeOutputSet(writer);
    try {
        std::string device = csvWriterDeviceName(file->serialNumber);
        device.resize(15, '\0');
        writer->device = std::move(device);
    } catch (...) {
        outOfMemoryNote();
        return false;
    }
    writer->session = file->session;
    writer->split = file->split;
    return true;
}

bool csvWriterOnMsg(cBusMsgHandler_t* self, cBusMsgHelper_t* frame) {
    auto* writer = static_cast<cCsvWriter_t*>(self);
    if (writer == nullptr || frame == nullptr) {
        return true;
    }
    const cDbChannelMap_t* channels = nullptr;
    if (frame->frameType == BUS_FRAME_CAN_DATA_FRAME) {
        channels = writer->canDbs;
    } else if (frame->frameType == BUS_FRAME_LIN_FRAME) {
        channels = writer->linDbs;
    }
    if (channels == nullptr) {
        return true;
    }
    const auto entry = channels->find(frame->busChannel);
    if (entry == channels->end() || entry->second.empty()) {
        return true;
    }
    cCsvFileKey_t key{};
    key.frameType = frame->frameType;
    key.channel = frame->busChannel;
    try {
        for (const cDb_t* db : entry->second) {
            writeFrame(writer, db, frame, &key);
        }
    } catch (...) {
        outOfMemoryNote();
        writer->inputFailed = true;
    }
    return true;
}

bool csvWriterOnEndFile(cBusMsgHandler_t* self, const cFileInfo_t* /*file*/) {
    auto* writer = static_cast<cCsvWriter_t*>(self);
    if (writer == nullptr) {
        return false;
    }
    writer->outputs->flush();
    const bool writeFailed = writer->outputs->takeWriteFailure();
    const bool succeeded = !writer->inputFailed && !writeFailed;
    writer->inputFailed = false;
    return succeeded;
}
