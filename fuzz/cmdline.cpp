// Parses arbitrary argument vectors with the converter's option table: the bytes are split at NUL
// into the arguments after the program name. Each parse also prints its error report, the syntax
// line and the glossary, and reads every value the entries kept, so that a value pointing outside
// the argument vector shows up as a read of freed memory: the vector is freed before the entries.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/arg_kinds.h"
#include "app/options.h"
#include "argtable/argtable3.h"

namespace {

void check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

void touch(const char* text) {
    volatile size_t n = strlen(text);
    (void)n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char*> argv;
    argv.push_back(strdup("pellomar"));
    const char* p = reinterpret_cast<const char*>(data);
    const char* end = p + size;
    while (p < end && argv.size() < 64) {
        const char* nul = static_cast<const char*>(memchr(p, '\0', static_cast<size_t>(end - p)));
        const char* stop = nul ? nul : end;
        argv.push_back(strndup(p, static_cast<size_t>(stop - p)));
        p = nul ? nul + 1 : end;
    }
    const int argc = static_cast<int>(argv.size());
    std::vector<char*> given = argv;
    argv.push_back(nullptr);

    cOptions_t options{};
    optionsInit(&options);
    cArgTableList_t table;
    table.push_back(arg_lit0(nullptr, "help", "display this help and exit"));
    table.push_back(arg_lit0("v", "version", "display tool version and exit"));
    table.push_back(arg_int0(nullptr, "verbosity", "<n>", "verbosity"));
    table.push_back(arg_lit0(nullptr, "non-interactive", "non-interactive"));
    table.push_back(arg_lit0("d", "delete-converted", "delete"));
    table.push_back(arg_lit0("X", "no-append-root", "no append"));
    table.push_back(arg_int0("b", "buffer", "<n>", "buffer"));
    // No path callbacks: normalising would stat the fuzzer's texts on the real file system.
    table.push_back(arg_file0("p", "password-file", "<file>", "passwords", nullptr, nullptr, nullptr));
    check(optionsToolAddArgs(&options, &table));
    table.push_back(arg_file0("O", "output-directory", "<file>", "output", nullptr, nullptr, nullptr));
    table.push_back(arg_lit0("i", "input-files=<file(s)/folder(s)>", "inputs"));
    auto* inputs = arg_filen(nullptr, nullptr, "file(s)/folder(s)", 1, argc - 1, nullptr, nullptr, nullptr, nullptr);
    table.push_back(inputs);
    auto* errors = arg_end(20);
    table.push_back(errors);
    check(arg_nullcheck(table.data()) == 0);

    const int n = arg_parse(argc, argv.data(), table.data());
    check(n == errors->count && n <= 20);
    check(inputs->count <= argc - 1 || (argc == 1 && inputs->count == 0));
    // argv itself is left as it was given.
    for (int i = 0; i < argc; i++) check(argv[i] == given[i]);

    arg_dstr_t ds = arg_dstr_create();
    arg_print_errors_ds(ds, errors, "pellomar");
    arg_print_syntaxv_ds(ds, table.data(), "\n");
    arg_print_glossary_ds(ds, table.data(), "  %-40s %s\n");
    touch(arg_dstr_cstr(ds));
    arg_dstr_destroy(ds);

    for (int i = 0; i < inputs->count; i++) {
        touch(inputs->filename[i]);
        touch(inputs->basename[i]);
        touch(inputs->extension[i]);
    }
    // The check callbacks hold copies: they stay readable once the vector is gone.
    for (char* arg : given) free(arg);
    for (const std::string& dbc : options.dbcArgs) touch(dbc.c_str());

    arg_freetable(table.data(), table.size());
    optionsDeinit(&options);
    return 0;
}
