// Option kinds of the converter's command line that carry a check callback, an error callback and a
// destination: the check callback moves the scanned values into the options object at the end of a
// parse without errors, and the error callback adds its own text to the error report.
//
// Each entry is one block: the standard kind's fields (so the entry is an arg_lit, arg_str or
// arg_file as far as readers are concerned), then checkcb, errorcb and dest, then the value arrays.
#pragma once

#include "argtable/argtable3.h"

// 0 = success; any other code is registered as code << 8 and handed back to the error callback.
typedef int(arg_checkcb)(void* entry, void* dest);
// Appends the text of an error that the check callback reported.
typedef void(arg_errorcb)(void* entry, void* dest, arg_dstr_t ds, int code, const char* argval,
                          const char* progname);

// Flag with callbacks: 0..1 occurrences.
struct arg_lit* arg_litcb(const char* shortopts, const char* longopts, const char* glossary, arg_checkcb* checkcb,
                          arg_errorcb* errorcb, void* dest);

// String option with callbacks; datatype null means "<string>"; maxcount is raised to mincount.
struct arg_str* arg_strn(const char* shortopts, const char* longopts, const char* datatype, int mincount,
                         int maxcount, const char* glossary, arg_checkcb* checkcb, arg_errorcb* errorcb,
                         void* dest);

// File option with callbacks; datatype null means "<file>"; maxcount is raised to mincount.
struct arg_file* arg_filen(const char* shortopts, const char* longopts, const char* datatype, int mincount,
                           int maxcount, const char* glossary, arg_checkcb* checkcb, arg_errorcb* errorcb,
                           void* dest);
// arg_filen with mincount 0 and maxcount 1.
struct arg_file* arg_file0(const char* shortopts, const char* longopts, const char* datatype,
                           const char* glossary, arg_checkcb* checkcb, arg_errorcb* errorcb, void* dest);

// The code under which the parse registers a check callback's own code in its error list.
int argCheckCallbackError(int code);

// optionsCollectPath's code for an empty value: it would name the current folder, which no script
// with an unset variable means.
constexpr int kPathCheckEmpty = 4;

// Check callback of the path options: every value of the arg_file entry, copied and normalised
// (pathNormalize), appended to the std::vector<std::string> that dest points to. 0; 3 when an
// append failed (that value is dropped, the others are kept); kPathCheckEmpty when a value is
// empty (nothing is collected).
int optionsCollectPath(void* entry, void* dest);
// Error callback of the path options: code 3 -> "internal error, could not allocate memory",
// kPathCheckEmpty -> "empty path given for " and the option.
void optionsPathError(void* entry, void* dest, arg_dstr_t ds, int code, const char* argval, const char* progname);
