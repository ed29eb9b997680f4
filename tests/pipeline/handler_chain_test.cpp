/*
 * Builds the whole handler chain from a one-message CAN database per case and checks how it is
 * wired and what the MUX handler was configured with. Each case gives a transport type and text;
 * the build turns these into a first handler and, for a valid MUX carrier, one channel map. The
 * chain must build even when the MUX text is rejected, so a failure shows only in the log and in
 * an empty configuration table.
 */
#include "pipeline/handler_chain.h"

#include <gtest/gtest.h>

#include <string>

#include "core/log.h"
#include "support/common/captured_stderr.h"

namespace {

struct TransportCase {
    const char* name;
    uint32_t busKind;
    uint32_t tpType;
    const char* tpText;
    bool configured;  // frames enter at the transport-protocol handler
    bool muxFailure;
    cMuxChannelMap_t channels = {};  // of a MUX carrier that is configured: one per record index
};

// The channel map of a MUX carrier comes from its "MUXTP#a:b:c:d" text, one number per record index;
// any reassembly configuration puts the transport-protocol handler in front.
TEST(HandlerChainTest, ConfiguresReassemblyAndMuxFromTheCanDatabases) {
    // A number above 255 keeps its low 8 bits: 258 gives 2, 513 gives 1 and 1000 gives 232. "0010"
    // gives 10, so a leading zero does not make it octal. Three numbers or a trailing line feed
    // make the text invalid.
    const TransportCase cases[] = {
        {"plain CAN", BUS_KIND_CAN, TP_TYPE_NONE, "", false, false},
        {"J1939 without transport messages", BUS_KIND_CAN_PGN, TP_TYPE_NONE, "", true, false},
        {"ISO-TP message", BUS_KIND_CAN, TP_TYPE_ISOTP, "", true, false},
        {"MUX with four channels", BUS_KIND_CAN, TP_TYPE_MUXTP, "MUXTP#1:2:3:4", true, false, {1, 2, 3, 4}},
        {"MUX with three channels", BUS_KIND_CAN, TP_TYPE_MUXTP, "MUXTP#1:2:3", true, true},
        {"MUX channel cut to 8 bits", BUS_KIND_CAN, TP_TYPE_MUXTP, "MUXTP#257:2:3:4", true, false, {1, 2, 3, 4}},
        {"MUX channels of several digits", BUS_KIND_CAN, TP_TYPE_MUXTP, "MUXTP#12:3:45:6", true, false, {12, 3, 45, 6}},
        {"MUX channels of three digits", BUS_KIND_CAN, TP_TYPE_MUXTP, "MUXTP#7:100:8:200", true, false,
         {7, 100, 8, 200}},
        {"MUX channels 0 and 255", BUS_KIND_CAN, TP_TYPE_MUXTP, "MUXTP#0:0:0:255", true, false, {0, 0, 0, 255}},
        {"MUX channels each cut to 8 bits", BUS_KIND_CAN, TP_TYPE_MUXTP, "MUXTP#258:513:0010:1000", true, false,
         {2, 1, 10, 232}},
        {"MUX text with a final line feed", BUS_KIND_CAN, TP_TYPE_MUXTP, "MUXTP#1:2:3:4\n", true, true},
    };
    // The failure check reads the log from stderr, so logging must be on before the first build.
    logSetOutputLevel(LOG_LEVEL_INFO);
    for (const TransportCase& c : cases) {
        cDb_t* db = dbCreate(c.busKind);
        ASSERT_NE(db, nullptr);
        ASSERT_NE(dbAddMsg(db, "Carrier", 0x123, 8, c.tpType, c.tpText, 0), nullptr);
        cDbChannelMap_t canDbs;
        // The database is registered for channel 3, which must come back as the channel of the
        // configuration key below.
        canDbs[3] = {db};
        cDbChannelMap_t linDbs;
        cHandlerChain_t chain;
        CapturedStderr captured;
        ASSERT_TRUE(handlerChainBuild(&chain, nullptr, &canDbs, &linDbs, 0, 1, 0, 1)) << c.name;
        EXPECT_EQ(chain.mux->next, chain.writer) << c.name;
        EXPECT_EQ(chain.mux->target, chain.tp) << c.name;
        EXPECT_EQ(chain.tp->next, chain.mux) << c.name;
        EXPECT_EQ(chain.first, c.configured ? static_cast<cBusMsgHandler_t*>(chain.tp) : chain.writer) << c.name;
        EXPECT_EQ(captured.text().find("Failed to add MUX config") != std::string::npos, c.muxFailure) << c.name;
        EXPECT_EQ(captured.text().find("Failed to add TP config"), std::string::npos) << c.name;
        // A rejected MUX text must leave no partial entry behind, so it counts as not configured
        // here even though the transport-protocol handler still comes first.
        const bool muxConfigured = c.tpType == TP_TYPE_MUXTP && !c.muxFailure;
        EXPECT_EQ(chain.mux->configs.size(), muxConfigured ? 1u : 0u) << c.name;
        // The size is tested again because EXPECT_EQ does not stop the test, and begin() of an
        // empty table must not be read.
        if (muxConfigured && chain.mux->configs.size() == 1) {
            EXPECT_EQ(chain.mux->configs.begin()->first.channel, 3) << c.name;
            EXPECT_EQ(chain.mux->configs.begin()->first.key, 0x123u) << c.name;
            EXPECT_EQ(chain.mux->configs.begin()->second, c.channels) << c.name;
        }
        handlerChainFree(&chain);
        EXPECT_EQ(chain.first, nullptr) << c.name;
        dbFree(db);
    }
    logSetOutputLevel(LOG_LEVEL_NONE);
}

}  // namespace
