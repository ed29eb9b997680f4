/*
 * Checks the lines the logger writes to stderr: a context of date, time, process id, thread id and
 * level letter, then the message. LogTest runs with the real clock and ids and works out the
 * context's width at run time, while FixedContextLogTest plugs in a fixed source so that whole
 * lines can be compared. Output level and context source are shared by the whole process, so the
 * fixtures put them back after each test. Tests that call logWrite directly set no output level,
 * since the level test belongs to the LOG_ macros.
 */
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
// Counts its own evaluations, which shows whether a log macro touched its arguments at all.
const char* countedArgument() {
    ++sideEffects;
    return "evaluated";
}

// The ids as the logger prints them, right-aligned in five columns with a blank after each. Ids
// 4711 and 9012 give 12 characters, so the whole context is 19 + 12 + 2 = 33; a thread id of
// 123456 widens it to 34.
std::string expectedIds() {
    char ids[32];
    snprintf(ids, sizeof(ids), "%5d %5d ", static_cast<int>(getpid()), static_cast<int>(gettid()));
    return ids;
}

// Date, time, ids, level letter and blank: 33 characters while both ids fit in five columns, more
// on systems whose process ids run past 99999.
size_t contextLength() { return 19 + expectedIds().size() + 2; }

// A clock and ids that every field tells apart: a 0-based month, swapped time fields or swapped ids
// all change the line.
int32_t fixedProcessId = 0;
int32_t fixedThreadId = 0;
// Printed as 03-07 08:05:09.004: month, day, hour, minute, second and millisecond, each padded to
// its column.
cPlatformLocalTime_t fixedTime() { return {3, 7, 8, 5, 9, 4}; }
int32_t fixedProcess() { return fixedProcessId; }
int32_t fixedThread() { return fixedThreadId; }
const cLogContextSource_t kFixedContext = {fixedTime, fixedProcess, fixedThread};

class FixedContextLogTest : public LogTest {
protected:
    void SetUp() override { logSetContextSource(&kFixedContext); }
    // Returns the complete line, context and line feed included, that one error message produces.
    // The capture lasts only for this call, so several calls can stand side by side in a case
    // table.
    template <typename... Args>
    static std::string format(const char* text, Args... args) {
        CapturedStderr captured;
        logWrite(LOG_LEVEL_ERROR, nullptr, text, args...);
        return captured.text();
    }
    void TearDown() override {
        // Null brings back the real clock and ids, which the plain LogTest cases compare with
        // getpid and gettid. The base TearDown has to be called by hand because this one overrides
        // it.
        logSetContextSource(nullptr);
        LogTest::TearDown();
    }
};

TEST_F(FixedContextLogTest, WritesDateTimeIdsAndLevelLetterInTheirColumns) {
    struct Case {
        int32_t level;
        int32_t processId;
        int32_t threadId;
        const char* expected;
    } cases[] = {
        {LOG_LEVEL_VERBOSE, 4711, 9012, "03-07 08:05:09.004  4711  9012 V text\n"},
        {LOG_LEVEL_DEBUG, 4711, 9012, "03-07 08:05:09.004  4711  9012 D text\n"},
        {LOG_LEVEL_INFO, 4711, 9012, "03-07 08:05:09.004  4711  9012 I text\n"},
        {LOG_LEVEL_WARN, 4711, 9012, "03-07 08:05:09.004  4711  9012 W text\n"},
        {LOG_LEVEL_ERROR, 4711, 9012, "03-07 08:05:09.004  4711  9012 E text\n"},
        {LOG_LEVEL_FATAL, 4711, 9012, "03-07 08:05:09.004  4711  9012 F text\n"},
        {0, 7, 123456, "03-07 08:05:09.004     7 123456 ? text\n"},
        {LOG_LEVEL_NONE, -12, -1234, "03-07 08:05:09.004   -12 -1234 ? text\n"},
    };
    // The last two rows cover the ids: one of six digits pushes the rest of the line to the right
    // instead of being cut, and the minus sign of a negative one takes up a column. Their levels,
    // 0 and NONE, have no letter and show a question mark.
    for (const Case& c : cases) {
        fixedProcessId = c.processId;
        fixedThreadId = c.threadId;
        CapturedStderr captured;
        logWrite(c.level, nullptr, "%s", "text");
        EXPECT_EQ(captured.text(), c.expected) << "level " << c.level;
    }
}

