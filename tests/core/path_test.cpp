/*
 * Tests path functions of two kinds: some cut a path purely as text, others depend on the current
 * folder and on what exists on disk. For the second kind a temporary folder becomes the current
 * one while the test runs.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "core/path.h"
#include "support/common/temp_folder.h"

namespace {

// Folder and base name put together give the path again. A base name without a dot is its own
// extension, and a dot in a folder name does not count.
TEST(PathTest, TextOperationsCutAtTheLastSeparatorOrDot) {
    struct Case {
        const char* path;
        const char* basename;
        const char* extension;
        const char* dirname;
    } cases[] = {
        {"a/b.c/readme", "readme", "readme", "a/b.c/"},
        {"x.tar.gz", "x.tar.gz", "gz", ""},
        {"name.", "name.", "", ""},
        {".hidden", ".hidden", "hidden", ""},
        {"a/b/c", "c", "c", "a/b/"},
        {"a/", "", "", "a/"},
        {"abc", "abc", "abc", ""},
        {"/x", "x", "x", "/"},
        {"in/mf4", "mf4", "mf4", "in/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pathBasename(c.path), c.basename) << c.path;
        EXPECT_EQ(pathExtension(c.path), c.extension) << c.path;
        EXPECT_EQ(pathDirname(c.path), c.dirname) << c.path;
    }
}

// Runs the body with the current folder set to `folder`, restoring it afterwards.
class InFolder {
public:
    explicit InFolder(const std::string& folder) {
        // With a null buffer glibc allocates the text itself, so the destructor has to free it.
        saved_ = getcwd(nullptr, 0);
        EXPECT_EQ(chdir(folder.c_str()), 0);
    }
    // An InFolder declared after its TempFolder is destroyed first, so the process leaves the
    // folder before that object goes away.
    ~InFolder() {
        EXPECT_EQ(chdir(saved_), 0);
        free(saved_);
    }

private:
    char* saved_;
};

TEST(PathTest, NormalizeMakesPathsAbsoluteWithSeparatorsForFolders) {
    TempFolder folder;
    // Makes "data/in" a real folder. Existing folders gain a closing separator, while
    // "missing/thing" stays without one.
    folder.writeFile("data/in/x.mf4", "x");
    const std::string& root = folder.path();
    InFolder here(root);
    // Doubled separators are merged in a single pass, so three become two. A drive counts as
    // absolute when nothing or a separator follows the colon; "C:x" is an ordinary relative name.
    // A bare ".." gives an empty path.
    struct Case {
        std::string path;
        std::string expected;
    } cases[] = {
        {root + "data\\in\\x.mf4", root + "data/in/x.mf4"},
        {root + "data\\in", root + "data/in/"},
        {"data//in", root + "data/in/"},
        {"data/in/x.mf4", root + "data/in/x.mf4"},
        {"missing/thing", root + "missing/thing"},
        {"..", ""},
        {"../x", root + "../x"},
        {"\\\\server\\share\\x", "/server/share/x"},
        {root + "data///in", root + "data//in/"},
        {"C:", "C:/"},
        {"c:\\data", "c:/data"},
        {"a:b.mf4", root + "a:b.mf4"},
        {"C:x", root + "C:x"},
    };
    for (const Case& c : cases) {
        // The path is changed in place, so a copy keeps the original for the message.
        std::string path = c.path;
        pathNormalize(&path);
        EXPECT_EQ(path, c.expected) << c.path;
    }
}

TEST(PathTest, CurrentDirEndsWithSeparator) {
    TempFolder folder;
    InFolder here(folder.path());
    // The old text shows that the result replaces the content and is not appended.
    std::string current = "old";
    ASSERT_TRUE(pathCurrentDir(&current));
    EXPECT_EQ(current, folder.path());
}

}  // namespace
