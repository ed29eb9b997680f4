/*
 * Drives the DBC handling of the options object end to end, from command-line entries to loaded
 * databases. One fixture hands argument texts such as "dbc-can1=b.dbc" straight to the post-parse
 * step inside a fresh working folder. It then reads the per-channel maps, the captured log and the
 * files written there. The other fixture builds the argtable entries and parses real command
 * lines, so it covers how those texts and the flag values reach the options object. The remaining
 * tests call the check and error callbacks directly, for states that a normal parse would not hand
 * them. The working directory and the log level are process-wide, so the first fixture has to put
 * both back after each test.
 */
#include "app/dbc_options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/arg_kinds.h"
#include "app/dbc_loading.h"
#include "argtable/argtable3.h"
#include "core/log.h"
#include "db/db_json.h"
#include "support/common/captured_stderr.h"
#include "support/common/temp_folder.h"
#include "support/common/text_search.h"
#include "support/dbc/dbc_text.h"

namespace {

// A DBC file holding one message whose name tells the files apart.
std::string dbcWithMessage(const std::string& name, uint32_t id = 0x100) {
    dbcfixture::DbcText dbc;
    // The default id 0x100 is what the dump test later finds as "key":256.
    dbc.header()
        .networkString("BusType", "CAN")
        .message(id, name, 8)
        .signal({.name = name + "Sig", .startBit = 0, .bitLength = 8});
    return dbc.text();
}

// A database without messages gives an empty name, so a comparison fails cleanly and begin() of an
// empty map is not dereferenced.
std::string firstMessageName(const cDb_t* db) {
    return db->messages.empty() ? std::string() : db->messages.begin()->second.name;
}

// Lists the first message name of each database of one channel, in load order. It uses find()
// because operator[] would add the missing channel and spoil the checks on the map's size. A
// channel that is not in the map gives an empty list.
std::vector<std::string> names(const cDbChannelMap_t& map, uint8_t channel) {
    std::vector<std::string> out;
    auto it = map.find(channel);
    if (it != map.end()) {
        for (const cDb_t* db : it->second) {
            out.push_back(firstMessageName(db));
        }
    }
    return out;
}

// Runs in a fresh working folder with information-level logging, both restored afterwards.
class DbcOptions : public ::testing::Test {
protected:
    // The old folder is saved before the change of directory, because TearDown has to return to
    // it. From here on, relative names such as "b.dbc" resolve inside folder_, which is also the
    // folder that discovery searches.
    void SetUp() override {
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        savedDir_ = here;
        ASSERT_EQ(chdir(folder_.path().c_str()), 0);
        // The tests look for " I " lines such as the one for a successful load, and those need at
        // least the information level.
        logSetOutputLevel(LOG_LEVEL_INFO);
        options_ = optionsCreate();
        ASSERT_NE(options_, nullptr);
    }
    // TearDown runs before the members are destroyed, so the process has left the temporary folder
    // by the time folder_ goes away.
    void TearDown() override {
        optionsFree(options_);
        logSetOutputLevel(LOG_LEVEL_NONE);
        ASSERT_EQ(chdir(savedDir_.c_str()), 0);
    }

    // Stands in for a finished command line: the texts carry no leading dashes, just as the
    // collecting callback stores them. An empty list makes the post-parse step search the working
    // folder instead.
    bool postParse(const std::vector<std::string>& args) {
        options_->dbcArgs = args;
        return optionsToolPostParse(options_);
    }

