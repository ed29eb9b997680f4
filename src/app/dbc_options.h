// The converter's options object and its own entries on the command line: the flag pairs and the
// DBC entries, with their check and error callbacks.
#pragma once

#include "app/options.h"
#include "argtable/argtable3.h"

// A new options object with the converter's operations and defaults; null when out of memory.
cOptions_t* optionsCreate();
// The converter's entries, appended to the table in the order of the usage text.
bool optionsToolAddArgs(cOptions_t* options, cArgTableList_t* table);

// Check callbacks of the converter's entries: (entry, dest) -> 0 or an error code.
int optionsCheckConcat(void* entry, void* dest);
int optionsCheckPgnSrcMerge(void* entry, void* dest);
int optionsCheckPgnDstMerge(void* entry, void* dest);
int optionsCheckDbdump(void* entry, void* dest);
int optionsCollectDbcArg(void* entry, void* dest);

// Error callback of the "dbc-can*" and "dbc-lin*" entries.
void optionsDbcArgError(void* entry, void* dest, arg_dstr_t ds, int code, const char* argval,
                        const char* progname);
