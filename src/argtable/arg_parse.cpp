// arg_parse and its passes: reset, tagged options through getopt_long, untagged arguments, checks.
#include <cstring>
#include <string>
#include <vector>

#include "argtable/argtable3.h"

namespace {

bool isTerminator(const arg_hdr* hdr) { return (hdr->flag & ARG_TERMINATOR) != 0; }

// Stores the argval pointer without copying the text, so the argument strings must outlive the
// error printing. Once the list is full, the last slot becomes the "too many errors" entry: with
// room for 20, the 21st error replaces the 20th and count stays 20.
void registerError(struct arg_end* end, void* parent, int error, const char* argval) {
    if (end->count < end->hdr.maxcount) {
        end->error[end->count] = error;
        end->parent[end->count] = parent;
        end->argval[end->count] = argval;
        end->count++;
    } else {
        const int last = end->hdr.maxcount - 1;
        end->error[last] = ARG_ELIMIT;
        end->parent[last] = end;
        end->argval[last] = nullptr;
    }
}

// Testing after the step includes the terminator, whose reset clears the errors of an earlier
// parse.
void resetPass(arg_hdr** table) {
    int i = 0;
    do {
        if (table[i]->resetfn) table[i]->resetfn(table[i]->parent);
    } while (!isTerminator(table[i++]));
}

// One getopt option per comma-separated long name, in table order; val is the table index.
struct LongOptions {
    // Owns the texts that options points into, so it must not change once options is filled.
    std::vector<std::string> names;
    std::vector<option> options;
    // getopt_long stores the val of a matched long option here and returns 0.
    int matchedIndex = 0;
};

// An entry with longopts "out,output" gives two options with the same val, so either name leads to
// the same entry.
void buildLongOptions(arg_hdr** table, LongOptions* out) {
    std::vector<int> owners;
    for (int i = 0; !isTerminator(table[i]); i++) {
        const char* p = table[i]->longopts;
        while (p && *p) {
            const size_t n = strcspn(p, ",");
            out->names.emplace_back(p, n);
            owners.push_back(i);
            p += n;
            if (*p == ',') p++;
        }
    }
    // A second loop is needed: growing names may move its strings, which would leave earlier
    // c_str() pointers dangling.
    for (size_t k = 0; k < owners.size(); k++) {
        const arg_hdr* hdr = table[owners[k]];
        const int hasArg = (hdr->flag & ARG_HASVALUE) ? required_argument : no_argument;
        out->options.push_back(option{out->names[k].c_str(), hasArg, &out->matchedIndex, owners[k]});
    }
    // getopt_long finds the end of the array by this all-zero option.
    out->options.push_back(option{nullptr, 0, nullptr, 0});
}

// ":" first, so that a missing value answers ':' and not '?'.
std::string buildShortOptions(arg_hdr** table) {
    std::string s = ":";
    for (int i = 0; !isTerminator(table[i]); i++) {
        // A flag "v" followed by a value entry "o" gives ":vo:".
        for (const char* p = table[i]->shortopts; p && *p; p++) {
            s.push_back(*p);
            if (table[i]->flag & ARG_HASVALUE) s.push_back(':');
        }
    }
    return s;
}

// The first entry with the letter wins. c must not be 0, as strchr would find the end of any
// string; the tagged pass handles 0 as a long option before it gets here.
int findShortOption(arg_hdr** table, char c) {
    for (int i = 0; !isTerminator(table[i]); i++) {
        if (table[i]->shortopts && strchr(table[i]->shortopts, c)) return i;
    }
    return -1;
}

// The entry itself becomes the parent of its error, so that its own errorfn can word the message.
void scanInto(arg_hdr** table, int index, struct arg_end* end, const char* value) {
    if (!table[index]->scanfn) return;
    void* parent = table[index]->parent;
    const int error = table[index]->scanfn(parent, value);
    if (error != 0) registerError(end, parent, error, value);
}

void taggedPass(int argc, char** argv, arg_hdr** table, struct arg_end* end) {
    LongOptions longOptions;
    buildLongOptions(table, &longOptions);
    const std::string shortOptions = buildShortOptions(table);
    // Zero makes getopt_long start afresh, so a second parse does not continue from the state of
    // the first.
    arg_optind = 0;
    int c;
    while ((c = getopt_long(argc, argv, shortOptions.c_str(), longOptions.options.data(), nullptr)) != -1) {
        switch (c) {
        case 0: {
            const int index = longOptions.matchedIndex;
            if (arg_optarg && arg_optarg[0] == '\0' && (table[index]->flag & ARG_HASVALUE)) {
                // An empty value given as the next argument: the error names the option before it.
                const bool separate = arg_optind >= 2 && arg_optarg == argv[arg_optind - 1];
                // For "--out" followed by an empty argument the option stands two places before
                // arg_optind, for "--out=" only one.
                registerError(end, end, ARG_EMISSARG, argv[arg_optind - (separate ? 2 : 1)]);
            }
            // The empty value is still scanned, so that the count checks hold.
            scanInto(table, index, end, arg_optarg);
            break;
        }
        case '?':
            // With arg_optopt at 0 the argument's text is reported; otherwise the offending
            // character itself serves as the error code, which the terminator prints.
            if (arg_optopt == 0)
                registerError(end, end, ARG_ELONGOPT, argv[arg_optind - 1]);
            else
                registerError(end, end, arg_optopt, nullptr);
            break;
        case ':':
            registerError(end, end, ARG_EMISSARG, argv[arg_optind - 1]);
            break;
        default: {
            const int index = findShortOption(table, static_cast<char>(c));
            if (index < 0)
                registerError(end, end, c, nullptr);
            else
                scanInto(table, index, end, arg_optarg);
            break;
        }
        }
    }
}

// The arguments left behind the options go to the entries without a short or long name, in table
// order: an entry takes arguments until one fails it, then the next entry is tried.
void untaggedPass(int argc, char** argv, arg_hdr** table, struct arg_end* end) {
    // Holds the refusal of the latest argument only; it is dropped when a later entry accepts that
    // argument.
    int error = 0;
    const char* errorValue = nullptr;
    void* errorParent = nullptr;
    for (int i = 0; !isTerminator(table[i]);) {
        if (arg_optind >= argc) return;
        if (table[i]->longopts || table[i]->shortopts || !table[i]->scanfn) {
            i++;
            continue;
        }
        void* parent = table[i]->parent;
        const int code = table[i]->scanfn(parent, argv[arg_optind]);
        if (code == 0) {
            arg_optind++;
            error = 0;
        } else {
            // The argument stays current and is offered to the next entry. With one entry of
            // maxcount 1 and two arguments, the second is refused, no entry is left, and the
            // refusal is registered below.
            i++;
            error = code;
            errorValue = argv[arg_optind];
            errorParent = parent;
        }
    }
    // Reports the refused argument once with its own error and steps over it; those after it are
    // reported as unexpected.
    if (error) {
        registerError(end, errorParent, error, errorValue);
        arg_optind++;
    }
    while (arg_optind < argc) registerError(end, end, ARG_ENOMATCH, argv[arg_optind++]);
}

void checkPass(arg_hdr** table, struct arg_end* end) {
    int i = 0;
    do {
        if (table[i]->checkfn) {
            void* parent = table[i]->parent;
            const int error = table[i]->checkfn(parent);
            if (error != 0) registerError(end, parent, error, nullptr);
        }
    } while (!isTerminator(table[i++]));
}

}  // namespace

