/*
 * Checks how a list of input paths becomes one shared parent folder plus names relative to it.
 * Each table row runs on a fresh options object with the log captured. Success rewrites the inputs
 * and leaves the exit code alone; failure sets the exit code and leaves root and inputs as they
 * were.
 */
#include "app/common_root.h"
#include "app/exit_codes.h"

#include "core/log.h"
#include "support/common/captured_stderr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using cStrings_t = std::vector<std::string>;

// Of root, relative and message, a row uses only those that fit its ok value.
struct cRootCase_t {
    const char* name;
    cStrings_t inputs;
    bool ok;
    std::string root;      // on success
    cStrings_t relative;   // on success
    std::string message;   // on failure: the FATAL text, empty for none
};

TEST(CommonRootTest, FindsTheOneParentFolderOrFailsWith132) {
    // Each input's direct parent must be the same text. "C:/data/logs/" has the parent "C:/data/",
    // but "C:/data/sub/b.mf4" has "C:/data/sub/", so it does not fit beside "C:/data/a.mf4"
    // despite the common prefix.
    const cRootCase_t cases[] = {
        {"two files of one folder", {"C:/data/a.mf4", "C:/data/b.mf4"}, true, "C:/data/", {"a.mf4", "b.mf4"}, ""},
        {"folder and file", {"C:/data/logs/", "C:/data/x.mf4"}, true, "C:/data/", {"logs/", "x.mf4"}, ""},
        {"posix paths", {"/home/u/run/", "/home/u/b.MF4"}, true, "/home/u/", {"run/", "b.MF4"}, ""},
        {"same input twice stays twice", {"/d/a.mf4", "/d/a.mf4"}, true, "/d/", {"a.mf4", "a.mf4"}, ""},
        {"folder on a drive", {"C:/logs/"}, true, "C:/", {"logs/"}, ""},
        {"file and folder in the file system root", {"/a.mf4", "/logs/"}, true, "/", {"a.mf4", "logs/"}, ""},
        {"file and a file one level down", {"C:/data/a.mf4", "C:/data/sub/b.mf4"}, false, "", {},
         "No common root detected for all inputs"},
        {"parents differ in letter case", {"C:/Data/x.mf4", "C:/data/y.mf4"}, false, "", {},
         "No common root detected for all inputs"},
        {"whole drive", {"C:/"}, false, "", {}, "Could not find root for C:/"},
        {"file system root", {"/"}, false, "", {}, "Could not find root for /"},
        {"drive without separator", {"C:"}, false, "", {}, "Could not find root for C:"},
        {"no separator", {"/d/a.mf4", "name"}, false, "", {}, "Could not find root for name"},
        {"empty text", {""}, false, "", {}, "Could not find root for "},
        {"no input at all", {}, false, "", {}, ""},
    };
    // FATAL is enough to let the expected messages through.
    logSetOutputLevel(LOG_LEVEL_FATAL);
    for (const auto& c : cases) {
        cOptions_t options{};
        options.inputs = c.inputs;
        int exitCode = EXITCODE_FAILURE;
        CapturedStderr captured;
        const bool ok = optionsFindCommonRoot(&options, &exitCode);
        const std::string log = captured.text();
        ASSERT_EQ(ok, c.ok) << c.name;
        if (ok) {
            EXPECT_EQ(options.commonRoot, c.root) << c.name;
            EXPECT_EQ(options.inputs, c.relative) << c.name;
            // Still the preset value, so success does not write the exit code.
            EXPECT_EQ(exitCode, EXITCODE_FAILURE) << c.name;
            EXPECT_EQ(log, "") << c.name;
        } else {
            EXPECT_EQ(exitCode, EXITCODE_NO_COMMON_ROOT) << c.name;
            EXPECT_EQ(options.commonRoot, "") << c.name;
            EXPECT_EQ(options.inputs, c.inputs) << c.name;
            // Only the empty input list fails without a message.
            if (c.message.empty()) {
                EXPECT_EQ(log, "") << c.name;
            } else {
                // The level mark and the text are searched separately, so whatever the log puts
                // between them does not matter.
                EXPECT_NE(log.find(" F "), std::string::npos) << c.name << ": " << log;
                EXPECT_NE(log.find(c.message + "\n"), std::string::npos) << c.name << ": " << log;
            }
        }
    }
    logSetOutputLevel(LOG_LEVEL_NONE);
}

}  // namespace
