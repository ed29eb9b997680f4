// The flag, string and file kinds with check and error callbacks, and the callbacks of the path options.
#include "app/arg_kinds.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/path.h"

namespace {

// The callback fields follow the standard kind's fields, then the value arrays (string and file kinds).
struct cLitCbEntry_t {
    // The standard struct has to stay the first member: the constructor returns its address as the
    // table entry, and the callbacks cast the same address back to the whole struct.
    arg_lit lit;
    arg_checkcb* checkcb;
    arg_errorcb* errorcb;
    void* dest;
};

struct cStrCbEntry_t {
    arg_str str;
    arg_checkcb* checkcb;
    arg_errorcb* errorcb;
    void* dest;
};

struct cFileCbEntry_t {
    arg_file file;
    arg_checkcb* checkcb;
    arg_errorcb* errorcb;
    void* dest;
};

const char kEmptyText[] = "";

// A check callback's own code travels through the error list above the count errors (1 and 2).
int shiftedCallbackCode(arg_checkcb* checkcb, void* entry, void* dest) {
    // Without a callback, an entry that passed its count check is accepted.
    if (!checkcb) return 0;
    return argCheckCallbackError(checkcb(entry, dest));
}

// Undoes the shift of argCheckCallbackError: 768 gives 3 again, while the count errors 1 and 2
// give 0.
int callbackCode(int error) { return error >> 8; }

// Fills all header fields except the four function pointers, which each constructor sets
// afterwards. The parent is what the parser hands to those functions, so it must be the whole
// entry.
void initHeader(arg_hdr* hdr, char flag, const char* shortopts, const char* longopts, const char* datatype,
                const char* glossary, int mincount, int maxcount, void* parent) {
    hdr->flag = flag;
    hdr->shortopts = shortopts;
    hdr->longopts = longopts;
    hdr->datatype = datatype;
    hdr->glossary = glossary;
    hdr->mincount = mincount;
    hdr->maxcount = maxcount;
    hdr->parent = parent;
    hdr->priv = nullptr;
}

// A negative maximum becomes 0 here; converted directly to size_t it would turn into a huge
// allocation size.
size_t arraySize(int maxcount) { return static_cast<size_t>(maxcount > 0 ? maxcount : 0); }

// ---- flag with callbacks ----

int arg_litcb_checkfn(void* parent) {
    cLitCbEntry_t* e = static_cast<cLitCbEntry_t*>(parent);
    // The count is tested first, so the callback never sees an entry with fewer occurrences than
    // its minimum.
    if (e->lit.count < e->lit.hdr.mincount) return ARG_ERR_MINCOUNT;
    return shiftedCallbackCode(e->checkcb, e, e->dest);
}

void arg_litcb_errorfn(void* parent, arg_dstr_t ds, int error, const char* argval, const char* progname) {
    cLitCbEntry_t* e = static_cast<cLitCbEntry_t*>(parent);
    // The callback is asked only when the library's printer did not recognise the code as a count
    // error. No program name is written here; the callback receives it as an argument.
    if (!arg_print_flag_count_error_ds(ds, &e->lit.hdr, error, progname) && e->errorcb) {
        e->errorcb(e, e->dest, ds, callbackCode(error), argval, progname);
    }
}

// ---- string and file kinds ----

void arg_str_resetfn(void* parent) {
    arg_str* e = static_cast<arg_str*>(parent);
    // Only slots below count can have been filled, so clearing those restores the state after
    // construction. The loop needs the old count, hence it is zeroed last.
    for (int i = 0; i < e->count; i++) e->sval[i] = kEmptyText;
    e->count = 0;
}

int arg_str_scanfn(void* parent, const char* argval) {
    arg_str* e = static_cast<arg_str*>(parent);
    if (e->count >= e->hdr.maxcount) return ARG_ERR_MAXCOUNT;
    // Stores the pointer, not a copy, so the argument text must outlive every use of the entry. A
    // null value is still counted and leaves its slot as it was.
    if (argval) e->sval[e->count] = argval;
    e->count++;
    return 0;
}

// The text after the last "\", else after the last "/", else the whole value; "." and ".." name no file.
const char* fileBasename(const char* value) {
    // A backslash anywhere wins over a later slash: "a/b\c.mf4" gives "c.mf4", but "a\b/c.mf4"
    // gives "b/c.mf4". The result points into the given value, so nothing has to be freed.
    const char* slash = strrchr(value, '\\');
    if (!slash) slash = strrchr(value, '/');
    const char* base = slash ? slash + 1 : value;
    if (strcmp(base, ".") == 0 || strcmp(base, "..") == 0) return value + strlen(value);
    return base;
}

// From the basename's last "." on; empty when there is none, or it is the first or the last character.
const char* fileExtension(const char* base) {
    const char* end = base + strlen(base);
    const char* dot = strrchr(base, '.');
    // "log.tar.gz" gives ".gz", while ".profile" and "name." give the empty text at the end of the
    // basename.
    if (!dot || dot == base || dot[1] == '\0') return end;
    return dot;
}

int arg_file_scanfn(void* parent, const char* argval) {
    arg_file* e = static_cast<arg_file*>(parent);
    if (e->count >= e->hdr.maxcount) return ARG_ERR_MAXCOUNT;
    if (argval) {
        // The three arrays share one index, and all three pointers refer to the same argument
        // string, which therefore has to stay alive as long as the entry is read.
        e->filename[e->count] = argval;
        e->basename[e->count] = fileBasename(argval);
        e->extension[e->count] = fileExtension(e->basename[e->count]);
    }
    e->count++;
    return 0;
}

// Shared by the string and file kinds: the header and count are passed separately because the
// entry types differ, while the untouched entry pointer goes on to the callback.
int valueKindCheck(void* entry, const arg_hdr& hdr, int count, arg_checkcb* checkcb, void* dest) {
    if (count < hdr.mincount) return ARG_ERR_MINCOUNT;
    return shiftedCallbackCode(checkcb, entry, dest);
}

template <typename Entry>
void valueKindError(void* parent, arg_dstr_t ds, int error, const char* argval, const char* progname) {
    Entry* e = static_cast<Entry*>(parent);
    // Valid only because both entry types begin with their standard struct, and that in turn with
    // the header.
    const arg_hdr* hdr = reinterpret_cast<const arg_hdr*>(e);
    // Replaces null before the text reaches the printer or the callback, so neither has to handle
    // it.
    argval = argval ? argval : "";
    // The prefix is written before it is known who reports the error, so a callback of these kinds
    // only adds its own message.
    arg_dstr_catf(ds, "%s: ", progname);
    if (!arg_print_value_count_error_ds(ds, hdr, error, argval) && e->errorcb) {
        e->errorcb(e, e->dest, ds, callbackCode(error), argval, progname);
    }
}

int arg_str_checkfn(void* parent) {
    cStrCbEntry_t* e = static_cast<cStrCbEntry_t*>(parent);
    return valueKindCheck(e, e->str.hdr, e->str.count, e->checkcb, e->dest);
}

int arg_file_checkfn(void* parent) {
    cFileCbEntry_t* e = static_cast<cFileCbEntry_t*>(parent);
    return valueKindCheck(e, e->file.hdr, e->file.count, e->checkcb, e->dest);
}

void arg_str_errorfn(void* parent, arg_dstr_t ds, int error, const char* argval, const char* progname) {
    valueKindError<cStrCbEntry_t>(parent, ds, error, argval, progname);
}
void arg_file_errorfn(void* parent, arg_dstr_t ds, int error, const char* argval, const char* progname) {
    valueKindError<cFileCbEntry_t>(parent, ds, error, argval, progname);
}

}  // namespace

