// Flag entries: counted occurrences without a value.
#include <cstring>

#include "argtable/argtable3.h"

namespace {

// Only too few occurrences are found here; too many are refused while scanning.
int litCheck(void* parent) {
    const arg_lit* lit = static_cast<arg_lit*>(parent);
    return lit->count < lit->hdr.mincount ? ARG_ERR_MINCOUNT : 0;
}

void litError(void* parent, arg_dstr_t ds, int error, const char*, const char* progname) {
    arg_print_flag_count_error_ds(ds, &static_cast<arg_lit*>(parent)->hdr, error, progname);
}

}  // namespace

void arg_lit_resetfn(void* parent) { static_cast<arg_lit*>(parent)->count = 0; }

// An occurrence above maxcount is an error and is not counted, so count never exceeds the limit.
int arg_lit_scanfn(void* parent, const char*) {
    arg_lit* lit = static_cast<arg_lit*>(parent);
    if (lit->count >= lit->hdr.maxcount) return ARG_ERR_MAXCOUNT;
    lit->count++;
    return 0;
}

struct arg_lit* arg_litn(const char* shortopts, const char* longopts, int mincount, int maxcount,
                         const char* glossary) {
    // Lifts a maximum below the minimum: 2 and 1 become exactly 2 occurrences.
    if (maxcount < mincount) maxcount = mincount;
    arg_lit* lit = static_cast<arg_lit*>(xmalloc(sizeof(arg_lit)));
    memset(lit, 0, sizeof(*lit));
    // Without ARG_HASVALUE the parser declares the option as taking no argument, so the word after
    // it is not consumed.
    lit->hdr.flag = 0;
    lit->hdr.shortopts = shortopts;
    lit->hdr.longopts = longopts;
    lit->hdr.datatype = nullptr;
    lit->hdr.glossary = glossary;
    lit->hdr.mincount = mincount;
    lit->hdr.maxcount = maxcount;
    lit->hdr.parent = lit;
    lit->hdr.resetfn = arg_lit_resetfn;
    lit->hdr.scanfn = arg_lit_scanfn;
    lit->hdr.checkfn = litCheck;
    lit->hdr.errorfn = litError;
    return lit;
}

// A second occurrence on the same command line gives ARG_ERR_MAXCOUNT.
struct arg_lit* arg_lit0(const char* shortopts, const char* longopts, const char* glossary) {
    return arg_litn(shortopts, longopts, 0, 1, glossary);
}
