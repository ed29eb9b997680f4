// Finding, creating, sharing and reopening the files of the output set.
//
// Two rules keep every row: a path this run already wrote is appended to, never emptied (identities with
// equal columns share it; other columns get the path with "_2", "_3", ... appended); and when the process
// has no file handle left, the least recently used files are set aside and reopened for appending later.
#include "pipeline/csv_writer_set.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "core/log.h"
#include "core/out_of_memory.h"
#include "core/path.h"

namespace {

bool makeRoomOf(void* holder) { return static_cast<cCsvOutputSet_t*>(holder)->makeRoom(); }

// The names of the values that get a column: those not ignored, as the database has them.
std::vector<const char*> columnNames(const cDbDecodeResult_t* row) {
    std::vector<const char*> names;
    for (const cDbDecodedSignal_t& value : row->values) {
        if (!value.ignored) {
            names.push_back(value.name.data());
        }
    }
    return names;
}

// True when header is the line that the row's columns give (csvFileHeaderText of their names), compared in
// place.
bool headerMatches(const std::string& header, const cDbDecodeResult_t* row) {
    std::string_view rest(header);
    if (rest.empty() || rest.front() != 't') {
        return false;
    }
    rest.remove_prefix(1);
    for (const cDbDecodedSignal_t& value : row->values) {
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

cCsvOutputSet_t::cCsvOutputSet_t(cFileSystem_t* outputBase, uint64_t* filesCreated, cCsvRowTally_t* written)
    : outputBase_(outputBase), filesCreated_(filesCreated), written_(written) {}

cCsvOutputSet_t::~cCsvOutputSet_t() { close(); }

cHandleRoom_t cCsvOutputSet_t::handleRoom() { return {makeRoomOf, this}; }

// Runs an open step, making room by setting aside least recently used files while handles run out.
template <typename OpenStep>
auto cCsvOutputSet_t::openWithRoom(OpenStep openStep) {
    const cHandleRoom_t room = handleRoom();
    return handleRoomOpen(&room, openStep);
}

bool cCsvOutputSet_t::makeRoom() {
    std::vector<cCsvFile_t*> open;
    for (const cPath_t* member : members_) {
        if (member->file->file != nullptr) {
            open.push_back(member->file);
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
            reportWriteFailure(open[i]);
        }
    }
    return true;
}

bool cCsvOutputSet_t::takeWriteFailure() {
    const bool failed = writeFailed_;
    writeFailed_ = false;
    return failed;
}

void cCsvOutputSet_t::reportWriteFailure(cCsvFile_t* file) {
    writeFailed_ = true;
    if (!file->failureLogged) {
        file->failureLogged = true;
        LOG_ERROR("Could not write to output file %s", file->fileName.c_str());
    }
}

// Once per path: a blocked output folder otherwise repeats the message for every row due there. relative
// is the path below the output base without ".csv", reason the errno of the step that failed.
void cCsvOutputSet_t::reportUncreatable(cPath_t* path, const std::string& relative, int reason) {
    if (!path->failureLogged) {
        path->failureLogged = true;
        if (outOfMemoryNoted()) {
            return;  // the input fails for want of memory, which is reported as such
        }
        std::string joined;
        fsJoin(outputBase_, relative, &joined);
        LOG_ERROR("Could not create output writer %s.csv: %s", joined.c_str(), std::strerror(reason));
    }
}

cCsvFile_t* cCsvOutputSet_t::reuse(cCsvFile_t* file) {
    if (file->file == nullptr && !openWithRoom([file] { return csvFileResume(file); })) {
        LOG_ERROR("Could not reopen output file %s", file->fileName.c_str());
        return nullptr;
    }
    file->lastUse = ++useCounter_;
    return file;
}

void cCsvOutputSet_t::writeRow(cCsvFile_t* file, double time, const double* values, uint32_t count,
                               uint64_t inRange) {
    // The file counts the row in the summary once its block reached the file, so a lost row is not counted.
    if (!csvFileWriteRow(file, time, values, count, inRange)) {
        if (outOfMemoryNoted()) {
            writeFailed_ = true;  // the input fails for want of memory, which is reported as such
        } else {
            reportWriteFailure(file);
        }
    }
}

void cCsvOutputSet_t::flush() {
    for (const cPath_t* member : members_) {
        if (!csvFileFlush(member->file)) {
            reportWriteFailure(member->file);
        }
    }
}

void cCsvOutputSet_t::close() {
    for (cPath_t* member : members_) {
        if (!csvFileSuspend(member->file)) {
            reportWriteFailure(member->file);
        }
        csvFileClose(member->file);
        member->file = nullptr;
    }
    members_.clear();
    byIdentity_.clear();
}

// Leads the identity to the path, whose file (new to the set when the path had none) it gets.
cCsvFile_t* cCsvOutputSet_t::attach(uint64_t identity, cPath_t* path, cCsvFile_t* file) {
    if (path->file == nullptr) {
        file->reached = written_;
        path->file = file;
        members_.push_back(path);
    }
    byIdentity_.emplace(identity, path);
    return reuse(file);
}

cCsvFile_t* cCsvOutputSet_t::fileFor(uint64_t identity, const cDbDecodeResult_t* row, const std::string& path) {
    const auto [first, last] = byIdentity_.equal_range(identity);
    for (auto entry = first; entry != last; ++entry) {
        if (headerMatches(entry->second->header, row)) {
            return reuse(entry->second->file);
        }
    }

    const std::vector<const char*> names = columnNames(row);
    const auto count = static_cast<uint32_t>(names.size());
    const std::string header = csvFileHeaderText(names.data(), count);
    for (uint32_t variant = 1;; ++variant) {
        const std::string candidate = variant == 1 ? path : path + "_" + std::to_string(variant);
        cPath_t& known = paths_[candidate];
        if (!known.header.empty() && known.header != header) {
            continue;  // other columns: this identity gets a path of its own
        }
        if (!known.header.empty()) {
            if (known.file != nullptr) {
                return attach(identity, &known, known.file);
            }
            cCsvFile_t* file = openWithRoom([&] { return csvFileOpenAppend(outputBase_, candidate, count); });
            if (file == nullptr) {
                reportUncreatable(&known, candidate, errno);
                return nullptr;
            }
            return attach(identity, &known, file);
        }

        // Opening in a folder that could not be made fails for want of the folder: its own reason counts.
        const bool folderMade = fsMkdirs(outputBase_, pathDirname(candidate));
        const int folderReason = errno;
        cCsvFile_t* file = openWithRoom([&] { return csvFileOpen(outputBase_, candidate, names.data(), count); });
        if (file == nullptr) {
            reportUncreatable(&known, candidate, folderMade ? errno : folderReason);
            return nullptr;
        }
        if (variant > 1) {
            LOG_WARN("Output file %s.csv holds other columns; writing to %s.csv", path.c_str(), candidate.c_str());
        }
        known.header = header;
        ++*filesCreated_;
        if (file->failed) {
            reportWriteFailure(file);
        }
        return attach(identity, &known, file);
    }
}
