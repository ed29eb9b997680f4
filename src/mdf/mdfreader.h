// Reads MDF 4 files through a std::streambuf: identification, the block tree, then sample data per data group.
#pragma once

#include <cstdint>
#include <memory>
#include <streambuf>
#include <string>

#include "mdf/ichannelobserver.h"
#include "mdf/iheader.h"
#include "mdf/imetadata.h"
#include "mdf/mdflog.h"

namespace mdf {

class FileInput;
class HeaderBlock;

// What the identification block says, and the header once ReadEverythingButData has read it.
class MdfFile {
public:
    ~MdfFile();
    // id_prog cut at its first zero byte, white space removed.
    const std::string& ProgramId() const { return programId_; }
    // The version text of id_vers, white space removed ("4.11").
    const std::string& Version() const { return version_; }
    // First character of the version text as a number (4).
    int MainVersion() const { return mainVersion_; }
    // The version text from its third character on as a number (11).
    int MinorVersion() const { return minorVersion_; }
    // False for an "UnFinMF " file.
    bool IsFinalized() const { return finalized_; }
    // id_unfin_flags: which counts of an unfinalized file are stale.
    uint16_t UnfinalizedFlags() const { return unfinalizedFlags_; }
    // The header, null before ReadEverythingButData or when it could not be read.
    IHeader* Header() const;

private:
    friend class MdfReader;
    MdfFile();
    std::string programId_;
    std::string version_;
    int mainVersion_ = 0;
    int minorVersion_ = 0;
    bool finalized_ = true;
    uint16_t unfinalizedFlags_ = 0;
    std::unique_ptr<HeaderBlock> header_;
};

class MdfReader {
public:
    // Keeps the buffer and identifies the input at once; an unidentified input leaves GetFile() null.
    explicit MdfReader(std::shared_ptr<std::streambuf> buffer);
    ~MdfReader();
    MdfReader(const MdfReader&) = delete;
    MdfReader& operator=(const MdfReader&) = delete;

    // The file object, null when the input is not an MDF 4 file or its header could not be read.
    const MdfFile* GetFile() const { return file_.get(); }
    // The header, null without a file object or before ReadEverythingButData.
    IHeader* GetHeader() const;
    // True while a file object exists.
    bool IsOk() const { return file_ != nullptr; }
    // Reads header, file history, data groups, channel groups, channels, conversions and comments; no samples.
    bool ReadEverythingButData();
    // Reads the data group's records into every observer made for it; false (and a log message) on a fault.
    bool ReadData(IDataGroup& dataGroup);

private:
    std::unique_ptr<FileInput> input_;
    std::unique_ptr<MdfFile> file_;
};

}  // namespace mdf
