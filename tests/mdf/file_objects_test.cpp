// Identification, header, file history, comments and the channel tree, as ReadEverythingButData builds them.
#include <gtest/gtest.h>

#include <cstring>

#include "mdf_test_support.h"
#include "support/mdf/mdf_writer.h"

namespace {

using namespace mdftest;

// Writes small MDF images in memory with MdfWriter, opens them with MdfReader and compares the
// resulting objects with the values the writer was given. The identification tests construct the
// reader themselves, to check its state before and after ReadEverythingButData; the later tests
// that need a file use openTree, which does both steps. Where a LogCapture is used, it is set up
// before the reader, so that it also records messages from the constructor. Some raw bytes are
// checked at fixed offsets too, since a mistake shared by writer and reader would otherwise cancel
// out.
uint64_t u64At(const std::string& bytes, uint64_t offset) {
    uint64_t value = 0;
    // memcpy allows an offset that is not aligned for uint64_t. The eight bytes are taken in host
    // order, and the caller must keep offset + 8 within the string.
    std::memcpy(&value, bytes.data() + offset, 8);
    return value;
}

struct IdentificationCase {
    const char* name;
    std::string fileId;  // empty: the writer's default "MDF     "
    std::string programId;
    char pad;
    std::string version;
    // Given apart from the version text, so the two can differ. In ShortMinorVersion the text
    // "4.1" comes with 410 and the expected minor version is 1, not 10: the text decides.
    uint16_t versionNumber;
    bool accepted;
    std::string wantProgramId;
    int wantMain;
    int wantMinor;
};

TEST(Identification, ReadsFileIdVersionAndProgramIdOrRefusesTheInput) {
    const IdentificationCase cases[] = {
        {"BlankPadded", "", "ZQ", ' ', "4.11", 411, true, "ZQ", 4, 11},
        {"ZeroPadded", "", "ZQ", '\0', "4.20", 420, true, "ZQ", 4, 20},
        {"LeadingBlanks", "", "  ZQ", ' ', "4.10", 410, true, "ZQ", 4, 10},
        {"ShortMinorVersion", "", "ZQ", ' ', "4.1", 410, true, "ZQ", 4, 1},
        {"FullWidthProgram", "", "ABCDEFGH", ' ', "4.21", 421, true, "ABCDEFGH", 4, 21},
        {"LowerCaseFileId", "mdf", "ZQ", ' ', "4.11", 411, true, "ZQ", 4, 11},
        {"UnfinalizedFileId", "UnFinMF", "ZQ", ' ', "4.11", 411, true, "ZQ", 4, 11},
        {"NotMdf", "ABCDEFGH", "ZQ", ' ', "4.11", 411, false, "", 0, 0},
        {"Mdf3", "", "ZQ", ' ', "3.30", 330, false, "", 0, 0},
    };
    for (const IdentificationCase& c : cases) {
        SCOPED_TRACE(c.name);
        mdfw::MdfWriter writer;
        if (!c.fileId.empty()) {
            writer.setFileId(c.fileId);
        }
        writer.setProgramId(c.programId, c.pad);
        writer.setVersion(c.version, c.versionNumber);
        const std::string bytes = writer.build();
        // Compares only as many characters as the program id has, at most eight, which leaves the
        // padding out: two bytes for "ZQ", the whole field for "ABCDEFGH".
        ASSERT_EQ(bytes.substr(16, 8).substr(0, std::min<size_t>(8, c.programId.size())),
                  c.programId.substr(0, 8));  // id_prog at offset 16
        LogCapture log;
        mdf::MdfReader reader(bufferOver(bytes));
        // Refusal takes place in the constructor, so GetFile is already null and the error already
        // logged. ReadEverythingButData must still be callable on such a reader and return false.
        if (!c.accepted) {
            EXPECT_EQ(reader.GetFile(), nullptr);
            EXPECT_TRUE(log.HasError());
            EXPECT_FALSE(reader.ReadEverythingButData());
            continue;
        }
        ASSERT_NE(reader.GetFile(), nullptr) << log.All();
        EXPECT_EQ(reader.GetFile()->ProgramId(), c.wantProgramId);
        EXPECT_EQ(reader.GetFile()->MainVersion(), c.wantMain);
        EXPECT_EQ(reader.GetFile()->MinorVersion(), c.wantMinor);
        EXPECT_EQ(reader.GetHeader(), nullptr);  // nothing but the identification is read yet
        EXPECT_TRUE(reader.ReadEverythingButData()) << log.All();
        EXPECT_NE(reader.GetHeader(), nullptr);
    }
}

TEST(Identification, RefusesInputsTooShortForAnIdentificationBlock) {
    mdfw::MdfWriter writer;
    const std::string bytes = writer.build();
    // The identification block takes 64 bytes, as the header block starts at offset 64. So 63 is
    // one byte short, 7 ends inside the eight-byte file id, and 0 is an empty input.
    for (size_t length : {size_t{0}, size_t{7}, size_t{63}}) {
        SCOPED_TRACE(length);
        LogCapture log;
        mdf::MdfReader reader(bufferOver(bytes.substr(0, length)));
        EXPECT_EQ(reader.GetFile(), nullptr);
        EXPECT_TRUE(log.HasError());
    }
    LogCapture log;
    mdf::MdfReader reader(nullptr);
    EXPECT_EQ(reader.GetFile(), nullptr);
    EXPECT_TRUE(log.HasError());
}

// The slot holds one callback: setting the second drops the first, whose count must stay 0. One
// refused input gives exactly one message.
TEST(Identification, ReportsThroughTheReplaceableLogSlot) {
    int first = 0;
    int second = 0;
    mdf::MdfLogStream::SetLogFunction1([&](const mdf::MdfLocation&, mdf::MdfLogSeverity, const std::string&) { ++first; });
    mdf::MdfLogStream::SetLogFunction1(
        [&](const mdf::MdfLocation& location, mdf::MdfLogSeverity severity, const std::string& text) {
            ++second;
            EXPECT_EQ(severity, mdf::MdfLogSeverity::kError);
            EXPECT_NE(text.find("not an MDF file"), std::string::npos) << text;
            EXPECT_NE(location.file.find("mdf_reader.cpp"), std::string::npos);
            EXPECT_GT(location.line, 0u);
            EXPECT_FALSE(location.function.empty());
        });
    // 100 bytes are more than an identification block needs, so the input is refused for its
    // content and not for its length.
    mdf::MdfReader reader(bufferOver(std::string(100, 'x')));
    // The callback holds a reference to a local of this test, so the slot must be emptied before
    // that local is gone; a later message would write through a dangling reference.
    mdf::MdfLogStream::SetLogFunction1({});
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

// The three history blocks differ in their comments: one with an empty vendor element, one with no
// comment at all, and one without the XML namespace. A wrong chain order would therefore show in
// the checks.
TEST(Header, GivesTheStartTimeAsStoredAndTheFileHistoryInChainOrder) {
    mdfw::MdfWriter writer;
    // Local-time flag and offsets are passed on, not applied.
    writer.setStartTime(1719835200123456789ull, 120, 60, 0x03);
    writer.clearFileHistories();
    mdfw::FileHistoryComment first;
    first.toolId = "\n   ZQ  \t";
    first.hasToolVendor = true;
    first.toolVendor = "";
    writer.addFileHistory(first);
    mdfw::MdfWriter::FileHistory bare;
    bare.comment = mdfw::Comment::none();
    writer.addFileHistory(bare);
    mdfw::FileHistoryComment third;
    third.toolId = "tool";
    third.hasToolVendor = true;
    // These characters have a meaning in XML, so the text comes back whole only if it is escaped
    // on writing and decoded on reading.
    third.toolVendor = "A & B <c>";
    third.withNamespace = false;
    writer.addFileHistory(third);
    std::vector<mdfw::BlockInfo> blocks;
    const std::string bytes = writer.build(&blocks);
    EXPECT_EQ(bytes.substr(64, 4), "##HD");
    // The header block begins at 64, its block header takes 24 bytes and its six links 48, which
    // puts the start time at byte 136. The offsets of 120 and 60 must not have changed it.
    EXPECT_EQ(u64At(bytes, 64 + 24 + 6 * 8), 1719835200123456789ull);  // hd_start_time_ns

    LogCapture log;
    auto reader = openTree(bytes);
    mdf::IHeader* header = reader->GetHeader();
    ASSERT_NE(header, nullptr) << log.All();
    EXPECT_EQ(header->StartTime(), 1719835200123456789ull);
    const auto histories = header->FileHistories();
    ASSERT_EQ(histories.size(), 3u);
    ASSERT_NE(histories[0]->MetaData(), nullptr);
    EXPECT_EQ(histories[0]->MetaData()->StringProperty("tool_id"), "ZQ");
    EXPECT_EQ(histories[0]->MetaData()->StringProperty("tool_vendor"), "");
    EXPECT_EQ(histories[0]->MetaData()->StringProperty("user_name"), "");
    // A history without a comment gives a null MetaData, not an object without properties, so
    // callers have to check the pointer.
    EXPECT_EQ(histories[1]->MetaData(), nullptr);
    ASSERT_NE(histories[2]->MetaData(), nullptr);
    EXPECT_EQ(histories[2]->MetaData()->StringProperty("tool_id"), "tool");
    EXPECT_EQ(histories[2]->MetaData()->StringProperty("tool_vendor"), "A & B <c>");
    EXPECT_FALSE(log.HasError()) << log.All();
}


// Gives null both when no header was read and when the header has no comment to give, so one check
// in a test covers both.
const mdf::IMetaData* headerCommentOf(mdf::MdfReader& reader) {
    return reader.GetHeader() != nullptr ? reader.GetHeader()->MetaData() : nullptr;
}

// ns:TX is found as "TX"; its character references give A (hex 41) and B (decimal 66), and the
// outer blanks are dropped. Tool_ID is found as "tool_id", and its CDATA section keeps the angle
// brackets as text.
TEST(Comments, ElementTextsIgnoreNamespacesCaseEntitiesAndCdata) {
    mdfw::MdfWriter writer;
    writer.setHeaderComment(mdfw::Comment::md(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<ns:HDcomment xmlns:ns=\"http://www.asam.net/mdf/v4\"><!-- a comment -->\n"
        "  <ns:TX>  measured &#x41;&#66; </ns:TX>\n"
        "  <Tool_ID><![CDATA[ <ZQ> ]]></Tool_ID>\n"
        "  <nested><tool_vendor>deep</tool_vendor></nested>\n"
        "</ns:HDcomment>"));
    LogCapture log;
    auto reader = openTree(writer.build());
    const mdf::IMetaData* comment = headerCommentOf(*reader);
    ASSERT_NE(comment, nullptr);
    EXPECT_EQ(comment->StringProperty("TX"), "measured AB");
    EXPECT_EQ(comment->StringProperty("tool_id"), "<ZQ>");
    EXPECT_EQ(comment->StringProperty("tool_vendor"), "");  // only direct children of the root count
    EXPECT_TRUE(comment->CommonProperties().empty());
    EXPECT_FALSE(log.HasError()) << log.All();
}

// The e elements and trees become entries, while list and elist are passed over with all they
// hold. That leaves three of the four top elements, and two of the three children of "Device
// Information". The upper-case TREE and E are read like the lower-case ones.
TEST(Comments, ListsCommonPropertiesWithTreesInDocumentOrder) {
    mdfw::MdfWriter writer;
    writer.setHeaderComment(mdfw::Comment::md(
        "<HDcomment xmlns=\"http://www.asam.net/mdf/v4\"><TX/>"
        "<common_properties>"
        "  <e name=\" top \" type=\"string\"> value </e>"
        "  <list name=\"skipped\"><li><e name=\"x\">1</e></li></list>"
        "  <tree name=\"Device Information\">"
        "    <e name=\"serial number\">  1A2B &amp; C  </e>"
        "    <tree name=\"inner\"><e name=\"deep\">9</e></tree>"
        "    <elist name=\"also skipped\"><eli>1</eli></elist>"
        "  </tree>"
        "  <TREE name=\"File Information\"><E name=\"session\">12</E><e name=\"split\">3</e></TREE>"
        "</common_properties></HDcomment>"));
    LogCapture log;
    auto reader = openTree(writer.build());
    const mdf::IMetaData* comment = headerCommentOf(*reader);
    ASSERT_NE(comment, nullptr);
    const std::vector<mdf::ETag> entries = comment->CommonProperties();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].Name(), "top");
    EXPECT_EQ(entries[0].Value<std::string>(), "value");
    EXPECT_TRUE(entries[0].TreeList().empty());
    EXPECT_EQ(entries[1].Name(), "Device Information");
    ASSERT_EQ(entries[1].TreeList().size(), 2u);
    EXPECT_EQ(entries[1].TreeList()[0].Name(), "serial number");
    EXPECT_EQ(entries[1].TreeList()[0].Value<std::string>(), "1A2B & C");
    EXPECT_EQ(entries[1].TreeList()[1].Name(), "inner");
    ASSERT_EQ(entries[1].TreeList()[1].TreeList().size(), 1u);
    EXPECT_EQ(entries[1].TreeList()[1].TreeList()[0].Value<uint32_t>(), 9u);
    ASSERT_EQ(entries[2].TreeList().size(), 2u);
    EXPECT_EQ(entries[2].TreeList()[0].Name(), "session");
    EXPECT_EQ(entries[2].TreeList()[0].Value<uint32_t>(), 12u);
    EXPECT_EQ(entries[2].TreeList()[1].Value<uint32_t>(), 3u);
    EXPECT_FALSE(log.HasError()) << log.All();
}