// Shifting as unsigned keeps negative codes well defined: 3 becomes 768, and -1 becomes -256,
// which callbackCode turns back into -1. The low eight bits end up zero, so a callback code cannot
// be mistaken for a count error, and 0 still means success. Codes must fit in 24 signed bits to
// survive the round trip.
int argCheckCallbackError(int code) { return static_cast<int32_t>(static_cast<uint32_t>(code) << 8); }

struct arg_lit* arg_litcb(const char* shortopts, const char* longopts, const char* glossary, arg_checkcb* checkcb,
                          arg_errorcb* errorcb, void* dest) {
    cLitCbEntry_t* e = static_cast<cLitCbEntry_t*>(xmalloc(sizeof(cLitCbEntry_t)));
    memset(e, 0, sizeof(*e));
    initHeader(&e->lit.hdr, 0, shortopts, longopts, nullptr, glossary, 0, 1, e);
    e->lit.hdr.resetfn = arg_lit_resetfn;
    e->lit.hdr.scanfn = arg_lit_scanfn;
    e->lit.hdr.checkfn = arg_litcb_checkfn;
    e->lit.hdr.errorfn = arg_litcb_errorfn;
    e->checkcb = checkcb;
    e->errorcb = errorcb;
    e->dest = dest;
    return &e->lit;
}

