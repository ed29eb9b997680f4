// The common command line: the entry table, argtable3's parse and the start-up steps that every
// tool of this kind shares. The tool adds its own entries and work through cOptionsOps_t.
#include "app/cmdline.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>

#include "app/arg_kinds.h"
#include "app/cmdline_version.h"
#include "app/common_root.h"
#include "app/exit_codes.h"
#include "app/passwords.h"
#include "argtable/argtable3.h"
#include "core/fs.h"
#include "core/log.h"
#include "core/out_of_memory.h"

namespace {

constexpr const char* kProgramName = "pellomar";
constexpr int kMaxErrors = 20;

void buildLeadingEntries(cOptions_t* options, cCommonArgs_t* args, cArgTableList_t* table) {
    args->help = optionsTableAppend(table, arg_lit0(nullptr, "help", "display this help and exit"));
    args->version = optionsTableAppend(table, arg_lit0("v", "version", "display tool version and exit"));
    args->verbosity = optionsTableAppend(
        table, arg_int0(nullptr, "verbosity", "<n>", "verbosity level (0 to 4, 0=disable, 4=verbose, default=2)"));
    args->nonInteractive =
        optionsTableAppend(table, arg_lit0(nullptr, "non-interactive", "does not print any progress output"));
    args->deleteConverted =
        optionsTableAppend(table, arg_lit0("d", "delete-converted", "deletes files after conversion if specified"));
    args->noAppendRoot =
        optionsTableAppend(table, arg_lit0("X", "no-append-root", "do not add \"_out\" when converting folders"));
    args->buffer = optionsTableAppend(
        table, arg_int0("b", "buffer", "<n>", "buffer size in bytes. 0 disables and -1 takes entire file"));
    args->passwordFile = optionsTableAppend(
        table, arg_file0("p", "password-file", "<file>", "path to decryption passwords file (default=passwords.json)",
                         optionsCollectPath, optionsPathError, &options->passwordFile));
}

void buildTrailingEntries(cOptions_t* options, cCommonArgs_t* args, cArgTableList_t* table, int argc) {
    args->outputDirectory =
        optionsTableAppend(table, arg_file0("O", "output-directory", "<file>", "path to output files",
                                            optionsCollectPath, optionsPathError, &options->outputDirectory));
    // Shown in the usage only: the inputs are always the positional arguments.
    args->inputFiles = optionsTableAppend(table, arg_lit0("i", "input-files=<file(s)/folder(s)>",
                                                          "paths to input files/folders (must have common root)"));
    args->inputs = optionsTableAppend(table, arg_filen(nullptr, nullptr, "file(s)/folder(s)", 1, argc - 1, nullptr,
                                                       optionsCollectPath, optionsPathError, &options->inputs));
    args->end = optionsTableAppend(table, arg_end(kMaxErrors));
}

// One ERROR line whatever the output level: the level is set only from a command line that was
// accepted, and a refused one must not end the run without a word.
void logRefusedCommandLine(const std::string& problem) {
    logWrite(LOG_LEVEL_ERROR, nullptr, "Invalid command line: %s (see %s --help)", problem.c_str(), kProgramName);
}

// The first error in argtable3's own words, without the program name in front.
std::string firstParseError(struct arg_end* end) {
    arg_dstr_t ds = arg_dstr_create();
    arg_print_errors_ds(ds, end, kProgramName);
    std::string text = arg_dstr_cstr(ds);
    arg_dstr_destroy(ds);
    text.erase(std::min(text.find('\n'), text.size()));
    const std::string prefix = std::string(kProgramName) + ": ";
    if (text.rfind(prefix, 0) == 0) {
        text.erase(0, prefix.size());
    }
    return text;
}

// The first registered error decides the exit code; only the general errors are printed.
int exitCodeForParseErrors(struct arg_end* end) {
    logRefusedCommandLine(firstParseError(end));
    if (end->error[0] == argCheckCallbackError(kPathCheckEmpty)) {
        return EXITCODE_MISSING_OPTION_VALUE;  // as an empty value written after "=" is
    }
    switch (end->error[0]) {
        case ARG_ENOMATCH:  // also an integer option whose value is no integer
            return EXITCODE_INVALID_ARGUMENT;
        case ARG_EMISSARG:
            return EXITCODE_MISSING_OPTION_VALUE;
        default:
            arg_print_errors(stdout, end, kProgramName);
            return EXITCODE_COMMAND_LINE_ERROR;
    }
}

}  // namespace