// Returns the number of registered errors, 0 for success. The table must end in a terminator and
// hold no null before it, which arg_nullcheck can test first.
int arg_parse(int argc, char** argv, void** argtable) {
    arg_hdr** table = reinterpret_cast<arg_hdr**>(argtable);
    resetPass(table);
    int endIndex = 0;
    while (!isTerminator(table[endIndex])) endIndex++;
    struct arg_end* end = reinterpret_cast<struct arg_end*>(table[endIndex]);
    // Without arguments nothing is scanned, but required entries still report that they are
    // missing.
    if (argc <= 0 || !argv) {
        checkPass(table, end);
        return end->count;
    }
    // getopt_long reorders the vector it scans: work on a copy.
    std::vector<char*> copy(argv, argv + argc);
    // Restores the null pointer that closes an argument vector.
    copy.push_back(nullptr);
    taggedPass(argc, copy.data(), table, end);
    untaggedPass(argc, copy.data(), table, end);
    // Skipped after a scan error: a refused value leaves its entry's count low, and the same
    // mistake would be reported twice.
    if (end->count == 0) checkPass(table, end);
    return end->count;
}

int arg_nullcheck(void** argtable) {
    if (!argtable) return 1;
    arg_hdr** table = reinterpret_cast<arg_hdr**>(argtable);
    int i = 0;
    do {
        // The null test comes before the terminator test, which reads the entry's flag.
        if (!table[i]) return 1;
    } while (!isTerminator(table[i++]));
    return 0;
}

// n counts the slots to release, terminator included, because the loop does not look for it. Each
// entry is a single block, and cleared slots make a repeated call do nothing.
void arg_freetable(void** argtable, size_t n) {
    if (!argtable) return;
    for (size_t i = 0; i < n; i++) {
        xfree(argtable[i]);
        argtable[i] = nullptr;
    }
}
