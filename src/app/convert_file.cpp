// One accepted input file, from its bytes on disk through container layers and the MDF reader to
// the frame handler chain.
#include <cinttypes>
#include <cstdio>
#include <new>
#include <string>

#include "app/exit_codes.h"
#include "app/input_reader.h"
#include "app/options.h"
#include "core/container.h"
#include "core/file_handles.h"
#include "core/log.h"
#include "core/out_of_memory.h"
#include "core/path.h"
#include "core/streams.h"
#include "mdfreader/mdf_reader.h"

namespace {

void warnRepeatedFile(const cSplitId_t& split) {
    LOG_WARN("Repeated input file (%s, %08" PRIu32 ", %08" PRIu32 ")", std::get<0>(split).c_str(), std::get<1>(split),
             std::get<2>(split));
}

// The open-mode bits the reader asks for: read, plus a bit that the file systems ignore.
constexpr uint32_t inputOpenMode = FS_OPEN_READ | 4u;

// The password for a device: its id as eight upper-case hexadecimal digits, else "default".
const std::string* findPassword(const cReaderOptions_t* options, uint32_t deviceId) {
    char key[9];
    std::snprintf(key, sizeof(key), "%08X", static_cast<unsigned>(deviceId));
    auto entry = options->passwords.find(std::string(key));
    if (entry == options->passwords.end()) {
        entry = options->passwords.find(std::string("default"));
    }
    return entry == options->passwords.end() ? nullptr : &entry->second;
}

// Loggers write one or two layers; a bound keeps a layer that unpacks to itself from looping forever.
constexpr int kMaxContainerLayers = 16;

// Replaces *stream by its content while it begins with a container header, outermost layer first.
int removeContainerLayers(const cReaderOptions_t* options, cStream_t** stream) {
    cContainerHeader_t header{};
    for (int layers = 0; containerProbe(*stream, &header); ++layers) {
        if (layers == kMaxContainerLayers) {
            LOG_ERROR("More than %d container layers, file skipped", kMaxContainerLayers);
            return EXITCODE_CONVERSION_FAILED;
        }
        cStream_t* layer = nullptr;
        if (header.type == CONTAINER_TYPE_COMPRESSED) {
            LOG_INFO("Found compressed file");
            layer = containerOpenCompressed(*stream, &header);
            if (layer == nullptr) {
                LOG_ERROR("Could not decompress file");
                return EXITCODE_DECOMPRESSION_FAILED;
            }
        } else if (header.type == CONTAINER_TYPE_ENCRYPTED) {
            LOG_INFO("Found encrypted file");
            const std::string* password = findPassword(options, header.deviceId);
            if (password == nullptr) {
                LOG_ERROR("No password found for device %08X", static_cast<unsigned>(header.deviceId));
                return EXITCODE_DECRYPTION_FAILED;
            }
            layer = containerOpenEncrypted(*stream, &header, *password);
            if (layer == nullptr) {
                LOG_ERROR("Could not decrypt file");
                return EXITCODE_DECRYPTION_FAILED;
            }
        } else {
            return EXITCODE_CONVERSION_FAILED;
        }
        // The layer holds its whole content in memory: the stream it came from is no longer needed.
        streamClose(*stream);
        *stream = layer;
    }
    return EXITCODE_OK;
}

bool sameLogger(const cFileInfo_t& file, const cFileInfo_t& previous) {
    return !previous.serialNumber.empty() && file.serialNumber == previous.serialNumber;
}

// The split after the previous one. The previous split's own numbers come again only from another
// recording (the same recording is a repeat), which continues nothing.
bool continuesPrevious(const cFileInfo_t& file, const cFileInfo_t& previous) {
    if (!sameLogger(file, previous)) {
        return false;
    }
    const uint32_t nextSplit = previous.split + 1u;
    if (file.session == previous.session) {
        return file.split == nextSplit;
    }
    // A session that rolled over after 256 splits continues with the next split number.
    return file.session == previous.session + 1u && file.split == nextSplit && (previous.split & 0xFFu) == 0;
}

// Hands every record to the first handler between onNewFile and onEndFile; false for a failure
// that ends the file at once (no iterator), otherwise *handled tells whether the handlers succeeded
// and *loss what the file lost on the way to its records.
bool driveHandlers(cInputReader_t* reader, const cFileInfo_t& record, uint8_t continued, bool* handled,
                   cMdfReaderLoss_t* loss) {
    *handled = true;
    if (!busMsgHandlerOnNewFile(reader->firstHandler, &record, continued)) {
        LOG_ERROR("Error on new file");
        *handled = false;
    } else {
        cMdfReaderIterator_t* iterator = mdfReaderGetIterator(reader->current);
        if (iterator == nullptr) {
            return false;
        }
        *loss = mdfReaderIteratorGetLoss(iterator);
        while (cBusMsgHelper_t* frame = mdfReaderIteratorNext(iterator)) {
            reader->messages += 1;
            const bool passed = busMsgHandlerOnMsg(reader->firstHandler, frame);
            // A message a handler was building when memory ran out may lack bytes: no later frame
            // may complete it, so the input ends here (and fails).
            if (outOfMemoryNoted()) {
                *handled = false;
                break;
            }
            if (!passed) {
                LOG_ERROR("Error during handle record callback");
                *handled = false;
                break;
            }
        }
        mdfReaderIteratorFree(iterator);
    }
    if (!busMsgHandlerOnEndFile(reader->firstHandler, &record)) {
        LOG_ERROR("Error during end file callback");
        *handled = false;
    }
    return true;
}

// A damaged file still gives the records it holds whole; it fails, so that it is never deleted.
void reportLoss(std::string_view inputPath, const cMdfReaderLoss_t& loss) {
    if (loss.lostKnown) {
        LOG_ERROR("Input file %.*s is damaged: %" PRIu64 " records read, %" PRIu64 " lost", pathLength(inputPath),
                  inputPath.data(), loss.readRecords, loss.lostRecords);
    } else {
        LOG_ERROR("Input file %.*s is damaged: %" PRIu64 " records read, an unknown number lost",
                  pathLength(inputPath), inputPath.data(), loss.readRecords);
    }
}

// Drives the handlers through an accepted recording, then releases reader and stream; the result
// tells whether the file converted whole.
int convertRecording(cInputReader_t* reader, std::string_view inputPath, const cFileInfo_t& record, bool continued,
                     cStream_t** stream) {
    bool handled = true;
    cMdfReaderLoss_t loss;
    if (!driveHandlers(reader, record, continued ? 1 : 0, &handled, &loss)) {
        return EXITCODE_CONVERSION_FAILED;
    }

    mdfReaderFree(reader->current);
    reader->current = nullptr;
    int32_t closed = streamClose(*stream);
    *stream = nullptr;
    if (closed != 0) {
        LOG_ERROR("Could not close input file after conversion: %.*s", pathLength(inputPath), inputPath.data());
        return EXITCODE_CONVERSION_FAILED;
    }
    if (loss.damaged) {
        reportLoss(inputPath, loss);
        return EXITCODE_CONVERSION_FAILED;
    }
    if (!handled) {
        return EXITCODE_CONVERSION_FAILED;
    }
    return EXITCODE_OK;
}

// Every step up to the release of reader and stream; *stream is null once it has been closed, and
// *deletionGroup set once the header was accepted.
int convertOpenedFile(cInputReader_t* reader, std::string_view inputPath, cFileInfo_t& record,
                      cStream_t** stream, size_t* deletionGroup) {
    const cReaderOptions_t* options = reader->options;
    int64_t bufferSize = options->bufferSize;
    if (bufferSize < 0) {
        bufferSize = streamSize(*stream);
    }
    if (bufferSize > 0) {
        cStream_t* buffered = streamBufferedCreate(*stream, 1, static_cast<uint64_t>(bufferSize));
        if (buffered == nullptr) {
            outOfMemoryTake();  // this line already says what ran out
            LOG_ERROR("Could not allocate buffer of size %" PRId64, bufferSize);
            return EXITCODE_CONVERSION_FAILED;
        }
        *stream = buffered;
    }

    int layers = removeContainerLayers(options, stream);
    if (layers != EXITCODE_OK) {
        return layers;
    }

    reader->current = mdfReaderCreate(*stream);
    if (reader->current == nullptr) {
        LOG_ERROR("Could not open MDF");
        return EXITCODE_CONVERSION_FAILED;
    }
    // Only a read-ahead block right under the reader is given back: a container layer holds its own
    // content, and the stream under it is closed already.
    mdfReaderReleaseAfterReading(reader->current, *stream);
    record.serialNumber.clear();
    mdfReaderGetFileInfo(reader->current, &record);
    if (record.serialNumber.empty() || record.session == 0 || record.split == 0) {
        LOG_ERROR("Could not parse file header");
        return EXITCODE_CONVERSION_FAILED;
    }

    // A recording met before in this run (the same file named twice, a copy, a folder reached twice)
    // is skipped as a whole and leaves the previous file as it was, so the next file can still
    // continue it. A copy elsewhere would be converted alone by a later run once the inputs it repeats
    // were deleted: under -d it keeps their group.
    cSplitId_t split{record.serialNumber, record.session, record.split};
    std::vector<cSplitRecording_t>& recordings = reader->acceptedSplits[split];
    for (const cSplitRecording_t& recording : recordings) {
        if (recording.startTime == record.startTime) {
            warnRepeatedFile(split);
            if (recording.inputPath != inputPath) {
                inputReaderNoteInput(reader, inputReaderDeletionGroup(reader, record, nullptr), inputPath, false);
            }
            return EXITCODE_OK;
        }
    }
    if (!recordings.empty()) {
        LOG_WARN("Input file %.*s has the serial number, session and split of %s (%s, %08" PRIu32 ", %08" PRIu32
                 ") but another start time: converted as another recording",
                 pathLength(inputPath), inputPath.data(), recordings.front().inputPath.c_str(),
                 record.serialNumber.c_str(), record.session, record.split);
    }
    const bool continued = continuesPrevious(record, reader->previous);
    *deletionGroup = inputReaderDeletionGroup(reader, record, continued ? &reader->previous : nullptr);
    recordings.push_back(cSplitRecording_t{record.startTime, record.inputPath});
    reader->previous = record;
    return convertRecording(reader, inputPath, record, continued, stream);
}

}  // namespace

