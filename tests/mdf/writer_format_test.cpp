// Checks the bytes of the MDF 4 test writer against the block layout of the format, read by hand at
// known offsets (not through the project's MDF layer), so that writer and reader cannot share a mistake.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <zlib.h>

#include "support/common/shared_inputs.h"
#include "support/common/temp_folder.h"
#include "support/mdf/mdf_writer.h"

namespace {

using mdfw::BusFrame;
using mdfw::BusKind;
using mdfw::DataBytesStorage;
using mdfw::DataLayout;
using mdfw::GroupSpec;
using mdfw::MdfWriter;

// --- A minimal reader of the format, written from the block tables -------------------------------

uint64_t readLe(const std::string& file, uint64_t at, int bytes) {
    // The typed accessors below all go through this check, so a wrong offset ends a test with an
    // exception instead of reading outside the string. A read that ends exactly at the end is
    // allowed.
    if (at + bytes > file.size()) throw std::out_of_range("read past the end of the file");
    uint64_t v = 0;
    // Going from the last byte to the first makes the result independent of the host's byte order:
    // the bytes 34 12 give 0x12, then 0x1234.
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(file[at + i]);
    return v;
}
uint8_t u8(const std::string& f, uint64_t at) { return static_cast<uint8_t>(readLe(f, at, 1)); }
uint16_t u16(const std::string& f, uint64_t at) { return static_cast<uint16_t>(readLe(f, at, 2)); }
uint32_t u32(const std::string& f, uint64_t at) { return static_cast<uint32_t>(readLe(f, at, 4)); }
uint64_t u64(const std::string& f, uint64_t at) { return readLe(f, at, 8); }
double f64(const std::string& f, uint64_t at) {
    const uint64_t bits = u64(f, at);
    double v;
    // The bits are assembled as an integer first and then copied, which is the defined way to
    // reinterpret them as a double.
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The common header of a block: id, length at 8, link count at 16, links from 24, and the data
// section after the last link. Six links put the data at offset + 72.
struct Block {
    std::string id;
    uint64_t offset = 0;
    uint64_t length = 0;
    std::vector<uint64_t> links;
    uint64_t data = 0;   // absolute offset of the data section (D)
    // An index past the last link gives 0, the same as an unset link, so callers treat both as
    // "nothing there".
    uint64_t link(size_t i) const { return i < links.size() ? links[i] : 0; }
};

// Without expectedId any kind of block is accepted, which callers use when the kind itself is
// under test. It works for blocks with the common header, not for the identification block at
// offset 0.
Block block(const std::string& file, uint64_t offset, const char* expectedId = nullptr) {
    Block b;
    b.offset = offset;
    b.id = file.substr(offset, 4);
    b.length = u64(file, offset + 8);
    const uint64_t linkCount = u64(file, offset + 16);
    // This comes before the links are read: the block must end inside the file and be long enough
    // for its own link list, so one with 6 links needs at least 72 bytes.
    if (offset + b.length > file.size() || b.length < 24 + 8 * linkCount) throw std::out_of_range("bad block " + b.id);
    if (expectedId && b.id != expectedId) throw std::runtime_error("expected " + std::string(expectedId) + ", found " + b.id);
    for (uint64_t i = 0; i < linkCount; ++i) b.links.push_back(u64(file, offset + 24 + 8 * i));
    b.data = offset + 24 + 8 * linkCount;
    return b;
}

// The text of a TX or MD block up to its zero byte; empty for link 0.
std::string text(const std::string& file, uint64_t link) {
    if (link == 0) return "";
    const Block b = block(file, link);
    if (b.id != "##TX" && b.id != "##MD") throw std::runtime_error("not a text block: " + b.id);
    std::string t = file.substr(b.data, b.offset + b.length - b.data);
    // Cuts off the terminator and any padding the block length includes. If there is no zero byte,
    // find returns npos and the whole text is kept.
    return t.substr(0, t.find('\0'));
}

// Follows one link index from block to block and returns the offsets in order. DG, CG, CN and FH
// blocks all keep their successor in link 0. The walk ends only at a 0 link, so the list must not
// be circular.
std::vector<uint64_t> chain(const std::string& file, uint64_t first, size_t nextLink) {
    std::vector<uint64_t> out;
    for (uint64_t at = first; at != 0; at = block(file, at).link(nextLink)) out.push_back(at);
    return out;
}

// The payloads of a DT / SD / DZ / DL / HL tree joined in order.
std::string joined(const std::string& file, uint64_t link) {
    // Recursion ends at DT, SD and DZ, which give bytes; HL and DL only lead on. A link of 0 gives
    // an empty stream, so a data group without records needs no special case.
    if (link == 0) return "";
    const Block b = block(file, link);
    if (b.id == "##DT" || b.id == "##SD") return file.substr(b.data, b.offset + b.length - b.data);
    if (b.id == "##DZ") {
        // A DZ block has no links, so its fields start at 24: block type, then zip type at 26, the
        // column count at 28, the two lengths at 32 and 40, and the compressed bytes from 48.
        const uint8_t zipType = u8(file, b.offset + 26);
        const uint32_t columns = u32(file, b.offset + 28);
        const uint64_t originalLength = u64(file, b.offset + 32);
        const uint64_t compressedLength = u64(file, b.offset + 40);
        std::string inflated(originalLength, '\0');
        // zlib takes the buffer's capacity in this variable and returns the number of bytes
        // produced, so a stream that inflates to fewer bytes than the block declares is caught
        // below.
        uLongf size = static_cast<uLongf>(originalLength);
        if (uncompress(reinterpret_cast<Bytef*>(inflated.data()), &size,
                       reinterpret_cast<const Bytef*>(file.data() + b.offset + 48), compressedLength) != Z_OK ||
            size != originalLength) {
            throw std::runtime_error("bad zlib data");
        }
        if (zipType == 0) return inflated;
        // Starting from a copy keeps the tail in place: bytes that do not fill a whole row are
        // stored untransposed. With 18 bytes and 4 columns there are 4 rows and 2 such bytes.
        std::string restored = inflated;
        const uint64_t rows = originalLength / columns;
        for (uint64_t r = 0; r < rows; ++r) {
            // The inflated data holds column after column, so byte (r, c) lies at c * rows + r. In
            // a 4 by 4 block, position 6 of the result (row 1, column 2) comes from position 9.
            for (uint64_t c = 0; c < columns; ++c) restored[r * columns + c] = inflated[c * rows + r];
        }
        return restored;
    }
    if (b.id == "##HL") return joined(file, b.link(0));
    if (b.id == "##DL") {
        std::string out;
        // Link 0 of a DL is the next DL, so its own blocks start at link 1. They have to be joined
        // before the rest of the chain, or the stream would be out of order.
        for (size_t i = 1; i < b.links.size(); ++i) out += joined(file, b.links[i]);
        return out + joined(file, b.link(0));
    }
    throw std::runtime_error("not a data block: " + b.id);
}

// Filled by position in channel(), so the order of these fields must match the order there.
struct Channel {
    uint64_t offset;
    std::string name;
    uint8_t type, syncType, dataType, bitOffset;
    uint32_t byteOffset, bitCount, flags, invalidationBit;
    // What the data link refers to depends on the channel type: the SD data or VLSD channel group
    // for type 1, the length channel for type 5, and 0 for a payload kept in the record.
    uint64_t composition, conversion, data;
};

// Takes composition, name, conversion and data from links 1, 2, 4 and 5; link 0 is the next
// channel and is left to chain(). The first four data fields are single bytes, the following ones
// four bytes each.
Channel channel(const std::string& file, uint64_t offset) {
    const Block b = block(file, offset, "##CN");
    return {offset, text(file, b.link(2)), u8(file, b.data), u8(file, b.data + 1), u8(file, b.data + 2),
            u8(file, b.data + 3), u32(file, b.data + 4), u32(file, b.data + 8), u32(file, b.data + 12),
            u32(file, b.data + 16), b.link(1), b.link(4), b.link(5)};
}

// Depth first, each channel followed by the members of its composition.
void walkChannels(const std::string& file, uint64_t first, std::vector<Channel>& out) {
    for (uint64_t at : chain(file, first, 0)) {
        out.push_back(channel(file, at));
        // Copied to a local because the recursive call appends to the same vector, which may move
        // its elements and leave a reference to the last one dangling.
        const uint64_t composition = out.back().composition;
        if (composition) walkChannels(file, composition, out);
    }
}

struct Group {
    uint64_t offset;
    uint64_t recordId, cycleCount;
    uint16_t flags;
    // For a VLSD group the format uses these two fields as the low and high half of the total
    // number of value bytes; for other groups they are the two parts of the record length.
    uint32_t dataBytes, invalidationBytes;
    std::string acquisitionName;
    std::vector<Channel> channels;
    // The pointer leads into this group's own vector, so the group must outlive it; the tests keep
    // the parsed groups in a named variable for that reason. An unknown name gives null.
    const Channel* find(const std::string& name) const {
        for (const Channel& c : channels) if (c.name == name) return &c;
        return nullptr;
    }
};

Group group(const std::string& file, uint64_t offset) {
    const Block b = block(file, offset, "##CG");
    // The channels start out empty and are filled by the walk below, which flattens compositions
    // into one list.
    Group g{offset, u64(file, b.data), u64(file, b.data + 8), u16(file, b.data + 16), u32(file, b.data + 24),
            u32(file, b.data + 28), text(file, b.link(2)), {}};
    walkChannels(file, b.link(1), g.channels);
    return g;
}

struct DataGroup {
    uint8_t recordIdSize;
    std::vector<Group> groups;
    // All data blocks joined and decompressed, but not yet split: record ids and length prefixes
    // are still in it.
    std::string stream;
};

std::vector<DataGroup> dataGroups(const std::string& file) {
    std::vector<DataGroup> out;
    // The header block follows the 64-byte identification block, and its first link, at 64 + 24 =
    // 88, is the first data group.
    for (uint64_t at : chain(file, u64(file, 64 + 24), 0)) {
        const Block b = block(file, at, "##DG");
        DataGroup dg{u8(file, b.data), {}, joined(file, b.link(2))};
        for (uint64_t cg : chain(file, b.link(1), 0)) dg.groups.push_back(group(file, cg));
        out.push_back(std::move(dg));
    }
    return out;
}

// A value as the format defines it: nbytes at byte offset, little or big endian, shift, mask.
uint64_t rawValue(const std::string& record, const Channel& c) {
    // The number of bytes the field touches, counting the bits skipped at its start: 3 + 13 bits
    // make 2 bytes, 0 + 1 bits make 1.
    const uint32_t nbytes = (c.bitOffset + c.bitCount + 7) / 8;
    // Types 1, 3 and 5 are the big-endian forms of unsigned, signed and floating-point values.
    const bool bigEndian = c.dataType == 1 || c.dataType == 3 || c.dataType == 5;
    uint64_t v = 0;
    for (uint32_t i = 0; i < nbytes; ++i) {
        // Whichever the byte order, the most significant byte is taken first. The at() call throws
        // when a channel reaches past its record.
        const uint8_t byte = static_cast<uint8_t>(record.at(c.byteOffset + (bigEndian ? i : nbytes - 1 - i)));
        v = v << 8 | byte;
    }
    v >>= c.bitOffset;
    // A shift by 64 is undefined in C++, so a full-width value is returned without a mask. For 13
    // bits at bit 3, 0xD5E0 >> 3 gives 0x1ABC, and the mask 0x1FFF leaves it unchanged.
    return c.bitCount >= 64 ? v : v & ((1ull << c.bitCount) - 1);
}

// The records of each record id in a data group's stream (VLSD records: their value bytes).
std::map<uint64_t, std::vector<std::string>> splitRecords(const DataGroup& dg) {
    // The map is keyed by record id and keeps each group's records in stream order, so the
    // position in a list is the sample index of that group.
    std::map<uint64_t, std::vector<std::string>> out;
    size_t at = 0;
    while (at < dg.stream.size()) {
        // A sorted data group has no ids in its stream. The id of its only group is used instead,
        // so callers can look records up the same way in both cases.
        const uint64_t id = dg.recordIdSize ? readLe(dg.stream, at, dg.recordIdSize) : dg.groups.at(0).recordId;
        at += dg.recordIdSize;
        const Group* g = nullptr;
        // When there is a single group, it takes the record whatever id the stream shows.
        for (const Group& candidate : dg.groups) if (candidate.recordId == id || dg.groups.size() == 1) g = &candidate;
        if (!g) throw std::runtime_error("unknown record id " + std::to_string(id));
        // Flag bit 0 marks a VLSD group. Its records have no fixed size: a four-byte length comes
        // first, and only the value after it is kept.
        if (g->flags & 1) {
            const uint32_t n = u32(dg.stream, at);
            out[id].push_back(dg.stream.substr(at + 4, n));
            at += 4 + n;
        } else {
            // The invalidation bytes follow the data bytes and belong to the record, so they have
            // to be stepped over as well.
            const size_t length = g->dataBytes + g->invalidationBytes;
            // Checked first because substr would quietly return a shorter string for a record that
            // is cut off.
            if (at + length > dg.stream.size()) throw std::out_of_range("record runs past the stream");
            out[id].push_back(dg.stream.substr(at, length));
            at += length;
        }
    }
    return out;
}

std::vector<std::string> names(const Group& g) {
    std::vector<std::string> out;
    for (const Channel& c : g.channels) out.push_back(c.name);
    return out;
}

// Builds frames for LIN groups too, where only the fields the group has end up in the record.
// RecordsCarryEveryFieldAtItsBitPosition expects the bus channel 2 set here.
BusFrame canFrame(double time, uint64_t id, std::vector<uint8_t> data) {
    return mdfw::canDataFrame(time, 2, id, false, std::move(data));
}

// --- Identification and header --------------------------------------------------------------------

TEST(MdfWriterFormat, IdentificationBlockHoldsFileIdVersionAndProgramId) {
    MdfWriter writer;
    std::string file = writer.build();
    EXPECT_EQ(file.substr(0, 8), "MDF     ");
    EXPECT_EQ(file.substr(8, 8), "4.11    ");
    // The length is given explicitly because the text contains zero bytes. Program ids are filled
    // up with zeros unless another fill character is passed, as in the second build.
    EXPECT_EQ(file.substr(16, 8), std::string("ZQ\0\0\0\0\0\0", 8));
    EXPECT_EQ(u16(file, 28), 411);
    EXPECT_EQ(u16(file, 60), 0);

    // The same writer is changed and built again, so each build has to reflect the current
    // settings. The number 420 is derived from the text, while the third build passes 330 itself.
    writer.setVersion("4.20");
    writer.setProgramId(" ZQ", ' ');
    writer.setUnfinalized(0x05, 0x0100);
    file = writer.build();
    EXPECT_EQ(file.substr(0, 8), "UnFinMF ");
    EXPECT_EQ(file.substr(8, 8), "4.20    ");
    EXPECT_EQ(file.substr(16, 8), " ZQ     ");
    EXPECT_EQ(u16(file, 28), 420);
    // The standard flags lie at 60 and the custom flags at 62, two bytes each.
    EXPECT_EQ(u16(file, 60), 0x05);
    EXPECT_EQ(u16(file, 62), 0x0100);

    writer.setVersion("3.30", 330);
    writer.setFileId("NOTMDF");
    file = writer.build();
    // The unfinalized flags set earlier are still in force, yet an explicit file id takes
    // precedence. Both texts are filled with spaces to eight characters.
    EXPECT_EQ(file.substr(0, 16), "NOTMDF  3.30    ");
    EXPECT_EQ(u16(file, 28), 330);
}

TEST(MdfWriterFormat, HeaderHoldsStartTimeOffsetsFlagsAndXmlComment) {
    MdfWriter writer;
    writer.setStartTime(1719769445003000123ull, -60, 60, 0x02, 10);
    writer.setHeaderComment(mdfw::Comment::md(mdfw::headerCommentXml(
        {mdfw::Property::tree("info", {mdfw::Property::e("serial number", "A&B"), mdfw::Property::e("split", "3")}),
         mdfw::Property::e("top", "1")})));
    const std::string file = writer.build();
    const Block hd = block(file, 64, "##HD");
    // Six links fix the position of the data section, 64 + 24 + 48 = 136, which the absolute
    // offsets below rely on. With 32 bytes of data the block is 104 long.
    ASSERT_EQ(hd.links.size(), 6u);
    EXPECT_EQ(hd.length, 104u);
    // Data section at 64 + 72: start time, time-zone and daylight offsets, time flags, time class.
    EXPECT_EQ(u64(file, 136), 1719769445003000123ull);
    // The offsets are signed minutes, so the raw 16 bits are converted before -60 can compare
    // equal.
    EXPECT_EQ(static_cast<int16_t>(u16(file, 144)), -60);
    EXPECT_EQ(static_cast<int16_t>(u16(file, 146)), 60);
    EXPECT_EQ(u8(file, 148), 0x02);
    EXPECT_EQ(u8(file, 149), 10);
    EXPECT_EQ(block(file, hd.link(5)).id, "##MD");
    const std::string xml = text(file, hd.link(5));
    // A search from the end limited to position 0 tests whether the text starts with this element.
    EXPECT_EQ(xml.rfind("<HDcomment xmlns=\"http://www.asam.net/mdf/v4\">", 0), 0u) << xml;
    // The exact text also pins down the nesting and the escaping: the ampersand in the value must
    // come out as an entity, or the comment would not be valid XML.
    EXPECT_NE(xml.find("<common_properties>\n    <tree name=\"info\">\n"
                       "      <e name=\"serial number\">A&amp;B</e>\n      <e name=\"split\">3</e>\n    </tree>\n"
                       "    <e name=\"top\">1</e>\n  </common_properties>"),
              std::string::npos)
        << xml;
    EXPECT_EQ(u64(file, 64 + 24), 0u) << "no data group was added";

    writer.setHeaderComment(mdfw::Comment::none());
    EXPECT_EQ(block(writer.build(), 64).link(5), 0u);
}

TEST(MdfWriterFormat, FileHistoryEntriesAreChainedInOrderWithTheirComments) {
    MdfWriter writer;
    // 64 + 32 is the second link of the header block, the first file history entry.
    EXPECT_EQ(chain(writer.build(), u64(writer.build(), 64 + 32), 0).size(), 1u) << "one entry by default";

    writer.clearFileHistories();
    EXPECT_EQ(u64(writer.build(), 64 + 32), 0u);

    mdfw::FileHistoryComment second;
    // The space and the line break around the id must survive as they are: the writer may not trim
    // them, since the check below looks for them inside the element.
    second.toolId = " ZQ\n";
    // The flag is set while the vendor text stays empty, which must still give an empty element. A
    // flag that is off, as for the version, must leave the element out.
    second.hasToolVendor = true;
    second.hasToolVersion = false;
    writer.addFileHistory(mdfw::FileHistoryComment{});
    writer.addFileHistory(second);
    MdfWriter::FileHistory bare;
    bare.timeNs = 42;
    writer.addFileHistory(bare);
    const std::string file = writer.build();
    const std::vector<uint64_t> entries = chain(file, u64(file, 64 + 32), 0);
    ASSERT_EQ(entries.size(), 3u);
    const std::string first = text(file, block(file, entries[0], "##FH").link(1));
    EXPECT_NE(first.find("<tool_id>ZQ</tool_id>"), std::string::npos) << first;
    EXPECT_EQ(first.find("tool_vendor"), std::string::npos) << first;
    const std::string withVendor = text(file, block(file, entries[1], "##FH").link(1));
    EXPECT_NE(withVendor.find("<tool_id> ZQ\n</tool_id>"), std::string::npos) << withVendor;
    EXPECT_NE(withVendor.find("<tool_vendor></tool_vendor>"), std::string::npos) << withVendor;
    EXPECT_EQ(withVendor.find("tool_version"), std::string::npos) << withVendor;
    const Block last = block(file, entries[2], "##FH");
    // 24 bytes of header, two links and 16 bytes of data make 56. An entry without a comment has 0
    // in its second link.
    EXPECT_EQ(last.length, 56u);
    EXPECT_EQ(last.link(1), 0u);
    EXPECT_EQ(u64(file, last.data), 42u);
}

// --- Channel groups and records -------------------------------------------------------------------

TEST(MdfWriterFormat, BusGroupIsAComposedChannelAfterATimestampMaster) {
    MdfWriter writer;
    writer.addDataGroup().addGroup(BusKind::CanDataFrame).addFrame(canFrame(0.25, 0x123, {1, 2}));
    const std::vector<DataGroup> dgs = dataGroups(writer.build());
    ASSERT_EQ(dgs.size(), 1u);
    ASSERT_EQ(dgs[0].groups.size(), 1u);
    EXPECT_EQ(dgs[0].recordIdSize, 0) << "a sorted data group";
    const Group& g = dgs[0].groups[0];
    EXPECT_EQ(g.cycleCount, 1u);
    // Bits 1 and 2 mark the group as a bus event group and a plain one; bit 0 would make it a VLSD
    // group.
    EXPECT_EQ(g.flags, 0x0006);
    EXPECT_EQ(g.acquisitionName, "CAN_DataFrame");
    EXPECT_EQ(g.dataBytes, 32u) << "Timestamp, 16 bytes of fields, 8 payload bytes";
    const std::vector<std::string> expected = {
        "Timestamp", "CAN_DataFrame", "CAN_DataFrame.BusChannel", "CAN_DataFrame.ID", "CAN_DataFrame.IDE",
        "CAN_DataFrame.DLC", "CAN_DataFrame.DataLength", "CAN_DataFrame.Dir", "CAN_DataFrame.EDL",
        "CAN_DataFrame.BRS", "CAN_DataFrame.ESI", "CAN_DataFrame.DataBytes"};
    EXPECT_EQ(names(g), expected);
    const Channel& master = g.channels[0];
    // Channel type 2 with sync type 1 is a time master, and data type 4 a little-endian
    // floating-point value, here a 64-bit double at the start of the record.
    EXPECT_EQ(master.type, 2);
    EXPECT_EQ(master.syncType, 1);
    EXPECT_EQ(master.dataType, 4);
    EXPECT_EQ(master.bitCount, 64u);
    const Channel& structure = g.channels[1];
    // The structure is a byte array over everything after the timestamp: 16 bytes of fields and 8
    // of payload, starting at byte 8.
    EXPECT_EQ(structure.dataType, 10);
    EXPECT_EQ(structure.byteOffset, 8u);
    EXPECT_EQ(structure.bitCount, 8u * 24);
    EXPECT_NE(structure.flags & 0x400, 0u) << "bus event channel";
    const Channel& dataBytes = g.channels.back();
    // Type 0 is a fixed-length channel, so the payload lies in the record itself.
    EXPECT_EQ(dataBytes.type, 0);
    EXPECT_EQ(dataBytes.dataType, 10);
    EXPECT_EQ(dataBytes.bitCount, 64u);
}

TEST(MdfWriterFormat, EveryKindNamesItsMembersAfterItself) {
    const BusKind kinds[] = {BusKind::CanDataFrame,     BusKind::CanRemoteFrame,   BusKind::CanErrorFrame,
                             BusKind::LinFrame,         BusKind::LinChecksumError, BusKind::LinReceiveError,
                             BusKind::LinTransmissionError, BusKind::LinSyncError};
    MdfWriter writer;
    auto& dg = writer.addDataGroup();
    // All kinds share one data group, which makes it unsorted: it needs record ids, and the writer
    // picks the one-byte size for eight groups.
    for (BusKind kind : kinds) dg.addGroup(mdfw::busGroup(kind, true)).addFrame(BusFrame{});
    const std::vector<DataGroup> dgs = dataGroups(writer.build());
    ASSERT_EQ(dgs.at(0).groups.size(), std::size(kinds));
    EXPECT_EQ(dgs[0].recordIdSize, 1);
    for (size_t i = 0; i < std::size(kinds); ++i) {
        const std::string kind = mdfw::busKindName(kinds[i]);
        const Group& g = dgs[0].groups[i];
        EXPECT_EQ(g.recordId, i + 1) << kind;
        ASSERT_GE(g.channels.size(), 3u) << kind;
        EXPECT_EQ(g.channels[0].name, "Timestamp") << kind;
        EXPECT_EQ(g.channels[1].name, kind);
        // Starts at 2 because the master and the structure channel come first and do not carry the
        // prefix.
        for (size_t c = 2; c < g.channels.size(); ++c) {
            EXPECT_EQ(g.channels[c].name.rfind(kind + ".", 0), 0u) << g.channels[c].name;
            // The end of each field, rounded up to whole bytes, must lie inside the record: 13
            // bits at bit 3 of byte 32 end at byte 34.
            EXPECT_LE(g.channels[c].byteOffset + (g.channels[c].bitOffset + g.channels[c].bitCount + 7) / 8, g.dataBytes)
                << g.channels[c].name;
        }
        EXPECT_NE(g.find(kind + ".BusChannel"), nullptr) << kind;
    }
}

TEST(MdfWriterFormat, RecordsCarryEveryFieldAtItsBitPosition) {
    GroupSpec spec = mdfw::busGroup(BusKind::CanDataFrame);
    // The pointer leads into the group description, so it is used at once and not kept across the
    // push_back below, which may move the members.
    mdfw::findMember(spec, "CAN_DataFrame.DataLength")->dataType = mdfw::kUnsignedBe;
    mdfw::Member extra;
    extra.name = "CAN_DataFrame.Big";
    // The member takes its value from f.extra[1]. Index 1 rather than 0 shows that the index is
    // respected.
    extra.extraIndex = 1;
    // The usual record ends at byte 32, so this member extends it by two bytes, to the 34 checked
    // below.
    extra.byteOffset = 32;
    extra.bitOffset = 3;
    extra.bitCount = 13;
    extra.dataType = mdfw::kUnsignedBe;
    spec.members.push_back(extra);
    MdfWriter writer;
    auto& can = writer.addDataGroup().addGroup(spec);
    BusFrame f = canFrame(1.5, 0x1ABCDEF0, {9, 8, 7});
    // canFrame marks the id as standard and sets its own flags, so they are overwritten to give
    // each one-bit field a known value. EDL stays 0 between fields that are 1, which shows up a
    // shifted bit.
    f.ide = 1;
    f.dlc = 3;
    f.dir = 1;
    f.edl = 0;
    f.brs = 1;
    f.esi = 1;
    f.dataLength = 0x1FF;   // keeps its low 8 bits
    f.extra[1] = 0x1ABC;
    can.addFrame(f);

    const std::vector<DataGroup> dgs = dataGroups(writer.build());
    const Group& g = dgs.at(0).groups.at(0);
    const std::string record = splitRecords(dgs[0]).at(g.recordId).at(0);
    ASSERT_EQ(record.size(), g.dataBytes);
    EXPECT_EQ(g.dataBytes, 34u);
    EXPECT_EQ(f64(record, 0), 1.5);
    const struct { const char* name; uint64_t value; } expected[] = {
        {"CAN_DataFrame.BusChannel", 2}, {"CAN_DataFrame.ID", 0x1ABCDEF0}, {"CAN_DataFrame.IDE", 1},
        {"CAN_DataFrame.DLC", 3},        {"CAN_DataFrame.DataLength", 0xFF}, {"CAN_DataFrame.Dir", 1},
        {"CAN_DataFrame.EDL", 0},        {"CAN_DataFrame.BRS", 1},          {"CAN_DataFrame.ESI", 1},
        {"CAN_DataFrame.Big", 0x1ABC},
    };
    for (const auto& e : expected) {
        const Channel* c = g.find(e.name);
        ASSERT_NE(c, nullptr) << e.name;
        EXPECT_EQ(rawValue(record, *c), e.value) << e.name;
    }
    // Big-endian 13 bits at bit 3 of bytes 32..33: 0x1ABC << 3 = 0xD5E0, most significant byte first.
    EXPECT_EQ(static_cast<uint8_t>(record[32]), 0xD5);
    EXPECT_EQ(static_cast<uint8_t>(record[33]), 0xE0);
    // The payload starts at 24, after the timestamp and the fields. Three bytes are given and the
    // other five must be zero.
    EXPECT_EQ(record.substr(24, 8), std::string("\x09\x08\x07\0\0\0\0\0", 8)) << "fixed payload filled with zeros";
}

TEST(MdfWriterFormat, UnsortedGroupInterleavesRecordsUnderTheirIds) {
    // These are the id sizes the format allows for an unsorted data group.
    for (int idSize : {1, 2, 4, 8}) {
        MdfWriter writer;
        auto& dg = writer.addDataGroup();
        dg.setRecordIdSize(idSize);
        auto& can = dg.addGroup(BusKind::CanDataFrame);
        auto& lin = dg.addGroup(BusKind::LinFrame);
        // The order CAN, LIN, CAN puts a foreign record between two of the same group, so the
        // writer has to keep the order of the calls rather than group by group.
        can.addFrame(canFrame(1.0, 1, {}));
        lin.addFrame(canFrame(2.0, 2, {}));
        can.addFrame(canFrame(3.0, 3, {}));
        const std::vector<DataGroup> dgs = dataGroups(writer.build());
        const DataGroup& g = dgs.at(0);
        EXPECT_EQ(g.recordIdSize, idSize);
        ASSERT_EQ(g.groups.size(), 2u);
        EXPECT_EQ(g.groups[0].cycleCount, 2u) << idSize;
        EXPECT_EQ(g.groups[1].cycleCount, 1u) << idSize;
        // Three ids, two CAN records and one LIN record, and nothing between them: the stream has
        // no padding.
        ASSERT_EQ(g.stream.size(), 3u * idSize + 2 * g.groups[0].dataBytes + g.groups[1].dataBytes) << idSize;
        EXPECT_EQ(readLe(g.stream, 0, idSize), 1u) << idSize;
        // The second record starts after the first id and the first CAN record, and its id must be
        // that of the LIN group.
        EXPECT_EQ(readLe(g.stream, idSize + g.groups[0].dataBytes, idSize), 2u) << idSize;
        const auto records = splitRecords(g);
        EXPECT_EQ(f64(records.at(1).at(1), 0), 3.0) << idSize;
        EXPECT_EQ(f64(records.at(2).at(0), 0), 2.0) << idSize;
    }
}

// --- Payload storage ------------------------------------------------------------------------------

TEST(MdfWriterFormat, VlsdDataBytesPointIntoTheJoinedSdStream) {
    struct Case {
        const char* name;
        DataLayout::Block block;
        size_t blockSize;
        bool headerList;
        const char* firstBlock;
    };
    const Case cases[] = {
        {"one SD", DataLayout::Block::Plain, 0, false, "##SD"},
        {"DL of SD blocks, values crossing them", DataLayout::Block::Plain, 10, false, "##DL"},
        {"HL over DZ blocks of SD", DataLayout::Block::Deflate, 16, true, "##HL"},
    };
    for (const Case& c : cases) {
        GroupSpec spec = mdfw::busGroup(BusKind::CanDataFrame);
        spec.dataBytes = DataBytesStorage::SdBlock;
        spec.signalLayout.block = c.block;
        spec.signalLayout.blockSize = c.blockSize;
        spec.signalLayout.headerList = c.headerList;
        MdfWriter writer;
        auto& can = writer.addDataGroup().addGroup(spec);
        // The empty value still takes its four-byte length, so the values start at 0, 7 and 11 and
        // the stream has 79 bytes. In blocks of 10 or 16 bytes the last value spans several
        // blocks.
        const std::vector<std::vector<uint8_t>> payloads = {{1, 2, 3}, {}, std::vector<uint8_t>(64, 0xEE)};
        for (size_t i = 0; i < payloads.size(); ++i) can.addFrame(canFrame(0.1 * i, i, payloads[i]));

        std::vector<mdfw::BlockInfo> blocks;
        const std::string file = writer.build(&blocks);
        const std::vector<DataGroup> dgs = dataGroups(file);
        const Group& g = dgs.at(0).groups.at(0);
        const Channel& dataBytes = *g.find("CAN_DataFrame.DataBytes");
        EXPECT_EQ(dataBytes.type, 1) << c.name;
        // The record holds a 64-bit offset instead of the payload, whatever the length of the
        // value.
        EXPECT_EQ(dataBytes.bitCount, 64u) << c.name;
        EXPECT_EQ(block(file, dataBytes.data).id, c.firstBlock) << c.name;
        // Only the compressed case has a DZ block, which must name SD as the kind of block it
        // replaces.
        if (const mdfw::BlockInfo* dz = mdfw::findBlock(blocks, "##DZ")) {
            EXPECT_EQ(file.substr(dz->offset + 24, 2), "SD") << c.name;
        }
        const std::string sd = joined(file, dataBytes.data);
        EXPECT_EQ(sd.size(), 3 * 4 + 3 + 0 + 64u) << c.name;
        const auto records = splitRecords(dgs[0]).at(g.recordId);
        for (size_t i = 0; i < payloads.size(); ++i) {
            // The offset counts in the joined stream, not in the file or in a single block, so the
            // blocks have to be joined first.
            const uint64_t offset = rawValue(records[i], dataBytes);
            const uint32_t length = u32(sd, offset);
            EXPECT_EQ(sd.substr(offset + 4, length), std::string(payloads[i].begin(), payloads[i].end()))
                << c.name << ", value " << i;
        }
    }
}

TEST(MdfWriterFormat, VlsdChannelGroupHoldsEachValueBeforeItsRecord) {
    GroupSpec spec = mdfw::busGroup(BusKind::CanDataFrame);
    spec.dataBytes = DataBytesStorage::VlsdGroup;
    MdfWriter writer;
    auto& dg = writer.addDataGroup();
    auto& can = dg.addGroup(spec);
    auto& lin = dg.addGroup(BusKind::LinFrame);
    can.addFrame(canFrame(1.0, 1, {0xA1, 0xA2}));
    lin.addFrame(canFrame(1.5, 9, {}));
    can.addFrame(canFrame(2.0, 2, std::vector<uint8_t>(20, 0xB0)));

    const std::string file = writer.build();
    const std::vector<DataGroup> dgs = dataGroups(file);
    const DataGroup& d = dgs.at(0);
    EXPECT_EQ(d.recordIdSize, 1);
    ASSERT_EQ(d.groups.size(), 3u);
    // The VLSD group is placed directly after the group it belongs to, which moves the LIN group
    // to record id 3.
    const Group& vlsd = d.groups[1];
    EXPECT_EQ(vlsd.flags, 0x0001);
    EXPECT_EQ(vlsd.recordId, 2u);
    EXPECT_EQ(vlsd.cycleCount, 2u);
    EXPECT_TRUE(vlsd.channels.empty());
    EXPECT_EQ(vlsd.dataBytes, 22u) << "value bytes, length prefixes not counted";
    EXPECT_EQ(vlsd.invalidationBytes, 0u);
    EXPECT_EQ(d.groups[2].recordId, 3u);
    const Channel& dataBytes = *d.groups[0].find("CAN_DataFrame.DataBytes");
    EXPECT_EQ(dataBytes.type, 1);
    // With this storage the channel's data link leads to the channel group block, not to an SD
    // block.
    EXPECT_EQ(dataBytes.data, vlsd.offset);
    EXPECT_EQ(u8(d.stream, 0), 2) << "the value's record comes first";
    const auto records = splitRecords(d);
    EXPECT_EQ(records.at(2).at(1), std::string(20, '\xB0'));
    EXPECT_EQ(rawValue(records.at(1).at(0), dataBytes), 0u);
    // The first value takes 4 + 2 = 6 bytes in that count. Record ids and the records of other
    // groups in between are left out of it.
    EXPECT_EQ(rawValue(records.at(1).at(1), dataBytes), 6u) << "offset in the VLSD group's (length, bytes) stream";
}

TEST(MdfWriterFormat, StandaloneVlsdGroupAndCountOverridesChangeOnlyTheirGroup) {
    GroupSpec spec = mdfw::busGroup(BusKind::CanDataFrame);
    spec.dataBytes = DataBytesStorage::VlsdGroup;
    MdfWriter writer;
    auto& dg = writer.addDataGroup();
    auto& can = dg.addGroup(spec);
    can.addFrame(canFrame(1.0, 1, {1, 2, 3}));
    // Only the count stored for the VLSD group changes; the CAN group keeps its real count of 1,
    // as checked below.
    can.setVlsdCycleCountOverride(7);
    auto& lone = writer.addDataGroup().addVlsdGroup();
    // Such a group stores nothing but the payload, so the time and id passed here leave no trace
    // in the file.
    lone.addFrame(canFrame(0, 0, {4, 5}));
    lone.addFrame(canFrame(0, 0, {}));

    const std::vector<DataGroup> dgs = dataGroups(writer.build());
    ASSERT_EQ(dgs.size(), 2u);
    EXPECT_EQ(dgs[0].groups.at(0).cycleCount, 1u);
    EXPECT_EQ(dgs[0].groups.at(1).cycleCount, 7u);
    const DataGroup& vlsdOnly = dgs[1];
    // A VLSD group alone in its data group still gets record ids, unlike the single bus group in
    // the tests above.
    EXPECT_EQ(vlsdOnly.recordIdSize, 1);
    ASSERT_EQ(vlsdOnly.groups.size(), 1u);
    EXPECT_EQ(vlsdOnly.groups[0].flags, 0x0001);
    EXPECT_EQ(vlsdOnly.groups[0].cycleCount, 2u);
    EXPECT_EQ(vlsdOnly.groups[0].dataBytes, 2u);
    EXPECT_TRUE(vlsdOnly.groups[0].channels.empty());
    // Two records: id 1, length 2 and the bytes 4 and 5, then id 1 with length 0. That is 7 + 5 =
    // 12 bytes, given explicitly because the text contains zeros.
    EXPECT_EQ(vlsdOnly.stream, std::string("\x01\x02\0\0\0\x04\x05\x01\0\0\0\0", 12));
}

TEST(MdfWriterFormat, FixedAndMaximumLengthDataBytesStayInTheRecord) {
    for (DataBytesStorage storage : {DataBytesStorage::Fixed, DataBytesStorage::Mlsd}) {
        GroupSpec spec = mdfw::busGroup(BusKind::CanDataFrame);
        spec.dataBytes = storage;
        spec.fixedDataBytes = 64;
        MdfWriter writer;
        // 70 bytes are six more than the record reserves, so the frame tests the cut as well as
        // the layout.
        writer.addDataGroup().addGroup(spec).addFrame(canFrame(0, 1, std::vector<uint8_t>(70, 0x5A)));
        const std::vector<DataGroup> dgs = dataGroups(writer.build());
        const Group& g = dgs.at(0).groups.at(0);
        const Channel& dataBytes = *g.find("CAN_DataFrame.DataBytes");
        const std::string record = splitRecords(dgs[0]).at(g.recordId).at(0);
        EXPECT_EQ(dataBytes.bitCount, 64u * 8);
        EXPECT_EQ(g.dataBytes, 24u + 64);
        EXPECT_EQ(record.substr(24, 64), std::string(64, '\x5A')) << "cut to the fixed length";
        if (storage == DataBytesStorage::Mlsd) {
            // Type 5 is a maximum-length channel: the record always holds 64 bytes, and the data
            // link names the channel that tells how many of them count.
            EXPECT_EQ(dataBytes.type, 5);
            EXPECT_EQ(dataBytes.data, g.find("CAN_DataFrame.DataLength")->offset);
        } else {
            EXPECT_EQ(dataBytes.type, 0);
            EXPECT_EQ(dataBytes.data, 0u);
        }
    }
}

// --- Data blocks ----------------------------------------------------------------------------------

TEST(MdfWriterFormat, EveryDataLayoutJoinsToTheSameRecordStream) {
    // The frames are the same for every layout, so the streams may differ only through a mistake
    // in splitting, compressing or linking the blocks.
    auto makeFile = [](const DataLayout& layout) {
        MdfWriter writer;
        auto& dg = writer.addDataGroup();
        dg.setLayout(layout);
        auto& can = dg.addGroup(BusKind::CanDataFrame);
        // A second group with its own record length keeps block limits and transposition from
        // lining up with the records.
        auto& lin = dg.addGroup(BusKind::LinChecksumError);
        for (int i = 0; i < 50; ++i) {
            can.addFrame(canFrame(i * 0.01, i, {static_cast<uint8_t>(i), 1, 2}));
            if (i % 3 == 0) lin.addFrame(canFrame(i * 0.01 + 0.001, i, {3}));
        }
        return writer.build();
    };
    const std::string plainFile = makeFile(DataLayout{});
    const std::string plain = dataGroups(plainFile).at(0).stream;
    ASSERT_EQ(block(plainFile, block(plainFile, u64(plainFile, 88), "##DG").link(2)).id, "##DT");

    struct Case {
        const char* name;
        DataLayout layout;
        const char* firstBlock;
    };
    // Takes every setting without defaults, in the order block, size, list, header list, blocks
    // per list, equal length, columns. A column count of 0 leaves the choice to the writer.
    auto layout = [](DataLayout::Block kind, size_t blockSize, bool list, bool hl, size_t perList, bool equal,
                     uint32_t columns) {
        DataLayout l;
        l.block = kind;
        l.blockSize = blockSize;
        l.list = list;
        l.headerList = hl;
        l.blocksPerList = perList;
        l.equalLength = equal;
        l.transposeColumns = columns;
        return l;
    };
    const Case cases[] = {
        {"one DT in a DL", layout(DataLayout::Block::Plain, 0, true, false, 0, true, 0), "##DL"},
        {"DTs split mid-record", layout(DataLayout::Block::Plain, 100, false, false, 0, true, 0), "##DL"},
        {"DTs in a chain of DLs with offsets", layout(DataLayout::Block::Plain, 77, false, false, 3, false, 0), "##DL"},
        {"one DZ", layout(DataLayout::Block::Deflate, 0, false, false, 0, true, 0), "##DZ"},
        {"transposed DZ", layout(DataLayout::Block::Transposed, 0, false, false, 0, true, 0), "##DZ"},
        {"transposed DZ, ragged tail", layout(DataLayout::Block::Transposed, 0, false, false, 0, true, 7), "##DZ"},
        {"HL over DZ blocks", layout(DataLayout::Block::Deflate, 300, false, true, 0, true, 0), "##HL"},
        {"HL over transposed DZ chain", layout(DataLayout::Block::Transposed, 250, false, true, 2, true, 0), "##HL"},
    };
    for (const Case& c : cases) {
        const std::string file = makeFile(c.layout);
        const Block dg = block(file, u64(file, 88), "##DG");
        const Block first = block(file, dg.link(2));
        EXPECT_EQ(first.id, c.firstBlock) << c.name;
        // The central check: however the blocks are split and nested, joining them must give the
        // bytes of the single DT.
        EXPECT_EQ(joined(file, dg.link(2)), plain) << c.name;
        if (first.id == "##DL") {
            const bool equal = c.layout.equalLength;
            // Bit 0 of the DL flags says that all blocks have the same length, in which case the
            // list stores one length instead of an offset per block.
            EXPECT_EQ(u8(file, first.data) & 1, equal ? 1 : 0) << c.name;
            // The count covers the data blocks only, so the link to the next DL is subtracted.
            EXPECT_EQ(u32(file, first.data + 4), first.links.size() - 1) << c.name;
            if (!equal && first.links.size() > 2) {
                // The offsets start at 8 in the data section, so this is the second one. It must
                // equal the payload of the first block, 77 bytes here, which is its length without
                // the 24-byte header. This needs at least two blocks in the list.
                EXPECT_EQ(u64(file, first.data + 16), block(file, first.links[1]).length - 24) << c.name;
            }
        }
        if (first.id == "##DZ") {
            EXPECT_EQ(file.substr(first.offset + 24, 2), "DT") << c.name;
            EXPECT_EQ(u64(file, first.offset + 32), plain.size()) << c.name;
            // The compressed bytes follow 48 bytes of header and fields, and the block length must
            // not count any padding.
            EXPECT_EQ(u64(file, first.offset + 40), first.length - 48) << c.name;
        }
        if (first.id == "##HL") {
            // One link and 8 bytes of data after the header make 40. The list header repeats the
            // zip type of the blocks below it, at byte 2 of its data.
            EXPECT_EQ(first.length, 40u) << c.name;
            EXPECT_EQ(block(file, first.link(0)).id, "##DL") << c.name;
            EXPECT_EQ(u8(file, first.data + 2), c.layout.block == DataLayout::Block::Transposed ? 1 : 0) << c.name;
        }
    }
}

TEST(MdfWriterFormat, TransposedDzStoresColumnAfterColumn) {
    DataLayout layout;
    layout.block = DataLayout::Block::Transposed;
    layout.transposeColumns = 4;
    MdfWriter writer;
    auto& dg = writer.addDataGroup();
    dg.setLayout(layout);
    GroupSpec spec;
    // Without a master the record consists of the six value bytes alone, which gives the test full
    // control over the 18 bytes of the stream.
    spec.master.present = false;
    spec.flags = 0;
    mdfw::Member value;
    value.name = "Value";
    value.bitCount = 48;   // three 6-byte records: 4 rows of 4 columns from 18 bytes, 2 bytes of tail
    spec.members.push_back(value);
    auto& group = dg.addGroup(spec);
    // The values are chosen so that their little-endian bytes read 1 to 18 in the stream, which
    // makes every position recognisable after the transposition.
    for (uint64_t v : {0x060504030201ull, 0x0C0B0A090807ull, 0x1211100F0E0Dull}) {
        BusFrame f;
        f.extra[0] = v;
        group.addFrame(f);
    }
    const std::string file = writer.build();
    const Block dz = block(file, block(file, u64(file, 88)).link(2), "##DZ");
    EXPECT_EQ(u8(file, dz.offset + 26), 1);
    EXPECT_EQ(u32(file, dz.offset + 28), 4u);
    // The block is inflated here without joined(), because that would undo the transposition under
    // test.
    std::string inflated(18, '\0');
    uLongf size = 18;
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &size,
                         reinterpret_cast<const Bytef*>(file.data() + dz.offset + 48), u64(file, dz.offset + 40)),
              Z_OK);
    // The rows 1-4, 5-8, 9-12 and 13-16 are read column by column: 1, 5, 9, 13 first, then 2, 6,
    // 10, 14. The last two bytes do not fill a row and stay at the end.
    const uint8_t expected[18] = {1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16, 17, 18};
    EXPECT_EQ(inflated, std::string(reinterpret_cast<const char*>(expected), 18));
}