struct arg_str* arg_strn(const char* shortopts, const char* longopts, const char* datatype, int mincount,
                         int maxcount, const char* glossary, arg_checkcb* checkcb, arg_errorcb* errorcb,
                         void* dest) {
    // A maximum below the minimum is raised to it: 2 and 1 become 2 and 2. This has to happen
    // before the array size is computed.
    if (maxcount < mincount) maxcount = mincount;
    const size_t n = arraySize(maxcount);
    // The entry and its value array share one block, so releasing the entry releases both.
    const size_t bytes = sizeof(cStrCbEntry_t) + n * sizeof(const char*);
    cStrCbEntry_t* e = static_cast<cStrCbEntry_t*>(xmalloc(bytes));
    memset(e, 0, bytes);
    initHeader(&e->str.hdr, ARG_HASVALUE, shortopts, longopts, datatype ? datatype : "<string>", glossary,
               mincount, maxcount, e);
    e->str.hdr.resetfn = arg_str_resetfn;
    e->str.hdr.scanfn = arg_str_scanfn;
    e->str.hdr.checkfn = arg_str_checkfn;
    e->str.hdr.errorfn = arg_str_errorfn;
    // The array starts right behind the struct, whose pointer members already give it the
    // alignment that pointers need.
    e->str.sval = reinterpret_cast<const char**>(e + 1);
    // Replaces the nulls left by memset, so a slot that was never filled reads as empty text.
    for (size_t i = 0; i < n; i++) e->str.sval[i] = kEmptyText;
    e->checkcb = checkcb;
    e->errorcb = errorcb;
    e->dest = dest;
    return &e->str;
}

struct arg_file* arg_filen(const char* shortopts, const char* longopts, const char* datatype, int mincount,
                           int maxcount, const char* glossary, arg_checkcb* checkcb, arg_errorcb* errorcb,
                           void* dest) {
    if (maxcount < mincount) maxcount = mincount;
    const size_t n = arraySize(maxcount);
    const size_t bytes = sizeof(cFileCbEntry_t) + 3 * n * sizeof(const char*);
    cFileCbEntry_t* e = static_cast<cFileCbEntry_t*>(xmalloc(bytes));
    memset(e, 0, bytes);
    initHeader(&e->file.hdr, ARG_HASVALUE, shortopts, longopts, datatype ? datatype : "<file>", glossary,
               mincount, maxcount, e);
    // The flag's reset fits because both standard structs start with the header and the count. It
    // leaves the value slots alone, so only those below count are meaningful after a new parse.
    e->file.hdr.resetfn = arg_lit_resetfn;
    e->file.hdr.scanfn = arg_file_scanfn;
    e->file.hdr.checkfn = arg_file_checkfn;
    e->file.hdr.errorfn = arg_file_errorfn;
    const char** arrays = reinterpret_cast<const char**>(e + 1);
    // One run of 3 * n pointers is cut into three arrays. With n = 2, slots 0 and 1 hold file
    // names, 2 and 3 basenames, 4 and 5 extensions.
    e->file.filename = arrays;
    e->file.basename = arrays + n;
    e->file.extension = arrays + 2 * n;
    for (size_t i = 0; i < 3 * n; i++) arrays[i] = kEmptyText;
    e->checkcb = checkcb;
    e->errorcb = errorcb;
    e->dest = dest;
    return &e->file;
}

struct arg_file* arg_file0(const char* shortopts, const char* longopts, const char* datatype,
                           const char* glossary, arg_checkcb* checkcb, arg_errorcb* errorcb, void* dest) {
    return arg_filen(shortopts, longopts, datatype, 0, 1, glossary, checkcb, errorcb, dest);
}

int optionsCollectPath(void* entry, void* dest) {
    const arg_file* e = static_cast<const arg_file*>(entry);
    std::vector<std::string>* paths = static_cast<std::vector<std::string>*>(dest);
    // All values are checked before any is stored, so one empty path rejects the entry and leaves
    // the destination list unchanged.
    for (int i = 0; i < e->count; i++) {
        if (e->filename[i][0] == '\0') {
            return kPathCheckEmpty;
        }
    }
    int result = 0;
    for (int i = 0; i < e->count; i++) {
        // The parser calling this is C code, so no exception may leave the callback; it is turned
        // into a code that optionsPathError can report. A path is appended only after it was
        // normalised, so a failure adds nothing for that value.
        try {
            std::string path(e->filename[i]);
            pathNormalize(&path);
            paths->push_back(std::move(path));
        } catch (...) {
            result = 3;  // this value is dropped; the others still count
        }
    }
    return result;
}

// Receives the code already shifted back, as optionsCollectPath returned it; other codes print
// nothing. The entry must begin with an argtable header, from which the option's names are taken.
void optionsPathError(void* entry, void*, arg_dstr_t ds, int code, const char*, const char*) {
    if (code == 3) arg_dstr_cat(ds, "internal error, could not allocate memory");
    if (code == kPathCheckEmpty) {
        const arg_hdr* hdr = static_cast<const arg_hdr*>(entry);
        arg_dstr_cat(ds, "empty path given for ");
        arg_print_option_ds(ds, hdr->shortopts, hdr->longopts, hdr->datatype, "\n");
    }
}
