// Finding, creating, sharing and reopening the files of the output set.
//
// Two rules keep every row: a path this run already wrote is appended to, never emptied (identities with
// equal columns share it; other columns get the path with "_2", "_3", ... appended); and when the process
// has no file handle left, the least recently used files are closed and reopened for appending later.
#include "pipeline/csv_writer_set.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/md5.h"
#include "core/path.h"

namespace {

void putLittleEndian(uint8_t* bytes, uint64_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

uint64_t identityOf(const cCsvWriter_t* writer, const cCsvFileKey_t* key, const cDbDecodeResult_t* result) {
    uint8_t keyBytes[24] = {};
    putLittleEndian(keyBytes, key->nameHash, 8);
    putLittleEndian(keyBytes + 8, key->frameType, 4);
    keyBytes[12] = key->channel;
    putLittleEndian(keyBytes + 16, key->key, 4);
    keyBytes[20] = writer->pgnSrcMerge == 1 ? 0 : key->source;
    keyBytes[21] = key->hasSource;
    keyBytes[22] = writer->pgnDstMerge == 1 ? 0 : key->destination;
    keyBytes[23] = key->hasDestination;

    cMd5Context_t ctx;
    md5Init(&ctx);
    md5Update(&ctx, writer->device.data(), static_cast<uint32_t>(writer->device.size()));
    md5Update(&ctx, keyBytes, sizeof keyBytes);
    for (const cDbDecodedSignal_t& value : result->values) {
        uint8_t hashBytes[4];
        putLittleEndian(hashBytes, value.nameHash, 4);
        md5Update(&ctx, hashBytes, sizeof hashBytes);
    }
    uint8_t digest[16];
    md5Final(&ctx, digest);
    uint64_t identity = 0;
    for (int i = 7; i >= 0; --i) {
        identity = identity << 8 | digest[i];
    }
    return identity;
}

bool lacksFileHandles(int error) { return error == EMFILE || error == ENFILE; }

// Closes the least recently used eighth (at least one) of the open files; false when none was open.
bool closeLeastRecentlyUsed(cCsvWriter_t* writer) {
    std::vector<cCsvFile_t*> open;
    for (auto& [path, file] : writer->setFiles) {
        if (file->file != nullptr) {
            open.push_back(file);
        }
    }
    if (open.empty()) {
        return false;
    }
    const size_t count = std::max<size_t>(1, open.size() / 8);
    std::nth_element(open.begin(), open.begin() + (count - 1), open.end(),
                     [](const cCsvFile_t* x, const cCsvFile_t* y) { return x->lastUse < y->lastUse; });
    for (size_t i = 0; i < count; ++i) {
        if (!csvFileSuspend(open[i])) {
            csvWriterReportWriteFailure(writer, open[i]);
        }
    }
    return true;
}

// Runs an open step, making room by closing least recently used files while handles run out.
template <typename OpenStep>
auto openWithRoom(cCsvWriter_t* writer, OpenStep openStep) {
    for (;;) {
        errno = 0;
        auto opened = openStep();
        if (opened || !lacksFileHandles(errno) || !closeLeastRecentlyUsed(writer)) {
            return opened;
        }
    }
}

cCsvFile_t* useFile(cCsvWriter_t* writer, cCsvFile_t* file) {
    if (file->file == nullptr && !openWithRoom(writer, [file] { return csvFileResume(file); })) {
        LOG_ERROR("Could not reopen output file %s", file->fileName.c_str());
        return nullptr;
    }
    file->lastUse = ++writer->useCounter;
    return file;
}

std::string headerOf(const std::vector<const char*>& names) {
    return csvFileHeaderText(names.data(), static_cast<uint32_t>(names.size()));
}

}  // namespace

void csvWriterReportWriteFailure(cCsvWriter_t* writer, cCsvFile_t* file) {
    writer->inputFailed = true;
    if (!file->failureLogged) {
        file->failureLogged = true;
        LOG_ERROR("Could not write to output file %s", file->fileName.c_str());
    }
}

void csvWriterCloseSet(cCsvWriter_t* writer) {
    for (auto& [path, file] : writer->setFiles) {
        if (!csvFileSuspend(file)) {
            csvWriterReportWriteFailure(writer, file);
        }
        csvFileClose(file);
    }
    writer->setFiles.clear();
    writer->openFiles.clear();
}

void csvWriterFlushSet(cCsvWriter_t* writer) {
    for (auto& [path, file] : writer->setFiles) {
        if (!csvFileFlush(file)) {
            csvWriterReportWriteFailure(writer, file);
        }
    }
}

cCsvFile_t* csvWriterGetFile(cCsvWriter_t* writer, const cCsvFileKey_t* key, const cDbDecodeResult_t* result,
                             cFileSystem_t* outputBase) {
    try {
        const uint64_t identity = identityOf(writer, key, result);
        uint32_t columns = 0;
        for (const cDbDecodedSignal_t& value : result->values) {
            columns += value.ignored ? 0 : 1;
        }
        // Ignored signals keep their hashes in the identity, so databases that differ only in which signals
        // they ignore share an identity; rows with other columns than its file find theirs by path below.
        if (auto found = writer->openFiles.find(identity);
            found != writer->openFiles.end() && found->second->columnCount == columns) {
            return useFile(writer, found->second);
        }

        const std::string path = csvWriterBuildPath(writer, key, result);
        std::vector<const char*> names;
        for (const cDbDecodedSignal_t& value : result->values) {
            if (!value.ignored) {
                names.push_back(value.name.data());
            }
        }
        const std::string header = headerOf(names);
        const auto count = static_cast<uint32_t>(names.size());

        for (uint32_t variant = 1;; ++variant) {
            const std::string candidate = variant == 1 ? path : path + "_" + std::to_string(variant);
            const auto created = writer->createdHeaders.find(candidate);
            if (created != writer->createdHeaders.end() && created->second != header) {
                continue;  // other columns: this identity gets a path of its own
            }
            if (created != writer->createdHeaders.end()) {
                cCsvFile_t* file = nullptr;
                if (auto inSet = writer->setFiles.find(candidate); inSet != writer->setFiles.end()) {
                    file = inSet->second;
                } else {
                    std::string joined;
                    fsJoin(outputBase, candidate, &joined);
                    file = openWithRoom(writer, [&] { return csvFileOpenAppend(joined.c_str(), count); });
                    if (file == nullptr) {
                        LOG_ERROR("Could not create output writer");
                        return nullptr;
                    }
                    writer->setFiles.emplace(candidate, file);
                }
                writer->openFiles.emplace(identity, file);
                return useFile(writer, file);
            }

            fsMkdirs(outputBase, pathDirname(candidate));
            std::string joined;
            fsJoin(outputBase, candidate, &joined);
            cCsvFile_t* file = openWithRoom(writer, [&] { return csvFileOpen(joined.c_str(), names.data(), count); });
            if (file == nullptr) {
                LOG_ERROR("Could not create output writer");
                return nullptr;
            }
            if (variant > 1) {
                LOG_WARN("Output file %s.csv holds other columns; writing to %s.csv", path.c_str(), candidate.c_str());
            }
            writer->setFiles.emplace(candidate, file);
            writer->createdHeaders.emplace(candidate, header);
            writer->openFiles.emplace(identity, file);
            writer->summary.files++;
            if (file->failed) {
                csvWriterReportWriteFailure(writer, file);
            }
            return useFile(writer, file);
        }
    } catch (...) {
        LOG_ERROR("Could not create output writer");
        return nullptr;
    }
}