// Reading stops at the first character that does not fit, so "7x" gives 7, and text with no number
// at its start gives 0. 4294967296 is one above the range and is held at the maximum; "-1" reaches
// the same value by wrapping modulo 2^32.
TEST(Comments, ReadsNumbersAsAStreamReadsAnUnsignedInt) {
    const struct {
        const char* text;
        uint32_t want;
    } cases[] = {
        {"12", 12}, {"  7", 7}, {"7x", 7}, {"", 0}, {"abc", 0}, {"x7", 0}, {"+5", 5},
        {"4294967295", 4294967295u}, {"4294967296", 4294967295u}, {"-1", 4294967295u}, {"0012", 12},
    };
    for (const auto& c : cases) {
        mdf::ETag tag;
        tag.SetValue(c.text);
        EXPECT_EQ(tag.Value<uint32_t>(), c.want) << "\"" << c.text << "\"";
    }
}

// The two blocks keep the captures apart: the first one's destructor empties the log slot before
// the second is installed.
TEST(Comments, PlainTextGivesNoPropertiesAndBrokenXmlIsReported) {
    {
        mdfw::MdfWriter writer;
        writer.setHeaderComment(mdfw::Comment::tx("just a note"));
        LogCapture log;
        auto reader = openTree(writer.build());
        const mdf::IMetaData* comment = headerCommentOf(*reader);
        ASSERT_NE(comment, nullptr);
        EXPECT_EQ(comment->XmlSnippet(), "just a note");
        EXPECT_EQ(comment->StringProperty("tool_id"), "");
        EXPECT_TRUE(comment->CommonProperties().empty());
        EXPECT_FALSE(log.HasError()) << log.All();
    }
    {
        mdfw::MdfWriter writer;
        // common_properties is never closed. The e element inside it is well formed, yet no entry
        // may be handed out from the broken document, while the comment object itself still
        // exists.
        writer.setHeaderComment(mdfw::Comment::md("<HDcomment><common_properties><e name=\"a\">1</e></HDcomment>"));
        LogCapture log;
        auto reader = openTree(writer.build());
        const mdf::IMetaData* comment = headerCommentOf(*reader);
        ASSERT_NE(comment, nullptr);
        EXPECT_TRUE(comment->CommonProperties().empty());
        EXPECT_TRUE(log.HasError());
        EXPECT_NE(log.All().find("Failed to parse XML"), std::string::npos) << log.All();
    }
}

