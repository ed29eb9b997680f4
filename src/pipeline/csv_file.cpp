#include "pipeline/csv_file.h"

#include <new>

#include "core/out_of_memory.h"
#include "pipeline/fixed_text.h"

namespace {

// Rows collect in the file's line buffer and go to the system in writes of about this size: the buffer
// takes the place of the runtime's (which is switched off), so each row is copied once.
constexpr uint64_t kRowBufferBytes = 16 * 1024;

void unbuffer(FILE* handle) {
    if (handle != nullptr) {
        std::setvbuf(handle, nullptr, _IONBF, 0);
    }
}

// Writes the collected rows; false (and failed set) after a short write. The rows are dropped either way,
// and only those written are counted.
bool writePending(cCsvFile_t* file) {
    const uint64_t length = file->line.length;
    const bool written = length == 0 || std::fwrite(file->line.data, 1, length, file->file) == length;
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

cCsvFile_t* csvFileCreate(FILE* handle, const char* path, uint32_t count) {
    auto* file = new (std::nothrow) cCsvFile_t{};
    if (file == nullptr) {
        outOfMemoryNote();
        std::fclose(handle);
        return nullptr;
    }
    try {
        file->fileName = std::string(path) + ".csv";
    } catch (...) {
        outOfMemoryNote();
        std::fclose(handle);
        delete file;
        return nullptr;
    }
    unbuffer(handle);
    file->file = handle;
    file->columnCount = count;
    return file;
}

FILE* openNamed(const char* path, const char* mode) {
    try {
        return std::fopen((std::string(path) + ".csv").c_str(), mode);
    } catch (...) {
        outOfMemoryNote();
        return nullptr;
    }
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

cCsvFile_t* csvFileOpen(const char* path, const char* const* names, uint32_t count) {
    if (path == nullptr) {
        return nullptr;
    }
    FILE* handle = openNamed(path, "wb");
    if (handle == nullptr) {
        return nullptr;
    }
    cCsvFile_t* file = csvFileCreate(handle, path, count);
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
    if (std::fwrite(header.data(), 1, header.size(), file->file) != header.size()) {
        file->failed = true;
    }
    return file;
}

cCsvFile_t* csvFileOpenAppend(const char* path, uint32_t count) {
    if (path == nullptr) {
        return nullptr;
    }
    FILE* handle = openNamed(path, "ab");
    if (handle == nullptr) {
        return nullptr;
    }
    return csvFileCreate(handle, path, count);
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
    if (!writePending(file) || std::fflush(file->file) != 0) {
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
    const bool closed = std::fclose(file->file) == 0 && written;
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
        file->file = std::fopen(file->fileName.c_str(), "ab");
        unbuffer(file->file);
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
