/*
 * Checks the life of a cOptions_t: the defaults set by optionsInit, what optionsDeinit empties and
 * in which order, and how optionsFree destroys the attached file systems. A counting operations
 * table makes each destruction visible, and a cleanup hook logs the state it finds on entry. Both
 * results live in globals, so a test that reads them resets them first.
 */
#include "app/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A file system that only counts how often it is destroyed.
int destroyedCount = 0;
void countDestroy(cFileSystem_t*) { ++destroyedCount; }
bool noStat(cFileSystem_t*, std::string_view, cFsStat_t*) { return false; }
bool noList(cFileSystem_t*, std::string_view, cFsListing_t*) { return false; }
const cFileSystemOps_t kCountingOps = {countDestroy, noStat, noList, nullptr, nullptr, nullptr};

// Allocated on the heap because the options take ownership and optionsFree disposes of it.
cFileSystem_t* countingFs() {
    auto* fs = new cFileSystem_t{};
    fs->ops = &kCountingOps;
    fs->root = "/x/";
    return fs;
}

std::vector<std::string> cleanupLog;
void recordCleanup(cOptions_t* options) {
    // The cleanup runs first, while the common part is still intact.
    cleanupLog.push_back(options->commonRoot.empty() ? "cleared" : "intact");
    options->dbcArgs.clear();
}

cOptions_t* newInitialised() {
    auto* options = new cOptions_t{};
    // EXPECT rather than ASSERT, since a fatal assertion needs a function that returns void.
    EXPECT_TRUE(optionsInit(options));
    return options;
}

}  // namespace

TEST(Options, InitGivesTheDefaultsAndAnEmptyOperationsTable) {
    cOptions_t* options = newInitialised();
    // The table exists even with all its slots empty, so callers test the slot and not the table.
    ASSERT_NE(options->ops, nullptr);
    EXPECT_EQ(options->ops->addArgs, nullptr);
    EXPECT_EQ(options->ops->postParse, nullptr);
    EXPECT_EQ(options->ops->cleanup, nullptr);
    EXPECT_EQ(options->reader.deleteConverted, 0);
    EXPECT_EQ(options->reader.noAppendRoot, 0);
    EXPECT_EQ(options->reader.nonInteractive, 0);
    EXPECT_EQ(options->reader.bufferSize, -1);
    EXPECT_TRUE(options->reader.passwords.empty());
    EXPECT_TRUE(options->inputs.empty());
    EXPECT_EQ(options->root, nullptr);
    EXPECT_EQ(options->outputBase, nullptr);
    optionsFree(options);
}

TEST(Options, FreeAndDeinitOfNullDoNothing) {
    optionsFree(nullptr);
    optionsDeinit(nullptr);
}

TEST(Options, DeinitRunsTheToolCleanupFirstAndSkipsAnEmptySlot) {
    static const cOptionsOps_t withCleanup = {nullptr, nullptr, recordCleanup};
    cleanupLog.clear();
    cOptions_t* options = newInitialised();
    options->commonRoot = "/data/";
    options->ops = &withCleanup;
    options->dbcArgs = {"dbc-can1=a.dbc"};
    // The hook must still see "/data/"; only afterwards is commonRoot emptied.
    optionsDeinit(options);
    EXPECT_EQ(cleanupLog, std::vector<std::string>{"intact"});
    EXPECT_TRUE(options->dbcArgs.empty());
    EXPECT_TRUE(options->commonRoot.empty());

    static const cOptionsOps_t empty = {nullptr, nullptr, nullptr};
    options->ops = &empty;
    options->reader.passwords["default"] = "pw";
    optionsDeinit(options);  // no cleanup to call
    EXPECT_EQ(cleanupLog.size(), 1u);
    EXPECT_TRUE(options->reader.passwords.empty());
    // optionsDeinit empties the object without releasing it, so it can run twice and the memory is
    // freed here.
    delete options;
}

TEST(Options, FreesAnOutputBaseThatIsTheRootOnlyOnce) {
    destroyedCount = 0;
    cOptions_t* options = newInitialised();
    options->root = countingFs();
    // Two pointers to one object: destroying it through each would free it twice.
    options->outputBase = options->root;
    optionsFree(options);
    EXPECT_EQ(destroyedCount, 1);
}

TEST(Options, FreesASeparateOutputBaseAndTheRoot) {
    destroyedCount = 0;
    cOptions_t* options = newInitialised();
    options->root = countingFs();
    options->outputBase = countingFs();
    optionsFree(options);
    // A count of 1 would mean that one of the two was leaked.
    EXPECT_EQ(destroyedCount, 2);
}
