// The terminator entry: closes a table and collects the errors of a parse.
#include <cstring>

#include "argtable/argtable3.h"

namespace {

// Clearing the count is enough, since the arrays are meaningful only below it.
void endReset(void* parent) { static_cast<struct arg_end*>(parent)->count = 0; }

void endError(void*, arg_dstr_t ds, int error, const char* argval, const char* progname) {
    progname = progname ? progname : "";
    argval = argval ? argval : "";
    arg_dstr_catf(ds, "%s: ", progname);
    switch (error) {
    case ARG_ELIMIT:
        arg_dstr_cat(ds, "too many errors to display");
        break;
    case ARG_EMALLOC:
        arg_dstr_cat(ds, "insufficent memory");
        break;
    case ARG_ENOMATCH:
        arg_dstr_catf(ds, "unexpected argument \"%s\"", argval);
        break;
    case ARG_EMISSARG:
        arg_dstr_catf(ds, "option \"%s\" requires an argument", argval);
        break;
    case ARG_ELONGOPT:
        arg_dstr_catf(ds, "invalid option \"%s\"", argval);
        break;
    default:
        // Any other code is the option character itself, as the tagged pass registers it: 'x'
        // prints invalid option "-x".
        arg_dstr_catf(ds, "invalid option \"-%c\"", error);
        break;
    }
    arg_dstr_cat(ds, "\n");
}

}  // namespace

struct arg_end* arg_end(int maxcount) {
    if (maxcount < 1) maxcount = 1;  // room for at least the "too many errors" entry
    const size_t n = static_cast<size_t>(maxcount);
    // The struct and its three arrays share one block, so a single xfree releases the entry.
    const size_t bytes = sizeof(struct arg_end) + n * (sizeof(int) + sizeof(void*) + sizeof(const char*));
    struct arg_end* e = static_cast<struct arg_end*>(xmalloc(bytes));
    // Zeroing also leaves scanfn and checkfn null, which makes the parse passes skip those steps
    // for the terminator.
    memset(e, 0, bytes);
    e->hdr.flag = ARG_TERMINATOR;
    e->hdr.mincount = 1;
    e->hdr.maxcount = maxcount;
    e->hdr.parent = e;
    e->hdr.resetfn = endReset;
    e->hdr.errorfn = endError;
    // Pointer arrays first, so that each array is aligned for its type.
    char* arrays = reinterpret_cast<char*>(e + 1);
    // With n = 20 and 8-byte pointers, parent starts at offset 0 behind the struct, argval at 160
    // and error at 320. All three are indexed by the same error number, and maxcount is their
    // capacity.
    e->parent = reinterpret_cast<void**>(arrays);
    e->argval = reinterpret_cast<const char**>(arrays + n * sizeof(void*));
    e->error = reinterpret_cast<int*>(arrays + n * (sizeof(void*) + sizeof(const char*)));
    return e;
}
