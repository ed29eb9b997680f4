// The channel map of a MUX carrier comes from its "MUXTP#a:b:c:d" text, one number per record index.
#include <gtest/gtest.h>

#include <array>

#include "app/program.h"
#include "core/log.h"
#include "pipeline/csv_writer.h"
#include "pipeline/mux_handler.h"
#include "pipeline/tp_handler.h"

namespace {

// Every row runs the full path on fresh objects: the text is stored with a CAN message,
// programConfigureTransport reads it, and the one map entry it leaves in the handler is compared.
TEST(ProgramMuxChannels, SplitsTheTextIntoItsFourChannelNumbers) {
    const struct {
        const char* text;
        cMuxChannelMap_t channels;
    } cases[] = {
        {"MUXTP#1:2:3:4", {1, 2, 3, 4}},
        {"MUXTP#12:3:45:6", {12, 3, 45, 6}},
        {"MUXTP#7:100:8:200", {7, 100, 8, 200}},
        {"MUXTP#0:0:0:255", {0, 0, 0, 255}},
        {"MUXTP#258:513:0010:1000", {2, 1, 10, 232}},  // each cut to its low 8 bits
    };
    // Values above 255 keep value mod 256: 258 = 256 + 2 gives 2, and 1000 = 3 * 256 + 232 gives
    // 232. Leading zeros do not mean octal, so "0010" is 10.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        cDb_t* db = dbCreate(BUS_KIND_CAN);
        ASSERT_NE(db, nullptr);
        ASSERT_NE(dbAddMsg(db, "Carrier", 0x123, 8, TP_TYPE_MUXTP, c.text, 0), nullptr);
        cDbChannelMap_t canDbs;
        canDbs[3] = {db};
        cDbChannelMap_t linDbs;
        cCsvWriter_t* writer = csvWriterCreate(nullptr, &canDbs, &linDbs, 0, 1, 0, 1);
        cMuxHandler_t* mux = muxHandlerCreate(writer, nullptr);
        cTpHandler_t* tp = tpHandlerCreate(mux);
        // tp is built on mux and mux needs tp as its target, so this link can only be closed once
        // both exist.
        ASSERT_TRUE(muxHandlerSetTarget(mux, tp));
        EXPECT_TRUE(programConfigureTransport(canDbs, tp, mux));
        ASSERT_EQ(mux->configs.size(), 1u);
        EXPECT_EQ(mux->configs.begin()->first.channel, 3);
        EXPECT_EQ(mux->configs.begin()->first.key, 0x123u);
        EXPECT_EQ(mux->configs.begin()->second, c.channels);
        tpHandlerFree(tp);
        muxHandlerFree(mux);
        csvWriterFree(writer);
        dbFree(db);
    }
}

}  // namespace
