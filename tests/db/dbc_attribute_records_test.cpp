#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "db/dbc_parser.h"

namespace {

class DbcAttributeRecords : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dbcParserCompile(&parser)); }
    cDbcParser_t parser;
};

// For a row that must be refused, only the line and the false flag count; the other fields keep
// their defaults and are not compared.
struct BaCase {
    std::string line;
    bool matches = false;
    uint32_t objectType = 0;
    uint32_t objectId = 0;
    std::string objectName{};
    std::string value{};
};

// The assertion on a mismatch leaves only this helper, so the caller's loop still goes on to the
// remaining rows.
void expectBa(cDbcParser_t* parser, const BaCase& c) {
    std::unique_ptr<cDbcBaRecord_t> record(dbcParseBa(parser, c.line));
    ASSERT_EQ(record != nullptr, c.matches) << c.line;
    if (record) {
        EXPECT_EQ(record->objectType, c.objectType) << c.line;
        EXPECT_EQ(record->objectId, c.objectId) << c.line;
        EXPECT_EQ(record->objectName, c.objectName) << c.line;
        EXPECT_EQ(record->value, c.value) << c.line;
    }
}

TEST_F(DbcAttributeRecords, ReadsBaLinesOfEveryForm) {
    const BaCase cases[] = {
        {R"(BA_ "BusType" "LIN";)", true, DBC_OBJECT_NETWORK, 0, "", "LIN"},
        {R"(BA_ "BusType" LIN;)", true, DBC_OBJECT_NETWORK, 0, "", "LIN"},
        {R"(BA_ "TransportProtocolType" BO_ 100 "ISOTP";)", true, DBC_OBJECT_MESSAGE, 100, "", "ISOTP"},
        {R"(BA_ "MessageIgnore" BO_ 100 1;)", true, DBC_OBJECT_MESSAGE, 100, "", "1"},
        {R"(BA_ "SignalIgnore" SG_ 100 ValueA 1;)", true, DBC_OBJECT_SIGNAL, 100, "ValueA", "1"},
        {R"(BA_ "NodeLayer" BU_ Gateway 5;)", true, DBC_OBJECT_NODE, 0, "Gateway", "5"},
        // A network value with blanks comes back whole, inner blanks kept.
        {R"(BA_ "BusType" "CAN FD";)", true, DBC_OBJECT_NETWORK, 0, "", "CAN FD"},
        {R"(BA_ "BusType" "CAN  FD";)", true, DBC_OBJECT_NETWORK, 0, "", "CAN  FD"},
        // A message value with a blank keeps its first word as object name.
        {R"(BA_ "TransportProtocolType" BO_ 100 "MUXTP #1";)", true, DBC_OBJECT_MESSAGE, 100, "\"MUXTP", "#1"},
        {R"(BA_ "SignalIgnore" SG_ 100 ValueA "a b";)", true, DBC_OBJECT_SIGNAL, 100, "ValueA", "a b"},
        {R"(BA_ "TransportProtocolType" BO_ 2566844672 "ISOTP";)", true, DBC_OBJECT_MESSAGE, 2566844672u, "",
         "ISOTP"},
        {R"(BA_ "X" BO_ 100 """A""";)", true, DBC_OBJECT_MESSAGE, 100, "", "A"},
        // Runs of blanks or tabs between the tokens, blanks or none before the ";".
        {R"(BA_ "BusType" "CAN" ;)", true, DBC_OBJECT_NETWORK, 0, "", "CAN"},
        {R"(BA_  "BusType"  "LIN";)", true, DBC_OBJECT_NETWORK, 0, "", "LIN"},
        {"BA_\t\"BusType\"\t\"CAN FD\"\t;", true, DBC_OBJECT_NETWORK, 0, "", "CAN FD"},
        {"BA_ \"BusType\" \"CAN\tFD\";", true, DBC_OBJECT_NETWORK, 0, "", "CAN\tFD"},
        {R"(BA_ "BusType"   "CAN  FD"  ;)", true, DBC_OBJECT_NETWORK, 0, "", "CAN  FD"},
        {R"(BA_ "TransportProtocolType"  BO_  100  "ISOTP" ;)", true, DBC_OBJECT_MESSAGE, 100, "", "ISOTP"},
        {"BA_ \"MessageIgnore\"\tBO_\t100\t1\t;", true, DBC_OBJECT_MESSAGE, 100, "", "1"},
        {R"(BA_ "SignalIgnore"  SG_  100  ValueA  1 ;)", true, DBC_OBJECT_SIGNAL, 100, "ValueA", "1"},
        {R"(BA_ "SignalIgnore" SG_ 100 ValueA "a b" ;)", true, DBC_OBJECT_SIGNAL, 100, "ValueA", "a b"},
        {R"(BA_ "BusType" "LIN")", false},
        {R"(BA_ "BusType";)", false},
    };
    for (const BaCase& c : cases) {
        expectBa(&parser, c);
    }
}

// Values long enough that a backtracking engine gives up on the exact pattern still read as their
// short forms do.
TEST_F(DbcAttributeRecords, ReadsLongBaValuesLikeShortOnes) {
    const std::string word(60, 'x');
    // The rows repeat the short forms with 60-character words, including the message value whose
    // first word ends up as the object name. The last row has no semicolon: a long line must be
    // refused for the same reasons as a short one.
    const BaCase cases[] = {
        {R"(BA_ "BusType" ")" + word + R"(";)", true, DBC_OBJECT_NETWORK, 0, "", word},
        {R"(BA_ "BusType" )" + word + ";", true, DBC_OBJECT_NETWORK, 0, "", word},
        {R"(BA_ "BusType" "CAN )" + word + R"(";)", true, DBC_OBJECT_NETWORK, 0, "", "CAN " + word},
        {R"(BA_ "TransportProtocolType" BO_ 2566844672 "MUXTP#100:200:300:400";)", true, DBC_OBJECT_MESSAGE,
         2566844672u, "", "MUXTP#100:200:300:400"},
        {R"(BA_ "TransportProtocolType" BO_ 100 ")" + word + R"(";)", true, DBC_OBJECT_MESSAGE, 100, "", word},
        {R"(BA_ "TransportProtocolType" BO_ 100 "MUXTP )" + word + R"(";)", true, DBC_OBJECT_MESSAGE, 100,
         "\"MUXTP", word},
        {R"(BA_ "SignalIgnore" SG_ 100 )" + word + " " + word + ";", true, DBC_OBJECT_SIGNAL, 100, word, word},
        {R"(BA_ "NodeLayer" BU_ )" + word + " " + word + ";", true, DBC_OBJECT_NODE, 0, word, word},
        {R"(BA_ "BusType" ")" + word + R"(")", false},
    };
    for (const BaCase& c : cases) {
        expectBa(&parser, c);
    }
}

TEST_F(DbcAttributeRecords, ReadsBaDefLines) {
    const struct {
        const char* line;
        bool matches;
        uint32_t objectType;
        const char* name;
        uint32_t valueType;
        const char* valuesText;
    } cases[] = {
        {R"(BA_DEF_  "BusType" STRING ;)", true, DBC_OBJECT_NETWORK, "BusType", DBC_ATTR_STRING, ""},
        {R"(BA_DEF_ BO_  "GenMsgCycleTime" INT 0 65535 ;)", true, DBC_OBJECT_MESSAGE, "GenMsgCycleTime",
         DBC_ATTR_INT, "0 65535 "},
        {R"(BA_DEF_ SG_  "SignalIgnore" INT  0 1;)", true, DBC_OBJECT_SIGNAL, "SignalIgnore", DBC_ATTR_INT, "0 1"},
        {R"(BA_DEF_ BU_  "NodeLayer" FLOAT 0 1;)", true, DBC_OBJECT_NODE, "NodeLayer", DBC_ATTR_FLOAT, "0 1"},
        {R"(BA_DEF_ BO_  "VFrameFormat" ENUM  "StandardCAN","ExtendedCAN";)", true, DBC_OBJECT_MESSAGE,
         "VFrameFormat", DBC_ATTR_ENUM, "\"StandardCAN\",\"ExtendedCAN\""},
        // A network definition with one blank before its name, a type without values directly before ";".
        {R"(BA_DEF_ "BusType" STRING ;)", true, DBC_OBJECT_NETWORK, "BusType", DBC_ATTR_STRING, ""},
        {R"(BA_DEF_ "ProtocolType" STRING;)", true, DBC_OBJECT_NETWORK, "ProtocolType", DBC_ATTR_STRING, ""},
        {R"(BA_DEF_ BO_  "X" STRING;)", true, DBC_OBJECT_MESSAGE, "X", DBC_ATTR_STRING, ""},
        {"BA_DEF_\tSG_\t\"Y\"\tINT\t0\t1;", true, DBC_OBJECT_SIGNAL, "Y", DBC_ATTR_INT, "0\t1"},
        {R"(BA_DEF_ "BusType"STRING;)", false, 0, "", 0, ""},
        {R"(BA_DEF_ BO_"X" STRING;)", false, 0, "", 0, ""},
        {R"(BA_DEF_ EV_  "X" INT 0 1;)", false, 0, "", 0, ""},
        {R"(BA_DEF_ BO_  "X" HEX 0 1;)", false, 0, "", 0, ""},
    };
    for (const auto& c : cases) {
        std::unique_ptr<cDbcBaDefRecord_t> record(dbcParseBaDef(&parser, c.line));
        ASSERT_EQ(record != nullptr, c.matches) << c.line;
        if (record) {
            EXPECT_EQ(record->objectType, c.objectType) << c.line;
            EXPECT_EQ(record->name, c.name) << c.line;
            EXPECT_EQ(record->valueType, c.valueType) << c.line;
            EXPECT_EQ(record->valuesText, c.valuesText) << c.line;
        }
    }
}

TEST_F(DbcAttributeRecords, ReadsBaDefDefLinesWithoutBlanks) {
    const struct {
        const char* line;
        bool matches;
        const char* name;
        const char* value;
    } cases[] = {
        {R"(BA_DEF_DEF_  "BusType" "CAN";)", true, "BusType", "CAN"},
        {R"(BA_DEF_DEF_ "X" "";)", true, "X", ""},
        {R"(BA_DEF_DEF_ """X""" """A""";)", true, "X", "A"},
        {R"(BA_DEF_DEF_ "GenMsgCycleTime" 100;)", true, "GenMsgCycleTime", "100"},
        {R"(BA_DEF_DEF_ "BusType" "CAN FD";)", false, "", ""},
        {R"(BA_DEF_DEF_ "BusType" "CAN" ;)", true, "BusType", "CAN"},
        {"BA_DEF_DEF_\t\"BusType\"\t\"LIN\"\t;", true, "BusType", "LIN"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<cDbcBaDefDefRecord_t> record(dbcParseBaDefDef(&parser, c.line));
        ASSERT_EQ(record != nullptr, c.matches) << c.line;
        if (record) {
            EXPECT_EQ(record->name, c.name) << c.line;
            EXPECT_EQ(record->defaultValue, c.value) << c.line;
        }
    }
}

TEST_F(DbcAttributeRecords, KeepsOnlyTheRecordsTheLoaderReads) {
    const char* const lines[] = {
        R"(BA_DEF_ BU_  "NodeLayer" INT 0 1;)",           // node definition: dropped
        R"(BA_DEF_  "bustype" STRING ;)",                 // kept whatever its case
        R"(BA_DEF_ BO_  "GenMsgCycleTime" INT 0 9999;)",  // kept
        R"(BA_DEF_DEF_  "bustype" "CAN";)",               // kept
        R"(BA_ "NodeLayer" BU_ Gateway 1;)",               // node value: dropped
        R"(BA_ "bustype" "LIN";)",                         // other case: dropped
        R"(BA_ "GenMsgCycleTime" BO_ 100 10;)",            // not read: dropped
        R"(BA_ "SignalIgnore" BO_ 100 1;)",                // wrong object kind: dropped
        R"(BA_ "BusType" "CAN";)",
        R"(BA_ "ProtocolType" "J1939";)",
        R"(BA_ "TransportProtocolType" BO_ 100 "ISOTP";)",
        R"(BA_ "MessageIgnore" BO_ 100 1;)",
        R"(BA_ "SignalIgnore" SG_ 100 A 1;)",
    };
    for (const char* line : lines) {
        dbcParseLine(&parser, line);
    }
    // Of three definitions the one for nodes is dropped. The size is asserted before the elements
    // are read, because indexing past the end would be undefined.
    ASSERT_EQ(parser.baDefRecords.size(), 2u);
    EXPECT_EQ(parser.baDefRecords[0]->name, "bustype");
    EXPECT_EQ(parser.baDefRecords[1]->name, "GenMsgCycleTime");
    EXPECT_EQ(parser.baDefDefRecords.size(), 1u);
    // Five of the nine BA_ lines stay, in the order they were read. A value line must have the
    // exact spelling of the name and the right object kind, while a definition is kept whatever
    // its case: "bustype" passes above as a definition and a default but not as a value.
    ASSERT_EQ(parser.baRecords.size(), 5u);
    const char* const admitted[] = {"BusType", "ProtocolType", "TransportProtocolType", "MessageIgnore",
                                    "SignalIgnore"};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(parser.baRecords[i]->name, admitted[i]);
    }
}

TEST(DbcObjectType, MapsObjectWordsCaseInsensitively) {
    // The empty word stands for the network, since such lines name no object kind. The whole word
    // must match: both the shorter "BO" and the longer "BO_X" give DBC_OBJECT_NONE.
    const struct {
        const char* word;
        uint32_t type;
    } cases[] = {
        {"", DBC_OBJECT_NETWORK}, {"BU_", DBC_OBJECT_NODE},  {"bo_", DBC_OBJECT_MESSAGE}, {"Sg_", DBC_OBJECT_SIGNAL},
        {"EV_", DBC_OBJECT_NONE}, {"BO", DBC_OBJECT_NONE},   {"BO_X", DBC_OBJECT_NONE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dbcObjectType(c.word), c.type) << "word \"" << c.word << "\"";
    }
}

TEST(DbcTrimQuotes, TrimsLeadingThenTrailingQuotes) {
    // Each end loses its whole run of quotes, so three on either side leave just A. Quotes inside
    // stay, as in a"b, and so does a closing quote with a blank behind it.
    EXPECT_EQ(dbcTrimQuotes("\"\"\"A\"\"\""), "A");
    EXPECT_EQ(dbcTrimQuotes("\"a\"b\""), "a\"b");
    EXPECT_EQ(dbcTrimQuotes("\"CAN\" "), "CAN\" ");
    EXPECT_EQ(dbcTrimQuotes("\"\""), "");
}

}  // namespace
