// getopt_long: short options, long options with the "*" prefix families, and the reordering that
// moves non-options behind the options.
#include <cstring>

#include "argtable/argtable3.h"

int arg_optind = 1;
int arg_optopt = '?';
int arg_optreset = 0;
char* arg_optarg = nullptr;

namespace {

char kEmpty[] = "";
char* place = kEmpty;     // the rest of the argument being scanned
int nonoptStart = -1;     // first non-option skipped over
int nonoptEnd = -1;       // first option after the skipped non-options

int gcd(int a, int b) {
    int c = a % b;
    while (c != 0) {
        a = b;
        b = c;
        c = a % b;
    }
    return b;
}

// Exchanges the block [start, end) of non-options with the block [end, optEnd) of options, keeping
// the order inside each block.
void permute(int start, int end, int optEnd, char* const* argv) {
    char** args = const_cast<char**>(argv);
    const int nonopts = end - start;
    const int opts = optEnd - end;
    if (nonopts <= 0 || opts <= 0) return;
    const int cycles = gcd(nonopts, opts);
    const int cycleLength = (optEnd - start) / cycles;
    for (int i = 0; i < cycles; i++) {
        const int cycleStart = end + i;
        int pos = cycleStart;
        for (int j = 0; j < cycleLength; j++) {
            if (pos >= end)
                pos -= nonopts;
            else
                pos += opts;
            char* swap = args[pos];
            args[pos] = args[cycleStart];
            args[cycleStart] = swap;
        }
    }
}

int badArgument(const char* optstring) { return *optstring == ':' ? ':' : '?'; }

// Matches the long option whose text (after "--") is in place. A long name containing "*" is
// compared over the characters before the "*" when the text carries a value, and its value is then
// the whole text.
int getopt_long_match(char* const* argv, const char* optstring, const struct option* longopts, int* idx) {
    char* current = place;
    arg_optind++;
    char* hasEqual = strchr(current, '=');
    const size_t nameLength = hasEqual ? static_cast<size_t>(hasEqual - current) : strlen(current);
    if (hasEqual) hasEqual++;

    int match = -1;
    bool exact = false;
    bool ambiguous = false;
    for (int i = 0; longopts[i].name; i++) {
        const char* name = longopts[i].name;
        const char* star = strchr(name, '*');
        size_t n = nameLength;
        if (star && hasEqual) n = static_cast<size_t>(star - name);
        if (strncmp(current, name, n) != 0) continue;
        if (strlen(name) == nameLength) {
            match = i;
            exact = true;
            break;
        }
        if (match == -1) {
            match = i;
        } else if (longopts[i].has_arg != longopts[match].has_arg || longopts[i].flag != longopts[match].flag ||
                   longopts[i].val != longopts[match].val) {
            ambiguous = true;
        }
    }
    if (match == -1 || (!exact && ambiguous)) {
        arg_optopt = 0;
        return '?';
    }
    const option& opt = longopts[match];
    if (opt.has_arg == no_argument && hasEqual) {
        arg_optopt = opt.flag ? 0 : opt.val;
        return '?';
    }
    if (opt.has_arg == required_argument) {
        if (hasEqual)
            arg_optarg = strchr(opt.name, '*') ? current : hasEqual;
        else
            arg_optarg = argv[arg_optind++];  // null at the end of the vector
        if (!arg_optarg) {
            arg_optopt = opt.flag ? 0 : opt.val;
            arg_optind--;
            return badArgument(optstring);
        }
    }
    if (idx) *idx = match;
    if (opt.flag) {
        *opt.flag = opt.val;
        return 0;
    }
    return opt.val;
}

}  // namespace

int getopt_long(int argc, char* const* argv, const char* optstring, const struct option* longopts, int* longindex) {
    if (!optstring || !argv) return -1;
    if (arg_optind == 0) arg_optind = arg_optreset = 1;

    arg_optarg = nullptr;
    if (arg_optreset) nonoptStart = nonoptEnd = -1;

    for (;;) {
        if (!(arg_optreset || !*place)) break;
        arg_optreset = 0;
        if (arg_optind >= argc) {
            place = kEmpty;
            if (nonoptEnd != -1) {
                permute(nonoptStart, nonoptEnd, arg_optind, argv);
                arg_optind -= nonoptEnd - nonoptStart;
            } else if (nonoptStart != -1) {
                arg_optind = nonoptStart;
            }
            nonoptStart = nonoptEnd = -1;
            return -1;
        }
        place = argv[arg_optind];
        if (*place != '-' || (place[1] == '\0' && strchr(optstring, '-') == nullptr)) {
            place = kEmpty;  // a non-option
            if (nonoptStart == -1) {
                nonoptStart = arg_optind;
            } else if (nonoptEnd != -1) {
                permute(nonoptStart, nonoptEnd, arg_optind, argv);
                nonoptStart = arg_optind - (nonoptEnd - nonoptStart);
                nonoptEnd = -1;
            }
            arg_optind++;
            continue;
        }
        if (nonoptStart != -1 && nonoptEnd == -1) nonoptEnd = arg_optind;
        // "-" alone is left to the short options below; "--" ends the options.
        if (place[1] != '\0' && *++place == '-' && place[1] == '\0') {
            arg_optind++;
            place = kEmpty;
            if (nonoptEnd != -1) {
                permute(nonoptStart, nonoptEnd, arg_optind, argv);
                arg_optind -= nonoptEnd - nonoptStart;
            }
            nonoptStart = nonoptEnd = -1;
            return -1;
        }
        break;
    }

    if (longopts && place != argv[arg_optind] && *place == '-') {
        place++;  // "--name"
        const int c = getopt_long_match(argv, optstring, longopts, longindex);
        place = kEmpty;
        return c;
    }

    const int c = static_cast<unsigned char>(*place++);
    const char* letter = (c == ':' || c == '\0' || (c == '-' && *place != '\0')) ? nullptr : strchr(optstring, c);
    if (!letter) {
        if (c == '-' && *place == '\0') return -1;  // "-" when '-' is not an option
        if (!*place) ++arg_optind;
        arg_optopt = c;
        return '?';
    }
    if (letter[1] != ':') {  // takes no value
        if (!*place) ++arg_optind;
    } else {
        if (*place) {
            arg_optarg = place;  // "-bVALUE"
        } else {
            if (++arg_optind >= argc) {
                place = kEmpty;
                arg_optopt = c;
                return badArgument(optstring);
            }
            arg_optarg = argv[arg_optind];
        }
        place = kEmpty;
        ++arg_optind;
    }
    return c;
}