// --- Conversions, invalidation, block placement ---------------------------------------------------

TEST(MdfWriterFormat, LinearTicksMasterCarriesALinearConversion) {
    GroupSpec spec = mdfw::busGroup(BusKind::LinFrame);
    spec.master.encoding = mdfw::MasterSpec::Encoding::LinearTicks;
    spec.master.tickSeconds = 1e-5;
    spec.master.offsetSeconds = 2.0;
    // Two keys go with three texts: the last one is the default for values that match no key.
    mdfw::findMember(spec, "LIN_Frame.Dir")->conversion = mdfw::Conversion::valueToText({0, 1}, {"Rx", "Tx", "?"});
    MdfWriter writer;
    writer.addDataGroup().addGroup(spec).addFrame(canFrame(2.5, 1, {}));
    const std::string file = writer.build();
    const std::vector<DataGroup> dgs = dataGroups(file);
    const Group& g = dgs.at(0).groups.at(0);
    const Channel& master = g.channels.at(0);
    EXPECT_EQ(master.dataType, 0);
    const Block cc = block(file, master.conversion, "##CC");
    EXPECT_EQ(u8(file, cc.data), 1);
    EXPECT_EQ(u16(file, cc.data + 6), 2);
    // A linear conversion stores the offset before the factor, and the value is offset + factor *
    // raw.
    EXPECT_EQ(f64(file, cc.data + 24), 2.0) << "offset first";
    EXPECT_EQ(f64(file, cc.data + 32), 1e-5);
    // The frame at 2.5 s is stored as (2.5 - 2.0) / 0.00001 = 50000 ticks.
    EXPECT_EQ(u64(splitRecords(dgs[0]).at(g.recordId).at(0), 0), 50000u);

    const Block text7 = block(file, g.find("LIN_Frame.Dir")->conversion, "##CC");
    EXPECT_EQ(u8(file, text7.data), 7);
    EXPECT_EQ(u16(file, text7.data + 4), 3);
    // The four common links are followed by one per text, so "Rx", "Tx" and the default are links
    // 4, 5 and 6.
    ASSERT_EQ(text7.links.size(), 7u);
    EXPECT_EQ(text(file, text7.links[5]), "Tx");
    EXPECT_EQ(text(file, text7.links[6]), "?");
    // The keys start at 24 in the data section, eight bytes each, so this is the second key.
    EXPECT_EQ(f64(file, text7.data + 32), 1.0);
}

