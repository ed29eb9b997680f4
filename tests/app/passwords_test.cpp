/*
 * Checks how passwords are picked out of text and how the file holding them is found and read. The
 * parser tests pass text straight to optionsParsePasswords; the loader tests go through
 * optionsLoadPasswords, which fills options.reader.passwords from a named file or, with none
 * named, from passwords.json in the current folder. A named file that cannot be read is an error,
 * while a missing default file is passed over in silence. Captured stderr shows which messages
 * appear, so the log level has to be set before each test.
 */
#include "app/exit_codes.h"
#include "app/passwords.h"

#include "core/log.h"
#include "support/common/captured_stderr.h"
#include "support/common/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using cSortedPasswords_t = std::map<std::string, std::string>;

// Copies the passwords into an ordered map, so that comparisons do not depend on the order in
// which cPasswordMap_t hands them out.
cSortedPasswords_t sorted(const cPasswordMap_t& passwords) {
    return cSortedPasswords_t(passwords.begin(), passwords.end());
}

class PasswordFileTest : public ::testing::Test {
protected:
    // With the most talkative level set, an empty capture means that nothing was logged, not that
    // a message was filtered out.
    void SetUp() override { logSetOutputLevel(LOG_LEVEL_VERBOSE); }
    void TearDown() override { logSetOutputLevel(LOG_LEVEL_NONE); }
};

// Runs the body with the current folder switched to folder, restoring it afterwards.
template <typename Body>
void inFolder(const std::string& folder, Body body) {
    // The current folder belongs to the whole process, so it must be put back for later tests. An
    // ASSERT failing inside the body ends just the body, and the way back is still taken.
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    body();
    ASSERT_EQ(chdir(saved), 0);
}

struct cParseCase_t {
    const char* name;
    std::string text;
    cSortedPasswords_t expected;
};

TEST_F(PasswordFileTest, PicksQuotedPairsOutOfAnyText) {
    // A key is either default or a run of hex digits of any length, even none. Text that forms no
    // pair is skipped and the search goes on, so the call succeeds with an empty result too. A
    // password ends at the next quote whatever stands before it: from "pa\"ss" the parser keeps pa
    // and the backslash.
    const cParseCase_t cases[] = {
        {"json object", "{\n  \"default\": \"secret\",\n  \"1A2B3C4D\": \"device pw\"\n}\n",
         {{"default", "secret"}, {"1A2B3C4D", "device pw"}}},
        {"lower-case hex kept as written", R"({"deadbeef":"x"})", {{"deadbeef", "x"}}},
        {"other lengths and empty key", R"({"12":"a", "":"b", "0123456789ABCDEF":"c"})",
         {{"12", "a"}, {"", "b"}, {"0123456789ABCDEF", "c"}}},
        {"non-hex key skipped, search goes on", R"({"name":"x", "0A":"pw"})", {{"0A", "pw"}}},
        {"default is not a prefix of a longer key", R"({"defaults":"x", "default" : "y"})", {{"default", "y"}}},
        {"backslash does not escape the quote", R"({"default":"pa\"ss"})", {{"default", "pa\\"}}},
        {"password cannot span a line feed", "{\"default\":\"abc\ndef\", \"01\":\"ok\"}", {{"01", "ok"}}},
        {"comments, braces and blank lines", "// keys\n{\n\n \"00000001\"\t:\r\n \"a b\" ,\n\"00000002\":\"\"}",
         {{"00000001", "a b"}, {"00000002", ""}}},
        {"bytes kept as they are", "{\"default\":\"\xc3\xa4\\n{}:,\"}", {{"default", "\xc3\xa4\\n{}:,"}}},
        {"pairs back to back without commas", R"("01":"a""02":"b")", {{"01", "a"}, {"02", "b"}}},
        {"no pair at all", "just some text, \"quoted\" and : colons", {}},
        {"empty text", "", {}},
    };
    for (const auto& c : cases) {
        cPasswordMap_t passwords;
        EXPECT_TRUE(optionsParsePasswords(c.text.c_str(), &passwords)) << c.name;
        EXPECT_EQ(sorted(passwords), c.expected) << c.name;
    }
}

TEST_F(PasswordFileTest, KeepsFirstPasswordOfARepeatedKeyAndWarnsWithoutThePassword) {
    cPasswordMap_t passwords;
    CapturedStderr captured;
    // A repeated key is no failure: the call still returns true and the earlier password stays.
    // The warning may name the key but must contain neither of its passwords.
    ASSERT_TRUE(optionsParsePasswords(R"({"default":"first", "AB":"x", "default":"second-secret"})", &passwords));
    const std::string log = captured.text();
    EXPECT_EQ(sorted(passwords), (cSortedPasswords_t{{"default", "first"}, {"AB", "x"}}));
    EXPECT_NE(log.find("Failed to insert key for \"default\" in password storage"), std::string::npos) << log;
    EXPECT_EQ(log.find("second-secret"), std::string::npos) << log;
    EXPECT_EQ(log.find("first"), std::string::npos) << log;
}

