#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "core/log.h"
#include "support/common/captured_stderr.h"

namespace {

class LogTest : public ::testing::Test {
protected:
    void TearDown() override { logSetOutputLevel(LOG_LEVEL_NONE); }
};

int sideEffects = 0;
const char* countedArgument() {
    ++sideEffects;
    return "evaluated";
}

std::string expectedIds() {
    char ids[32];
    snprintf(ids, sizeof(ids), "%5d %5d ", static_cast<int>(getpid()), static_cast<int>(gettid()));
    return ids;
}

// Date, time, ids, level letter and blank: 33 characters while both ids fit in five columns, more
// on systems whose process ids run past 99999.
size_t contextLength() { return 19 + expectedIds().size() + 2; }

TEST_F(LogTest, WritesContextLevelLetterAndMessageInOneLine) {
    logSetOutputLevel(LOG_LEVEL_INFO);
    CapturedStderr captured;
    LOG_ERROR("value %d of %s", 42, "x");
    std::string line = captured.text();
    std::regex layout(R"(^\d\d-\d\d \d\d:\d\d:\d\d\.\d\d\d  *-?\d+  *-?\d+ E value 42 of x\n$)");
    EXPECT_TRUE(std::regex_match(line, layout)) << line;
    EXPECT_EQ(line.substr(19, expectedIds().size()), expectedIds()) << line;
}

TEST_F(LogTest, LevelTestAtCallSiteSkipsSuppressedMessagesWithoutEvaluatingThem) {
    struct Case {
        int32_t outputLevel;
        int32_t messageLevel;
        bool written;
    } cases[] = {
        {LOG_LEVEL_NONE, LOG_LEVEL_FATAL, false}, {LOG_LEVEL_ERROR, LOG_LEVEL_WARN, false},
        {LOG_LEVEL_ERROR, LOG_LEVEL_ERROR, true}, {LOG_LEVEL_ERROR, LOG_LEVEL_FATAL, true},
        {LOG_LEVEL_INFO, LOG_LEVEL_INFO, true},
    };
    for (const Case& c : cases) {
        logSetOutputLevel(c.outputLevel);
        sideEffects = 0;
        CapturedStderr captured;
        LOG_AT(c.messageLevel, "%s", countedArgument());
        SCOPED_TRACE("output " + std::to_string(c.outputLevel) + " message " + std::to_string(c.messageLevel));
        EXPECT_EQ(sideEffects, c.written ? 1 : 0);
        EXPECT_EQ(captured.text().empty(), !c.written);
    }
}

TEST_F(LogTest, CutsLongLinesAt510CharactersPlusLineFeed) {
    CapturedStderr captured;
    const size_t context = contextLength();
    struct Case {
        size_t messageLength;
        size_t lineLength;
    } cases[] = {{1000, 511}, {510 - context, 511}, {509 - context, 510}, {0, context + 1}};
    for (const Case& c : cases) {
        captured.clear();
        std::string message(c.messageLength, 'm');
        logWrite(LOG_LEVEL_WARN, nullptr, "%s", message.c_str());
        std::string line = captured.text();
        SCOPED_TRACE("message of " + std::to_string(c.messageLength));
        ASSERT_EQ(line.size(), c.lineLength);
        EXPECT_EQ(line.back(), '\n');
        EXPECT_EQ(line[line.size() - 2], c.messageLength == 0 ? ' ' : 'm');
    }
}

TEST_F(LogTest, UnknownLevelsShowQuestionMarkAndTagPrecedesMessage) {
    CapturedStderr captured;
    logWrite(0, nullptr, "a");
    logWrite(7, "tag", "b");
    std::string text = captured.text();
    size_t second = text.find('\n') + 1;
    const size_t letter = contextLength() - 2;
    EXPECT_EQ(text.substr(letter, 4), "? a\n");
    EXPECT_EQ(text.substr(second + letter, 8), "? tag b\n");
}

TEST_F(LogTest, SourceLocationShowsFunctionAndLastPathComponent) {
    struct Case {
        const char* function;
        const char* file;
        const char* expected;
    } cases[] = {
        {"read", "C:\\src\\mdf\\reader.cpp", "read@reader.cpp:17 text\n"},
        {"read", "/src/mdf/reader.cpp", "read@reader.cpp:17 text\n"},
        {"read", "/src\\mdf/x\\reader.cpp", "read@reader.cpp:17 text\n"},
        {"read", "reader.cpp", "read@reader.cpp:17 text\n"},
        {nullptr, "reader.cpp", "@reader.cpp:17 text\n"},
    };
    for (const Case& c : cases) {
        CapturedStderr captured;
        logWriteSrc(c.function, c.file, 17, LOG_LEVEL_INFO, "", "%s", "text");
        EXPECT_EQ(captured.text().substr(contextLength()), c.expected) << c.file;
    }
}

}  // namespace