TEST(MdfWriterFormat, InvalidationBitsFollowTheDataBytes) {
    GroupSpec spec = mdfw::busGroup(BusKind::CanRemoteFrame);
    spec.invalidationBytes = 2;
    // Bit 9 lies in the second invalidation byte, which is why the group needs two; a writer that
    // used only the first byte would fail here.
    mdfw::findMember(spec, "CAN_RemoteFrame.ID")->invalidationBit = 9;
    MdfWriter writer;
    BusFrame f = canFrame(0, 0x7FF, {});
    f.invalidation = 1u << 9;
    writer.addDataGroup().addGroup(spec).addFrame(f);
    const std::vector<DataGroup> dgs = dataGroups(writer.build());
    const Group& g = dgs.at(0).groups.at(0);
    EXPECT_EQ(g.invalidationBytes, 2u);
    const Channel& id = *g.find("CAN_RemoteFrame.ID");
    // Flag 0x02 says that the channel's invalidation bit is in use. A channel without one, like
    // the DLC, must leave it clear, or readers would take bit 0 as its state.
    EXPECT_NE(id.flags & 0x02, 0u);
    EXPECT_EQ(id.invalidationBit, 9u);
    EXPECT_EQ(g.find("CAN_RemoteFrame.DLC")->flags & 0x02, 0u);
    const std::string record = splitRecords(dgs[0]).at(g.recordId).at(0);
    ASSERT_EQ(record.size(), g.dataBytes + 2);
    // The bits are counted from the end of the data bytes: bit 9 is bit 1 of the byte at dataBytes
    // + 1.
    EXPECT_EQ((static_cast<uint8_t>(record[g.dataBytes + id.invalidationBit / 8]) >> (id.invalidationBit % 8)) & 1, 1);
}

