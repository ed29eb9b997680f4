// The converter's options object: its entries on the command line and their callbacks.
#include "app/dbc_options.h"

#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "app/arg_kinds.h"
#include "app/cmdline.h"
#include "app/dbc_loading.h"
#include "argtable/argtable3.h"
#include "core/out_of_memory.h"

namespace {

// Creates the options object with its defaults and appends the converter's entries to the shared
// option table. The ops table below lets the common command line call back into this code and,
// once the parse is done, into the DBC loading. Each entry carries a callback and a destination
// inside the options object, so values are written during the parse: a flag sets one byte, a DBC
// entry adds strings to dbcArgs. A flag that was not given writes nothing, so the defaults must be
// set before parsing.
const cOptionsOps_t kConverterOps = {optionsToolAddArgs, optionsToolPostParse, optionsToolCleanup};

// A flag pair shares one destination: the later entry of the table wins, so "no-" overrides.
int checkFlagPair(void* entry, void* dest, const char* positive, const char* negative) {
    auto* flag = static_cast<arg_lit*>(entry);
    if (flag->count == 0) {
        return 0;
    }
    // A flag counted more than once is refused, and the destination keeps its value.
    if (flag->count != 1 || flag->hdr.longopts == nullptr) {
        return -1;
    }
    std::string_view name(flag->hdr.longopts);
    if (name == positive) {
        *static_cast<uint8_t*>(dest) = 1;
        return 0;
    }
    if (name == negative) {
        *static_cast<uint8_t*>(dest) = 0;
        return 0;
    }
    // The whole longopts text is compared, so an entry needs exactly one long name, spelled as in
    // its callback. An alias list such as "concat,c" would end here as an error.
    return -1;
}

}  // namespace

cOptions_t* optionsCreate() {
    auto* options = new (std::nothrow) cOptions_t{};
    if (options == nullptr) {
        outOfMemoryNote();
        return nullptr;
    }
    optionsInit(options);
    // Set after optionsInit, which leaves its own non-null ops behind.
    options->ops = &kConverterOps;
    // These values must agree with the "(default)" marks in the glossary texts of
    // optionsToolAddArgs.
    options->concat = 1;
    options->pgnSrcMerge = 0;
    options->pgnDstMerge = 1;
    options->dbDump = 0;
    options->dbcUnusable = 0;
    return options;
}

// The entries keep pointers into options, so the object must stay at its address until the parse
// is over. The local flags array may go, because its names and texts are string literals.
bool optionsToolAddArgs(cOptions_t* options, cArgTableList_t* table) {
    struct cFlag_t {
        const char* name;
        const char* glossary;
        arg_checkcb* check;
        uint8_t* dest;
    };
    // Each "no-" entry follows its positive one: its write wins when both are given.
    const cFlag_t flags[] = {
        {"concat", "concatenate output when possible (default)", optionsCheckConcat, &options->concat},
        {"no-concat", "do not concatenate output", optionsCheckConcat, &options->concat},
        {"pgn-src-merge", "merge PGN source addresses", optionsCheckPgnSrcMerge, &options->pgnSrcMerge},
        {"no-pgn-src-merge", "do not merge PGN source addresses (default)", optionsCheckPgnSrcMerge,
         &options->pgnSrcMerge},
        {"pgn-dst-merge", "merge PGN destination addresses (default)", optionsCheckPgnDstMerge,
         &options->pgnDstMerge},
        {"no-pgn-dst-merge", "do not merge PGN destination addresses", optionsCheckPgnDstMerge,
         &options->pgnDstMerge},
        {"dbdump", "dump DBs as json (in working dir)", optionsCheckDbdump, &options->dbDump},
        {"no-dbdump", "do not dump DBs as json (default)", optionsCheckDbdump, &options->dbDump},
    };
    for (const cFlag_t& flag : flags) {
        optionsTableAppend(table, arg_litcb(nullptr, flag.name, flag.glossary, flag.check, nullptr, flag.dest));
    }
    // Both DBC entries collect into one list: every CAN argument, then every LIN argument.
    optionsTableAppend(table, arg_strn(nullptr, "dbc-can*", "<string>", 0, 99,
                                       "path to DBC file for CAN (e.g. for channel 1 --dbc-can1=<path>)",
                                       optionsCollectDbcArg, optionsDbcArgError, &options->dbcArgs));
    optionsTableAppend(table, arg_strn(nullptr, "dbc-lin*", "<string>", 0, 99,
                                       "path to DBC file for LIN (e.g. for channel 1 --dbc-lin1=<path>)",
                                       optionsCollectDbcArg, optionsDbcArgError, &options->dbcArgs));
    return true;
}

// The callback signature has no room for the two names, so each pair has its own wrapper. With
// both --no-concat and --concat given, in either order, concat becomes 1 and then 0.
int optionsCheckConcat(void* entry, void* dest) {
    return checkFlagPair(entry, dest, "concat", "no-concat");
}

int optionsCheckPgnSrcMerge(void* entry, void* dest) {
    return checkFlagPair(entry, dest, "pgn-src-merge", "no-pgn-src-merge");
}

int optionsCheckPgnDstMerge(void* entry, void* dest) {
    return checkFlagPair(entry, dest, "pgn-dst-merge", "no-pgn-dst-merge");
}

int optionsCheckDbdump(void* entry, void* dest) {
    return checkFlagPair(entry, dest, "dbdump", "no-dbdump");
}

// The values point into the argument vector: each is copied, a value that cannot be kept is dropped.
int optionsCollectDbcArg(void* entry, void* dest) {
    auto* option = static_cast<arg_str*>(entry);
    auto* dbcArgs = static_cast<std::vector<std::string>*>(dest);
    for (int i = 0; i < option->count; ++i) {
        if (option->sval[i] == nullptr) {
            continue;
        }
        try {
            dbcArgs->emplace_back(option->sval[i]);
        } catch (const std::bad_alloc&) {
            // The exception must not pass through argtable's C code. The loop goes on with the
            // next value, and the result stays 0, so the loss shows only through this note.
            outOfMemoryNote();
        }
    }
    return 0;
}

void optionsDbcArgError(void* entry, void* /*dest*/, arg_dstr_t ds, int /*code*/, const char* /*argval*/,
                        const char* /*progname*/) {
    auto* option = static_cast<arg_str*>(entry);
    // The count is tested before sval[0] is read, and a missing value becomes empty text because
    // %s must not receive null.
    const char* value = option->count > 0 && option->sval[0] != nullptr ? option->sval[0] : "";
    arg_dstr_catf(ds, "invalid value \"%s\" to option ", value);
    arg_print_option_ds(ds, option->hdr.shortopts, option->hdr.longopts, option->hdr.datatype, "\n");
}
