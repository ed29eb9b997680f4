// A run under a low open-file limit: the CSV writer takes every free handle once an input held in
// memory (compressed or encrypted) has let its own go, and the next input or folder must still find one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/common/run_program.h"
#include "support/common/temp_folder.h"
#include "support/common/under_sanitizers.h"
#include "support/container/container_builder.h"
#include "support/mdf/mdf_writer.h"

namespace {

constexpr int kMessages = 60;  // CSV files of one output set, more than the handles of the run
// Runs that make room for a handle never end when something is wrong with the way they make it.
constexpr const char* kTimeLimitSeconds = "10";
const char* kSerial = "FEWFDS01";

// Messages M0 .. M59 at ids 0x100 + i, each one 8-bit signal Value.
std::string manyMessagesDbc() {
    std::string text = "VERSION \"\"\nBU_: ECU\n";
    for (int i = 0; i < kMessages; ++i) {
        text += "BO_ " + std::to_string(0x100 + i) + " M" + std::to_string(i) + ": 1 ECU\n";
        text += " SG_ Value : 0|8@1+ (1,0) [0|255] \"\" ECU\n";
    }
    return text + "BA_DEF_  \"BusType\" STRING ;\nBA_ \"BusType\" \"CAN\";\n";
}

// One frame of every message; the value tells the session apart.
std::string sessionLog(uint32_t session) {
    mdfw::MdfWriter writer;
    writer.setHeaderComment(mdfw::Comment::md(mdfw::loggerHeaderCommentXml(kSerial, session, 1)));
    auto& can = writer.addDataGroup().addGroup(mdfw::BusKind::CanDataFrame);
    for (int i = 0; i < kMessages; ++i) {
        can.addFrame(mdfw::canDataFrame(0.25, 1, 0x100 + static_cast<uint32_t>(i), false,
                                        {static_cast<uint8_t>(session)}));
    }
    return writer.build();
}

std::string csvOf(int message, uint32_t session) {
    char name[96];
    std::snprintf(name, sizeof(name), "out/%s_out/CAN1_M%d/2024/07/01/%08u_00000001.csv", kSerial, message, session);
    return name;
}

TEST(FewFileHandles, EveryInputAfterAnInputHeldInMemoryIsConverted) {
#ifdef UNDER_ADDRESS_SANITIZER
    // The run uses up every file handle on purpose, and the sanitizers' check of a pointer's memory
    // opens a pipe: with none left it reports valid objects as invalid.
    GTEST_SKIP() << "the sanitizers need a free file handle, which this run uses up on purpose";
#endif
    // The run starts with standard input, output and error open. 40 handles leave dozens of CSV files
    // open when they run out; 10 leave fewer than 8, so that an eighth of them is none.
    for (const int handleLimit : {40, 10}) {
        SCOPED_TRACE("ulimit -n " + std::to_string(handleLimit));
        TempFolder folder;
        folder.writeFile("work/can1.dbc", manyMessagesDbc());
        folder.writeFile("work/passwords.json", "{\"12345678\": \"correct horse\"}\n");
        // In walk order: compressed, a folder, encrypted, a plain file.
        const std::vector<std::string> inputs = {"logs/a.mfc", "logs/b/x.mf4", "logs/c.mfe", "logs/d.mf4"};
        folder.writeFile("work/logs/a.mfc", ctrw::buildCompressed(sessionLog(1), {}));
        folder.writeFile("work/logs/b/x.mf4", sessionLog(2));
        folder.writeFile("work/logs/c.mfe", ctrw::buildEncrypted(sessionLog(3), {}));
        folder.writeFile("work/logs/d.mf4", sessionLog(4));
        std::filesystem::create_directories(folder.file("work/out"));

        const std::string command = "ulimit -n " + std::to_string(handleLimit) + " && exec timeout " +
                                    kTimeLimitSeconds + " " + PELLOMAR_BINARY +
                                    " -d --dbc-can1=can1.dbc -p passwords.json -O out logs";
        const ProgramRun r = runProgram("/bin/sh", {"-c", command}, folder.file("work/"));
        ASSERT_NE(r.exitCode, 124) << "the run did not end within " << kTimeLimitSeconds << " s";
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        for (uint32_t session = 1; session <= 4; ++session) {
            const std::string row = "1719835200.250000," + std::to_string(session) + ".000000\n";
            for (int message = 0; message < kMessages; ++message) {
                const std::string csv = csvOf(message, session);
                ASSERT_TRUE(std::filesystem::exists(folder.file("work/" + csv))) << csv;
                EXPECT_EQ(folder.readFile("work/" + csv), "t,Value\n" + row) << csv;
            }
        }
        for (const std::string& input : inputs) {
            EXPECT_FALSE(std::filesystem::exists(folder.file("work/" + input))) << input;
        }
    }
}

}  // namespace
