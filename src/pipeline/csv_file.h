// One CSV file of the output tree: a header line "t,<names>" and one row of "%f" numbers per frame.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/fs.h"
#include "core/stream.h"
#include "pipeline/csv_string.h"

// Rows, and the values in them that the writer counts (those in range).
struct cCsvRowTally_t {
    uint64_t rows;
    uint64_t values;
};

struct cCsvFile_t {
    cStream_t* file;       // unbuffered; null while the file is set aside (see csvFileSuspend)
    uint32_t columnCount;  // value columns, without the time column
    cStrBuf_t line;        // rows not yet handed to the system (see csvFileWriteRow), reused
    cFileSystem_t* fs;     // not owned: the file system the file lies in, for reopening it
    std::string path;      // relative to that file system's root, with ".csv"
    std::string fileName;  // the whole path with ".csv", as messages name the file
    bool failed;           // a header, row, flush or close write failed at least once
    bool failureLogged;    // the writer reported the failure (once per file)
    uint64_t lastUse;      // the writer's use counter at the last row, for closing the least recently used
    cCsvRowTally_t pending;   // the rows in line
    cCsvRowTally_t* reached;  // counts the rows once their block reached the file; null counts them nowhere
};

// The header line: "t", then a comma and each name as given, then a line feed.
std::string csvFileHeaderText(const char* const* names, uint32_t count);
// Creates or empties path + ".csv" of the file system and writes the header. None when the file cannot be
// opened (errno tells why; nothing is logged). A header that could not be written sets failed.
cCsvFile_t* csvFileOpen(cFileSystem_t* fs, std::string_view path, const char* const* names, uint32_t count);
// Opens path + ".csv" of the file system for appending rows of count values, keeping what it holds and
// writing no header.
cCsvFile_t* csvFileOpenAppend(cFileSystem_t* fs, std::string_view path, uint32_t count);
// Appends one row; false (and nothing written) when count differs from the columns, false after a short write.
// Rows are collected and written 16 KiB at a time; flush, suspend and close write the rest. countedValues
// goes to the tally of reached with the row.
bool csvFileWriteRow(cCsvFile_t* file, double time, const double* values, uint32_t count,
                     uint64_t countedValues = 0);
// Hands buffered rows to the system; false when that write failed.
bool csvFileFlush(cCsvFile_t* file);
// Closes the handle but keeps the object, so that csvFileResume can append to the file later.
bool csvFileSuspend(cCsvFile_t* file);
// Reopens a suspended file for appending; true when it is open afterwards. errno tells why it failed.
bool csvFileResume(cCsvFile_t* file);
// Closes the file and frees the object; false when writing the last buffered rows failed. Null does nothing.
bool csvFileClose(cCsvFile_t* file);
