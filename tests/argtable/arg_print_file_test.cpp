// The printing functions that write to a FILE*: the syntax line, the glossary and the error report.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "argtable/argtable3.h"
#include "parse_helpers.h"

namespace {

// What print writes to a temporary file, read back from its start.
template <typename Print>
std::string printedToFile(Print print) {
    FILE* file = std::tmpfile();
    // ASSERT macros cannot be used in a function that returns a value, so the failure is recorded
    // by hand and an empty text returned.
    if (file == nullptr) {
        ADD_FAILURE() << "no temporary file";
        return {};
    }
    print(file);
    // C requires a flush or a repositioning between writing and reading the same stream; the
    // rewind then lets the loop start at the first byte.
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char chunk[256];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        // The chunk is not null-terminated, so the count from fread sets how much is appended.
        text.append(chunk, got);
    }
    std::fclose(file);
    return text;
}

class ArgPrintFile : public ::testing::Test {
protected:
    void SetUp() override {
        end = arg_end(10);
        table = {arg_lit0("v", "verbose", "say more"), arg_int0("b", "buffer", "<n>", "buffer size"),
                 arg_intn(nullptr, "level", "<k>", 1, 1, "level to use"), arg_lit0("q", nullptr, nullptr), end};
    }
    void TearDown() override { arg_freetable(table.data(), table.size()); }

    struct arg_end* end = nullptr;
    std::vector<void*> table;
};

TEST_F(ArgPrintFile, WritesTheSyntaxLine) {
    // --level has a minimum count of 1 and therefore appears without brackets.
    EXPECT_EQ(printedToFile([&](FILE* f) { arg_print_syntaxv(f, table.data(), "\n"); }),
              " [-v|--verbose] [-b|--buffer=<n>] --level=<k> [-q]\n");
    EXPECT_EQ(printedToFile([&](FILE* f) { arg_print_syntaxv(f, table.data(), nullptr); }),
              " [-v|--verbose] [-b|--buffer=<n>] --level=<k> [-q]");
}

TEST_F(ArgPrintFile, WritesTheGlossaryInTheGivenOrTheDefaultFormat) {
    // The -q entry has no description text and is left out of the glossary, although the syntax
    // line shows it.
    EXPECT_EQ(printedToFile([&](FILE* f) { arg_print_glossary(f, table.data(), nullptr); }),
              "  -v, --verbose        say more\n"
              "  -b, --buffer=<n>     buffer size\n"
              "  --level=<k>          level to use\n");
    // A given format receives the option's name and then its description, and replaces the padding
    // and the newline, so the entries run together.
    EXPECT_EQ(printedToFile([&](FILE* f) { arg_print_glossary(f, table.data(), "%s: %s;"); }),
              "-v, --verbose: say more;-b, --buffer=<n>: buffer size;--level=<k>: level to use;");
}

TEST_F(ArgPrintFile, WritesEveryErrorOfAParseInItsOrder) {
    const struct {
        std::vector<std::string> args;
        const char* report;
    } cases[] = {
        {{"-b", "x1", "--foo", "stray", "--level=2"},
         "tool: invalid argument \"x1\" to option -b|--buffer=<n>\n"
         "tool: invalid option \"--foo\"\n"
         "tool: unexpected argument \"stray\"\n"},
        {{"-v"}, "tool: missing option --level=<k>\n"},
        {{"--level=1"}, ""},
    };
    // All cases share one table: each parse starts by resetting the entries, so errors of an
    // earlier row do not return. "stray" is unexpected because no entry here takes positionals.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        // Both vectors must outlive the printing below, since the registered errors refer to the
        // argument text.
        std::vector<std::string> storage;
        std::vector<char*> argv;
        parseArguments(table.data(), "pellomar", c.args, &storage, &argv);
        EXPECT_EQ(printedToFile([&](FILE* f) { arg_print_errors(f, end, "tool"); }), c.report);
        // Printing does not use up the errors, so a second pass under another program name can be
        // compared with the text built in memory.
        EXPECT_EQ(printedToFile([&](FILE* f) { arg_print_errors(f, end, "pellomar"); }), errorReport(end, "pellomar"));
    }
}

}  // namespace