TEST(MdfWriterFormat, BlocksLieAlignedInsideTheFileWithTheLengthsTheyDeclare) {
    GroupSpec spec = mdfw::busGroup(BusKind::CanDataFrame, true);
    spec.dataBytes = DataBytesStorage::SdBlock;
    spec.signalLayout.block = DataLayout::Block::Deflate;
    MdfWriter writer;
    auto& dg = writer.addDataGroup();
    DataLayout layout;
    // Compression for the signal data together with a list header over small record blocks gives
    // many kinds of blocks in one file.
    layout.blockSize = 64;
    layout.headerList = true;
    dg.setLayout(layout);
    auto& can = dg.addGroup(spec);
    for (int i = 0; i < 5; ++i) can.addFrame(canFrame(i, i, {1, 2, 3}));
    writer.addDataGroup().addGroup(BusKind::LinSyncError).addFrame(BusFrame{});
    std::vector<mdfw::BlockInfo> blocks;
    const std::string file = writer.build(&blocks);
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks[0].id, "ID");
    EXPECT_EQ(blocks[1].id, "##HD");
    EXPECT_EQ(blocks[1].offset, 64u);
    // Starts at 1 because the identification block has neither the common header nor a length
    // field, and because each step looks at the block before.
    for (size_t i = 1; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i].offset % 8, 0u) << blocks[i].id;
        EXPECT_EQ(file.substr(blocks[i].offset, 4), blocks[i].id);
        EXPECT_EQ(u64(file, blocks[i].offset + 8), blocks[i].length) << blocks[i].id;
        EXPECT_LE(blocks[i].offset + blocks[i].length, file.size()) << blocks[i].id;
        // Requires the list to be in ascending file order; gaps for alignment are allowed,
        // overlaps are not.
        EXPECT_GE(blocks[i].offset, blocks[i - 1].offset + blocks[i - 1].length) << "blocks do not overlap";
    }
    EXPECT_EQ(dataGroups(file).size(), 2u);

    // The last argument counts from zero, so 1 asks for the second DG. One past the last gives
    // null, as checked below.
    const mdfw::BlockInfo* secondDg = mdfw::findBlock(blocks, "##DG", 1);
    ASSERT_NE(secondDg, nullptr);
    std::string looped = file;
    // The successor is the first link, at 24. The patched file now has a circular list of data
    // groups, so it is only read with block(), never with dataGroups().
    mdfw::patchU64(looped, secondDg->offset + 24, mdfw::findBlock(blocks, "##DG")->offset);
    EXPECT_EQ(block(looped, secondDg->offset).link(0), mdfw::findBlock(blocks, "##DG")->offset) << "dg_dg_next patched";
    EXPECT_EQ(mdfw::findBlock(blocks, "##DG", 2), nullptr);
    // A patch writes eight bytes and only four are left, so it must throw instead of writing past
    // the end or growing the file.
    EXPECT_THROW(mdfw::patchU64(looped, looped.size() - 4, 0), std::out_of_range);
}

