// The MDF bus-log reader: accepts a supported MDF 4 bus log read from a byte stream, reads its
// file information and hands out its bus frames in time order. The classes report failures by
// exceptions; the plain entry points below let none out.
#pragma once

#include <cstddef>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

#include "core/stream.h"
#include "frame/bus_msg.h"
#include "frame/bus_msg_handler.h"

namespace mdf {
class MdfReader;
class IFileHistory;
struct MdfLocation;
enum class MdfLogSeverity : uint8_t;
}  // namespace mdf

// What a file lost on the way to its records. damaged is set whenever records, parts of records or
// signal data could not be read (the MDF layer has logged why); lostRecords counts the bus records
// its channel groups announce but do not hold, and the frames dropped because a field of theirs
// could not be read.
struct cMdfReaderLoss_t {
    uint64_t readRecords = 0;  // records the iterator hands out
    uint64_t lostRecords = 0;
    bool damaged = false;
    bool lostKnown = true;  // false when the announced counts cannot be trusted
};

// The records of one file in time order and the cursor of the next one to hand out.
struct cMdfReaderIterator_t {
    std::vector<cBusMsgHelper_t> records;
    size_t cursor = 0;
    cMdfReaderLoss_t loss;
};

class cMdfReader_t {
public:
    // Opens and checks the file; throws std::runtime_error "Unable to read file" or "Unsupported file".
    explicit cMdfReader_t(std::shared_ptr<std::streambuf> buffer);
    ~cMdfReader_t();
    cMdfReader_t(const cMdfReader_t&) = delete;
    cMdfReader_t& operator=(const cMdfReader_t&) = delete;

    // Start time, serial number, session and split from the header; fields not found keep their values.
    void getFileInfo(cFileInfo_t* info);
    // Every bus frame of the file, in time order; throws when the samples cannot be had.
    cMdfReaderIterator_t* getIterator();
    // The stream the reader reads; when it is a read-ahead block, getIterator gives the block back once
    // every sample is read, so that its memory and the records do not peak together.
    void releaseAfterReading(cStream_t* readAhead) { this->readAhead = readAhead; }

private:
    std::unique_ptr<mdf::MdfReader> reader;
    cStream_t* readAhead = nullptr;
};

// Null for a null stream or a file that is not accepted; logs nothing itself.
cMdfReader_t* mdfReaderCreate(cStream_t* stream);
// Releases the reader; the stream stays open for its owner.
void mdfReaderFree(cMdfReader_t* reader);
void mdfReaderGetFileInfo(cMdfReader_t* reader, cFileInfo_t* info);
cMdfReaderIterator_t* mdfReaderGetIterator(cMdfReader_t* reader);
// See cMdfReader_t::releaseAfterReading; readAhead must be the reader's own stream.
void mdfReaderReleaseAfterReading(cMdfReader_t* reader, cStream_t* readAhead);
// The next record (valid until the iterator is freed), or null at the end.
cBusMsgHelper_t* mdfReaderIteratorNext(cMdfReaderIterator_t* it);
void mdfReaderIteratorFree(cMdfReaderIterator_t* it);
// What the file of the iterator lost; a null iterator gives an empty report.
cMdfReaderLoss_t mdfReaderIteratorGetLoss(const cMdfReaderIterator_t* it);

// The text of the "tool_id" / "tool_vendor" element of a file-history entry's comment; empty when none.
std::string getToolId(const mdf::IFileHistory* history);
std::string getToolVendor(const mdf::IFileHistory* history);

// Forwards one MDF layer message to the logger at the level its severity maps to.
void mdfReaderLogBridge(const mdf::MdfLocation& location, mdf::MdfLogSeverity severity, const std::string& message);
// Makes mdfReaderLogBridge the MDF layer's log callback, replacing any other.
void mdfReaderInstallLogBridge();
