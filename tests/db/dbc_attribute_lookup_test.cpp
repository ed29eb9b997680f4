/*
 * Checks how one DBC attribute is looked up for a network, a message or a signal. Each test feeds
 * DBC text to a compiled parser, which turns the lines into definition, default and value records,
 * and then asks dbcGetAttribute for a name and an object. The definition fixes the type of the
 * answer, a value record goes before the default, and a null pointer means that nothing was found.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "db/dbc_attribute_lookup.h"

namespace {

// The caller owns what dbcGetAttribute returns and gives it back through dbcAttributeFree.
// unique_ptr skips the deleter on null, so a lookup that finds nothing needs no special case.
struct AttributeDeleter {
    void operator()(cDbcAttribute_t* attribute) const { dbcAttributeFree(attribute); }
};
using AttributePtr = std::unique_ptr<cDbcAttribute_t, AttributeDeleter>;

class DbcAttributeLookup : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dbcParserCompile(&parser)); }
    void read(const std::string& text) { dbcSplitLines(&parser, text); }
    AttributePtr get(const char* name, uint32_t objectType, uint32_t objectId = 0, const char* objectName = "") {
        return AttributePtr(dbcGetAttribute(&parser, name, objectType, objectId, objectName));
    }
    cDbcParser_t parser;
};

TEST_F(DbcAttributeLookup, FindsNetworkValueOnlyUnderANetworkDefinition) {
    read("BA_DEF_  \"BusType\" STRING ;\n"
         "BA_ \"BusType\" \"LIN\";\n");
    AttributePtr busType = get("BusType", DBC_OBJECT_NETWORK);
    ASSERT_TRUE(busType);
    EXPECT_EQ(busType->type, DBC_ATTR_STRING);
    EXPECT_EQ(busType->stringValue, "LIN");
    EXPECT_FALSE(get("BusType", DBC_OBJECT_MESSAGE, 0));

    // A second parser is needed because the network definition read above would still answer. Here
    // the value line is the same, but the only definition is for messages, so the network lookup
    // yields null.
    cDbcParser_t other;
    ASSERT_TRUE(dbcParserCompile(&other));
    dbcSplitLines(&other, "BA_DEF_ BO_  \"BusType\" STRING ;\nBA_ \"BusType\" \"LIN\";\n");
    EXPECT_EQ(dbcGetAttribute(&other, "BusType", DBC_OBJECT_NETWORK, 0, ""), nullptr);
}

TEST_F(DbcAttributeLookup, FallsBackToTheDefaultAndElseToNothing) {
    read("BA_DEF_ BO_  \"GenMsgCycleTime\" INT 0 9999;\n"
         "BA_DEF_ BO_  \"MessageIgnore\" INT 0 1;\n"
         "BA_DEF_DEF_  \"messageignore\" 0;\n"
         "BA_ \"MessageIgnore\" BO_ 100 1;\n");
    // Defined, but with neither a value nor a default, so there is nothing to return.
    EXPECT_FALSE(get("GenMsgCycleTime", DBC_OBJECT_MESSAGE, 100));
    AttributePtr value = get("MessageIgnore", DBC_OBJECT_MESSAGE, 100);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->intValue, 1);
    // Message 200 has no value of its own and gets the default 0, although the default line spells
    // the name in lower case.
    AttributePtr fallback = get("MessageIgnore", DBC_OBJECT_MESSAGE, 200);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->type, DBC_ATTR_INT);
    EXPECT_EQ(fallback->intValue, 0);
}

TEST_F(DbcAttributeLookup, TakesTheDefinitionOfItsKindAndTheFirstValue) {
    read("BA_DEF_ BO_  \"SignalIgnore\" STRING ;\n"
         "BA_DEF_ SG_  \"SignalIgnore\" INT 0 1;\n"
         "BA_ \"SignalIgnore\" SG_ 100 A 7;\n"
         "BA_ \"SignalIgnore\" SG_ 100 A 8;\n");
    // The INT type shows that the signal definition was chosen over the STRING one that comes
    // first. Of the two values for signal A, the earlier 7 wins over 8.
    AttributePtr first = get("SignalIgnore", DBC_OBJECT_SIGNAL, 100, "A");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->type, DBC_ATTR_INT);
    EXPECT_EQ(first->intValue, 7);
    // The same signal name under another message is another object.
    EXPECT_FALSE(get("SignalIgnore", DBC_OBJECT_SIGNAL, 200, "A"));
    // Object names are compared with their case, unlike attribute names.
    EXPECT_FALSE(get("SignalIgnore", DBC_OBJECT_SIGNAL, 100, "a"));
}

TEST_F(DbcAttributeLookup, ComparesAttributeNamesCaseInsensitively) {
    read("BA_DEF_  \"busType\" STRING ;\n"
         "BA_ \"BusType\" \"CAN FD\";\n");
    AttributePtr busType = get("BusType", DBC_OBJECT_NETWORK);
    ASSERT_TRUE(busType);
    EXPECT_EQ(busType->stringValue, "CAN FD");
    AttributePtr lower = get("BUSTYPE", DBC_OBJECT_NETWORK);
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->stringValue, "CAN FD");
}

TEST_F(DbcAttributeLookup, NeverFindsAMessageValueWrittenWithABlank) {
    read("BA_DEF_ BO_  \"TransportProtocolType\" STRING ;\n"
         "BA_ \"TransportProtocolType\" BO_ 100 \"MUXTP #1\";\n");
    // The blank splits the value: its first word is stored as an object name, so a lookup with an
    // empty object name misses it. Once a default is read, the lookup falls back to that.
    EXPECT_FALSE(get("TransportProtocolType", DBC_OBJECT_MESSAGE, 100));
    read("BA_DEF_DEF_  \"TransportProtocolType\" \"ISOTP\";\n");
    AttributePtr fallback = get("TransportProtocolType", DBC_OBJECT_MESSAGE, 100);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->stringValue, "ISOTP");
}

TEST_F(DbcAttributeLookup, ReadsEnumValuesAsElementIndexAndDefaultsAsText) {
    read("BA_DEF_ BO_  \"Kind\" ENUM  \"A\", \"B\" ,\"\"C\"\",;\n"
         "BA_DEF_DEF_  \"Kind\" \"A\";\n"
         "BA_ \"Kind\" BO_ 1 1;\n"
         "BA_ \"Kind\" BO_ 2 2;\n"
         "BA_ \"Kind\" BO_ 3 3;\n"
         "BA_ \"Kind\" BO_ 4 4;\n"
         "BA_ \"Kind\" BO_ 5 -1;\n"
         "BA_ \"Kind\" BO_ 6 0;\n");
    // Values enter the parser only for the five attributes the loader reads: put these in by hand.
    EXPECT_TRUE(parser.baRecords.empty());
    for (uint32_t id = 1; id <= 6; ++id) {
        auto record = std::make_unique<cDbcBaRecord_t>();
        record->name = "Kind";
        record->objectType = DBC_OBJECT_MESSAGE;
        record->objectId = id;
        record->value = id == 5 ? "-1" : std::to_string(id == 6 ? 0 : id);
        // The index holds a plain pointer while baRecords takes ownership. Moving the unique_ptr
        // leaves the record where it is, so the pointer stays valid.
        parser.baIndex.emplace(dbcBaIndexKey("Kind", DBC_OBJECT_MESSAGE, id, ""), record.get());
        parser.baRecords.push_back(std::move(record));
    }
    // Message 6 holds index 0 and gives "A". Indexes 3, 4 and -1 still give an enum attribute, but
    // with empty text. Message 99 has no record and gets the default, which is the text "A" and
    // not an index.
    const uint32_t ids[] = {6, 1, 2, 3, 4, 5, 99};
    const char* const expected[] = {"A", "B", "C", "", "", "", "A"};
    for (size_t i = 0; i < 7; ++i) {
        AttributePtr kind = get("Kind", DBC_OBJECT_MESSAGE, ids[i]);
        ASSERT_TRUE(kind) << "message " << ids[i];
        EXPECT_EQ(kind->type, DBC_ATTR_ENUM);
        EXPECT_EQ(kind->enumText, expected[i]) << "message " << ids[i];
    }
}

TEST_F(DbcAttributeLookup, ReadsIntAndFloatTexts) {
    read("BA_DEF_ BO_  \"MessageIgnore\" INT 0 1;\n"
         "BA_ \"MessageIgnore\" BO_ 1 12abc;\n"
         "BA_ \"MessageIgnore\" BO_ 2 99999999999;\n"
         "BA_ \"MessageIgnore\" BO_ 3 -99999999999;\n"
         "BA_DEF_  \"ProtocolType\" FLOAT 0 1;\n"
         "BA_ \"ProtocolType\" 2.5e+1;\n");
    // Reading stops at the first character that is no digit, so "12abc" gives 12. Numbers beyond
    // 32 bits are clamped to the nearest limit instead of wrapping.
    const struct {
        uint32_t id;
        int32_t value;
    } cases[] = {{1, 12}, {2, 2147483647}, {3, INT32_MIN}};
    for (const auto& c : cases) {
        AttributePtr value = get("MessageIgnore", DBC_OBJECT_MESSAGE, c.id);
        ASSERT_TRUE(value) << "message " << c.id;
        EXPECT_EQ(value->intValue, c.value) << "message " << c.id;
    }
    AttributePtr protocol = get("ProtocolType", DBC_OBJECT_NETWORK);
    ASSERT_TRUE(protocol);
    EXPECT_EQ(protocol->type, DBC_ATTR_FLOAT);
    EXPECT_DOUBLE_EQ(protocol->floatValue, 25.0);
}

TEST_F(DbcAttributeLookup, DefinitionWithoutValueTypeYieldsNothing) {
    // Put in by hand with no value type set. Even the default read below cannot be returned
    // without a type to read it as.
    auto definition = std::make_unique<cDbcBaDefRecord_t>();
    definition->objectType = DBC_OBJECT_NETWORK;
    definition->name = "BusType";
    parser.baDefRecords.push_back(std::move(definition));
    read("BA_DEF_DEF_  \"BusType\" \"CAN\";\n");
    EXPECT_FALSE(get("BusType", DBC_OBJECT_NETWORK));
}

}  // namespace