// The channel layout of a CAN data frame group matches that of the independent writer's files.
TEST(MdfWriterFormat, CanDataFrameLayoutMatchesTheIndependentSample) {
    // The sample is an outside input, so the test is skipped where it is not available instead of
    // failing.
    SKIP_WITHOUT_SHARED_INPUT("mdf-samples/canfd_vlsd_v411.mf4");
    TempFolder folder;
    std::string sample;
    {
        std::ifstream in(sharedInputPath("mdf-samples/canfd_vlsd_v411.mf4"), std::ios::binary);
        sample.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The group is copied out, because the vector returned by dataGroups() is gone after this
    // statement and a reference into it would dangle.
    const Group theirs = dataGroups(sample).at(0).groups.at(0);
    ASSERT_EQ(theirs.channels.at(1).name, "CAN_DataFrame");
    const Group theirOverload = dataGroups(sample).at(0).groups.at(5);
    // The groups are picked by index, so their structure names are checked first; with another
    // sample the comparison below would set unrelated layouts side by side.
    ASSERT_EQ(theirOverload.channels.at(1).name, "CAN_OverloadFrame");

    GroupSpec spec = mdfw::busGroup(BusKind::CanDataFrame, true);
    spec.dataBytes = DataBytesStorage::VlsdGroup;
    MdfWriter writer;
    writer.addDataGroup().addGroup(spec).addFrame(canFrame(0, 1, {1}));
    // Goes through a real file, unlike the tests above, so writeTo is covered as well as build.
    writer.writeTo(folder.file("ours.mf4"));
    const Group ours = dataGroups(folder.readFile("ours.mf4")).at(0).groups.at(0);

    EXPECT_EQ(ours.dataBytes, theirs.dataBytes);
    EXPECT_EQ(ours.flags, theirs.flags);
    // Channels are matched by name from the sample's side. A channel that only our writer has, or
    // a different order, is caught by comparing the name lists afterwards.
    for (const Channel& c : theirs.channels) {
        const Channel* mine = ours.find(c.name);
        ASSERT_NE(mine, nullptr) << c.name;
        EXPECT_EQ(mine->type, c.type) << c.name;
        EXPECT_EQ(mine->dataType, c.dataType) << c.name;
        EXPECT_EQ(mine->byteOffset, c.byteOffset) << c.name;
        EXPECT_EQ(mine->bitOffset, c.bitOffset) << c.name;
        EXPECT_EQ(mine->bitCount, c.bitCount) << c.name;
    }
    EXPECT_EQ(names(ours), names(theirs));

    MdfWriter overloadWriter;
    // For the overload frame only the names, their order and the record size are compared, not the
    // position of each channel.
    overloadWriter.addDataGroup().addGroup(mdfw::canOverloadFrameGroup());
    const Group ourOverload = dataGroups(overloadWriter.build()).at(0).groups.at(0);
    EXPECT_EQ(names(ourOverload), names(theirOverload));
    EXPECT_EQ(ourOverload.dataBytes, theirOverload.dataBytes);
}

}  // namespace