int inputReaderConvertFile(cInputReader_t* reader, std::string_view inputPath) {
    if (reader == nullptr) {
        return EXITCODE_CONVERSION_FAILED;
    }
    int result = EXITCODE_CONVERSION_FAILED;
    cFileInfo_t record;
    cStream_t* stream = nullptr;
    size_t deletionGroup = kNoDeletionGroup;
    try {
        record.inputPath.assign(inputPath);
        stream = handleRoomOpen(&reader->handleRoom, [&] { return fsOpen(reader->root, inputPath, inputOpenMode); });
        if (stream == nullptr) {
            LOG_ERROR("Could not open input file %.*s", pathLength(inputPath), inputPath.data());
        } else {
            result = convertOpenedFile(reader, inputPath, record, &stream, &deletionGroup);
        }
    } catch (const std::bad_alloc&) {
        outOfMemoryNote();
    } catch (...) {
        result = EXITCODE_CONVERSION_FAILED;
    }
    if (reader->current != nullptr) {
        mdfReaderFree(reader->current);
        reader->current = nullptr;
    }
    if (stream != nullptr) {
        streamClose(stream);
    }
    inputReaderNoteInput(reader, deletionGroup, inputPath, result == EXITCODE_OK && !outOfMemoryNoted());
    if (outOfMemoryTake()) {
        LOG_ERROR("Out of memory while converting %.*s", pathLength(inputPath), inputPath.data());
        result = EXITCODE_CONVERSION_FAILED;
    }
    return result;
}
