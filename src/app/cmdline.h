// The common command line: the entry table in the order of the usage text, argtable3's parse, the
// start-up steps that every tool of this kind shares, and the usage output.
#pragma once

#include <cstdint>
#include <cstdio>

#include "app/options.h"

// argtable3 entry kinds, as the common entries of one parse hold them (written with "struct",
// since arg_end is also the name of its constructor).
struct arg_lit;
struct arg_int;
struct arg_file;
struct arg_end;

// The twelve common entries of one parse, read back after arg_parse.
struct cCommonArgs_t {
    struct arg_lit* help;
    struct arg_lit* version;
    struct arg_int* verbosity;
    struct arg_lit* nonInteractive;
    struct arg_lit* deleteConverted;
    struct arg_lit* noAppendRoot;
    struct arg_int* buffer;
    struct arg_file* passwordFile;
    struct arg_file* outputDirectory;
    struct arg_lit* inputFiles;
    struct arg_file* inputs;
    struct arg_end* end;
};

// On false *exitCode says why; the caller sets it to EXITCODE_FAILURE first.
bool optionsParse(cOptions_t* options, int argc, char** argv, int* exitCode);
// The whole entry table in the order of the usage text: the common leading entries, the tool's own,
// the trailing ones (the inputs take up to argc - 1 values). False when the tool's addArgs stops the
// parse; whatever was built stays in table for the caller to free.
bool optionsBuildTable(cOptions_t* options, cCommonArgs_t* args, cArgTableList_t* table, int argc);
bool optionsProcessCommon(cOptions_t* options, cCommonArgs_t* args, void** table, int argc, char** argv,
                          int* exitCode);

// Adds an entry to the table, whose arg_freetable frees it with the others, and answers it. A null
// entry (its allocation failed) goes in as well, for arg_nullcheck to find after the table is
// built; optionsBuildTable reserves the room beforehand, so the append itself does not fail.
template <typename Entry>
Entry* optionsTableAppend(cArgTableList_t* table, Entry* entry) {
    table->push_back(entry);
    return entry;
}

// "Usage: pellomar", the verbose syntax line and the glossary of the entry table.
void optionsPrintUsage(FILE* out, void** table);

// --verbosity 0..5 to an output level; false for any other value.
bool optionsVerbosityToLevel(int verbosity, int32_t* level);