TEST(ChannelTree, ListsCompositionMembersDepthFirstWithTheirOwningGroup) {
    mdfw::MdfWriter writer;
    auto& first = writer.addDataGroup();
    first.addGroup(mdfw::BusKind::CanDataFrame).addFrame(mdfw::BusFrame{});
    auto& second = writer.addDataGroup();
    second.addGroup(mdfw::BusKind::CanErrorFrame);
    mdfw::GroupSpec lin = mdfw::busGroup(mdfw::BusKind::LinFrame);
    lin.master.channelType = 3;  // virtual master
    second.addGroup(lin).addFrame(mdfw::BusFrame{});
    std::vector<mdfw::BlockInfo> blocks;
    const std::string bytes = writer.build(&blocks);
    LogCapture log;
    auto reader = openTree(bytes);
    ASSERT_NE(reader->GetHeader(), nullptr);
    const auto dataGroups = reader->GetHeader()->DataGroups();
    ASSERT_EQ(dataGroups.size(), 2u);
    const auto canGroups = dataGroups[0]->ChannelGroups();
    ASSERT_EQ(canGroups.size(), 1u);
    EXPECT_EQ(canGroups[0]->NofSamples(), 1u);
    EXPECT_EQ(canGroups[0]->Flags() & mdf::CgFlagVlsd, 0);
    const auto channels = canGroups[0]->Channels();
    std::vector<std::string> names;
    for (const mdf::IChannel* channel : channels) {
        names.push_back(channel->Name());
        EXPECT_EQ(channel->ChannelGroup(), canGroups[0]) << channel->Name();
    }
    // A composition parent comes directly before its members, so CAN_DataFrame is entry 1 and its
    // members start at entry 2. The index checks below rely on this order: 3 is the ID, 4 the IDE
    // flag, 11 the data bytes.
    const std::vector<std::string> want = {
        "Timestamp",          "CAN_DataFrame",     "CAN_DataFrame.BusChannel", "CAN_DataFrame.ID",
        "CAN_DataFrame.IDE",  "CAN_DataFrame.DLC", "CAN_DataFrame.DataLength", "CAN_DataFrame.Dir",
        "CAN_DataFrame.EDL",  "CAN_DataFrame.BRS", "CAN_DataFrame.ESI",        "CAN_DataFrame.DataBytes"};
    EXPECT_EQ(names, want);
    EXPECT_EQ(channels[0]->Type(), mdf::ChannelType::Master);
    EXPECT_EQ(static_cast<int>(channels[0]->Type()), 2);
    EXPECT_EQ(channels[1]->DataType(), mdf::ChannelDataType::ByteArray);
    EXPECT_EQ(channels[11]->DataType(), mdf::ChannelDataType::ByteArray);
    EXPECT_EQ(channels[3]->DataType(), mdf::ChannelDataType::UnsignedIntegerLe);
    EXPECT_EQ(channels[3]->BitCount(), 29u);
    EXPECT_EQ(channels[4]->BitOffset(), 7);

    const auto errorAndLin = dataGroups[1]->ChannelGroups();
    ASSERT_EQ(errorAndLin.size(), 2u);
    EXPECT_EQ(errorAndLin[0]->NofSamples(), 0u);
    EXPECT_EQ(errorAndLin[1]->Channels()[0]->Type(), mdf::ChannelType::VirtualMaster);

    // The first CN of the CAN group, checked at the format's offsets: cn_type 2 at 88, cn_data_type 4 (REAL).
    const mdfw::BlockInfo* cn = nullptr;
    for (const auto& block : blocks) {
        if (block.id == "##CN") {
            cn = &block;
            break;
        }
    }
    ASSERT_NE(cn, nullptr);
    EXPECT_EQ(bytes[cn->offset + 88], 2);
    EXPECT_EQ(bytes[cn->offset + 90], 4);
    // The field is four bytes wide but u64At reads eight, so the mask drops the four bytes that
    // follow it.
    EXPECT_EQ(u64At(bytes, cn->offset + 96) & 0xFFFFFFFF, 64u);  // cn_bit_count

    mdf::ChannelObserverList observers;
    mdf::CreateChannelObserverForDataGroup(*dataGroups[1], observers);
    ASSERT_EQ(observers.size(), errorAndLin[1]->Channels().size());  // the error group has no samples
    // Compares addresses: the observer has to refer to the channel object in the tree, not to a
    // copy of it.
    EXPECT_EQ(&observers[0]->Channel(), errorAndLin[1]->Channels()[0]);
    EXPECT_FALSE(log.HasError()) << log.All();
}

}  // namespace

