// The CSV writer's output set: the files it holds open for the current logger, session and day, and the
// paths the run has created. Internal to the writer, which asks it for the file of an identity and header.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/file_handles.h"
#include "core/fs.h"
#include "db/db_decode.h"
#include "pipeline/csv_file.h"

class cCsvOutputSet_t {
public:
    // filesCreated and written (not owned) receive the counts of the writer summary.
    cCsvOutputSet_t(cFileSystem_t* outputBase, uint64_t* filesCreated, cCsvRowTally_t* written);
    ~cCsvOutputSet_t();
    cCsvOutputSet_t(const cCsvOutputSet_t&) = delete;
    cCsvOutputSet_t& operator=(const cCsvOutputSet_t&) = delete;

    // The open file for rows of this identity whose columns are the values of row that are not ignored: the
    // set's file of that identity and header, else the file at path (relative, without ".csv") or at its first
    // variant "_2", "_3", ... that holds no other columns, created, or reopened for appending when the run
    // created it before. Null when it cannot be had (logged once per path).
    cCsvFile_t* fileFor(uint64_t identity, const cDbDecodeResult_t* row, const std::string& path);
    // A file that fileFor gave since the set was last closed, reopened when it was set aside; null when that
    // fails (logged).
    cCsvFile_t* reuse(cCsvFile_t* file);
    // Appends one row; a failed write is logged once per file.
    void writeRow(cCsvFile_t* file, double time, const double* values, uint32_t count, uint64_t inRange);
    // Hands the buffered rows of every file of the set to the system.
    void flush();
    // Closes every file of the set and forgets the set; the files fileFor gave are gone. The paths the run
    // created stay known, so that their files are appended to, never emptied again.
    void close();
    // Sets aside (closes the handle of) the least recently used eighth, at least one, of the open files; they
    // are reopened for appending when next used. False when none was open.
    bool makeRoom();
    // makeRoom for any open of the process that runs out of file handles.
    cHandleRoom_t handleRoom();
    // True when a write, flush or close failed since the last call.
    bool takeWriteFailure();
    // Files of the current set, open or set aside.
    size_t fileCount() const { return members_.size(); }

private:
    // A path of the output tree, relative to the output base and without ".csv".
    struct cPath_t {
        std::string header;          // the header line of the file this run created there; empty before
        cCsvFile_t* file = nullptr;  // in the current set (its handle open, or closed while set aside), else null
        bool failureLogged = false;  // creating or reopening it failed, and that was logged
    };

    cCsvFile_t* attach(uint64_t identity, cPath_t* path, cCsvFile_t* file);
    void reportUncreatable(cPath_t* path, const std::string& relative, int reason);
    void reportWriteFailure(cCsvFile_t* file);
    template <typename OpenStep>
    auto openWithRoom(OpenStep openStep);

    cFileSystem_t* outputBase_;
    uint64_t* filesCreated_;
    cCsvRowTally_t* written_;
    // Every path the run created or failed to create. Entries are never removed, so pointers to them stay valid.
    std::unordered_map<std::string, cPath_t> paths_;
    // The paths with a file in the current set, in the order the files were had.
    std::vector<cPath_t*> members_;
    // The paths of the set by the identities whose rows go there. Databases that ignore other signals of one
    // message share an identity but not the columns, so one identity may lead to several paths; and several
    // identities with equal columns may share one path.
    std::multimap<uint64_t, cPath_t*> byIdentity_;
    uint64_t useCounter_ = 0;  // stamps files as they are used, to set aside the least recently used ones
    bool writeFailed_ = false;
};
