// A small command-line parsing library with the interface of argtable3: entries laid out as an
// arg_hdr followed by their own fields, arg_parse with its reset, tagged, untagged and check passes,
// usage and error printing, growable text buffers and a getopt_long of its own.
//
// The getopt state lives under arg_-prefixed names so that it never clashes with the C library's
// getopt. The long-option matcher treats a long name containing "*" as a family of options: the text
// before the "*" is a prefix, and when the argument has a value the option's value is the whole
// argument text after the dashes ("dbc-can1=a.dbc" for --dbc-can1=a.dbc).
#pragma once

#include <cstddef>
#include <cstdio>

// ---- entry header ----------------------------------------------------------------------------

enum {
    ARG_TERMINATOR = 0x1,   // the arg_end entry that closes a table
    ARG_HASVALUE = 0x2,     // the option takes a value
};

// Error codes of the entries' scan and check operations.
enum {
    ARG_ERR_MINCOUNT = 1,
    ARG_ERR_MAXCOUNT,
    ARG_ERR_BADINT,
    ARG_ERR_OVERFLOW,
};

// Error codes that the parser itself registers in the arg_end entry.
enum {
    ARG_ELIMIT = 1,  // too many errors to display
    ARG_EMALLOC,
    ARG_ENOMATCH,  // an argument that no entry took
    ARG_ELONGOPT,  // an unrecognised, ambiguous or wrongly valued long option
    ARG_EMISSARG,  // an option without its value
};

typedef struct _internal_arg_dstr* arg_dstr_t;

typedef void(arg_resetfn)(void* parent);
typedef int(arg_scanfn)(void* parent, const char* argval);
typedef int(arg_checkfn)(void* parent);
typedef void(arg_errorfn)(void* parent, arg_dstr_t ds, int error, const char* argval, const char* progname);

struct arg_hdr {
    char flag;              // ARG_TERMINATOR, ARG_HASVALUE
    const char* shortopts;  // short option letters, or null
    const char* longopts;   // comma-separated long names, or null
    const char* datatype;   // value description in the usage text, or null
    const char* glossary;   // glossary text, or null
    int mincount;
    int maxcount;
    void* parent;  // the entry the operations receive
    arg_resetfn* resetfn;
    arg_scanfn* scanfn;
    arg_checkfn* checkfn;
    arg_errorfn* errorfn;
    void* priv;
};

// ---- standard entry kinds -------------------------------------------------------------------

struct arg_lit {
    struct arg_hdr hdr;
    int count;
};

struct arg_int {
    struct arg_hdr hdr;
    int count;
    int* ival;  // maxcount values, in the same block
};

struct arg_str {
    struct arg_hdr hdr;
    int count;
    const char** sval;
};

struct arg_file {
    struct arg_hdr hdr;
    int count;
    const char** filename;
    const char** basename;
    const char** extension;
};

struct arg_end {
    struct arg_hdr hdr;
    int count;             // registered errors
    int* error;            // error codes
    void** parent;         // entry of each error
    const char** argval;   // offending text of each error, or null
};

struct arg_lit* arg_lit0(const char* shortopts, const char* longopts, const char* glossary);
struct arg_lit* arg_litn(const char* shortopts, const char* longopts, int mincount, int maxcount,
                         const char* glossary);

// The flag kind's reset (count = 0) and scan (one more, ARG_ERR_MAXCOUNT at maxcount; a value is
// ignored). Any kind that starts with an arg_lit's fields may count with them.
void arg_lit_resetfn(void* parent);
int arg_lit_scanfn(void* parent, const char* argval);

struct arg_int* arg_int0(const char* shortopts, const char* longopts, const char* datatype, const char* glossary);
struct arg_int* arg_intn(const char* shortopts, const char* longopts, const char* datatype, int mincount,
                         int maxcount, const char* glossary);

struct arg_end* arg_end(int maxcount);

// ---- parsing and tables ---------------------------------------------------------------------

// Parses argv[0..argc) against the table (closed by an arg_end entry); answers the number of
// registered errors. argv itself is left unchanged.
int arg_parse(int argc, char** argv, void** argtable);

// 1 when the table, or one of its entries up to the terminator, is null.
int arg_nullcheck(void** argtable);

// Frees the first n entries of the table and sets them to null.
void arg_freetable(void** argtable, size_t n);

// ---- printing -------------------------------------------------------------------------------

void arg_print_option_ds(arg_dstr_t ds, const char* shortopts, const char* longopts, const char* datatype,
                         const char* suffix);
void arg_print_syntaxv(FILE* fp, void** argtable, const char* suffix);
void arg_print_syntaxv_ds(arg_dstr_t ds, void** argtable, const char* suffix);
// format takes the option syntax and the glossary text, as "  %-40s %s\n".
void arg_print_glossary(FILE* fp, void** argtable, const char* format);
void arg_print_glossary_ds(arg_dstr_t ds, void** argtable, const char* format);
void arg_print_errors(FILE* fp, struct arg_end* end, const char* progname);
void arg_print_errors_ds(arg_dstr_t ds, struct arg_end* end, const char* progname);
// The count errors every kind reports alike; false (nothing written) for any other error.
// A flag: "prog: missing option ...\n\n" or "prog: extraneous option ...\n".
bool arg_print_flag_count_error_ds(arg_dstr_t ds, const struct arg_hdr* hdr, int error, const char* progname);
// An entry with a value, after its "prog: " prefix: "missing option ...\n" or "excess option <value>\n".
bool arg_print_value_count_error_ds(arg_dstr_t ds, const struct arg_hdr* hdr, int error, const char* argval);

// ---- growable text --------------------------------------------------------------------------

arg_dstr_t arg_dstr_create(void);
void arg_dstr_destroy(arg_dstr_t ds);
void arg_dstr_reset(arg_dstr_t ds);
void arg_dstr_cat(arg_dstr_t ds, const char* str);
void arg_dstr_catc(arg_dstr_t ds, char c);
void arg_dstr_catf(arg_dstr_t ds, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
const char* arg_dstr_cstr(arg_dstr_t ds);

// ---- allocator ------------------------------------------------------------------------------

// Entries are allocated with these; an allocation failure writes "Out of memory!" to standard error
// and ends the process.
void* xmalloc(size_t size);
void xfree(void* ptr);

// ---- getopt_long ----------------------------------------------------------------------------

enum { no_argument = 0, required_argument = 1 };

struct option {
    const char* name;
    int has_arg;  // no_argument or required_argument
    int* flag;    // when set, a match stores val there and answers 0
    int val;
};

extern int arg_optind;    // index of the next argument; 0 starts a new scan
extern int arg_optopt;    // option character of the last error (0 for long options)
extern int arg_optreset;  // 1 starts a new scan
extern char* arg_optarg;  // value of the last option, or null

// Returns the short option character, 0 after a long option with a flag pointer, '?' for an unknown
// option, ':' (when optstring begins with ':') or '?' for a missing value, and -1 at the end of the
// options. Non-options are moved behind the options, so that afterwards argv[arg_optind..argc) holds
// them in their original order. "--" ends the options.
int getopt_long(int argc, char* const* argv, const char* optstring, const struct option* longopts, int* longindex);

