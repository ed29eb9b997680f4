/*
 * Checks CSV output in two layers: the growing text buffer that formats numbers, and the files
 * built on it. The file tests share a fixture that gives them a temporary folder and a file system
 * object rooted there; a file is opened by name without extension, fed rows of a time plus values,
 * closed, and read back as text with ".csv" added. Rows can wait in memory after a successful
 * write, so the text is compared after the close, and a disk error may show only at a later write
 * or flush.
 */
#include "pipeline/csv_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "support/common/temp_folder.h"

namespace {

// The result is built from data and length, so a wrong length fails the comparison even when the
// characters are right.
std::string formatOne(double value) {
    cStrBuf_t s;
    strAppendFmtFast(&s, "%f", value);
    return std::string(s.data, s.length);
}

TEST(CsvString, FormatsNumbersAsFixedPointWithSixDigits) {
    struct Case {
        double value;
        const char* text;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Six digits turn 0.0000001 into zero, while negative zero keeps its sign. NaN and infinity
    // are spelled with capitals, unlike the "nan" and "inf" of printf. The last value is a
    // present-day epoch time: a double still resolves microseconds at that size, so the text must
    // not lose them.
    const Case cases[] = {
        {0.25, "0.250000"},
        {-2.0, "-2.000000"},
        {1e20, "100000000000000000000.000000"},
        {0.0000001, "0.000000"},
        {-0.0, "-0.000000"},
        {nan, "NaN"},
        {-nan, "-NaN"},
        {inf, "Inf"},
        {-inf, "-Inf"},
        {1734567890.123456, "1734567890.123456"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatOne(c.value), c.text) << "value " << c.value;
    }
}

TEST(CsvString, GrowsWhenTheTextDoesNotFitAndKeepsWhatWasThere) {
    cStrBuf_t s;
    strAppendFmtFast(&s, "%s", "ab");
    ASSERT_TRUE(strReserve(&s, 4));
    const std::string longText(1000, 'x');
    strAppendFmtFast(&s, "%s|%d", longText.c_str(), 7);
    EXPECT_EQ(std::string(s.data, s.length), "ab" + longText + "|7");
    EXPECT_EQ(s.data[s.length], '\0');

    // The text so far has 2 + 1000 + 2 = 1004 characters, so the three new ones start at offset
    // 1004 and the length becomes 1007. The terminator has to move along to the new end.
    char* added = strExtend(&s, 3);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added, s.data + 1004);
    EXPECT_EQ(s.length, 1007u);
    EXPECT_EQ(s.data[s.length], '\0');
}

class CsvFileTest : public ::testing::Test {
protected:
    void TearDown() override { fsFree(fs); }
    std::string read(const std::string& name) const { return folder.readFile(name + ".csv"); }
    // Must stay declared before fs, whose initialiser already uses the folder's path; members are
    // initialised in order of declaration.
    TempFolder folder;
    cFileSystem_t* fs = fsLocalCreate(folder.path());
};

TEST_F(CsvFileTest, WritesHeaderAndRowsWithLineFeedsOnly) {
    const char* names[] = {"Speed", "Gear"};
    cCsvFile_t* file = csvFileOpen(fs, "a", names, 2);
    ASSERT_NE(file, nullptr);
    const double values[] = {1.5, -2};
    EXPECT_TRUE(csvFileWriteRow(file, 10.25, values, 2));
    EXPECT_TRUE(csvFileClose(file));
    EXPECT_EQ(read("a"), "t,Speed,Gear\n10.250000,1.500000,-2.000000\n");
}

TEST_F(CsvFileTest, FileWithoutColumnsHasBareTimeHeaderAndWritesNoRows) {
    cCsvFile_t* file = csvFileOpen(fs, "none", nullptr, 0);
    ASSERT_NE(file, nullptr);
    // With zero columns the row counts as accepted although nothing is added, not even the time.
    EXPECT_TRUE(csvFileWriteRow(file, 1.0, nullptr, 0));
    csvFileClose(file);
    EXPECT_EQ(read("none"), "t\n");
}

TEST_F(CsvFileTest, RefusesRowWhoseCountDiffersFromColumns) {
    const char* names[] = {"x"};
    cCsvFile_t* file = csvFileOpen(fs, "b", names, 1);
    ASSERT_NE(file, nullptr);
    const double values[] = {1, 2};
    EXPECT_FALSE(csvFileWriteRow(file, 0.0, values, 2));
    // A row that is too short is refused like one that is too long, and the file keeps just its
    // header.
    EXPECT_FALSE(csvFileWriteRow(file, 0.0, values, 0));
    EXPECT_FALSE(csvFileWriteRow(nullptr, 0.0, values, 1));
    csvFileClose(file);
    EXPECT_EQ(read("b"), "t,x\n");
}

// The direct format (up to 9 values) and the per-value appends (10 and more) give the same text.
TEST_F(CsvFileTest, RowsOfAnyWidthHaveTheSameForm) {
    for (uint32_t count : {1u, 8u, 9u, 10u, 100u}) {
        std::vector<std::string> nameTexts;
        std::vector<const char*> names;
        std::vector<double> values;
        std::string expectedHeader = "t";
        std::string expectedRow = "3.500000";
        for (uint32_t i = 0; i < count; ++i) {
            nameTexts.push_back("s" + std::to_string(i));
            // Quarter steps are exact in binary and run from -1 through 0 (at i = 4) upwards, so
            // wide rows mix signs.
            values.push_back(i * 0.25 - 1.0);
            char text[64];
            std::snprintf(text, sizeof text, ",%f", values.back());
            expectedRow += text;
        }
        // The pointers are taken in a second loop because push_back may move the strings of
        // nameTexts, which would leave earlier c_str() results dangling.
        for (const std::string& name : nameTexts) {
            names.push_back(name.c_str());
            expectedHeader += "," + name;
        }
        const std::string name = "w" + std::to_string(count);
        cCsvFile_t* file = csvFileOpen(fs, name, names.data(), count);
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(csvFileWriteRow(file, 3.5, values.data(), count));
        EXPECT_TRUE(csvFileWriteRow(file, 3.5, values.data(), count));
        csvFileClose(file);
        EXPECT_EQ(read(name), expectedHeader + "\n" + expectedRow + "\n" + expectedRow + "\n") << count << " values";
    }
}

TEST_F(CsvFileTest, OpeningAnExistingFileEmptiesIt) {
    folder.writeFile("old.csv", "t,a\n1.000000,2.000000\n");
    const char* names[] = {"b"};
    csvFileClose(csvFileOpen(fs, "old", names, 1));
    EXPECT_EQ(read("old"), "t,b\n");
}

TEST_F(CsvFileTest, AppendingAndResumingKeepRowsAndWriteNoSecondHeader) {
    const char* names[] = {"v"};
    const double one = 1, two = 2, three = 3;
    cCsvFile_t* file = csvFileOpen(fs, "c", names, 1);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(csvFileWriteRow(file, 0, &one, 1));
    ASSERT_TRUE(csvFileSuspend(file));
    EXPECT_EQ(file->file, nullptr);
    // A suspended file has no handle and refuses rows. The refused value is not kept for later: 2
    // appears once in the final text, from the write after the resume.
    EXPECT_FALSE(csvFileWriteRow(file, 0, &two, 1));
    ASSERT_TRUE(csvFileResume(file));
    ASSERT_TRUE(csvFileWriteRow(file, 0, &two, 1));
    csvFileClose(file);

    // Appending takes a column count instead of names, since the header is already in the file;
    // the count still guards the width of rows.
    file = csvFileOpenAppend(fs, "c", 1);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(csvFileWriteRow(file, 0, &three, 1));
    csvFileClose(file);
    EXPECT_EQ(read("c"), "t,v\n0.000000,1.000000\n0.000000,2.000000\n0.000000,3.000000\n");
}

TEST_F(CsvFileTest, OpenFailsForMissingFolderOrNoPath) {
    const char* names[] = {"v"};
    EXPECT_EQ(csvFileOpen(fs, "missing/x", names, 1), nullptr);
    EXPECT_EQ(csvFileOpen(nullptr, "x", names, 1), nullptr);
    EXPECT_EQ(csvFileOpenAppend(fs, "missing/x", 1), nullptr);
}

// A full disk: /dev/full accepts the open and refuses every write with ENOSPC.
TEST_F(CsvFileTest, ReportsWritesThatTheDiskRefuses) {
    ASSERT_EQ(symlink("/dev/full", folder.file("full.csv").c_str()), 0);
    std::vector<const char*> names(100, "n");
    std::vector<double> values(100, 123456.5);

    cCsvFile_t* file = csvFileOpen(fs, "full", names.data(), 100);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(csvFileWriteRow(file, 0, values.data(), 100));  // still in the buffer
    EXPECT_FALSE(csvFileFlush(file));
    EXPECT_TRUE(file->failed);
    csvFileClose(file);

    file = csvFileOpen(fs, "full", names.data(), 100);
    ASSERT_NE(file, nullptr);
    bool refused = false;
    // A row takes 8 + 100 * 14 + 1 = 1409 bytes, so 40 rows come to about 56 kB. The bound ends
    // the loop if no write is ever refused, and the check below then fails.
    for (int i = 0; i < 40 && !refused; ++i) {  // 40 rows of 1.5 kB overflow the row buffer
        refused = !csvFileWriteRow(file, 0, values.data(), 100);
    }
    EXPECT_TRUE(refused);
    EXPECT_TRUE(file->failed);
    csvFileClose(file);
}

}  // namespace
