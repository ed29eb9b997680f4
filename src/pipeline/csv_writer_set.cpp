// Finding, creating, sharing and reopening the files of the output set.
//
// Two rules keep every row: a path this run already wrote is appended to, never emptied (identities with
// equal columns share it; other columns get the path with "_2", "_3", ... appended); and when the process
// has no file handle left, the least recently used files are closed and reopened for appending later.
#include "pipeline/csv_writer_set.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <string>
#include <vector>

#include "core/file_handles.h"
#include "core/log.h"
#include "core/md5.h"
#include "core/out_of_memory.h"
#include "core/path.h"

namespace {

constexpr size_t kKeyBytes = 24;  // cCsvFileKey_t as hashed

void putLittleEndian(uint8_t* bytes, uint64_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// The MD5 of device, key bytes, value name hashes and the from values of the groups decoded, as the first
// 8 bytes of the digest. The groups keep apart rows that name other groups in their path although their
// values carry the same names (an empty group, or a short payload that drops a group's signals).
uint64_t identityOf(const cCsvWriter_t* writer, const uint8_t* keyBytes, const cDbDecodeResult_t* result,
                    std::string_view selectedGroups) {
    cMd5Context_t ctx;
    md5Init(&ctx);
    md5Update(&ctx, writer->device.data(), static_cast<uint32_t>(writer->device.size()));
    md5Update(&ctx, keyBytes, kKeyBytes);
    for (const cDbDecodedSignal_t& value : result->values) {
        uint8_t hashBytes[4];
        putLittleEndian(hashBytes, value.nameHash, 4);
        md5Update(&ctx, hashBytes, sizeof hashBytes);
    }
    md5Update(&ctx, selectedGroups.data(), static_cast<uint32_t>(selectedGroups.size()));
    uint8_t digest[16];
    md5Final(&ctx, digest);
    uint64_t identity = 0;
    for (int i = 7; i >= 0; --i) {
        identity = identity << 8 | digest[i];
    }
    return identity;
}

// What the writer knows of the row: its identity and the file found for it. Rows of one file repeat the
// same input, so both are kept by the row's key bytes, each value's name (its place in the database, which
// fixes the text and the hash) and ignored flag (which select the columns) and the groups decoded: the
// digest is computed once per distinct input of the output set. The device, also part of the identity,
// changes only when the set is closed, which forgets what is kept.
cCsvRowTarget_t& rowTargetOf(cCsvWriter_t* writer, const cCsvFileKey_t* key, const cDbDecodeResult_t* result) {
    std::string& input = writer->rowInput;
    constexpr size_t kPerValue = sizeof(const char*) + 1;
    input.resize(kKeyBytes + kPerValue * result->values.size());
    auto* bytes = reinterpret_cast<uint8_t*>(input.data());
    std::memset(bytes, 0, kKeyBytes);
    putLittleEndian(bytes, key->nameHash, 8);
    putLittleEndian(bytes + 8, key->frameType, 4);
    bytes[12] = key->channel;
    putLittleEndian(bytes + 16, key->key, 4);
    bytes[20] = writer->pgnSrcMerge == 1 ? 0 : key->source;
    bytes[21] = key->hasSource;
    bytes[22] = writer->pgnDstMerge == 1 ? 0 : key->destination;
    bytes[23] = key->hasDestination;
    uint8_t* at = bytes + kKeyBytes;
    for (const cDbDecodedSignal_t& value : result->values) {
        const char* name = value.name.data();
        std::memcpy(at, &name, sizeof name);
        at[sizeof name] = value.ignored;
        at += kPerValue;
    }
    const size_t groupsAt = input.size();
    for (const cDbDecodedGroup_t& decoded : result->groups) {
        uint8_t fromBytes[4];
        putLittleEndian(fromBytes, decoded.group->from, 4);
        input.append(reinterpret_cast<const char*>(fromBytes), sizeof fromBytes);
    }
    if (const auto known = writer->rowTargets.find(input); known != writer->rowTargets.end()) {
        return known->second;
    }
    const std::string_view groups = std::string_view(input).substr(groupsAt);
    const uint64_t identity = identityOf(writer, reinterpret_cast<const uint8_t*>(input.data()), result, groups);
    return writer->rowTargets.emplace(input, cCsvRowTarget_t{identity, nullptr}).first->second;
}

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

bool makeRoom(void* holder) { return closeLeastRecentlyUsed(static_cast<cCsvWriter_t*>(holder)); }

// Runs an open step, making room by closing least recently used files while handles run out.
template <typename OpenStep>
auto openWithRoom(cCsvWriter_t* writer, OpenStep openStep) {
    const cHandleRoom_t room = csvWriterHandleRoom(writer);
    return handleRoomOpen(&room, openStep);
}

// Once per path: a blocked output folder otherwise repeats the message for every row due there.
// file is the whole path without ".csv", reason the errno of the step that failed.
void reportUncreatable(cCsvWriter_t* writer, const std::string& path, const std::string& file, int reason) {
    if (writer->uncreatablePaths.insert(path).second) {
        LOG_ERROR("Could not create output writer %s.csv: %s", file.c_str(), std::strerror(reason));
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

// True when header is the line that the row's columns give (headerOf of their names), compared in place.
bool headerMatches(const std::string& header, const cDbDecodeResult_t* result) {
    std::string_view rest(header);
    if (rest.empty() || rest.front() != 't') {
        return false;
    }
    rest.remove_prefix(1);
    for (const cDbDecodedSignal_t& value : result->values) {
        if (value.ignored) {
            continue;
        }
        const std::string_view name(value.name.data());  // as the header has it: up to its first zero byte
        if (rest.size() <= name.size() || rest.front() != ',' || rest.substr(1, name.size()) != name) {
            return false;
        }
        rest.remove_prefix(1 + name.size());
    }
    return rest == "\n";
}

}  // namespace

cHandleRoom_t csvWriterHandleRoom(cCsvWriter_t* writer) { return {makeRoom, writer}; }

// The key bytes of the frame (message, channel, key and addresses) and the length tell rows apart well
// enough; keys that share them differ in their values' columns or groups, which the comparison sees.
size_t cCsvRowKeyHash_t::operator()(const std::string& key) const noexcept {
    uint64_t hash = key.size() * 0x9E3779B97F4A7C15ull;
    const size_t hashed = key.size() < kKeyBytes ? key.size() : kKeyBytes;
    size_t at = 0;
    for (; at + 8 <= hashed; at += 8) {
        uint64_t word;
        std::memcpy(&word, key.data() + at, sizeof word);
        hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
        hash ^= hash >> 32;
    }
    for (; at < hashed; ++at) {
        hash = (hash ^ static_cast<uint8_t>(key[at])) * 0xC4CEB9FE1A85EC53ull;
    }
    return static_cast<size_t>(hash ^ (hash >> 29));
}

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
    writer->rowTargets.clear();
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
        cCsvRowTarget_t& target = rowTargetOf(writer, key, result);
        if (target.file != nullptr) {
            return useFile(writer, target.file);
        }
        const uint64_t identity = target.identity;
        // Ignored signals keep their hashes in the identity, so databases that differ only in which signals
        // they ignore share an identity; each column set of it has an entry of its own.
        const auto [first, last] = writer->openFiles.equal_range(identity);
        for (auto entry = first; entry != last; ++entry) {
            if (headerMatches(*entry->second.header, result)) {
                target.file = entry->second.file;
                return useFile(writer, entry->second.file);
            }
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
                        reportUncreatable(writer, candidate, joined, errno);
                        return nullptr;
                    }
                    file->reached = &writer->summary.written;
                    writer->setFiles.emplace(candidate, file);
                }
                writer->openFiles.emplace(identity, cCsvOpenFile_t{file, &created->second});
                target.file = file;
                return useFile(writer, file);
            }

            // Opening in a folder that could not be made fails for want of the folder: its own reason counts.
            const bool folderMade = fsMkdirs(outputBase, pathDirname(candidate));
            const int folderReason = errno;
            std::string joined;
            fsJoin(outputBase, candidate, &joined);
            cCsvFile_t* file = openWithRoom(writer, [&] { return csvFileOpen(joined.c_str(), names.data(), count); });
            if (file == nullptr) {
                reportUncreatable(writer, candidate, joined, folderMade ? errno : folderReason);
                return nullptr;
            }
            file->reached = &writer->summary.written;
            if (variant > 1) {
                LOG_WARN("Output file %s.csv holds other columns; writing to %s.csv", path.c_str(), candidate.c_str());
            }
            writer->setFiles.emplace(candidate, file);
            const auto stored = writer->createdHeaders.emplace(candidate, header).first;
            writer->openFiles.emplace(identity, cCsvOpenFile_t{file, &stored->second});
            writer->summary.files++;
            if (file->failed) {
                csvWriterReportWriteFailure(writer, file);
            }
            target.file = file;
            return useFile(writer, file);
        }
    } catch (...) {
        outOfMemoryNote();
        return nullptr;
    }
}
