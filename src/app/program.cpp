#include "app/program.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/cmdline.h"
#include "app/dbc_options.h"
#include "app/exit_codes.h"
#include "app/input_reader.h"
#include "core/log.h"
#include "core/platform.h"
#include "db/db_keys.h"
#include "db/pcre_pattern.h"
#include "pipeline/csv_writer.h"
#include "pipeline/mux_handler.h"
#include "pipeline/tp_handler.h"

namespace {

const char* const kSeparator = "-------------------------------------------------------------------------------\n";

// The four bus channels of a "MUXTP#a:b:c:d" text, each cut to its low 8 bits; false when it is not one.
bool parseMuxChannels(const std::string& text, uint8_t channels[4]) {
    // "$" is the end of the text, as for the DBC arguments: the whole text is the four channels (a
    // value read from a DBC line never holds a line feed anyway).
    cPcrePattern_t pattern;
    if (!pattern.compile(R"re(^MUXTP#(\d+)\:(\d+)\:(\d+)\:(\d+)$)re", PCRE2_DOLLAR_ENDONLY)) {
        return false;
    }
    const int rc = pattern.match(text);
    if (rc < 5) {
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        const std::string digits(pattern.group(text, rc, i + 1));
        channels[i] = static_cast<uint8_t>(std::strtoul(digits.c_str(), nullptr, 10) & 0xFFu);
    }
    return true;
}

void addTpConfig(cTpHandler_t* tp, uint32_t busKind, uint8_t channel, uint32_t key, uint32_t tpType) {
    if (!tpHandlerAddConfig(tp, busKind, channel, key, tpType)) {
        LOG_ERROR("Failed to add TP config");
    }
}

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

}  // namespace

bool programConfigureTransport(const cDbChannelMap_t& canDbs, cTpHandler_t* tp, cMuxHandler_t* mux) {
    bool configured = false;
    for (const auto& [channel, databases] : canDbs) {
        for (const cDb_t* db : databases) {
            if (db->busKind == BUS_KIND_CAN_PGN) {
                // Connection management (PGN 0xEC00) carries every J1939 transport session.
                addTpConfig(tp, BUS_KIND_CAN_PGN, channel, dbPgnMsgKey(0xEC0000u, 1), TP_TYPE_J1939TP);
                configured = true;
            }
            for (const auto& [key, msg] : db->messages) {
                if (msg.tpType == TP_TYPE_NONE) {
                    continue;
                }
                addTpConfig(tp, db->busKind, channel, key, msg.tpType);
                configured = true;
                if (msg.tpType == TP_TYPE_MUXTP) {
                    uint8_t channels[4] = {};
                    if (!parseMuxChannels(msg.tpText, channels) ||
                        !muxHandlerAddConfig(mux, BUS_KIND_CAN, channel, key, channels)) {
                        LOG_ERROR("Failed to add MUX config");
                    }
                }
            }
        }
    }
    return configured;
}

int programMain(int argc, char** argv) {
    int exitCode = EXITCODE_FAILURE;
    cOptions_t* options = optionsCreate();
    if (options == nullptr) {
        return exitCode;
    }
    if (!optionsParse(options, argc, argv, &exitCode)) {
        optionsFree(options);
        return exitCode;
    }
    // Frames of a database that could not be used are missing from the rows: no input may go.
    if (options->dbcUnusable == 1) {
        options->reader.deleteConverted = 0;
    }

    cCsvWriter_t* writer = nullptr;
    cMuxHandler_t* mux = nullptr;
    cTpHandler_t* tp = nullptr;
    cInputReader_t* reader = nullptr;
    writer = csvWriterCreate(options->outputBase, &options->canDbs, &options->linDbs, options->reader.noAppendRoot,
                             options->concat, options->pgnSrcMerge, options->pgnDstMerge);
    if (writer != nullptr) {
        mux = muxHandlerCreate(writer, nullptr);
    }
    if (mux != nullptr) {
        tp = tpHandlerCreate(mux);
    }
    if (tp != nullptr && muxHandlerSetTarget(mux, tp)) {
        bool configured = programConfigureTransport(options->canDbs, tp, mux);
        cBusMsgHandler_t* first = configured ? static_cast<cBusMsgHandler_t*>(tp) : writer;
        reader = inputReaderCreate(options->root, options->outputBase, 0, &options->reader, first);
        if (reader != nullptr) {
            // The writer may hold every free file handle after an input held in memory was closed.
            reader->handleRoom = csvWriterHandleRoom(writer);
            uint64_t t0 = platformClockMs();
            exitCode = inputReaderRun(reader, options->inputs);
            if (options->dbcUnusable == 1) {
                exitCode |= EXITCODE_DBC_UNUSABLE;
            }
            uint64_t t1 = platformClockMs();
            printSummaries(reader, tp, writer, t0, t1);
        }
    }

    optionsFree(options);
    inputReaderFree(reader);
    tpHandlerFree(tp);
    muxHandlerFree(mux);
    csvWriterFree(writer);
    return exitCode;
}