    TempFolder folder_;
    std::string savedDir_;
    cOptions_t* options_ = nullptr;
};

TEST_F(DbcOptions, CreatesObjectWithConverterDefaults) {
    EXPECT_EQ(options_->concat, 1);
    EXPECT_EQ(options_->pgnSrcMerge, 0);
    EXPECT_EQ(options_->pgnDstMerge, 1);
    EXPECT_EQ(options_->dbDump, 0);
    EXPECT_TRUE(options_->canDbs.empty());
    EXPECT_TRUE(options_->linDbs.empty());
    EXPECT_TRUE(options_->dbcArgs.empty());
    // The operations table is compared by address, so the object must carry exactly these
    // converter functions.
    ASSERT_NE(options_->ops, nullptr);
    EXPECT_EQ(options_->ops->addArgs, optionsToolAddArgs);
    EXPECT_EQ(options_->ops->postParse, optionsToolPostParse);
    EXPECT_EQ(options_->ops->cleanup, optionsToolCleanup);
    EXPECT_EQ(options_->reader.bufferSize, -1);  // the common defaults are there too
}

TEST_F(DbcOptions, LoadsEachArgumentIntoTheBusMapOfItsChannelInOrder) {
    folder_.writeFile("a.dbc", dbcWithMessage("A"));
    folder_.writeFile("b.dbc", dbcWithMessage("B"));
    folder_.writeFile("c.dbc", dbcWithMessage("C"));
    CapturedStderr err;
    // "can007" means channel 7, since the number counts and not its spelling. b.dbc loads again
    // there because repeats are dropped per channel, while the last argument repeats b.dbc on
    // channel 1 and adds nothing.
    ASSERT_TRUE(postParse({"dbc-can1=b.dbc", "dbc-can1=c.dbc", "dbc-can007=" + folder_.file("b.dbc"),
                           "dbc-lin1=a.dbc", "dbc-lin255=a.dbc", "dbc-can1=b.dbc"}));
    // The same file named twice for one channel is loaded once (the next test).
    EXPECT_EQ(names(options_->canDbs, 1), (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(names(options_->canDbs, 7), (std::vector<std::string>{"B"}));
    EXPECT_EQ(names(options_->linDbs, 1), (std::vector<std::string>{"A"}));
    EXPECT_EQ(names(options_->linDbs, 255), (std::vector<std::string>{"A"}));
    // Two entries in each map: channels 1 and 7 for CAN, 1 and 255 for LIN.
    EXPECT_EQ(options_->canDbs.size(), 2u);
    EXPECT_EQ(options_->linDbs.size(), 2u);
    std::string text = err.text();
    // The plain name "b.dbc" right after the colon matches the load for channel 1. The load for
    // channel 7 logs the full path and does not match.
    size_t b = text.find("Successfully loaded DBC file: b.dbc");
    size_t c = text.find("Successfully loaded DBC file: c.dbc");
    size_t a = text.find("Successfully loaded DBC file: a.dbc");
    ASSERT_NE(b, std::string::npos) << text;
    EXPECT_LT(b, c);
    EXPECT_LT(c, a);
    // The repeated b.dbc must not count as an error; a duplicate is only warned about.
    EXPECT_EQ(text.find(" E "), std::string::npos) << text;
}

TEST_F(DbcOptions, RefusesArgumentsOutsideThePatternOrChannelRange) {
    folder_.writeFile("x.dbc", dbcWithMessage("X"));
    folder_.writeFile("x.DBC", dbcWithMessage("X"));
    folder_.writeFile("ok.dbc", dbcWithMessage("Ok"));
    // Each text breaks one rule. Channels run from 1 to 255, so 0 and 256 fail, and so does a
    // number too long for 64 bits. Bus name and suffix are case-sensitive, digits must follow the
    // bus directly, nothing may follow ".dbc", not even a line feed, and the path needs at least
    // one character before the suffix.
    const char* refused[] = {
        "dbc-can0=x.dbc",   "dbc-can256=x.dbc", "dbc-can1=x.DBC",  "dbc-CAN3=x.dbc",
        "dbc-can=x.dbc",    "dbc-notes=x.dbc",  "dbc-can1x=x.dbc", "dbc-can1=x.dbc\n",
        "dbc-can99999999999999999999999=x.dbc", "dbc-can1=",        "dbc-fd1=x.dbc",
        "dbc-can1=.dbc",
    };
    for (const char* arg : refused) {
        // A new capture for each argument keeps an earlier error line from satisfying a later
        // check.
        CapturedStderr err;
        EXPECT_FALSE(optionsLoadDbcArg(options_, arg)) << arg;
        // The log shows the argument's line feed escaped.
        std::string shown(arg);
        if (!shown.empty() && shown.back() == '\n') {
            shown.replace(shown.size() - 1, 1, "\\x0A");
        }
        EXPECT_NE(err.text().find(" E Invalid argument: " + shown), std::string::npos)
            << arg << ": " << err.text();
    }
    // A refused argument must not leave an empty channel entry behind either.
    EXPECT_TRUE(options_->canDbs.empty());
    EXPECT_TRUE(options_->linDbs.empty());
    // Leading zeros do not count against the range.
    CapturedStderr quiet;
    EXPECT_TRUE(optionsLoadDbcArg(options_, "dbc-can0000000000000000000000000012=ok.dbc"));
    EXPECT_EQ(names(options_->canDbs, 12), (std::vector<std::string>{"Ok"}));
}

TEST_F(DbcOptions, SkipsFilesThatCannotBeOpenedOrLoadedAndGoesOn) {
    // The empty file can be opened but not loaded, so it reaches a different error message than
    // the missing one.
    folder_.writeFile("empty.dbc", "");
    folder_.writeFile("good.dbc", dbcWithMessage("Good"));
    ASSERT_EQ(mkdir(folder_.file("folder.dbc").c_str(), 0777), 0);
    // Opening a pipe that has no writer normally blocks a reader, so a loader that simply opened
    // it would hang here instead of failing.
    ASSERT_EQ(mkfifo(folder_.file("pipe.dbc").c_str(), 0600), 0);
    CapturedStderr err;
    ASSERT_TRUE(postParse({"dbc-can1=missing.dbc", "dbc-can1=empty.dbc", "dbc-can2=bad", "dbc-can3=folder.dbc",
                           "dbc-can4=pipe.dbc", "dbc-can1=good.dbc"}));
    // Two failures on channel 1 come before good.dbc, and it still loads there.
    EXPECT_EQ(names(options_->canDbs, 1), (std::vector<std::string>{"Good"}));
    // Channels 2, 3 and 4 failed and have no entry, not even an empty list.
    EXPECT_EQ(options_->canDbs.size(), 1u);
    std::string text = err.text();
    EXPECT_NE(text.find(" E Failed to open DBC file: missing.dbc"), std::string::npos) << text;
    EXPECT_NE(text.find(" E Failed to load DBC file: empty.dbc"), std::string::npos) << text;
    EXPECT_NE(text.find(" E Invalid argument: dbc-can2=bad"), std::string::npos) << text;
    EXPECT_NE(text.find(" E Failed to open DBC file: folder.dbc"), std::string::npos) << text;
    EXPECT_NE(text.find(" E Failed to open DBC file: pipe.dbc"), std::string::npos) << text;
    // One loaded database is enough to keep the closing error away.
    EXPECT_EQ(text.find("No DBC files found"), std::string::npos) << text;
}

// A backup copy beside the original, or one file named twice, would decode every frame twice and
// double every row: identical bytes load once per channel, with a warning naming both files.
TEST_F(DbcOptions, LoadsIdenticalContentOncePerChannel) {
    const std::string engine = dbcWithMessage("Engine");
    std::string sameSize = engine;
    // Equal length with a different last byte proves that the contents are compared and not just
    // the sizes. The changed byte is white space, so the file still parses to the same message
    // name.
    sameSize.back() = sameSize.back() == ' ' ? '\t' : ' ';  // one byte differs, same length
    folder_.writeFile("can1-engine.dbc", engine);
    folder_.writeFile("can1-engine - Copy.dbc", engine);
    folder_.writeFile("can1-other.dbc", dbcWithMessage("Other"));
    folder_.writeFile("can1-same-size.dbc", sameSize);
    folder_.writeFile("can2-engine.dbc", engine);
    folder_.writeFile("lin1-engine.dbc", engine);
    CapturedStderr err;
    ASSERT_TRUE(postParse({}));
    ASSERT_EQ(options_->dbcArgs.size(), 6u);
    // The names come from the copy, can1-other.dbc and can1-same-size.dbc, in that order. The
    // second "Engine" is the file with the changed byte, not a missed duplicate.
    EXPECT_EQ(names(options_->canDbs, 1), (std::vector<std::string>{"Engine", "Other", "Engine"}));
    EXPECT_EQ(names(options_->canDbs, 2), (std::vector<std::string>{"Engine"}));
    EXPECT_EQ(names(options_->linDbs, 1), (std::vector<std::string>{"Engine"}));
    const std::string text = err.text();
    // Byte-wise order: " - Copy" comes before ".dbc", so the copy is the one loaded.
    EXPECT_NE(text.find(" W DBC file " + folder_.file("can1-engine.dbc") + " holds the same bytes as " +
                        folder_.file("can1-engine - Copy.dbc") + ", loaded once for this channel\n"),
              std::string::npos)
        << text;
    // Searching again from one past the first hit shows that there is a single warning: the same
    // bytes on CAN channel 2 and LIN channel 1 raise none.
    EXPECT_EQ(text.find("holds the same bytes", text.find("holds the same bytes") + 1), std::string::npos) << text;

    err.clear();
    // The comparison also covers files loaded by an earlier call. Here the same file comes once by
    // full path and once by relative name, and the skipped repeat still returns true.
    ASSERT_TRUE(optionsLoadDbcArg(options_, "dbc-can2=can2-engine.dbc"));
    EXPECT_EQ(names(options_->canDbs, 2), (std::vector<std::string>{"Engine"}));
    EXPECT_NE(err.text().find(" W DBC file can2-engine.dbc holds the same bytes as " + folder_.file("can2-engine.dbc")),
              std::string::npos)
        << err.text();
}

TEST_F(DbcOptions, LoadingSummaryCountsTheLinesLeftOut) {
    folder_.writeFile("clean.dbc", dbcWithMessage("Clean"));
    // The first added line has no sender after the size 8, and the second never closes the
    // parenthesis of "(1,0". Both are left out, which gives the count of 2, while the message Odd
    // before them still loads.
    folder_.writeFile("odd.dbc", dbcWithMessage("Odd") + "BO_ 2 Short: 8\nSG_ Bad : 0|8@1+ (1,0 [0|0] \"\" X\n");
    CapturedStderr err;
    ASSERT_TRUE(postParse({"dbc-can1=clean.dbc", "dbc-can2=odd.dbc"}));
    const std::string text = err.text();
    EXPECT_NE(text.find(" I Successfully loaded DBC file: clean.dbc\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" E DBC file odd.dbc not used whole, lines left out: 2\n"),
              std::string::npos)
        << text;
}

// The run goes on with the databases that loaded, but one file it could not use whole marks it, so
// that it cannot end as a success or delete an input.
TEST_F(DbcOptions, MarksTheRunForEveryDbcFileItCannotUseWhole) {
    const std::string good = dbcWithMessage("Good");
    folder_.writeFile("good.dbc", good);
    folder_.writeFile("empty.dbc", "");
    folder_.writeFile("hello.dbc", "hello\n");
    // The identifier is written in hexadecimal where the format has a decimal number, so this line
    // is left out and the rest of the file is used.
    folder_.writeFile("partly.dbc", dbcWithMessage("Part") + "BO_ 0x200 Hex: 8 X\n");
    const struct {
        const char* name;
        // An empty list selects discovery, and the loop below then creates the files for it to
        // find.
        std::vector<std::string> args;
        const char* error;  // nullptr: no line of its own here
        uint8_t unusable;
    } cases[] = {
        {"every file used", {"dbc-can1=good.dbc", "dbc-can2=good.dbc"}, nullptr, 0},
        {"refused by the pattern", {"dbc-can1=good.dbc", "dbc-can2=good.dcb"}, " E Invalid argument: dbc-can2=good.dcb\n",
         1},
        {"cannot be opened", {"dbc-can2=missing.dbc", "dbc-can1=good.dbc"}, " E Failed to open DBC file: missing.dbc\n",
         1},
        {"fails to load", {"dbc-can1=good.dbc", "dbc-can2=empty.dbc"}, " E Failed to load DBC file: empty.dbc\n", 1},
        {"no message", {"dbc-can1=good.dbc", "dbc-can2=hello.dbc"}, " E DBC file hello.dbc holds no messages\n", 1},
        {"lines left out", {"dbc-can1=good.dbc", "dbc-can2=partly.dbc"}, nullptr, 1},
        {"refused by discovery", {}, " E Invalid argument: dbc-CAN2=", 1},
    };
    for (const auto& c : cases) {
        // The mark and the maps stay in the object, so each case needs a new one. The object from
        // SetUp is freed first, and TearDown frees the one from the last case.
        optionsFree(options_);
        options_ = optionsCreate();
        ASSERT_NE(options_, nullptr);
        // Discovery turns these into "dbc-can1=..." and "dbc-CAN2=...". The first loads and the
        // second is refused for its upper-case bus name, which sets the mark.
        if (c.args.empty()) {
            folder_.writeFile("can1-good.dbc", good);
            folder_.writeFile("CAN2-good.dbc", good);
        }
        CapturedStderr err;
        // The result stays true in each case because good.dbc loaded; what went wrong shows only
        // in dbcUnusable.
        EXPECT_TRUE(postParse(c.args)) << c.name;
        EXPECT_EQ(options_->dbcUnusable, c.unusable) << c.name;
        EXPECT_EQ(names(options_->canDbs, 1), (std::vector<std::string>{"Good"})) << c.name;
        if (c.error != nullptr) {
            EXPECT_EQ(occurrences(err.text(), c.error), 1u) << c.name << ": " << err.text();
        }
    }
}

TEST_F(DbcOptions, FailsWithoutAnyDatabaseAndDoesNotDiscoverWhenArgumentsWereGiven) {
    // This file would load if discovery ran as a fallback, so the empty map below proves that a
    // given argument, even a failing one, rules discovery out.
    folder_.writeFile("can1-engine.dbc", dbcWithMessage("Engine"));
    CapturedStderr err;
    EXPECT_FALSE(postParse({"dbc-can1=missing.dbc"}));
    EXPECT_TRUE(options_->canDbs.empty());
    EXPECT_EQ(options_->dbcArgs, (std::vector<std::string>{"dbc-can1=missing.dbc"}));
    EXPECT_NE(err.text().find(" E No DBC files found"), std::string::npos) << err.text();
}

TEST_F(DbcOptions, DiscoversBusChannelFilesOfTheWorkingFolder) {
    const std::string engine = dbcWithMessage("Engine");
    // Discovery is looser than the argument pattern. It takes the text before the hyphen, so
    // "notes-x.dbc" becomes "dbc-notes=<path>", and it accepts ".DBC"; the loader then refuses
    // such arguments with an error. A name without a hyphen, another extension or a folder does
    // not become an argument at all.
    folder_.writeFile("can1-engine.dbc", engine);
    folder_.writeFile("lin2-body.dbc", dbcWithMessage("Body"));
    folder_.writeFile("CAN3-x.dbc", engine);
    folder_.writeFile("can4.dbc", engine);
    folder_.writeFile("notes-x.dbc", engine);
    folder_.writeFile("can1-x.DBC", engine);
    folder_.writeFile("can5-notes.txt", engine);
    ASSERT_EQ(mkdir(folder_.file("can6-dir.dbc").c_str(), 0777), 0);
    CapturedStderr err;
    ASSERT_TRUE(postParse({}));
    // Byte-wise order: upper-case names first.
    EXPECT_EQ(options_->dbcArgs,
              (std::vector<std::string>{"dbc-CAN3=" + folder_.file("CAN3-x.dbc"),
                                        "dbc-can1=" + folder_.file("can1-engine.dbc"),
                                        "dbc-can1=" + folder_.file("can1-x.DBC"),
                                        "dbc-lin2=" + folder_.file("lin2-body.dbc"),
                                        "dbc-notes=" + folder_.file("notes-x.dbc")}));
    // can1-x.DBC holds the same bytes, but it is refused by its suffix before any comparison, so
    // nothing more is added to channel 1.
    EXPECT_EQ(names(options_->canDbs, 1), (std::vector<std::string>{"Engine"}));
    EXPECT_EQ(names(options_->linDbs, 2), (std::vector<std::string>{"Body"}));
    EXPECT_EQ(options_->canDbs.size(), 1u);
    EXPECT_EQ(options_->linDbs.size(), 1u);
    std::string text = err.text();
    EXPECT_NE(text.find("Invalid argument: dbc-CAN3="), std::string::npos) << text;
    EXPECT_NE(text.find("Invalid argument: dbc-notes="), std::string::npos) << text;
    EXPECT_NE(text.find("Invalid argument: dbc-can1=" + folder_.file("can1-x.DBC")), std::string::npos) << text;
    // can4.dbc was passed over silently, without an error line.
    EXPECT_EQ(text.find("can4"), std::string::npos) << text;
}

TEST_F(DbcOptions, DiscoveryInAnEmptyFolderEndsWithNoDbcFilesFound) {
    CapturedStderr err;
    // Finding nothing is a failure of the post-parse step, just like given arguments that all
    // fail.
    EXPECT_FALSE(postParse({}));
    EXPECT_TRUE(options_->dbcArgs.empty());
    EXPECT_NE(err.text().find("No DBC files found"), std::string::npos);
}

TEST_F(DbcOptions, DumpsEachLoadedDatabaseIntoTheWorkingFolder) {
    // Two folders hold a file of the same base name, to show that the dump's name comes from the
    // base name alone and lands in the working folder.
    ASSERT_EQ(mkdir(folder_.file("db").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(folder_.file("other").c_str(), 0777), 0);
    folder_.writeFile("db/engine.dbc", dbcWithMessage("Engine"));
    folder_.writeFile("other/engine.dbc", dbcWithMessage("Other"));
    // A path with "\" separators only is one name here: its dump lands beside it.
    folder_.writeFile("db\\body.dbc", dbcWithMessage("Body"));
    options_->dbDump = 1;
    CapturedStderr err;
    ASSERT_TRUE(postParse({"dbc-can1=" + folder_.file("db/engine.dbc"), "dbc-lin1=db\\body.dbc"}));
    std::string json = folder_.readFile("engine.json");
    // The text is the database's JSON text, checked against the format's first bytes.
    EXPECT_EQ(json, dbToJson(options_->canDbs[1][0]));
    // rfind with position 0 can match only at the start, so this is a prefix test. Key 256 is the
    // default id 0x100.
    EXPECT_EQ(json.rfind("{\"bus\":\"CAN\",\"messages\":[{ \"key\":256,\"name\":\"Engine\",", 0), 0u) << json;
    EXPECT_EQ(folder_.readFile("db\\body.json"), dbToJson(options_->linDbs[1][0]));
    EXPECT_NE(err.text().find(" I Dumping DB " + folder_.file("db/engine.dbc") + " to engine.json"),
              std::string::npos)
        << err.text();

    // A second file of the same base name overwrites the first dump.
    ASSERT_TRUE(optionsLoadDbcArg(options_, "dbc-can2=other/engine.dbc"));
    EXPECT_NE(folder_.readFile("engine.json").find("\"name\":\"Other\""), std::string::npos);
}

TEST_F(DbcOptions, KeepsTheDatabaseWhenTheDumpFails) {
    folder_.writeFile("engine.dbc", dbcWithMessage("Engine"));
    // A folder in the dump's place makes the open fail whatever rights the test runs with, which
    // removing write permission would not do for root.
    ASSERT_EQ(mkdir(folder_.file("engine.json").c_str(), 0777), 0);  // cannot be opened as a file
    options_->dbDump = 1;
    CapturedStderr err;
    // The dump is a side product: its failure is logged, but the load still counts.
    ASSERT_TRUE(postParse({"dbc-can1=engine.dbc"}));
    EXPECT_EQ(names(options_->canDbs, 1), (std::vector<std::string>{"Engine"}));
    EXPECT_NE(err.text().find(" E Could not open engine.json for output of DBC dump"), std::string::npos)
        << err.text();

    // A base name of ".dbc" leaves nothing to name the dump after.
    cDb_t* db = options_->canDbs[1][0];
    err.clear();
    // Called directly, because the loader refuses both of these names before it would reach the
    // dump.
    optionsDumpDb(db, "/some/.dbc", "");
    EXPECT_NE(err.text().find(" E Could not dump /some/.dbc"), std::string::npos) << err.text();
    err.clear();
    // The suffix is matched by case here as well, so ".DBC" is not replaced and no dump name
    // results.
    optionsDumpDb(db, "/some/x.DBC", "");
    EXPECT_NE(err.text().find(" E Could not dump /some/x.DBC"), std::string::npos) << err.text();
}

// The password file may be reached through a link of the dump's name as well.
TEST_F(DbcOptions, DumpRefusesTheNameOfTheLinkedPasswordFile) {
    ASSERT_EQ(mkdir(folder_.file("vault").c_str(), 0777), 0);
    folder_.writeFile("vault/pw.json", "{}");
    // The link's target is relative to the link's own folder. keys.dbc would be dumped to
    // keys.json, and writing there would follow the link and overwrite vault/pw.json.
    ASSERT_EQ(symlink("vault/pw.json", folder_.file("keys.json").c_str()), 0);
    folder_.writeFile("keys.dbc", dbcWithMessage("Keys"));
    CapturedStderr err;
    // dbDump is still 0, so this load writes nothing and the call below is the first attempt at a
    // dump.
    ASSERT_TRUE(optionsLoadDbcArg(options_, "dbc-can1=keys.dbc"));
    err.clear();
    optionsDumpDb(options_->canDbs[1][0], "keys.dbc", folder_.file("vault/pw.json"));
    EXPECT_NE(err.text().find(" E Could not dump keys.dbc onto the password file keys.json"), std::string::npos)
        << err.text();
    // The refusal has to come before the file is opened for writing, since opening alone could
    // already empty it.
    EXPECT_EQ(folder_.readFile("vault/pw.json"), "{}");
}

TEST_F(DbcOptions, WritesNoDumpWithoutTheFlag) {
    folder_.writeFile("engine.dbc", dbcWithMessage("Engine"));
    CapturedStderr quiet;
    ASSERT_TRUE(postParse({"dbc-can1=engine.dbc"}));
    struct stat st;
    // stat must fail, which shows that no file of that name was created.
    EXPECT_NE(stat(folder_.file("engine.json").c_str(), &st), 0);
}

TEST_F(DbcOptions, CleanupFreesDatabasesAndArguments) {
    folder_.writeFile("a.dbc", dbcWithMessage("A"));
    CapturedStderr quiet;
    ASSERT_TRUE(postParse({"dbc-can1=a.dbc", "dbc-can1=a.dbc", "dbc-lin3=a.dbc"}));
    // Cleanup empties the contents but leaves the object itself alive, so its lists can still be
    // read here and TearDown can free it.
    optionsToolCleanup(options_);
    EXPECT_TRUE(options_->canDbs.empty());
    EXPECT_TRUE(options_->linDbs.empty());
    EXPECT_TRUE(options_->dbcArgs.empty());
    EXPECT_TRUE(options_->dbcFiles.empty());
    optionsToolCleanup(options_);  // twice is harmless; optionsFree runs it once more
}

// The converter's entries closed by an arg_end, parsed like a command line.
class ConverterEntries : public ::testing::Test {
protected:
    // argtable requires the arg_end entry to be the last in the table, so it goes in after the ten
    // converter entries. The null check catches an entry whose allocation failed.
    void SetUp() override {
        options_ = optionsCreate();
        ASSERT_NE(options_, nullptr);
        ASSERT_TRUE(optionsToolAddArgs(options_, &table_));
        ASSERT_EQ(table_.size(), 10u);
        end_ = arg_end(20);
        table_.push_back(end_);
        ASSERT_EQ(arg_nullcheck(table_.data()), 0);
    }
    void TearDown() override {
        // end_ is an element of table_, so it is freed here with the others and needs no call of
        // its own.
        arg_freetable(table_.data(), table_.size());
        optionsFree(options_);
    }

    // Runs arg_parse on the given options and returns its error count, 0 for success. The program
    // name goes in front because arg_parse takes the first element as such. It is inserted before
    // any pointer is taken, since inserting moves the strings.
    int parse(std::vector<std::string> args) {
        args.insert(args.begin(), "pellomar");
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        // Moving the vector hands over its storage without moving the strings inside, so the
        // pointers already in argv stay valid.
        argv_ = std::move(args);  // the entries point into the argument texts
        return arg_parse(static_cast<int>(argv.size()), argv.data(), table_.data());
    }

    std::string errors() {
        arg_dstr_t ds = arg_dstr_create();
        arg_print_errors_ds(ds, end_, "pellomar");
        // The text is copied out before the dynamic string that owns it is destroyed.
        std::string text = arg_dstr_cstr(ds);
        arg_dstr_destroy(ds);
        return text;
    }

    cOptions_t* options_ = nullptr;
    cArgTableList_t table_;
    struct arg_end* end_ = nullptr;
    std::vector<std::string> argv_;
};

TEST_F(ConverterEntries, AppendsTheTenEntriesInUsageOrder) {
    const char* expected[] = {"concat",        "no-concat",        "pgn-src-merge", "no-pgn-src-merge",
                              "pgn-dst-merge", "no-pgn-dst-merge", "dbdump",        "no-dbdump",
                              "dbc-can*",      "dbc-lin*"};
    // Four pairs of flags come first, each positive one directly before its "no-" partner, then
    // CAN at index 8 and LIN at index 9. The cast works because each argtable entry begins with
    // its arg_hdr.
    for (size_t i = 0; i < 10; ++i) {
        auto* hdr = static_cast<arg_hdr*>(table_[i]);
        EXPECT_STREQ(hdr->longopts, expected[i]) << i;
        // A missing short option may be stored as null or as an empty text; either one passes.
        EXPECT_EQ(hdr->shortopts == nullptr || hdr->shortopts[0] == '\0', true) << expected[i];
    }
    auto* can = static_cast<arg_hdr*>(table_[8]);
    EXPECT_STREQ(can->datatype, "<string>");
    EXPECT_EQ(can->maxcount, 99);
    EXPECT_STREQ(can->glossary, "path to DBC file for CAN (e.g. for channel 1 --dbc-can1=<path>)");
    EXPECT_STREQ(static_cast<arg_hdr*>(table_[0])->glossary, "concatenate output when possible (default)");
}

TEST_F(ConverterEntries, SetsFlagPairsWithTheNegativeFlagWinning) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        uint8_t concat, pgnSrcMerge, pgnDstMerge, dbDump;
    } cases[] = {
        {"nothing", {}, 1, 0, 1, 0},
        {"concat then no-concat", {"--concat", "--no-concat"}, 0, 0, 1, 0},
        {"no-concat then concat", {"--no-concat", "--concat"}, 0, 0, 1, 0},
        {"pgn-src-merge", {"--pgn-src-merge"}, 1, 1, 1, 0},
        {"both src flags", {"--pgn-src-merge", "--no-pgn-src-merge"}, 1, 0, 1, 0},
        {"no-pgn-dst-merge", {"--no-pgn-dst-merge"}, 1, 0, 0, 0},
        {"dbdump", {"--dbdump"}, 1, 0, 1, 1},
        {"dbdump then no-dbdump", {"--dbdump", "--no-dbdump"}, 1, 0, 1, 0},
        {"every positive", {"--concat", "--pgn-src-merge", "--pgn-dst-merge", "--dbdump"}, 1, 1, 1, 1},
    };
    // The order on the command line does not matter: "--concat --no-concat" and the reverse both
    // end at 0. In the table, the "no-" entry stands after its partner.
    for (const auto& c : cases) {
        // The cases share one object, and a flag that is not given leaves its field alone, so
        // without this reset the values of one case would leak into the next.
        options_->concat = 1;
        options_->pgnSrcMerge = 0;
        options_->pgnDstMerge = 1;
        options_->dbDump = 0;
        ASSERT_EQ(parse(c.args), 0) << c.name << ": " << errors();
        EXPECT_EQ(options_->concat, c.concat) << c.name;
        EXPECT_EQ(options_->pgnSrcMerge, c.pgnSrcMerge) << c.name;
        EXPECT_EQ(options_->pgnDstMerge, c.pgnDstMerge) << c.name;
        EXPECT_EQ(options_->dbDump, c.dbDump) << c.name;
    }
}

TEST_F(ConverterEntries, CollectsCanArgumentsBeforeLinArgumentsAsWholeTexts) {
    // The LIN argument is given first but collected last. The empty "--dbc-can=" is accepted at
    // this stage, because the pattern is checked only when the argument is loaded.
    ASSERT_EQ(parse({"--dbc-lin1=a.dbc", "--dbc-can1=C:/db/b.dbc", "--dbc-can12=c.dbc", "--dbc-can="}), 0)
        << errors();
    EXPECT_EQ(options_->dbcArgs,
              (std::vector<std::string>{"dbc-can1=C:/db/b.dbc", "dbc-can12=c.dbc", "dbc-can=", "dbc-lin1=a.dbc"}));
    argv_.clear();  // the collected texts are copies
    EXPECT_EQ(options_->dbcArgs[0], "dbc-can1=C:/db/b.dbc");
}

TEST_F(ConverterEntries, RunsNoCallbackAfterACountError) {
    // The second --concat exceeds the entry's limit of one.
    EXPECT_GT(parse({"--concat", "--dbc-can1=b.dbc", "--concat", "--no-concat"}), 0);
    // The value 1 is telling: --no-concat was given once and is valid by itself, so its callback
    // would have set 0 had it run.
    EXPECT_EQ(options_->concat, 1);
    EXPECT_TRUE(options_->dbcArgs.empty());
    EXPECT_EQ(errors(), "pellomar: extraneous option --concat\n");
}

TEST(ConverterCallbacks, FlagRuleRefusesRepeatsAndForeignNames) {
    const struct {
        const char* longName;
        int count;
        int result;
        uint8_t dest;
    } cases[] = {
        {"concat", 0, 0, 7}, {"concat", 1, 0, 1}, {"no-concat", 1, 0, 0},
        {"concat", 2, -1, 7}, {"other", 1, -1, 7}, {"no-concat", 2, -1, 7},
    };
    for (const auto& c : cases) {
        uint8_t dest = 7;
        arg_lit* flag = arg_litcb(nullptr, c.longName, "glossary", optionsCheckConcat, nullptr, &dest);
        ASSERT_NE(flag, nullptr);
        // The count is set by hand because a parse would reject the repeat before the callback
        // ran.
        flag->count = c.count;
        EXPECT_EQ(optionsCheckConcat(flag, &dest), c.result) << c.longName << " x" << c.count;
        EXPECT_EQ(dest, c.dest) << c.longName << " x" << c.count;
        // arg_freetable takes an array of entries, so a single entry is wrapped in a table of one.
        void* table[] = {flag};
        arg_freetable(table, 1);
    }
    // The other pairs follow the same rule with their own names.
    uint8_t dest = 0;
    arg_lit* flag = arg_litcb(nullptr, "pgn-dst-merge", "g", optionsCheckPgnDstMerge, nullptr, &dest);
    flag->count = 1;
    EXPECT_EQ(optionsCheckPgnDstMerge(flag, &dest), 0);
    EXPECT_EQ(dest, 1);
    // "pgn-dst-merge" is a foreign name to the other two checks, so the same entry that just
    // passed is refused by both.
    EXPECT_EQ(optionsCheckDbdump(flag, &dest), -1);
    EXPECT_EQ(optionsCheckPgnSrcMerge(flag, &dest), -1);
    void* table[] = {flag};
    arg_freetable(table, 1);
}

TEST(ConverterCallbacks, DbcErrorTextNamesTheValueAndTheOption) {
    std::vector<std::string> dest;
    arg_str* entry = arg_strn(nullptr, "dbc-can*", "<string>", 0, 99, "g", optionsCollectDbcArg,
                              optionsDbcArgError, &dest);
    ASSERT_NE(entry, nullptr);
    arg_dstr_t ds = arg_dstr_create();
    // With a count of 0 there is no collected value to show, so the message prints empty quotes.
    optionsDbcArgError(entry, &dest, ds, 1, nullptr, "pellomar");
    EXPECT_EQ(std::string(arg_dstr_cstr(ds)), "invalid value \"\" to option --dbc-can*=<string>\n");
    // The dynamic string is used twice; the reset keeps the first message out of the second
    // comparison.
    arg_dstr_reset(ds);
    // The entry only points at its values and does not own them, so a literal can stand here and
    // is not freed with the table.
    entry->sval[0] = "dbc-can1=x.dbc";
    entry->count = 1;
    optionsDbcArgError(entry, &dest, ds, 1, nullptr, "pellomar");
    EXPECT_EQ(std::string(arg_dstr_cstr(ds)), "invalid value \"dbc-can1=x.dbc\" to option --dbc-can*=<string>\n");
    arg_dstr_destroy(ds);
    void* table[] = {entry};
    arg_freetable(table, 1);
}

}  // namespace
