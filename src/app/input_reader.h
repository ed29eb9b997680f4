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

// Under -d, inputs go in groups that hold every input which may write into the CSV files of another:
// all recordings of one logger session (by the logger's folder name and the session: its splits, a
// recording restarted under the same numbers, a copy), joined with the session a rollover continued.
// A group goes at the end of the run, and only when each of its inputs converted whole and no copy
// of one was skipped as a repeat: otherwise a later run of the same command would rebuild those
// files from a part of the group.
struct cDeletionGroups_t {
    std::map<std::pair<std::string, uint32_t>, size_t> ofSession;  // logger folder and session
    std::vector<size_t> joinedTo;  // per group: the group it joined, itself while it joined none
    std::vector<bool> kept;        // per group: an input of it failed or a copy of one was met
    std::vector<std::pair<size_t, std::string>> converted;  // inputs converted whole, in walk order
    bool keepAll;                  // memory ran out while noting an input: nothing is deleted
};
constexpr size_t kNoDeletionGroup = static_cast<size_t>(-1);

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
    // accepted and every folder entered (by device and node).
    std::map<cSplitId_t, std::vector<cSplitRecording_t>> acceptedSplits;
    std::set<std::pair<uint64_t, uint64_t>> walkedFolders;

    cDeletionGroups_t deletion;  // under deleteConverted
};

// Null when any pointer is null or memory runs out. Installs the MDF layer's log bridge.
cInputReader_t* inputReaderCreate(cFileSystem_t* root, cFileSystem_t* outputBase, uint8_t createDirs,
                                  cReaderOptions_t* options, cBusMsgHandler_t* firstHandler);
// Null-safe; the file systems, options and handlers stay with the caller.
void inputReaderFree(cInputReader_t* reader);

// Converts every input (relative to the root, in command-line order), then deletes what -d may delete;
// answers the OR of their exit codes, or 129 alone when a path could not be queried (the run then ends
// at once and deletes nothing).
int inputReaderRun(cInputReader_t* reader, const std::vector<std::string>& inputs);
// One path named as an input, file or folder (walked depth first in byte-wise name order). Inside a
// folder, files of other extensions are skipped; named on their own, they fail with an ERROR.
int inputReaderConvertPath(cInputReader_t* reader, std::string_view inputPath);
// One accepted file. Where its rows go is the CSV writer's to decide, from the file's header.
int inputReaderConvertFile(cInputReader_t* reader, std::string_view inputPath);
// Under deleteConverted, the deletion group of a file whose header was accepted: that of its session,
// joined with the group of the file it continues (null for none). kNoDeletionGroup without -d, or when
// memory ran out (noted; nothing is deleted then).
size_t inputReaderDeletionGroup(cInputReader_t* reader, const cFileInfo_t& file, const cFileInfo_t* continues);
// Lists an input converted whole for deletion with its group; any other input keeps its whole group.
void inputReaderNoteInput(cInputReader_t* reader, size_t group, std::string_view inputPath, bool convertedWhole);
// Deletes the inputs of every group that may go, unless the run stopped, and forgets the groups. A
// failed removal is logged and keeps the inputs of its group not removed yet.
void inputReaderDeleteConverted(cInputReader_t* reader);
// True for the extensions mf4, mfc, mfe and mfm in any letter case.
bool inputReaderAcceptsFile(std::string_view path);
