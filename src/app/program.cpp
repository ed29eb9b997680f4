#include "app/program.h"

#include <cstdio>
#include <new>

#include "app/cmdline.h"
#include "app/dbc_options.h"
#include "app/exit_codes.h"
#include "app/input_reader.h"
#include "core/log.h"
#include "core/out_of_memory.h"
#include "core/platform.h"
#include "pipeline/handler_chain.h"

namespace {

const char* const kSeparator = "-------------------------------------------------------------------------------\n";

void printSummaries(const cInputReader_t* reader, cTpHandler_t* tp, const cCsvWriter_t* writer, uint64_t t0,
                    uint64_t t1) {
    std::printf("%s", kSeparator);
    std::printf("Reader summary\n- Files: %llu\n- Messages: %llu\n- Size: %llu MB\n",
                static_cast<unsigned long long>(reader->files), static_cast<unsigned long long>(reader->messages),
                static_cast<unsigned long long>(reader->bytes >> 20));
    if (const cTpSummary_t* summary = tpHandlerSummary(tp)) {
        std::printf("%s", kSeparator);
        std::printf("Transport protocol summary\n- Successful sessions: %llu\n- Failed sessions: %llu\n"
                    "- Unfinished sessions: %llu\n",
                    static_cast<unsigned long long>(summary->successful),
                    static_cast<unsigned long long>(summary->failed),
                    static_cast<unsigned long long>(summary->unfinished));
    }
    if (const cCsvWriterSummary_t* summary = csvWriterSummary(writer)) {
        std::printf("%s", kSeparator);
        std::printf("Writer summary\n- Files: %llu\n- Messages: %llu\n- Signals: %llu\n",
                    static_cast<unsigned long long>(summary->files),
                    static_cast<unsigned long long>(summary->written.rows),
                    static_cast<unsigned long long>(summary->written.values));
    }
    std::printf("%s", kSeparator);
    std::printf("Execution time: %u s\n", static_cast<unsigned>(static_cast<int32_t>(t1 - t0) / 1000));
    std::printf("%s", kSeparator);
    std::fflush(stdout);
}

int runConverter(int argc, char** argv, bool* parsed) {
    int exitCode = EXITCODE_FAILURE;
    cOptions_t* options = optionsCreate();
    if (options == nullptr) {
        return exitCode;
    }
    if (!optionsParse(options, argc, argv, &exitCode)) {
        optionsFree(options);
        return exitCode;
    }
    *parsed = true;
    // Options or databases that could not be held whole would convert less than was asked for.
    if (outOfMemoryNoted()) {
        optionsFree(options);
        return exitCode;
    }
    // Frames of a database that could not be used are missing from the rows: no input may go.
    if (options->dbcUnusable == 1) {
        options->reader.deleteConverted = 0;
    }

    cHandlerChain_t chain;
    cInputReader_t* reader = nullptr;
    if (handlerChainBuild(&chain, options->outputBase, &options->canDbs, &options->linDbs,
                          options->reader.noAppendRoot, options->concat, options->pgnSrcMerge,
                          options->pgnDstMerge) &&
        !outOfMemoryNoted()) {  // a reassembly left unconfigured would pass its frames on as messages
        reader = inputReaderCreate(options->root, options->outputBase, 0, &options->reader, chain.first);
        if (reader != nullptr) {
            // The writer may hold every free file handle after an input held in memory was closed.
            reader->handleRoom = csvWriterHandleRoom(chain.writer);
            uint64_t t0 = platformClockMs();
            exitCode = inputReaderRun(reader, options->inputs);
            if (options->dbcUnusable == 1) {
                exitCode |= EXITCODE_DBC_UNUSABLE;
            }
            uint64_t t1 = platformClockMs();
            printSummaries(reader, chain.tp, chain.writer, t0, t1);
        }
    }

    optionsFree(options);
    inputReaderFree(reader);
    handlerChainFree(&chain);
    return exitCode;
}

}  // namespace

int programMain(int argc, char** argv) {
    // A CSV file that reaches the file-size limit fails its write, so the input is kept and the run fails.
    platformIgnoreFileSizeSignal();
    bool parsed = false;
    int exitCode = EXITCODE_FAILURE;
    try {
        exitCode = runConverter(argc, argv, &parsed);
    } catch (const std::bad_alloc&) {
        outOfMemoryNote();
    }
    // What ran out of memory outside an input fails the run. Before the options are read the
    // output level is not known yet: the line is written whatever it will be.
    if (outOfMemoryTake()) {
        exitCode = EXITCODE_FAILURE;
        if (!parsed || logOutputLevel <= LOG_LEVEL_ERROR) {
            logWrite(LOG_LEVEL_ERROR, nullptr, "Out of memory");
        }
    }
    return exitCode;
}