namespace {

// The Latin-1 byte E9 becomes C3 A9 in UTF-8, and B5 becomes C2 B5. Without a declaration XML is
// taken as UTF-8, where E9 followed by the letter r is no valid sequence, so that row has to fail
// rather than hand out bytes in an unknown encoding.
TEST(Comments, AreReadInTheEncodingTheyDeclare) {
    const struct {
        const char* name;
        std::string declaration;
        std::string serial;  // bytes as stored in the comment
        bool parsed;
        std::string want;    // the text as the layer hands it out (UTF-8)
    } cases[] = {
        {"Latin-1 declared", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "Z\xE9ro\xB5", true,
         "Z\xC3\xA9ro\xC2\xB5"},
        {"Latin-1 declared in lower case", "<?xml version='1.0' encoding='iso-8859-1'?>", "\xC4", true, "\xC3\x84"},
        {"US-ASCII declared", "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>", "AB", true, "AB"},
        {"UTF-8 declared", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "Z\xC3\xA9ro", true, "Z\xC3\xA9ro"},
        {"no declaration, UTF-8", "", "Z\xC3\xA9ro", true, "Z\xC3\xA9ro"},
        {"no declaration, Latin-1 bytes", "", "Z\xE9ro", false, ""},
        {"an encoding the parser does not know", "<?xml version=\"1.0\" encoding=\"x-unknown-7\"?>", "Z\xE9ro",
         false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mdfw::MdfWriter writer;
        writer.setHeaderComment(mdfw::Comment::md(
            c.declaration + "<HDcomment><TX>" + c.serial + "</TX><common_properties><tree name=\"Device Information\">"
            "<e name=\"serial number\">" + c.serial + "</e></tree></common_properties></HDcomment>"));
        LogCapture log;
        auto reader = openTree(writer.build());
        const mdf::IMetaData* comment = headerCommentOf(*reader);
        ASSERT_NE(comment, nullptr);
        EXPECT_EQ(comment->StringProperty("TX"), c.want);
        const std::vector<mdf::ETag> entries = comment->CommonProperties();
        if (c.parsed) {
            ASSERT_EQ(entries.size(), 1u);
            ASSERT_EQ(entries[0].TreeList().size(), 1u);
            EXPECT_EQ(entries[0].TreeList()[0].Value<std::string>(), c.want);
        } else {
            EXPECT_TRUE(entries.empty());
        }
        // An error is expected exactly for the rows that cannot be parsed: a working conversion
        // must not log one, and a failed one must not pass in silence.
        EXPECT_EQ(log.HasError(), !c.parsed) << log.All();
    }
}

}  // namespace
