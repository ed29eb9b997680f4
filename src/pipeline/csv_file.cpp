#include "pipeline/csv_file.h"

#include <new>

namespace {

// "%f" repeated count + 1 times (time and values), joined by commas, ended by a line feed.
const char* const kRowFormats[10] = {
    "%f\n",
    "%f,%f\n",
    "%f,%f,%f\n",
    "%f,%f,%f,%f\n",
    "%f,%f,%f,%f,%f\n",
    "%f,%f,%f,%f,%f,%f\n",
    "%f,%f,%f,%f,%f,%f,%f\n",
    "%f,%f,%f,%f,%f,%f,%f,%f\n",
    "%f,%f,%f,%f,%f,%f,%f,%f,%f\n",
    "%f,%f,%f,%f,%f,%f,%f,%f,%f,%f\n",
};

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

void formatRow(cStrBuf_t* line, double time, const double* v, uint32_t count) {
    switch (count) {
        case 1: strAppendFmtFast(line, kRowFormats[1], time, v[0]); return;
        case 2: strAppendFmtFast(line, kRowFormats[2], time, v[0], v[1]); return;
        case 3: strAppendFmtFast(line, kRowFormats[3], time, v[0], v[1], v[2]); return;
        case 4: strAppendFmtFast(line, kRowFormats[4], time, v[0], v[1], v[2], v[3]); return;
        case 5: strAppendFmtFast(line, kRowFormats[5], time, v[0], v[1], v[2], v[3], v[4]); return;
        case 6: strAppendFmtFast(line, kRowFormats[6], time, v[0], v[1], v[2], v[3], v[4], v[5]); return;
        case 7: strAppendFmtFast(line, kRowFormats[7], time, v[0], v[1], v[2], v[3], v[4], v[5], v[6]); return;
        case 8:
            strAppendFmtFast(line, kRowFormats[8], time, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
            return;
        case 9:
            strAppendFmtFast(line, kRowFormats[9], time, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
            return;
        default:
            strAppendFmtFast(line, "%f", time);
            for (uint32_t i = 0; i < count; ++i) {
                strAppendFmtFast(line, ",%f", v[i]);
            }
            strAppendFmtFast(line, "\n");
            return;
    }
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
