// Parses arbitrary argument vectors with the converter's own option table, as the program builds
// it: the bytes are split at NUL into the arguments after the program name. Each parse also prints
// its error report, the syntax line and the glossary, and reads every value the entries kept, so
// that a value pointing outside the argument vector shows up as a read of freed memory: the vector
// is freed before the entries.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/arg_kinds.h"
#include "app/cmdline.h"
#include "app/dbc_options.h"
#include "argtable/argtable3.h"
#include "core/log.h"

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

    // Path normalising only reads the file system (its messages are silenced).
    logSetOutputLevel(LOG_LEVEL_NONE);
    cOptions_t* options = optionsCreate();
    check(options != nullptr);
    cCommonArgs_t args{};
    cArgTableList_t table;
    check(optionsBuildTable(options, &args, &table, argc));
    check(arg_nullcheck(table.data()) == 0);
    struct arg_file* inputs = args.inputs;
    struct arg_end* errors = args.end;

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
    for (const std::string& dbc : options->dbcArgs) touch(dbc.c_str());
    for (const std::string& input : options->inputs) touch(input.c_str());

    arg_freetable(table.data(), table.size());
    optionsFree(options);
    return 0;
}