bool optionsVerbosityToLevel(int verbosity, int32_t* level) {
    static const int32_t kLevels[] = {LOG_LEVEL_NONE, LOG_LEVEL_FATAL, LOG_LEVEL_ERROR,
                                      LOG_LEVEL_WARN, LOG_LEVEL_INFO,  LOG_LEVEL_INFO};
    if (verbosity < 0 || verbosity > 5) {
        return false;
    }
    *level = kLevels[verbosity];
    return true;
}

void optionsPrintUsage(FILE* out, void** table) {
    std::fprintf(out, "Usage: %s", kProgramName);
    arg_print_syntaxv(out, table, "\n\n");
    arg_print_glossary(out, table, "  %-40s %s\n");
}

bool optionsBuildTable(cOptions_t* options, cCommonArgs_t* args, cArgTableList_t* table, int argc) {
    // Room for every entry up front, so that no append can fail half-way and leave an entry
    // outside the table that frees it.
    table->reserve(64);
    buildLeadingEntries(options, args, table);
    if (options->ops->addArgs != nullptr && !options->ops->addArgs(options, table)) {
        return false;
    }
    buildTrailingEntries(options, args, table, argc);
    return true;
}

bool optionsProcessCommon(cOptions_t* options, cCommonArgs_t* args, void** table, int argc, char** argv,
                          int* exitCode) {
    // An empty argument vector has nothing to parse, not even the program name.
    if (argc < 1 || argv == nullptr) {
        optionsPrintUsage(stdout, table);
        return false;
    }
    const int errorCount = arg_parse(argc, argv, table);

    // Help and version win over parse errors.
    if (args->help->count > 0 || argc == 1) {
        optionsPrintUsage(stdout, table);
        return false;
    }
    if (args->version->count > 0) {
        optionsPrintVersion(stdout);
        *exitCode = EXITCODE_OK;
        return false;
    }
    if (errorCount > 0) {
        *exitCode = exitCodeForParseErrors(args->end);
        return false;
    }

    int32_t level = LOG_LEVEL_ERROR;
    if (args->verbosity->count > 0 && !optionsVerbosityToLevel(args->verbosity->ival[0], &level)) {
        logRefusedCommandLine("--verbosity=" + std::to_string(args->verbosity->ival[0]) + " is outside 0 to 5");
        *exitCode = EXITCODE_INVALID_ARGUMENT;
        return false;
    }
    logSetOutputLevel(level);

    cReaderOptions_t& reader = options->reader;
    reader.deleteConverted = args->deleteConverted->count > 0 ? 1 : 0;
    reader.noAppendRoot = args->noAppendRoot->count > 0 ? 1 : 0;
    reader.nonInteractive = args->nonInteractive->count > 0 ? 1 : 0;
    reader.bufferSize = args->buffer->count > 0 ? static_cast<int64_t>(args->buffer->ival[0]) : -1;

    if (!optionsLoadPasswords(options, exitCode)) {
        return false;
    }
    LOG_INFO("%ld password(s) loaded", static_cast<long>(reader.passwords.size()));

    if (!optionsFindCommonRoot(options, exitCode)) {
        return false;
    }
    options->root = fsLocalCreate(options->commonRoot);
    if (options->root == nullptr) {
        LOG_ERROR("Could not open input folder %s", options->commonRoot.c_str());
        return false;
    }
    options->outputBase = options->root;
    if (!options->outputDirectory.empty()) {
        options->outputBase = fsLocalCreate(options->outputDirectory.front());
        if (options->outputBase == nullptr) {
            LOG_ERROR("Invalid output path: %s", options->outputDirectory.front().c_str());
            return false;
        }
    }
    return true;
}

bool optionsParse(cOptions_t* options, int argc, char** argv, int* exitCode) {
    if (options == nullptr || exitCode == nullptr) {
        return false;
    }
    cArgTableList_t table;
    bool ok = false;
    try {
        cCommonArgs_t args{};
        if (!optionsBuildTable(options, &args, &table, argc)) {
            arg_freetable(table.data(), table.size());
            return false;
        }
        if (arg_nullcheck(table.data()) != 0) {
            *exitCode = EXITCODE_FAILURE;
        } else {
            ok = optionsProcessCommon(options, &args, table.data(), argc, argv, exitCode);
            if (ok && options->ops->postParse != nullptr) {
                ok = options->ops->postParse(options);
            }
        }
    } catch (const std::bad_alloc&) {
        outOfMemoryNote();
        *exitCode = EXITCODE_FAILURE;
        ok = false;
    }
    arg_freetable(table.data(), table.size());
    return ok;
}
