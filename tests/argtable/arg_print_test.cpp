// Usage printing: the verbose syntax line and the glossary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "argtable/argtable3.h"

namespace {

// The brace-built entries passed in belong to this helper from here on: arg_freetable releases
// each of them, so a caller must not keep or reuse an entry. The text is copied into a std::string
// before arg_dstr_destroy, since arg_dstr_cstr points into the buffer that call frees.
std::string syntaxOf(std::vector<void*> table) {
    arg_dstr_t ds = arg_dstr_create();
    arg_print_syntaxv_ds(ds, table.data(), "\n");
    std::string s = arg_dstr_cstr(ds);
    arg_dstr_destroy(ds);
    arg_freetable(table.data(), table.size());
    return s;
}

TEST(ArgPrintSyntax, RepeatsEachEntryByItsCounts) {
    struct Case {
        const char* name;
        int mincount;
        int maxcount;
        const char* expected;
    };
    // Mandatory copies come first without brackets, then the optional rest in brackets. With
    // counts 2 and 5, two bare copies are followed by one bracketed copy and "...", which stands
    // for the three optional ones. Up to two optional copies are written out in full. A maximum
    // below the minimum adds nothing optional, so 2 and 0 print two bare copies.
    const Case cases[] = {
        {"optional", 0, 1, " [-b|--buffer=<n>]\n"},
        {"two optional", 0, 2, " [-b|--buffer=<n>] [-b|--buffer=<n>]\n"},
        {"many optional", 0, 99, " [-b|--buffer=<n>]...\n"},
        {"mandatory", 1, 1, " -b|--buffer=<n>\n"},
        {"mandatory and one more", 1, 2, " -b|--buffer=<n> [-b|--buffer=<n>]\n"},
        {"two mandatory and more", 2, 5, " -b|--buffer=<n> -b|--buffer=<n> [-b|--buffer=<n>]...\n"},
        {"max below min", 2, 0, " -b|--buffer=<n> -b|--buffer=<n>\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(syntaxOf({arg_intn("b", "buffer", "<n>", c.mincount, c.maxcount, nullptr), arg_end(1)}), c.expected)
            << c.name;
}

// A value follows a long name after "=" but a lone short name after a space. Each letter of "ab"
// and each comma-separated part of "one,two" becomes its own alternative.
TEST(ArgPrintSyntax, WritesShortLongAndPositionalForms) {
    EXPECT_EQ(syntaxOf({arg_lit0(nullptr, "help", nullptr), arg_lit0("v", "version", nullptr),
                        arg_int0("n", nullptr, "<n>", nullptr), arg_lit0("ab", "one,two", nullptr),
                        arg_intn(nullptr, nullptr, "file(s)", 1, 1, nullptr), arg_end(1)}),
              " [--help] [-v|--version] [-n <n>] [-a|-b|--one|--two] file(s)\n");
}

TEST(ArgPrintGlossary, WritesOneLinePerEntryWithAGlossary) {
    // The entry for -q has a null glossary, so no line is expected for it.
    std::vector<void*> table = {arg_lit0(nullptr, "help", "display this help and exit"),
                                arg_int0("b", "buffer", "<n>", "buffer size"), arg_lit0("q", nullptr, nullptr),
                                arg_end(1)};
    arg_dstr_t ds = arg_dstr_create();
    arg_print_glossary_ds(ds, table.data(), "  %-20s %s\n");
    EXPECT_STREQ(arg_dstr_cstr(ds),
                 "  --help               display this help and exit\n"
                 "  -b, --buffer=<n>     buffer size\n");
    arg_dstr_destroy(ds);
    arg_freetable(table.data(), table.size());
}

TEST(ArgDstr, AppendsFormattedTextBeyondAnyFixedSize) {
    arg_dstr_t ds = arg_dstr_create();
    const std::string big(5000, 'x');
    arg_dstr_catf(ds, "%s:%d", big.c_str(), 42);
    arg_dstr_catc(ds, '!');
    EXPECT_EQ(std::string(arg_dstr_cstr(ds)), big + ":42!");
    arg_dstr_reset(ds);
    arg_dstr_cat(ds, "a");
    EXPECT_STREQ(arg_dstr_cstr(ds), "a");
    arg_dstr_destroy(ds);
}

}  // namespace
