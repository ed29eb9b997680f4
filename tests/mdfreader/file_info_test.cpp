/*
 * Checks what the reader reports about a measurement as a whole: its start time, and the serial
 * number, session and split kept as XML properties in the header comment. The tests describe a
 * header, and the two helpers build the file in memory, open it through OpenedFixture and return
 * the filled cFileInfo_t. The last test opens its own fixture, because it needs an info whose
 * fields already hold values.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mdfreader/mdf_reader.h"
#include "mdfreader/reader_test_support.h"
#include "support/mdf/mdf_writer.h"

namespace {

using mdfw::Property;

// Adds an empty data group to the caller's writer before building. The info goes back by value, so
// it stays usable after the fixture has freed the reader and closed the stream on return.
cFileInfo_t fileInfoOf(mdfw::MdfWriter& writer) {
    writer.addDataGroup();
    OpenedFixture fixture(writer.build());
    cFileInfo_t info;
    // An EXPECT, because the ASSERT macros return without a value and so do not compile in a
    // function that returns one.
    EXPECT_NE(fixture.reader(), nullptr);
    mdfReaderGetFileInfo(fixture.reader(), &info);
    return info;
}

cFileInfo_t fileInfoWithProperties(const std::vector<Property>& properties) {
    mdfw::MdfWriter writer;
    writer.setHeaderComment(mdfw::Comment::md(mdfw::headerCommentXml(properties)));
    return fileInfoOf(writer);
}

TEST(FileInfo, StartTimeCountsWholeMicrosecondsOnly) {
    struct Case {
        uint64_t startNs;
        double seconds;
    };
    // Nanoseconds are cut, not rounded, to whole microseconds: 999 gives 0 and 1001 gives one. The
    // last case multiplies as the reader must, since EXPECT_EQ on doubles forgives no rounding
    // difference.
    const Case cases[] = {
        {999, 0.0},
        {1001, 0.000001},
        {1719835200000000000ull, 1719835200.0},
        {1710231330412345999ull, static_cast<double>(1710231330412345ull) * 0.000001},
    };
    for (const Case& c : cases) {
        mdfw::MdfWriter writer;
        writer.setStartTime(c.startNs);
        EXPECT_EQ(fileInfoOf(writer).startTime, c.seconds) << "start " << c.startNs << " ns";
    }
}

TEST(FileInfo, ReadsLoggerPropertiesFromTrees) {
    const cFileInfo_t info = fileInfoWithProperties(
        {Property::tree("Device Information", {Property::e("serial number", "1A2B3C4D"),
                                               Property::e("session", "12"), Property::e("split", "3")})});
    EXPECT_EQ(info.serialNumber, "1A2B3C4D");
    EXPECT_EQ(info.session, 12u);
    EXPECT_EQ(info.split, 3u);

    mdfw::MdfWriter writer;  // the writer's own logger comment spreads them over two trees
    // 4000000000 does not fit a signed 32-bit number, so the session must be read as unsigned.
    writer.setHeaderComment(mdfw::Comment::md(mdfw::loggerHeaderCommentXml("00FF00FF", 4000000000u, 7)));
    const cFileInfo_t logger = fileInfoOf(writer);
    EXPECT_EQ(logger.serialNumber, "00FF00FF");
    EXPECT_EQ(logger.session, 4000000000u);
    EXPECT_EQ(logger.split, 7u);
}

TEST(FileInfo, IgnoresPropertiesOutsideTrees) {
    const cFileInfo_t info = fileInfoWithProperties(
        {Property::e("serial number", "1A2B3C4D"), Property::e("session", "12"), Property::e("split", "3")});
    EXPECT_EQ(info.serialNumber, "");
    EXPECT_EQ(info.session, 0u);
    EXPECT_EQ(info.split, 0u);
}

TEST(FileInfo, LaterTreeOverwritesEarlierOne) {
    // Trees are applied in file order, field by field: B replaces the split 2 by 5 but names no
    // serial number, so A's stays.
    const cFileInfo_t info = fileInfoWithProperties(
        {Property::tree("A", {Property::e("split", "2"), Property::e("serial number", "AAAA")}),
         Property::tree("B", {Property::e("split", "5")})});
    EXPECT_EQ(info.split, 5u);
    EXPECT_EQ(info.serialNumber, "AAAA");
}

TEST(FileInfo, ReadsNumbersAsAStreamReadsThem) {
    struct Case {
        const char* text;
        uint32_t value;
    };
    // Leading blanks and zeros are skipped and reading stops at the first non-digit: "7x" gives 7,
    // while "x7" and an empty text give 0.
    const Case cases[] = {{"0012", 12}, {" 7", 7}, {"7x", 7}, {"x7", 0}, {"", 0}, {"4294967295", 4294967295u}};
    for (const Case& c : cases) {
        const cFileInfo_t info =
            fileInfoWithProperties({Property::tree("T", {Property::e("session", c.text), Property::e("split", c.text)})});
        EXPECT_EQ(info.session, c.value) << "'" << c.text << "'";
        EXPECT_EQ(info.split, c.value) << "'" << c.text << "'";
    }
}

TEST(FileInfo, MatchesPropertyNamesExactly) {
    struct Case {
        const char* name;
        bool recognised;
    };
    // White space around a name is dropped before the comparison; letter case, the separator and
    // the length must then match.
    const Case cases[] = {{"serial number", true},
                          {"  serial number  ", true},
                          {"Serial Number", false},
                          {"serial_number", false},
                          {"serial number2", false}};
    for (const Case& c : cases) {
        const cFileInfo_t info = fileInfoWithProperties({Property::tree("T", {Property::e(c.name, "SN1")})});
        EXPECT_EQ(info.serialNumber == "SN1", c.recognised) << "'" << c.name << "'";
    }
}

TEST(FileInfo, HeaderWithoutCommentSetsOnlyTheStartTime) {
    mdfw::MdfWriter writer;
    writer.setHeaderComment(mdfw::Comment::none());
    writer.setStartTime(5000000000ull);
    writer.addDataGroup();
    OpenedFixture fixture(writer.build());
    ASSERT_NE(fixture.reader(), nullptr);
    cFileInfo_t info;
    // Values that differ from the defaults, so that a reader which cleared the fields would be
    // noticed.
    info.serialNumber = "kept";
    info.session = 9;
    info.split = 8;
    mdfReaderGetFileInfo(fixture.reader(), &info);
    EXPECT_EQ(info.startTime, 5.0);
    EXPECT_EQ(info.serialNumber, "kept");
    EXPECT_EQ(info.session, 9u);
    EXPECT_EQ(info.split, 8u);
}

}  // namespace
