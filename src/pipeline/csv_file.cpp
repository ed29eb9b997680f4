#include "pipeline/csv_file.h"

#include <cerrno>
#include <new>

#include "core/out_of_memory.h"
#include "pipeline/fixed_text.h"

namespace {

// Rows collect in the file's line buffer and go to the system in writes of about this size: the buffer
// takes the place of the runtime's (which is switched off), so each row is copied once.
constexpr uint64_t kRowBufferBytes = 16 * 1024;

// The file's stream is unbuffered: the line buffer takes the place of the runtime's.
constexpr uint32_t kCreateMode = FS_OPEN_WRITE | FS_OPEN_UNBUFFERED;
constexpr uint32_t kAppendMode = FS_OPEN_WRITE | FS_OPEN_APPEND | FS_OPEN_UNBUFFERED;

// Writes the collected rows; false (and failed set) after a short write. The rows are dropped either way,
// and only those written are counted.
bool writePending(cCsvFile_t* file) {
    const uint64_t length = file->line.length;
    const bool written =
        length == 0 || streamWrite(file->file, file->line.data, length) == static_cast<int64_t>(length);
    strClear(&file->line);
    if (!written) {
        file->failed = true;
    } else if (file->reached != nullptr) {
        file->reached->rows += file->pending.rows;
        file->reached->values += file->pending.values;
    }
    file->pending = {};
    return written;
}

// The file object for path + ".csv" of fs, opened with mode; none when either fails.
cCsvFile_t* csvFileCreate(cFileSystem_t* fs, std::string_view path, uint32_t mode, uint32_t count) {
    auto* file = new (std::nothrow) cCsvFile_t{};
    if (file == nullptr) {
        outOfMemoryNote();
        return nullptr;
    }
    try {
        file->path.assign(path).append(".csv");
        fsJoin(fs, file->path, &file->fileName);
        file->file = fsOpen(fs, file->path, mode);
    } catch (...) {
        outOfMemoryNote();
        delete file;
        return nullptr;
    }
    if (file->file == nullptr) {
        const int reason = errno;  // the caller tells from errno why the open failed
        delete file;
        errno = reason;
        return nullptr;
    }
    file->fs = fs;
    file->columnCount = count;
    return file;
}

// The time and the values joined by commas and ended by a line feed, each number as "%f" prints it.
// False when memory ran out: the row is then left out whole, never cut short.
bool formatRow(cStrBuf_t* line, double time, const double* v, uint32_t count) {
    const uint64_t rowStart = line->length;
    if (!strReserve(line, line->length + kFixedTextMax + 1)) {
        return false;
    }
    char* out = fixedTextWrite(line->data + line->length, time);
    for (uint32_t i = 0; i < count; ++i) {
        line->length = static_cast<uint64_t>(out - line->data);
        if (!strReserve(line, line->length + kFixedTextMax + 2)) {
            line->length = rowStart;
            line->data[rowStart] = '\0';
            return false;
        }
        out = line->data + line->length;
        *out++ = ',';
        out = fixedTextWrite(out, v[i]);
    }
    *out++ = '\n';
    *out = '\0';
    line->length = static_cast<uint64_t>(out - line->data);
    return true;
}

}  // namespace

std::string csvFileHeaderText(const char* const* names, uint32_t count) {
    std::string header = "t,";
    for (uint32_t i = 0; i < count; ++i) {
        header += names[i];
        header += ',';
    }
    header.back() = '\n';
    return header;
}

cCsvFile_t* csvFileOpen(cFileSystem_t* fs, std::string_view path, const char* const* names, uint32_t count) {
    if (fs == nullptr) {
        return nullptr;
    }
    cCsvFile_t* file = csvFileCreate(fs, path, kCreateMode, count);
    if (file == nullptr) {
        return nullptr;
    }
    std::string header;
    try {
        header = csvFileHeaderText(names, count);
    } catch (...) {
        outOfMemoryNote();
        file->failed = true;
        return file;
    }
    if (streamWrite(file->file, header.data(), header.size()) != static_cast<int64_t>(header.size())) {
        file->failed = true;
    }
    return file;
}

cCsvFile_t* csvFileOpenAppend(cFileSystem_t* fs, std::string_view path, uint32_t count) {
    if (fs == nullptr) {
        return nullptr;
    }
    return csvFileCreate(fs, path, kAppendMode, count);
}

bool csvFileWriteRow(cCsvFile_t* file, double time, const double* values, uint32_t count,
                     uint64_t countedValues) {
    if (file == nullptr || file->file == nullptr || count != file->columnCount) {
        return false;
    }
    if (count == 0) {
        return true;
    }
    if (file->line.capacity < kRowBufferBytes) {
        strReserve(&file->line, kRowBufferBytes + 1023);  // without it, rows are written one by one
    }
    if (!formatRow(&file->line, time, values, count)) {
        return false;
    }
    file->pending.rows++;
    file->pending.values += countedValues;
    return file->line.length < kRowBufferBytes || writePending(file);
}

bool csvFileFlush(cCsvFile_t* file) {
    if (file == nullptr || file->file == nullptr) {
        return true;
    }
    if (!writePending(file)) {
        file->failed = true;
        return false;
    }
    return true;
}

bool csvFileSuspend(cCsvFile_t* file) {
    if (file == nullptr || file->file == nullptr) {
        return true;
    }
    const bool written = writePending(file);
    const bool closed = streamClose(file->file) == 0 && written;
    file->file = nullptr;
    if (!closed) {
        file->failed = true;
    }
    return closed;
}

bool csvFileResume(cCsvFile_t* file) {
    if (file == nullptr) {
        return false;
    }
    if (file->file == nullptr) {
        try {
            file->file = fsOpen(file->fs, file->path, kAppendMode);
        } catch (...) {
            outOfMemoryNote();
        }
    }
    return file->file != nullptr;
}

bool csvFileClose(cCsvFile_t* file) {
    if (file == nullptr) {
        return true;
    }
    const bool closed = csvFileSuspend(file);
    delete file;
    return closed;
}
