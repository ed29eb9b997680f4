// The input reader: walks the inputs of a run (files and folders below the common input root),
// converts every accepted file through container layers, the MDF reader and the frame handler
// chain, and gathers the counters of the reader summary and the run's exit code.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/file_handles.h"
#include "core/fs.h"
#include "frame/bus_msg_handler.h"

struct cReaderOptions_t;
class cMdfReader_t;

// One split of a logger's session, whatever file holds it: serial number, session, split.
using cSplitId_t = std::tuple<std::string, uint32_t, uint32_t>;

// A recording of a split as the run first met it: a logger whose counters start again (a card
// formatted, a reset) writes another recording under the same numbers, with another start time.
struct cSplitRecording_t {
    double startTime;       // of the file's header, seconds since 1970
    std::string inputPath;  // the file that held it, relative to the input root
};

struct cInputReader_t {
    cFileSystem_t* root;                // not owned: every input path is relative to it
    cFileSystem_t* outputBase;          // not owned; read by nothing, like createDirs: the CSV writer
    uint8_t createDirs;                 // makes the output folders (main passes 0)
    uint64_t bytes;                     // sizes of the accepted input files
    uint64_t messages;                  // records handed to the first handler
    uint64_t files;                     // accepted input files, repeated and failed ones included
    cReaderOptions_t* options;          // not owned
    cBusMsgHandler_t* firstHandler;     // not owned
    cFileInfo_t previous;               // last file whose header was accepted; empty serial until then
    cMdfReader_t* current;              // reader of the file being converted; null between files
    bool stopped;                       // a path could not be queried: the run has ended
    cHandleRoom_t handleRoom;           // frees a file handle when opening an input or listing a folder lacks one

    // What the run has met, so that nothing is converted twice: every recording whose header was
    // accepted, every folder entered (by device and node), and the inputs removed after conversion.
    std::map<cSplitId_t, std::vector<cSplitRecording_t>> acceptedSplits;
    std::set<std::pair<uint64_t, uint64_t>> walkedFolders;
    std::map<std::string, cSplitId_t, std::less<>> removedInputs;

    // Under deleteConverted: the inputs of the session being continued, each with its split. Split 2
    // appends to the CSV files that split 1 created, so the splits go together, and only once every
    // one of them converted whole; otherwise running the command again recreates those files from a
    // part of the session.
    std::vector<std::pair<std::string, cSplitId_t>> sessionInputs;
    bool sessionWhole;  // every split of that session so far converted whole
};

// Null when any pointer is null or memory runs out. Installs the MDF layer's log bridge.
cInputReader_t* inputReaderCreate(cFileSystem_t* root, cFileSystem_t* outputBase, uint8_t createDirs,
                                  cReaderOptions_t* options, cBusMsgHandler_t* firstHandler);
// Null-safe; the file systems, options and handlers stay with the caller.
void inputReaderFree(cInputReader_t* reader);

// Converts every input (relative to the root, in command-line order); answers the OR of their exit
// codes, or 129 alone when a path could not be queried (the run then ends at once).
int inputReaderRun(cInputReader_t* reader, const std::vector<std::string>& inputs);
// One path named as an input, file or folder (walked depth first in byte-wise name order). Inside a
// folder, files of other extensions are skipped; named on their own, they fail with an ERROR.
int inputReaderConvertPath(cInputReader_t* reader, std::string_view inputPath);
// One accepted file. Where its rows go is the CSV writer's to decide, from the file's header.
int inputReaderConvertFile(cInputReader_t* reader, std::string_view inputPath);
// Under deleteConverted, deletes the inputs of the session continued so far when every split of it
// converted whole (a failed removal is logged), and starts an empty session. The run calls it when a
// file starts another session and after its last input, never after it stopped.
void inputReaderEndSession(cInputReader_t* reader);
// Adds a file whose header was accepted to the session; a new one unless it joins the session in progress
// (it continues it, or may write into its CSV files).
void inputReaderAddToSession(cInputReader_t* reader, std::string_view inputPath, const cSplitId_t& split,
                             bool joinsSession, bool convertedWhole);
// WARN "Repeated input file (%s, %08u, %08u)": the recording was converted before in this run.
void inputReaderWarnRepeatedFile(const cSplitId_t& split);
// True for the extensions mf4, mfc, mfe and mfm in any letter case.
bool inputReaderAcceptsFile(std::string_view path);
