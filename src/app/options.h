// The options object: everything the command line decides for one run, and what start-up loads for
// it (passwords, input root and output base file systems, DBC databases per bus channel), with its
// life cycle. The steps that fill it have their own headers: the command line (cmdline.h), the
// password file (passwords.h), the common input root (common_root.h), the converter's entries
// (dbc_options.h) and its DBC databases (dbc_loading.h).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/fs.h"
#include "db/db.h"

struct cOptions_t;

// The growable list of argtable3 entry pointers that the option table is built in; its data() is
// the table that arg_parse, arg_nullcheck and arg_freetable take.
using cArgTableList_t = std::vector<void*>;

// Device key ("default" or hexadecimal digits, as written in the file) -> password.
using cPasswordMap_t = std::unordered_map<std::string, std::string>;

// A tool's own options and start-up work, plugged into the common command line. An empty slot is skipped.
struct cOptionsOps_t {
    bool (*addArgs)(cOptions_t* options, cArgTableList_t* table);  // false stops the parse
    bool (*postParse)(cOptions_t* options);                        // its result is the parse result
    void (*cleanup)(cOptions_t* options);                          // first step of optionsDeinit
};

// The part of the options that the input reader receives by pointer.
struct cReaderOptions_t {
    uint8_t deleteConverted;  // delete an input after its successful conversion
    uint8_t noAppendRoot;     // the CSV writer adds no "_out" to its device folders
    uint8_t nonInteractive;   // stored, read by nothing
    int64_t bufferSize;       // read buffer per input: negative = whole file, 0 = none, else bytes
    cPasswordMap_t passwords;
};

// A DBC file loaded into a channel, kept so that identical content is loaded once per channel.
struct cDbcLoadedFile_t {
    uint8_t lin;      // 1: linDbs, 0: canDbs
    uint8_t channel;
    int64_t size;     // bytes
    std::string path;
};

// Allocate with new (optionsCreate does); optionsFree deinitialises and deletes.
struct cOptions_t {
    const cOptionsOps_t* ops;  // never null after optionsInit
    cReaderOptions_t reader;
    std::string commonRoot;                    // ends in "/"
    std::vector<std::string> inputs;           // absolute after parsing, then relative to commonRoot
    std::vector<std::string> passwordFile;     // 0 or 1 normalised path
    std::vector<std::string> outputDirectory;  // 0 or 1 normalised path
    cFileSystem_t* root;        // owned; local file system on commonRoot
    cFileSystem_t* outputBase;  // owned unless it is root itself
    // The converter's part.
    cDbChannelMap_t canDbs;  // owned with its databases
    cDbChannelMap_t linDbs;  // owned with its databases
    std::vector<std::string> dbcArgs;
    std::vector<cDbcLoadedFile_t> dbcFiles;  // the files behind canDbs and linDbs, in loading order
    uint8_t dbcUnusable;                     // 1: a DBC file given or found could not be used whole
    uint8_t concat;
    uint8_t pgnSrcMerge;
    uint8_t pgnDstMerge;
    uint8_t dbDump;
};

// Life cycle.
bool optionsInit(cOptions_t* options);
void optionsDeinit(cOptions_t* options);  // null-safe
void optionsFree(cOptions_t* options);    // null-safe
