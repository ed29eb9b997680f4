#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dbc_test_util.h"
#include "support/common/shared_inputs.h"

namespace {

size_t countSignals(const std::vector<cDbSignal_t>& signals) {
    size_t count = 0;
    for (const cDbSignal_t& signal : signals) {
        ++count;
        for (const cDbMuxGroup_t& group : signal.groups) {
            count += countSignals(group.signals);
        }
    }
    return count;
}

dbctest::DbPtr loadFile(const std::string& path) {
    cStream_t* stream = streamFileOpen(path.c_str(), FILE_STREAM_READ);
    if (stream == nullptr) {
        return nullptr;
    }
    dbctest::DbPtr db(dbcLoad(stream));
    streamClose(stream);
    return db;
}

TEST(DbcSharedFiles, LoadsEveryRealWorldFileWithoutACrash) {
    SKIP_WITHOUT_SHARED_INPUT("dbc");
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(sharedInputPath("dbc"))) {
        if (entry.path().extension() != ".dbc") {
            continue;
        }
        ++files;
        const dbctest::DbPtr db = loadFile(entry.path().string());
        ASSERT_NE(db, nullptr) << entry.path();
        for (const auto& [key, msg] : db->messages) {
            for (const cDbSignal_t& signal : msg.signals) {
                EXPECT_LE(signal.params.startIndex + signal.params.bitLength, msg.length * 8) << signal.name;
            }
        }
    }
    EXPECT_GT(files, 0u);
}

// Counts taken from the files by hand: BO_ and SG_ lines, less the pseudo-message and the signals that
// the files place beyond their message or under a multiplexor they never define.
TEST(DbcSharedFiles, GivesTheMessageAndSignalCountsOfTheFiles) {
    SKIP_WITHOUT_SHARED_INPUT("dbc");
    const struct {
        const char* file;
        size_t messages;
        size_t signals;
    } cases[] = {
        {"ESR.dbc", 80, 868},                     // CRLF line ends
        {"FORD_CADS.dbc", 80, 784},               // 81 BO_ with the pseudo-message and its 27 signals
        {"ford_lincoln_base_pt.dbc", 331, 2150},  // "CAN FD" bus type with a definition that does not match
        {"bmw_e9x_e8x.dbc", 326, 165},
        {"hyundai_2015_ccan.dbc", 113, 1154},
        // 1331 SG_ lines; 14 signals of Lenkhilfe_1 lie beyond its 2 bytes, the 5 of Motor_2 hang
        // under MO2_Mp_Code, whose indicator "m" makes it a multiplexed signal without a multiplexor.
        {"vw_pq.dbc", 86, 1312},
    };
    for (const auto& c : cases) {
        const std::string relative = std::string("dbc/") + c.file;
        if (!sharedInputExists(relative)) {
            ADD_FAILURE() << relative << " is missing from the shared inputs";
            continue;
        }
        const dbctest::DbPtr db = loadFile(sharedInputPath(relative));
        ASSERT_NE(db, nullptr) << c.file;
        EXPECT_EQ(db->busKind, BUS_KIND_CAN) << c.file;
        EXPECT_EQ(db->messages.size(), c.messages) << c.file;
        size_t signals = 0;
        for (const auto& [key, msg] : db->messages) {
            signals += countSignals(msg.signals);
        }
        EXPECT_EQ(signals, c.signals) << c.file;
    }
}

TEST(DbcSharedFiles, PlacesExtendedMultiplexingOfARealFile) {
    SKIP_WITHOUT_SHARED_INPUT("dbc/vw_pq.dbc");
    const dbctest::DbPtr db = loadFile(sharedInputPath("dbc/vw_pq.dbc"));
    ASSERT_NE(db, nullptr);
    const cDbMsg_t* motor3 = dbFindMsg(db.get(), 896);
    ASSERT_NE(motor3, nullptr);
    EXPECT_EQ(motor3->name, "Motor_3");
    const cDbSignal_t* selector = dbSignalsFind(&motor3->signals, "MO3_Sta_FPG");
    ASSERT_NE(selector, nullptr);
    std::vector<cDbSignal_t> alone{*selector};
    EXPECT_EQ(dbctest::render(alone), "MO3_Sta_FPG{[1,1]:MO3_Sign_FPG,MO3_FPGradient;[0,0]:MO3_DKW}");
    EXPECT_EQ(countSignals(motor3->signals), 18u);
}

}  // namespace