// glibc refuses a wide character that the C locale cannot encode with -1 and leaves the buffer undefined.
TEST_F(FixedContextLogTest, WritesAMarkerInPlaceOfAMessageTheFormatterRefuses) {
    fixedProcessId = 4711;
    fixedThreadId = 9012;
    CapturedStderr captured;
    logWrite(LOG_LEVEL_ERROR, nullptr, "%ls", L"\u20AC");
    EXPECT_EQ(captured.text(), "03-07 08:05:09.004  4711  9012 E (message could not be formatted)\n");
}

// The text a conversion yields comes from inputs: its control bytes must not reach a terminal as
// they are. The format's own text (a final line feed included) is the program's and stays.
TEST_F(FixedContextLogTest, EscapesControlBytesOfConvertedTextOnly) {
    // The ids have to be set before the table below, because its rows call format while the array
    // is being built.
    fixedProcessId = 4711;
    fixedThreadId = 9012;
    const std::string cut(600, 'm');
    // Width and precision apply to the raw text, before escaping: "%.*s" with 3 takes the escape
    // byte, x and y, which then print as six characters. Bytes above 0x7F pass unchanged, so UTF-8
    // text stays readable.
    struct Case {
        const char* name;
        std::string message;
        std::string expected;
    } cases[] = {
        {"escape sequence", format("line: %s", "BO_ \x1B[2J\x1B]0;x\x07 1"), "line: BO_ \\x1B[2J\\x1B]0;x\\x07 1"},
        {"tab, carriage return, delete", format("%s|%c", "a\tb\rc\x7F", '\n'), "a\\x09b\\x0Dc\\x7F|\\x0A"},
        {"format's own line feed", format("Unmapped key: %s\n", "CAN\x01"), "Unmapped key: CAN\\x01\n"},
        {"precision and widths", format("%.*s|%5s|%-3d|%05.1f|%llx|%zu|%%", 3, "\x1Bxyz", "a", 7, 2.25, 255ull,
                                         static_cast<size_t>(9)),
         "\\x1Bxy|    a|7  |002.2|ff|9|%"},
        {"bytes above 0x7F", format("%s", "\xC3\xA9"), "\xC3\xA9"},
    };
    for (const Case& c : cases) {
        // The logger adds its own line feed even when the format already ends in one, so that case
        // expects two.
        EXPECT_EQ(c.message, "03-07 08:05:09.004  4711  9012 E " + c.expected + "\n") << c.name;
    }
    // An escape that lengthens a message past the room is cut like any other text.
    EXPECT_EQ(format("%s", (cut + "\x1B").c_str()).size(), 511u);
    // 33 characters of context and 474 of message make 507, which leaves 3 of the 510 for the four
    // characters of the escape: its last digit is lost and the line feed still follows.
    EXPECT_EQ(format("%s%s", std::string(474, 'm').c_str(), "\x1B").substr(33 + 474),
              "\\x1\n");
}

TEST_F(LogTest, WritesContextLevelLetterAndMessageInOneLine) {
    logSetOutputLevel(LOG_LEVEL_INFO);
    CapturedStderr captured;
    LOG_ERROR("value %d of %s", 42, "x");
    std::string line = captured.text();
    // Time and ids differ from run to run, so the pattern fixes only the layout and accepts wide
    // or negative ids. The comparison below then checks the id columns, which start after the 19
    // characters of date, time and blank.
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
    // A message passes when it is at least as severe as the output level: with ERROR set, WARN is
    // dropped while ERROR and FATAL are written. The counter is reset for each case, and a dropped
    // message must leave it at 0.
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
        // One capture serves all cases, so the line of the case before has to go first.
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
    // The context ends with the level letter and a blank, so the letter stands two characters
    // before its end.
    const size_t letter = contextLength() - 2;
    EXPECT_EQ(text.substr(letter, 4), "? a\n");
    EXPECT_EQ(text.substr(second + letter, 8), "? tag b\n");
}

// The file name starts after the last separator of either kind, also when both kinds are mixed in
// one path. A null function leaves its place empty but keeps the @, and the empty tag adds
// nothing, not even a blank.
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
