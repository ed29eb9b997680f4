// Integer entries: decimal, or 0x / 0o / 0b prefixed values, with an optional KB, MB or GB suffix.
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "argtable/argtable3.h"

namespace {

// A value with the prefix "0<X>" (after blanks and a sign) in the given base; *end == str when the
// text has no such prefix or no digits after it.
long prefixedValue(const char* str, const char** end, char x, int base) {
    // strtol is given only the digits behind the prefix, so blanks, sign and prefix are taken off
    // by hand: "-0x1F" leaves "1F", reads 31 and returns -31.
    const char* p = str;
    while (isspace(static_cast<unsigned char>(*p))) p++;
    long sign = 1;
    if (*p == '+') {
        p++;
    } else if (*p == '-') {
        p++;
        sign = -1;
    }
    // The letter is upper-cased before the comparison, so x must be passed as a capital.
    if (p[0] != '0' || toupper(static_cast<unsigned char>(p[1])) != x) {
        *end = str;
        return 0;
    }
    p += 2;
    char* stop = nullptr;
    const long v = strtol(p, &stop, base);
    // A bare "0x" counts as no prefix. The decimal reading in intScan then takes the "0", stops at
    // "x", and the leftover text makes it a bad integer.
    if (stop == p) {
        *end = str;
        return 0;
    }
    *end = stop;
    if (v == LONG_MIN && sign < 0) return LONG_MAX;  // beyond int anyway; avoids negating LONG_MIN
    return sign * v;
}

// True when str is exactly the suffix, in any case.
bool hasSuffix(const char* str, const char* suffix) {
    // Both texts must end together: "kb" matches "KB", "KBs" does not. With an empty suffix this
    // tests that nothing is left.
    while (toupper(static_cast<unsigned char>(*str)) == toupper(static_cast<unsigned char>(*suffix))) {
        if (*str == '\0') return true;
        str++;
        suffix++;
    }
    return false;
}

void intReset(void* parent) { static_cast<arg_int*>(parent)->count = 0; }

int intScan(void* parent, const char* argval) {
    arg_int* e = static_cast<arg_int*>(parent);
    // Tested before anything is stored, because ival has room for maxcount values only.
    if (e->count >= e->hdr.maxcount) return ARG_ERR_MAXCOUNT;
    const char* end = argval;
    // An end still equal to argval means that this reading did not apply, so the next base is
    // tried and decimal comes last.
    long val = prefixedValue(argval, &end, 'X', 16);
    if (end == argval) val = prefixedValue(argval, &end, 'O', 8);
    if (end == argval) val = prefixedValue(argval, &end, 'B', 2);
    if (end == argval) {
        char* stop = nullptr;
        val = strtol(argval, &stop, 10);
        end = stop;
        if (end == argval) return ARG_ERR_BADINT;
    }
    int error = 0;
    if (val > INT_MAX || val < INT_MIN) error = ARG_ERR_OVERFLOW;
    struct Suffix {
        const char* text;
        long factor;
    };
    static const Suffix suffixes[] = {{"KB", 1024L}, {"MB", 1048576L}, {"GB", 1073741824L}};
    bool suffixed = false;
    for (const Suffix& s : suffixes) {
        if (!hasSuffix(end, s.text)) continue;
        suffixed = true;
        // The limit is divided instead of the value multiplied, so the product cannot overflow.
        // For KB the limit is 2147483647 / 1024 = 2097151: "2097151KB" passes and "2097152KB" is
        // refused. For GB the limits are 1 and -2.
        if (val > INT_MAX / s.factor || val < INT_MIN / s.factor)
            error = ARG_ERR_OVERFLOW;
        else
            val *= s.factor;
        break;
    }
    // Leftover text replaces an earlier overflow error, so such a value is reported as a bad
    // integer.
    if (!suffixed && !hasSuffix(end, "")) error = ARG_ERR_BADINT;
    // A failed value changes neither ival nor count, so earlier values stay valid.
    if (error == 0) e->ival[e->count++] = static_cast<int>(val);
    return error;
}

// Only the minimum is checked here; intScan has already enforced the maximum.
int intCheck(void* parent) {
    const arg_int* e = static_cast<arg_int*>(parent);
    return e->count < e->hdr.mincount ? ARG_ERR_MINCOUNT : 0;
}

void intError(void* parent, arg_dstr_t ds, int error, const char* argval, const char* progname) {
    const arg_hdr& hdr = static_cast<arg_int*>(parent)->hdr;
    argval = argval ? argval : "";
    arg_dstr_catf(ds, "%s: ", progname);
    // The shared count messages are tried first; the switch handles only the errors particular to
    // integers.
    if (arg_print_value_count_error_ds(ds, &hdr, error, argval)) {
        return;
    }
    switch (error) {
    case ARG_ERR_BADINT:
        arg_dstr_catf(ds, "invalid argument \"%s\" to option ", argval);
        arg_print_option_ds(ds, hdr.shortopts, hdr.longopts, hdr.datatype, "\n");
        break;
    case ARG_ERR_OVERFLOW:
        arg_dstr_cat(ds, "integer overflow at option ");
        arg_print_option_ds(ds, hdr.shortopts, hdr.longopts, hdr.datatype, " ");
        arg_dstr_catf(ds, "(%s is too large)\n", argval);
        break;
    default:
        break;
    }
}

}  // namespace

struct arg_int* arg_intn(const char* shortopts, const char* longopts, const char* datatype, int mincount,
                         int maxcount, const char* glossary) {
    if (maxcount < mincount) maxcount = mincount;
    const size_t n = static_cast<size_t>(maxcount > 0 ? maxcount : 0);
    // The values lie directly behind the struct in the same block, so the entry is released as one
    // piece and ival is never freed by itself.
    const size_t bytes = sizeof(arg_int) + n * sizeof(int);
    arg_int* e = static_cast<arg_int*>(xmalloc(bytes));
    memset(e, 0, bytes);
    e->hdr.flag = ARG_HASVALUE;
    e->hdr.shortopts = shortopts;
    e->hdr.longopts = longopts;
    e->hdr.datatype = datatype ? datatype : "<int>";
    e->hdr.glossary = glossary;
    e->hdr.mincount = mincount;
    e->hdr.maxcount = maxcount;
    e->hdr.parent = e;
    e->hdr.resetfn = intReset;
    e->hdr.scanfn = intScan;
    e->hdr.checkfn = intCheck;
    e->hdr.errorfn = intError;
    e->ival = reinterpret_cast<int*>(e + 1);
    return e;
}

// Callers tell an absent option from a given 0 by count, since the zeroed ival reads 0 in both
// cases.
struct arg_int* arg_int0(const char* shortopts, const char* longopts, const char* datatype, const char* glossary) {
    return arg_intn(shortopts, longopts, datatype, 0, 1, glossary);
}