TEST_F(PasswordFileTest, SearchesLongBlankRunsInLinearTime) {
    // The x after the blanks makes the run lead to no pair. A search that tried again from each of
    // the 4,194,304 blanks would take about 8.8 million million steps, far beyond the limit of
    // five seconds.
    std::string text(4 * 1024 * 1024, ' ');
    text += "x\n\"default\":\"pw\"";
    cPasswordMap_t passwords;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(optionsParsePasswords(text.c_str(), &passwords));
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(sorted(passwords), (cSortedPasswords_t{{"default", "pw"}}));
    EXPECT_LT(seconds, 5.0);
}

TEST_F(PasswordFileTest, LoadsTheNamedFileUpToItsFirstZeroByte) {
    TempFolder folder;
    // The length is given because a string built from the bare literal would end at the zero byte.
    folder.writeFile("keys.txt", std::string("{\"default\":\"a\",\n\"0000ABCD\":\"b\"\0\"01\":\"c\"}", 33));
    cOptions_t options{};
    options.passwordFile.push_back(folder.file("keys.txt"));
    int exitCode = EXITCODE_FAILURE;
    CapturedStderr captured;
    EXPECT_TRUE(optionsLoadPasswords(&options, &exitCode));
    EXPECT_EQ(sorted(options.reader.passwords), (cSortedPasswords_t{{"default", "a"}, {"0000ABCD", "b"}}));
    EXPECT_EQ(captured.text(), "");
}

TEST_F(PasswordFileTest, FailsWithAnErrorWhenTheNamedFileIsMissing) {
    TempFolder folder;
    cOptions_t options{};
    options.passwordFile.push_back(folder.file("absent.json"));
    int exitCode = EXITCODE_FAILURE;
    CapturedStderr captured;
    EXPECT_FALSE(optionsLoadPasswords(&options, &exitCode));
    EXPECT_EQ(exitCode, EXITCODE_FAILURE);
    // The message has to carry the path as it was named, so that the user can tell which file is
    // meant.
    EXPECT_NE(captured.text().find("Failed to open password file at " + folder.file("absent.json")),
              std::string::npos)
        << captured.text();
}

TEST_F(PasswordFileTest, ReadsPasswordsJsonOfTheCurrentFolderByDefault) {
    TempFolder folder;
    folder.writeFile("passwords.json", R"({"default":"dflt", "12345678":"dev"})");
    cOptions_t options{};
    int exitCode = EXITCODE_FAILURE;
    // No file is named in the options, which is what sends the loader to passwords.json.
    inFolder(folder.path(), [&] { EXPECT_TRUE(optionsLoadPasswords(&options, &exitCode)); });
    EXPECT_EQ(sorted(options.reader.passwords), (cSortedPasswords_t{{"default", "dflt"}, {"12345678", "dev"}}));
}

TEST_F(PasswordFileTest, GoesOnSilentlyWithoutPasswordsWhenTheDefaultFileIsAbsent) {
    TempFolder folder;
    cOptions_t options{};
    int exitCode = EXITCODE_FAILURE;
    CapturedStderr captured;
    inFolder(folder.path(), [&] { EXPECT_TRUE(optionsLoadPasswords(&options, &exitCode)); });
    EXPECT_TRUE(options.reader.passwords.empty());
    EXPECT_EQ(captured.text(), "");
}

TEST_F(PasswordFileTest, RefusesANamedPathThatIsNoRegularFile) {
    // A folder or a pipe opens as a stream here, yet holds no file to read: named, it is an error
    // (a pipe without writer would even block the open); as the default file it is simply absent.
    TempFolder folder;
    ASSERT_EQ(mkfifo(folder.file("pipe").c_str(), 0600), 0);
    for (const std::string& path : {folder.path(), folder.file("pipe")}) {
        // Fresh options for each path keep one round from affecting the next.
        cOptions_t options{};
        options.passwordFile.push_back(path);
        int exitCode = EXITCODE_FAILURE;
        CapturedStderr captured;
        EXPECT_FALSE(optionsLoadPasswords(&options, &exitCode)) << path;
        EXPECT_EQ(exitCode, EXITCODE_FAILURE) << path;
        EXPECT_TRUE(options.reader.passwords.empty()) << path;
        EXPECT_NE(captured.text().find(" E Failed to open password file at " + path), std::string::npos)
            << path << ": " << captured.text();
    }
    // The default name now exists, but as a folder. It has to be treated like a missing file:
    // success, no passwords and no message.
    ASSERT_EQ(mkdir(folder.file("passwords.json").c_str(), 0700), 0);
    cOptions_t options{};
    int exitCode = EXITCODE_FAILURE;
    CapturedStderr captured;
    inFolder(folder.path(), [&] { EXPECT_TRUE(optionsLoadPasswords(&options, &exitCode)); });
    EXPECT_TRUE(options.reader.passwords.empty());
    EXPECT_EQ(captured.text(), "");
}

}  // namespace
