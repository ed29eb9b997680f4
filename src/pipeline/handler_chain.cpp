// The frame handlers of a run: created back to front, configured from the CAN databases, and the
// first one chosen.
#include "pipeline/handler_chain.h"

#include <cstdlib>
#include <string>

#include "core/log.h"
#include "db/db_keys.h"
#include "db/pcre_pattern.h"

namespace {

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

// Registers reassembly and MUX unpacking for the CAN databases; true when at least one reassembly
// configuration was attempted, so that frames must pass through the transport-protocol handler.
bool configureTransport(const cDbChannelMap_t& canDbs, cTpHandler_t* tp, cMuxHandler_t* mux) {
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

}  // namespace

bool handlerChainBuild(cHandlerChain_t* chain, cFileSystem_t* outputBase, const cDbChannelMap_t* canDbs,
                       const cDbChannelMap_t* linDbs, uint8_t noAppendRoot, uint8_t concat, uint8_t pgnSrcMerge,
                       uint8_t pgnDstMerge) {
    chain->writer = csvWriterCreate(outputBase, canDbs, linDbs, noAppendRoot, concat, pgnSrcMerge, pgnDstMerge);
    if (chain->writer == nullptr) {
        return false;
    }
    chain->mux = muxHandlerCreate(chain->writer, nullptr);
    if (chain->mux == nullptr) {
        return false;
    }
    chain->tp = tpHandlerCreate(chain->mux);
    if (chain->tp == nullptr || !muxHandlerSetTarget(chain->mux, chain->tp)) {
        return false;
    }
    const bool configured = configureTransport(*canDbs, chain->tp, chain->mux);
    chain->first = configured ? static_cast<cBusMsgHandler_t*>(chain->tp) : chain->writer;
    return true;
}

void handlerChainFree(cHandlerChain_t* chain) {
    tpHandlerFree(chain->tp);
    muxHandlerFree(chain->mux);
    csvWriterFree(chain->writer);
    *chain = cHandlerChain_t{};
}
