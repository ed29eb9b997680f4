// Start-up work of the converter: find, load and optionally dump the DBC databases per bus channel.
#pragma once

#include <string>
#include <vector>

#include "app/options.h"

// The converter's step after a parse without errors: discovery when no DBC argument was given,
// then every argument loaded (a file that cannot be used whole sets dbcUnusable). False, logged,
// when no database was loaded at all.
bool optionsToolPostParse(cOptions_t* options);
// Frees the databases and forgets the loaded files (the first step of optionsDeinit).
void optionsToolCleanup(cOptions_t* options);

// Appends "dbc-<name up to its first "-">=<path>" for every file of the current folder whose name
// holds a "-" and ends in ".dbc" in any case, in byte-wise name order; loading then checks the
// bus word and channel. Nothing when the folder cannot be read.
void optionsDiscoverDbcFiles(std::vector<std::string>* dbcArgs);
// Loads the file one DBC argument names into canDbs or linDbs, dumping it when dbDump is set.
// False, with its log message, when the file cannot be used whole: the argument is refused, the file
// cannot be loaded, or it loads with lines left out or without a message (that database is kept).
bool optionsLoadDbcArg(cOptions_t* options, const std::string& arg);
// Writes the database's JSON text into the working folder, named after the DBC file, unless that
// name is the password file's (passwordPath). Failures are logged and leave the database alone.
void optionsDumpDb(const cDb_t* db, const std::string& dbcPath, const std::string& passwordPath);
