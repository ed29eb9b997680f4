/*
 * Exercises the cFileSystem_t interface on real folders: each test makes a TempFolder and opens a
 * file system rooted there with fsLocalCreate. Calls go through the fs functions with paths
 * relative to that root, and the results are checked either through the same interface or directly
 * with std::filesystem and the TempFolder. The operations sit in a table that the file system
 * points to, which lets one test swap mkdir and act out a race. Failures show as false or a null
 * pointer, and the tests also pass null arguments to many of the calls.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/fs.h"
#include "support/common/temp_folder.h"

namespace {

// A file system from fsLocalCreate is given back with fsFree, not delete. unique_ptr skips the
// deleter for a null pointer, so a refused create needs no extra check.
struct FsDeleter {
    void operator()(cFileSystem_t* fs) const { fsFree(fs); }
};
using FsPtr = std::unique_ptr<cFileSystem_t, FsDeleter>;

TEST(FileSystemTest, RootMustEndWithSeparatorAndBeAFolder) {
    TempFolder folder;
    folder.writeFile("file", "x");
    cFileSystem_t plain{};
    EXPECT_FALSE(fsInit(&plain, ""));
    EXPECT_FALSE(fsInit(&plain, "/tmp"));
    EXPECT_FALSE(fsInit(nullptr, "/tmp/"));
    // The trailing separator meets the rule on the form of a root, so these two are refused for
    // what is on disk: a regular file and nothing at all. The third has a real folder but lacks
    // the separator.
    EXPECT_EQ(fsLocalCreate(folder.file("file/")), nullptr);
    EXPECT_EQ(fsLocalCreate(folder.file("missing/")), nullptr);
    EXPECT_EQ(fsLocalCreate(folder.path().substr(0, folder.path().size() - 1)), nullptr);
    FsPtr fs(fsLocalCreate(folder.path()));
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(fs->root, folder.path());
}

// fsJoin appends root and path to what the string already holds, hence the "keep" in front of each
// result. Only a path that is exactly ".." leaves the string untouched; "../x" and "a/.." are
// joined as they stand, so the join does not confine a path to the root.
TEST(FileSystemTest, JoinRefusesOnlyTheBareParentName) {
    TempFolder folder;
    FsPtr fs(fsLocalCreate(folder.path()));
    struct Case {
        const char* path;
        std::string expected;
    } cases[] = {{"..", "keep"}, {"../x", "keep" + folder.path() + "../x"}, {"a/..", "keep" + folder.path() + "a/.."}};
    for (const Case& c : cases) {
        std::string out = "keep";
        fsJoin(fs.get(), c.path, &out);
        EXPECT_EQ(out, c.expected) << c.path;
    }
    // There is no result to compare here: the call has to return without writing through the null
    // pointer.
    fsJoin(fs.get(), "x", nullptr);
}

TEST(FileSystemTest, StatTellsFileFolderAndMissing) {
    TempFolder folder;
    folder.writeFile("sub/f.bin", "12345");
    FsPtr fs(fsLocalCreate(folder.path()));
    cFsStat_t status{};
    ASSERT_TRUE(fsStat(fs.get(), "sub/f.bin", &status));
    EXPECT_EQ(status.type, FS_ENTRY_FILE);
    EXPECT_EQ(status.size, 5);
    ASSERT_TRUE(fsStat(fs.get(), "sub", &status));
    EXPECT_EQ(status.type, FS_ENTRY_DIR);
    EXPECT_EQ(status.size, 0);
    // A missing entry is an answer, not a failure: the call returns true and the type says
    // MISSING. False is what the null arguments below get, so callers have to look at both.
    ASSERT_TRUE(fsStat(fs.get(), "nothing", &status));
    EXPECT_EQ(status.type, FS_ENTRY_MISSING);
    EXPECT_FALSE(fsStat(nullptr, "x", &status));
    EXPECT_FALSE(fsStat(fs.get(), "x", nullptr));
    // The local stat works without a file system when given an absolute path. /dev/null is a
    // character device, neither file nor folder, so it comes back as OTHER.
    ASSERT_TRUE(fsLocalStat(nullptr, "/dev/null", &status));
    EXPECT_EQ(status.type, FS_ENTRY_OTHER);
}

// The input walk tells folders apart by this identity, whatever path (or link) leads to them.
TEST(FileSystemTest, StatGivesTheSameIdentityForEveryPathToAFolder) {
    TempFolder folder;
    folder.writeFile("sub/f.bin", "1");
    folder.writeFile("other/g.bin", "2");
    // The link's target is read relative to the folder that holds the link, so sub/up leads from
    // sub back to the root.
    std::filesystem::create_directory_symlink("..", folder.file("sub/up"));
    FsPtr fs(fsLocalCreate(folder.path()));
    cFsStat_t root{}, viaLink{}, sub{}, other{};
    ASSERT_TRUE(fsStat(fs.get(), "", &root));
    ASSERT_TRUE(fsStat(fs.get(), "sub/up", &viaLink));
    ASSERT_TRUE(fsStat(fs.get(), "sub/../sub", &sub));
    ASSERT_TRUE(fsStat(fs.get(), "other/", &other));
    // A node of 0 would mean the field was never filled, and the comparison below could then match
    // on two empty identities. Device and node are compared as a pair because a node number is
    // unique only within one device.
    EXPECT_NE(root.node, 0u);
    EXPECT_EQ(viaLink.type, FS_ENTRY_DIR);
    EXPECT_EQ(std::make_pair(viaLink.device, viaLink.node), std::make_pair(root.device, root.node));
    EXPECT_NE(std::make_pair(sub.device, sub.node), std::make_pair(other.device, other.node));
    EXPECT_NE(std::make_pair(sub.device, sub.node), std::make_pair(root.device, root.node));
}

TEST(FileSystemTest, ListingIsInByteWiseNameOrder) {
    TempFolder folder;
    for (const char* name : {"b.mf4", "A.mf4", "a.mf4", "Z/inner"}) {
        folder.writeFile(name, "x");
    }
    ASSERT_EQ(mkfifo(folder.file("p").c_str(), 0600), 0);  // listed too: the walk must report it
    FsPtr fs(fsLocalCreate(folder.path()));
    cFsListing_t listing;
    EXPECT_TRUE(fsList(fs.get(), "", &listing));
    std::vector<std::string> names;
    for (const auto& entry : listing) {
        names.push_back(entry.first);
    }
    // Upper case sorts before lower case by byte value: A is 0x41, Z is 0x5A and a is 0x61. Z
    // appears once as a folder and its file inner not at all, since the listing covers one level.
    EXPECT_EQ(names, (std::vector<std::string>{"A.mf4", "Z", "a.mf4", "b.mf4", "p"}));
    EXPECT_EQ(listing["Z"].type, FS_ENTRY_DIR);
    EXPECT_EQ(listing["p"].type, FS_ENTRY_OTHER);
    // A folder that cannot be read says so: callers must not take it for an empty one.
    cFsListing_t missing;
    EXPECT_FALSE(fsList(fs.get(), "nowhere", &missing));
    EXPECT_TRUE(missing.empty());
    EXPECT_FALSE(fsList(fs.get(), "b.mf4", &missing));
    EXPECT_FALSE(fsList(nullptr, "", &missing));
}

// Another process makes the folder between the stat and the mkdir of this one, as two runs that
// write one logger's folder at once do: the folder is there, which is what was asked for.
const cFileSystemOps_t* localOps = nullptr;
// Makes the folder through the real operation and then reports the failure the loser of the race
// would see. localOps has to be set first; it is a global because the table holds plain function
// pointers, which can carry no state of their own.
bool mkdirLosingTheRace(cFileSystem_t* self, std::string_view path) {
    localOps->mkdir(self, path);
    errno = EEXIST;
    return false;
}

TEST(FileSystemTest, MkdirsTakesAFolderMadeByAnotherProcessAtTheSameMoment) {
    TempFolder folder;
    FsPtr fs(fsLocalCreate(folder.path()));
    localOps = fs->ops;
    cFileSystemOps_t racing = *fs->ops;
    racing.mkdir = mkdirLosingTheRace;
    fs->ops = &racing;
    EXPECT_TRUE(fsMkdirs(fs.get(), "a/b"));
    EXPECT_TRUE(std::filesystem::is_directory(folder.file("a/b")));
    // A file made there in the meantime is no folder.
    racing.mkdir = [](cFileSystem_t*, std::string_view path) {
        // Leaves a file under the wanted name and reports the same EEXIST, so the error code alone
        // cannot tell the two cases apart; fsMkdirs has to look at what is there.
        std::ofstream(std::string(path)) << "x";
        errno = EEXIST;
        return false;
    };
    errno = 0;
    EXPECT_FALSE(fsMkdirs(fs.get(), "a/f"));
    EXPECT_EQ(errno, EEXIST);
    // a/f is a file by now, so a level below it fails with ENOTDIR instead of EEXIST.
    EXPECT_FALSE(fsMkdirs(fs.get(), "a/f/g"));
    EXPECT_EQ(errno, ENOTDIR);
    // racing is declared after fs and so destroyed before it; without this line the file system
    // would be freed while its table pointer dangles.
    fs->ops = localOps;
}

TEST(FileSystemTest, MkdirsMakesEveryLevelAndStopsAtAFile) {
    TempFolder folder;
    FsPtr fs(fsLocalCreate(folder.path()));
    // Doubled and trailing separators make no empty levels, and a path of separators only has
    // nothing to make and succeeds. Folders already there count as success too.
    EXPECT_TRUE(fsMkdirs(fs.get(), "a//b/"));
    EXPECT_TRUE(std::filesystem::is_directory(folder.file("a/b")));
    EXPECT_TRUE(fsMkdirs(fs.get(), "a/b"));
    EXPECT_TRUE(fsMkdirs(fs.get(), "//"));
    folder.writeFile("f", "x");
    EXPECT_FALSE(fsMkdirs(fs.get(), "f/c"));
    EXPECT_FALSE(std::filesystem::exists(folder.file("f/c")));
    EXPECT_TRUE(fsEnsureDir(fs.get(), "a"));
    EXPECT_FALSE(fsEnsureDir(fs.get(), "f"));
}

TEST(FileSystemTest, OpenNeedsReadOrWriteBitAndRemoveDeletes) {
    TempFolder folder;
    folder.writeFile("in.mf4", "data");
    FsPtr fs(fsLocalCreate(folder.path()));
    // Mode 4 alone opens nothing, while 5 adds bit 1 and yields a stream that reads but answers a
    // write with -2.
    EXPECT_EQ(fsOpen(fs.get(), "in.mf4", 4), nullptr);
    cStream_t* s = fsOpen(fs.get(), "in.mf4", 5);
    ASSERT_NE(s, nullptr);
    char buffer[8];
    // The buffer has room for 8 bytes and the file holds 4: a short count is the normal result
    // near the end.
    EXPECT_EQ(streamRead(s, buffer, sizeof(buffer)), 4);
    EXPECT_EQ(streamWrite(s, "x", 1), -2);
    streamClose(s);
    s = fsOpen(fs.get(), "out.csv", FS_OPEN_WRITE);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(streamWrite(s, "a", 1), 1);
    streamClose(s);
    s = fsOpen(fs.get(), "out.csv", FS_OPEN_WRITE | FS_OPEN_APPEND | FS_OPEN_UNBUFFERED);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(streamWrite(s, "b", 1), 1);
    streamClose(s);
    EXPECT_EQ(folder.readFile("out.csv"), "ab") << "append mode keeps what the file holds";
    EXPECT_TRUE(fsRemove(fs.get(), "out.csv"));
    // Removing a name that is no longer there is reported as a failure, unlike making a folder
    // that already exists.
    EXPECT_FALSE(fsRemove(fs.get(), "out.csv"));
    EXPECT_FALSE(std::filesystem::exists(folder.file("out.csv")));
}

}  // namespace
