#include "pipeline/csv_file.h"

#include <new>

#include "pipeline/fixed_text.h"

namespace {

cCsvFile_t* csvFileCreate(FILE* handle, const char* path, uint32_t count) {
    auto* file = new (std::nothrow) cCsvFile_t{};
    if (file == nullptr) {
        std::fclose(handle);
        return nullptr;
    }
    try {
        file->fileName = std::string(path) + ".csv";
    } catch (...) {
        std::fclose(handle);
        delete file;
        return nullptr;
    }
    file->file = handle;
    file->columnCount = count;
    // stb_sprintf formats straight into the buffer only while 512 bytes or more are spare.
    strReserve(&file->line, 1023);
    return file;
}

FILE* openNamed(const char* path, const char* mode) {
    try {
        return std::fopen((std::string(path) + ".csv").c_str(), mode);
    } catch (...) {
        return nullptr;
    }
}

// The time and the values joined by commas and ended by a line feed, each number as "%f" prints it.
// A value that finds no room (out of memory) ends the row early.
void formatRow(cStrBuf_t* line, double time, const double* v, uint32_t count) {
    if (!strReserve(line, line->length + kFixedTextMax + 1)) {
        return;
    }
    char* out = fixedTextWrite(line->data + line->length, time);
    for (uint32_t i = 0; i < count; ++i) {
        line->length = static_cast<uint64_t>(out - line->data);
        if (!strReserve(line, line->length + kFixedTextMax + 2)) {
            break;
        }
        out = line->data + line->length;
        *out++ = ',';
        out = fixedTextWrite(out, v[i]);
    }
    *out++ = '\n';
    *out = '\0';
    line->length = static_cast<uint64_t>(out - line->data);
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

bool csvFileWriteRow(cCsvFile_t* file, double time, const double* values, uint32_t count) {
    if (file == nullptr || file->file == nullptr || count != file->columnCount) {
        return false;
    }
    strClear(&file->line);
    if (count == 0) {
        return true;
    }
    formatRow(&file->line, time, values, count);
    const size_t written = std::fwrite(file->line.data, 1, file->line.length, file->file);
    if (written != file->line.length) {
        file->failed = true;
        return false;
    }
    return true;
}

bool csvFileFlush(cCsvFile_t* file) {
    if (file == nullptr || file->file == nullptr) {
        return true;
    }
    if (std::fflush(file->file) != 0) {
        file->failed = true;
        return false;
    }
    return true;
}

bool csvFileSuspend(cCsvFile_t* file) {
    if (file == nullptr || file->file == nullptr) {
        return true;
    }
    const bool closed = std::fclose(file->file) == 0;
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
