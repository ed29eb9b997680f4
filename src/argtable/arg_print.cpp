// Option syntax, the verbose syntax line, the glossary and the error report.
#include <cstring>
#include <string>

#include "argtable/argtable3.h"

namespace {

// Builds usage and error text from a table of option entries. The buffer variants append to text
// the caller holds, and the FILE variants run them on a temporary buffer and write the result out.
// Syntax line and glossary share one spelling of an option and walk the table up to the terminator
// or a null pointer, whichever comes first. The error report walks the recorded errors instead and
// lets the entry behind each one word its own message.
bool isTerminator(const arg_hdr* hdr) { return (hdr->flag & ARG_TERMINATOR) != 0; }

// "-a|-b|--long|--other=<type>": every short letter, then every long name, joined by separator;
// the datatype follows "=" after a long name, a blank after short names only, or stands alone.
std::string optionSyntax(const char* shortopts, const char* longopts, const char* datatype, const char* separator) {
    separator = separator ? separator : "";
    std::string s;
    if (shortopts) {
        for (const char* c = shortopts; *c; c++) {
            s += '-';
            s += *c;
            // Looking one letter ahead puts the separator between letters only, so "ab" gives
            // "-a|-b" with nothing trailing.
            if (c[1]) s += separator;
        }
    }
    if (shortopts && longopts) s += separator;
    if (longopts) {
        const char* c = longopts;
        while (*c) {
            // The length runs to the next comma or to the end of the string, so the last name
            // needs no case of its own.
            const size_t n = strcspn(c, ",");
            s += "--";
            s.append(c, n);
            c += n;
            if (*c == ',') {
                s += separator;
                c++;
            }
        }
    }
    if (datatype) {
        if (longopts)
            s += '=';
        else if (shortopts)
            s += ' ';
        s += datatype;
    }
    return s;
}

// The text goes out through fputs, not as a format, so a percent sign in a glossary or an argument
// is printed as it stands.
template <typename Print>
void toFile(FILE* fp, Print print) {
    arg_dstr_t ds = arg_dstr_create();
    print(ds);
    fputs(arg_dstr_cstr(ds), fp);
    arg_dstr_destroy(ds);
}

}  // namespace

void arg_print_option_ds(arg_dstr_t ds, const char* shortopts, const char* longopts, const char* datatype,
                         const char* suffix) {
    arg_dstr_cat(ds, optionSyntax(shortopts, longopts, datatype, "|").c_str());
    arg_dstr_cat(ds, suffix ? suffix : "");
}

// Each entry appears mincount times bare, then its optional repeats in brackets. With syntax "-x",
// counts 1 to 3 give " -x [-x] [-x]", and 0 to 5 give " [-x]...".
void arg_print_syntaxv_ds(arg_dstr_t ds, void** argtable, const char* suffix) {
    arg_hdr** table = reinterpret_cast<arg_hdr**>(argtable);
    for (int i = 0; table[i] && !isTerminator(table[i]); i++) {
        const arg_hdr* hdr = table[i];
        const std::string syntax = optionSyntax(hdr->shortopts, hdr->longopts, hdr->datatype, "|");
        for (int k = 0; k < hdr->mincount; k++) {
            arg_dstr_cat(ds, " ");
            arg_dstr_cat(ds, syntax.c_str());
        }
        const int optional = hdr->maxcount - hdr->mincount;
        if (optional <= 0) continue;
        // One or two optional repeats are written out singly; from three on, a single bracket
        // followed by "..." stands for them all.
        const int brackets = optional <= 2 ? optional : 1;
        for (int k = 0; k < brackets; k++) {
            arg_dstr_cat(ds, " [");
            arg_dstr_cat(ds, syntax.c_str());
            arg_dstr_cat(ds, "]");
        }
        if (optional > 2) arg_dstr_cat(ds, "...");
    }
    if (suffix) arg_dstr_cat(ds, suffix);
}

void arg_print_syntaxv(FILE* fp, void** argtable, const char* suffix) {
    toFile(fp, [&](arg_dstr_t ds) { arg_print_syntaxv_ds(ds, argtable, suffix); });
}

// A null format selects a 20-column syntax field; longer syntax is not cut but pushes the glossary
// text to the right.
void arg_print_glossary_ds(arg_dstr_t ds, void** argtable, const char* format) {
    arg_hdr** table = reinterpret_cast<arg_hdr**>(argtable);
    format = format ? format : "  %-20s %s\n";
    for (int i = 0; table[i] && !isTerminator(table[i]); i++) {
        const arg_hdr* hdr = table[i];
        // An entry without glossary text is left out here but still shows in the syntax line.
        if (!hdr->glossary) continue;
        const std::string syntax = optionSyntax(hdr->shortopts, hdr->longopts, hdr->datatype, ", ");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        // The format comes from the caller, so it must consume exactly two strings, syntax first
        // and glossary second.
        arg_dstr_catf(ds, format, syntax.c_str(), hdr->glossary);
#pragma GCC diagnostic pop
    }
}

void arg_print_glossary(FILE* fp, void** argtable, const char* format) {
    toFile(fp, [&](arg_dstr_t ds) { arg_print_glossary_ds(ds, argtable, format); });
}

void arg_print_errors_ds(arg_dstr_t ds, struct arg_end* end, const char* progname) {
    for (int i = 0; i < end->count; i++) {
        // The cast relies on every entry starting with its arg_hdr. The arrays parent, error and
        // argval run in parallel, so index i must mean the same error in all three.
        const arg_hdr* parent = static_cast<const arg_hdr*>(end->parent[i]);
        if (parent->errorfn) parent->errorfn(end->parent[i], ds, end->error[i], end->argval[i], progname);
    }
}

void arg_print_errors(FILE* fp, struct arg_end* end, const char* progname) {
    toFile(fp, [&](arg_dstr_t ds) { arg_print_errors_ds(ds, end, progname); });
}

bool arg_print_flag_count_error_ds(arg_dstr_t ds, const arg_hdr* hdr, int error, const char* progname) {
    switch (error) {
    case ARG_ERR_MINCOUNT:
        arg_dstr_catf(ds, "%s: missing option ", progname);
        arg_print_option_ds(ds, hdr->shortopts, hdr->longopts, hdr->datatype, "\n");
        // The suffix has already ended the line, so this second newline leaves a blank line after
        // the message; the extraneous case has none.
        arg_dstr_cat(ds, "\n");
        return true;
    case ARG_ERR_MAXCOUNT:
        arg_dstr_catf(ds, "%s: extraneous option ", progname);
        arg_print_option_ds(ds, hdr->shortopts, hdr->longopts, hdr->datatype, "\n");
        return true;
    default:
        return false;
    }
}

bool arg_print_value_count_error_ds(arg_dstr_t ds, const arg_hdr* hdr, int error, const char* argval) {
    switch (error) {
    case ARG_ERR_MINCOUNT:
        arg_dstr_cat(ds, "missing option ");
        arg_print_option_ds(ds, hdr->shortopts, hdr->longopts, hdr->datatype, "\n");
        return true;
    case ARG_ERR_MAXCOUNT:
        arg_dstr_cat(ds, "excess option ");
        // The offending text takes the place of the datatype, so for the long name "num" and the
        // argument "7" the line reads "excess option --num=7". A null argval leaves just the
        // names.
        arg_print_option_ds(ds, hdr->shortopts, hdr->longopts, argval, "\n");
        return true;
    default:
        return false;
    }
}
