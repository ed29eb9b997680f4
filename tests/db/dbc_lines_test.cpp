#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "db/dbc_parser.h"
#include "dbc_test_util.h"

using namespace std::string_literals;

namespace {

class DbcLines : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dbcParserCompile(&parser)); }
    cDbcParser_t parser;
};

TEST_F(DbcLines, ReadsBoLinesIntoRecords) {
    const struct {
        std::string line;
        bool matches;
        uint32_t id;
        const char* name;
        uint32_t length;
    } cases[] = {
        {"BO_ 100 EngineData: 8 Gateway", true, 100, "EngineData", 8},
        {"BO_ 2566844672 Extended: 64 Vector__XXX", true, 2566844672u, "Extended", 64},
        {"BO_ 12345678901 Huge: 8 Gateway", true, 4294967295u, "Huge", 8},
        {"BO_ 1 Cut: 8 Gw\0 tail : 3"s, true, 1, "Cut", 8},
        {"BO_ 7 A:B: 8 Gateway", true, 7, "A:B", 8},
        // Blanks and tabs around the colon, runs of them between the tokens, as tools write them.
        {"BO_ 869 DSU_CRUISE : 7 DSU", true, 869, "DSU_CRUISE", 7},
        {"BO_ 869 DSU_CRUISE  \t : 7 DSU", true, 869, "DSU_CRUISE", 7},
        {"BO_ 100 EngineData:8 Gateway", true, 100, "EngineData", 8},
        {"BO_ 100 EngineData :8 Gateway", true, 100, "EngineData", 8},
        {"BO_ 100 EngineData:  8 Gateway", true, 100, "EngineData", 8},
        {"BO_  100 EngineData: 8 Gateway", true, 100, "EngineData", 8},
        {"BO_ 100 EngineData: 8  Gateway", true, 100, "EngineData", 8},
        {"BO_\t100\tEngineData\t:\t8\tGateway", true, 100, "EngineData", 8},
        {"BO_ 100 M:8 X", true, 100, "M", 8},
        // A name takes colons up to the last one that leaves a message line behind it.
        {"BO_ 7 A:B:8 Gateway", true, 7, "A:B", 8},
        {"BO_ 7 A:: 8 Gateway", true, 7, "A:", 8},
        {"BO_ 100 EngineData: 8", false, 0, "", 0},
        {"BO_ 100 EngineData:8", false, 0, "", 0},
        {"BO_ 100 EngineData: 8 Gateway\r", false, 0, "", 0},
        {"BO_ x EngineData: 8 Gateway", false, 0, "", 0},
        {"BO_ 0x64 EngineData: 8 Gateway", false, 0, "", 0},
        {"BO_ 100 EngineData 8 Gateway", false, 0, "", 0},
        {"BO_ 100 EngineData: 8Gateway", false, 0, "", 0},
    };
    for (const auto& c : cases) {
        std::unique_ptr<cDbcBoRecord_t> record(dbcParseBo(&parser, c.line));
        ASSERT_EQ(record != nullptr, c.matches) << c.line;
        if (record) {
            EXPECT_EQ(record->id, c.id) << c.line;
            EXPECT_EQ(record->name, c.name) << c.line;
            EXPECT_EQ(record->length, c.length) << c.line;
            EXPECT_EQ(record->tpType, TP_TYPE_NONE) << c.line;
            EXPECT_EQ(record->ignored, 0) << c.line;
        }
    }
}

TEST_F(DbcLines, ReadsSgLinesIntoRecords) {
    struct Case {
        const char* line = "";
        bool matches = false;
        const char* name = "";
        uint8_t multiplexor = 0, multiplexed = 0;
        uint32_t muxValue = 0;
        uint16_t startIndex = 0;
        uint8_t bitLength = 0;
        uint32_t byteOrder = 0, valueType = 0;
        double factor = 0, offset = 0, min = 0, max = 0;
    };
    const uint32_t le = BYTE_ORDER_LITTLE_ENDIAN, be = BYTE_ORDER_BIG_ENDIAN;
    const uint32_t u = SIGNAL_TYPE_UNSIGNED, s = SIGNAL_TYPE_SIGNED;
    const Case cases[] = {
        {R"(SG_ EngineSpeed : 24|16@1+ (0.125,0) [0|8031.875] "rpm" Gateway)", true, "EngineSpeed", 0, 0, 0, 24,
         16, le, u, 0.125, 0, 0, 8031.875},
        {R"(SG_ Selector M : 0|8@1+ (1,0) [0|255] "" Gateway)", true, "Selector", 1, 0, 0, 0, 8, le, u, 1, 0, 0,
         255},
        {R"(SG_ ValueA m1 : 15|16@0- (1,-40) [-40|215] "" Gateway)", true, "ValueA", 0, 1, 1, 8, 16, be, s, 1, -40,
         -40, 215},
        {R"(SG_ Nested m3M : 8|4@1+ (1,0) [0|15] "" Gateway)", true, "Nested", 1, 1, 3, 8, 4, le, u, 1, 0, 0, 15},
        {R"(SG_ Bare m : 8|4@1+ (1,0) [0|15] "" Gateway)", true, "Bare", 0, 1, 0, 8, 4, le, u, 1, 0, 0, 15},
        {R"(SG_ Plain Mm : 8|4@1+ (1,0) [0|15] "" Gateway)", true, "Plain", 0, 0, 0, 8, 4, le, u, 1, 0, 0, 15},
        {R"(SG_ NoBlank M: 0|8@1+ (1,0) [0|255] "" Gateway)", true, "NoBlank", 1, 0, 0, 0, 8, le, u, 1, 0, 0, 255},
        {R"(SG_ Milli : 0|8@1+ (1e-3,0) [0|0.255] "" Gateway)", true, "Milli", 0, 0, 0, 0, 8, le, u, 0.001, 0, 0,
         0.255},
        // Plus signs as editors write them for wide ranges and signed ranges.
        {R"(SG_ Wide : 0|32@1+ (1,0) [0|4.29497e+09] "" Gateway)", true, "Wide", 0, 0, 0, 0, 32, le, u, 1, 0, 0,
         4.29497e9},
        {R"(SG_ Byte : 0|8@1- (1E+002,+5) [-128|+127] "" Gateway)", true, "Byte", 0, 0, 0, 0, 8, le, s, 100, 5,
         -128, 127},
        {R"(SG_ BeSeven : 7|8@0+ (1,0) [0|0] "" X)", true, "BeSeven", 0, 0, 0, 0, 8, be, u, 1, 0, 0, 0},
        {R"(SG_ BeZero : 0|1@0+ (1,0) [0|0] "" X)", true, "BeZero", 0, 0, 0, 7, 1, be, u, 1, 0, 0, 0},
        {R"(SG_ BeLast : 63|1@0+ (1,0) [0|0] "" X)", true, "BeLast", 0, 0, 0, 56, 1, be, u, 1, 0, 0, 0},
        {R"(SG_ FarStart : 70000|8@1+ (1,0) [0|0] "" X)", true, "FarStart", 0, 0, 0, 4464, 8, le, u, 1, 0, 0, 0},
        {R"(SG_ LongBits : 0|256@1+ (1,0) [0|0] "" X)", true, "LongBits", 0, 0, 0, 0, 0, le, u, 1, 0, 0, 0},
        {R"(SG_ NoTail : 0|8@1+ (1,0) [0|0])", true, "NoTail", 0, 0, 0, 0, 8, le, u, 1, 0, 0, 0},
        // Runs of blanks or tabs wherever one blank separates tokens, as tools write them.
        {R"(SG_ TwoBlanks M  : 0|8@1+ (1,0) [0|255] "" Gateway)", true, "TwoBlanks", 1, 0, 0, 0, 8, le, u, 1, 0, 0,
         255},
        {R"(SG_ Paged m0  : 8|8@1+ (1,0) [0|255] "" Gateway)", true, "Paged", 0, 1, 0, 8, 8, le, u, 1, 0, 0, 255},
        {"SG_\tTabs\tm2\t:\t8|8@1+\t(1,0)\t[0|255] \"\" X", true, "Tabs", 0, 1, 2, 8, 8, le, u, 1, 0, 0, 255},
        {R"(SG_  LeadingBlank   :   0|8@1-  (2,1)   [0|0] "" X)", true, "LeadingBlank", 0, 0, 0, 0, 8, le, s, 2, 1,
         0, 0},
        // Around a separator the blanks may be left out, or written where none stood.
        {R"(SG_ BlankAfterComma : 0|8@1+ (1, 0) [0|0] "" X)", true, "BlankAfterComma", 0, 0, 0, 0, 8, le, u, 1, 0,
         0, 0},
        {R"(SG_ BlankInRange : 0|8@1+ (1,0) [0 | 0] "" X)", true, "BlankInRange", 0, 0, 0, 0, 8, le, u, 1, 0, 0, 0},
        {R"(SG_ BlankInBits : 0 |8@1+ (1,0) [0|0] "" X)", true, "BlankInBits", 0, 0, 0, 0, 8, le, u, 1, 0, 0, 0},
        {R"(SG_ NoBlankAfterColon :0|8@1+ (1,0) [0|0] "" X)", true, "NoBlankAfterColon", 0, 0, 0, 0, 8, le, u, 1, 0,
         0, 0},
        {R"(SG_ NoBlankBeforeRange : 0|8@1+ (1,0)[0|0] "" X)", true, "NoBlankBeforeRange", 0, 0, 0, 0, 8, le, u, 1,
         0, 0, 0},
        {R"(SG_ NoBlankBeforeFactor : 0|8@1+(1,0) [0|0] "" X)", true, "NoBlankBeforeFactor", 0, 0, 0, 0, 8, le, u, 1,
         0, 0, 0},
        {R"(SG_ NoBlankAfterName: 0|8@1+ (1,0) [0|0] "" X)", true, "NoBlankAfterName", 0, 0, 0, 0, 8, le, u, 1, 0, 0,
         0},
        {R"(SG_ S:0|8@1+(1,0)[0|0] "" X)", true, "S", 0, 0, 0, 0, 8, le, u, 1, 0, 0, 0},
        {R"(SG_ Sel M:0|8@1+ (1,0) [0|255] "" X)", true, "Sel", 1, 0, 0, 0, 8, le, u, 1, 0, 0, 255},
        {R"(SG_ A:B : 0|8@1+ (1,0) [0|0] "" X)", true, "A:B", 0, 0, 0, 0, 8, le, u, 1, 0, 0, 0},
        {"SG_ Spread m2 : 15 | 16 @ 0- ( 0.5 , -40 ) [ -40 | 215 ] \"\" X", true, "Spread", 0, 1, 2, 8, 16, be, s, 0.5,
         -40, -40, 215},
        {"SG_\tTabbed\t:\t8\t|\t8\t@\t1+\t(\t1\t,\t0\t)\t[\t0\t|\t0\t] X", true, "Tabbed", 0, 0, 0, 8, 8, le, u, 1, 0,
         0, 0},
        {R"(SG_ Two Words : 0|8@1+ (1,0) [0|0] "" X)", false},
        {R"(SG_ SignApart : 0|8@1 + (1,0) [0|0] "" X)", false},
        {R"(SG_ MinusApart : 0|8@1+ (1,- 40) [0|0] "" X)", false},
        {R"(SG_ NoColon 0|8@1+ (1,0) [0|0] "" X)", false},
        {R"(SG_ OrderTwo : 0|8@2+ (1,0) [0|0] "" X)", false},
        {R"(SG_ NoSign : 0|8@1 (1,0) [0|0] "" X)", false},
        {R"(SG_ Hex : 0|8@1+ (0x10,0) [0|0] "" X)", false},
    };
    for (const auto& c : cases) {
        std::unique_ptr<cDbcSgRecord_t> record(dbcParseSg(&parser, c.line));
        ASSERT_EQ(record != nullptr, c.matches) << c.line;
        if (!record) {
            continue;
        }
        EXPECT_EQ(record->name, c.name) << c.line;
        EXPECT_EQ(record->multiplexor, c.multiplexor) << c.line;
        EXPECT_EQ(record->multiplexed, c.multiplexed) << c.line;
        EXPECT_EQ(record->muxValue, c.muxValue) << c.line;
        EXPECT_EQ(record->params.startIndex, c.startIndex) << c.line;
        EXPECT_EQ(record->params.bitLength, c.bitLength) << c.line;
        EXPECT_EQ(record->params.byteOrder, c.byteOrder) << c.line;
        EXPECT_EQ(record->params.valueType, c.valueType) << c.line;
        EXPECT_DOUBLE_EQ(record->params.factor, c.factor) << c.line;
        EXPECT_DOUBLE_EQ(record->params.offset, c.offset) << c.line;
        EXPECT_DOUBLE_EQ(record->params.min, c.min) << c.line;
        EXPECT_DOUBLE_EQ(record->params.max, c.max) << c.line;
    }
}

TEST_F(DbcLines, ReadsMultiplexerIndicators) {
    // An "m" without digits means value 0, and "7" sets the value without marking the signal as
    // multiplexed. With "m3M" a signal is both: it is selected by value 3 and selects others
    // itself.
    const struct {
        const char* indicator;
        uint8_t multiplexor, multiplexed;
        uint32_t muxValue;
    } cases[] = {
        {"M", 1, 0, 0},  {"m3", 0, 1, 3}, {"m3M", 1, 1, 3}, {"m", 0, 1, 0}, {"mm2", 0, 1, 2},
        {"7", 0, 0, 7},  {"Mm", 9, 9, 9}, {"M1", 9, 9, 9},  {"m3Mm", 9, 9, 9},
    };
    for (const auto& c : cases) {
        // 9 marks the fields that a refused indicator must leave as they were.
        cDbcSgRecord_t record;
        record.multiplexor = 9;
        record.multiplexed = 9;
        record.muxValue = 9;
        // An accepted indicator writes all three fields, so "M" turns the 9s into 1, 0 and 0. A
        // refused one writes none of them, not even for the part that could be read, as in "m3Mm".
        dbcParseMuxIndicator(&parser, c.indicator, &record);
        EXPECT_EQ(record.multiplexor, c.multiplexor) << c.indicator;
        EXPECT_EQ(record.multiplexed, c.multiplexed) << c.indicator;
        EXPECT_EQ(record.muxValue, c.muxValue) << c.indicator;
    }
}

TEST_F(DbcLines, ReadsSgMulValLinesWithEveryRange) {
    const struct {
        const char* line = "";
        bool matches = false;
        uint32_t msgId = 0;
        const char* signal = "";
        const char* multiplexor = "";
        const char* ranges = "";  // "from-to" joined by blanks
    } cases[] = {
        {"SG_MUL_VAL_ 100 ValueA Selector 3-5;", true, 100, "ValueA", "Selector", "3-5"},
        {"SG_MUL_VAL_ 100 ValueA Selector 3-5", true, 100, "ValueA", "Selector", "3-5"},
        {"SG_MUL_VAL_ 2566844672 B Sel 7-7;", true, 2566844672u, "B", "Sel", "7-7"},
        {"SG_MUL_VAL_ 100 C Sel 5-3;", true, 100, "C", "Sel", "5-3"},
        {"SG_MUL_VAL_  C Sel -;", true, 0, "C", "Sel", "0-0"},
        // Several ranges, as the DBC format writes them.
        {"SG_MUL_VAL_ 100 ValueA Selector 3-3, 5-10;", true, 100, "ValueA", "Selector", "3-3 5-10"},
        {"SG_MUL_VAL_ 100 LeafB SubMux 0-0,2-3 , 7-9\t,\t12-12;", true, 100, "LeafB", "SubMux", "0-0 2-3 7-9 12-12"},
        {"SG_MUL_VAL_ 100 LeafB SubMux 0-0, 4294967296-1", true, 100, "LeafB", "SubMux", "0-0 4294967295-1"},
        // Blanks and tabs, or none, around the dash, the commas and the final ";".
        {"SG_MUL_VAL_ 100 ValueA Selector 3-5 ;", true, 100, "ValueA", "Selector", "3-5"},
        {"SG_MUL_VAL_ 100 Leaf Sub 3-3 ;", true, 100, "Leaf", "Sub", "3-3"},
        {"SG_MUL_VAL_ 100 ValueA Selector 3-3, 5-10 ;", true, 100, "ValueA", "Selector", "3-3 5-10"},
        {"SG_MUL_VAL_ 100 ValueA Selector 3 - 3 , 5 -10\t;", true, 100, "ValueA", "Selector", "3-3 5-10"},
        {"SG_MUL_VAL_  100\tValueA  Selector\t3-5;", true, 100, "ValueA", "Selector", "3-5"},
        {"SG_MUL_VAL_ 100 A-B C-D 3-5;", true, 100, "A-B", "C-D", "3-5"},
        {"SG_MUL_VAL_ 100 ValueA Selector 3-3, 5-10,;", false},
        {"SG_MUL_VAL_ 100 ValueA Selector 3-3 5-10;", false},
        {"SG_MUL_VAL_ 100 ValueA Selector 3-3,, 5-10;", false},
        {"SG_MUL_VAL_ 100 ValueA Selector 3-3; 5-10;", false},
    };
    for (const auto& c : cases) {
        std::unique_ptr<cDbcSgMulValRecord_t> record(dbcParseSgMulVal(&parser, c.line));
        ASSERT_EQ(record != nullptr, c.matches) << c.line;
        if (record) {
            EXPECT_EQ(record->msgId, c.msgId) << c.line;
            EXPECT_EQ(record->signalName, c.signal) << c.line;
            EXPECT_EQ(record->multiplexorName, c.multiplexor) << c.line;
            std::string ranges;
            for (const cDbcMuxRange_t& range : record->ranges) {
                ranges += (ranges.empty() ? "" : " ") + std::to_string(range.from) + "-" + std::to_string(range.to);
            }
            EXPECT_EQ(ranges, c.ranges) << c.line;
        }
    }
}

TEST_F(DbcLines, ReadsSigValtypeOneAndTwoOnly) {
    const struct {
        const char* line;
        bool matches;
        uint32_t valueType;
    } cases[] = {
        {"SIG_VALTYPE_ 100 ValueA : 1;", true, SIGNAL_TYPE_FLOAT},
        {"SIG_VALTYPE_ 100 ValueA : 2;", true, SIGNAL_TYPE_DOUBLE},
        {"SIG_VALTYPE_ 100 ValueA : 0;", false, 0},
        {"SIG_VALTYPE_ 100 ValueA : 01;", false, 0},
        {"SIG_VALTYPE_ 100 ValueA : 3;", false, 0},
        {"SIG_VALTYPE_ 100 ValueA : 1", false, 0},
        // Blanks and tabs, or none, around the colon and before the ";", runs of them elsewhere.
        {"SIG_VALTYPE_ 100 ValueA : 1 ;", true, SIGNAL_TYPE_FLOAT},
        {"SIG_VALTYPE_ 100 ValueA :1;", true, SIGNAL_TYPE_FLOAT},
        {"SIG_VALTYPE_ 100 ValueA: 1;", true, SIGNAL_TYPE_FLOAT},
        {"SIG_VALTYPE_ 100 ValueA:2;", true, SIGNAL_TYPE_DOUBLE},
        {"SIG_VALTYPE_  100  ValueA  :  1  ;", true, SIGNAL_TYPE_FLOAT},
        {"SIG_VALTYPE_\t100\tValueA\t:\t2\t;", true, SIGNAL_TYPE_DOUBLE},
        {"SIG_VALTYPE_ 100 ValueA :0;", false, 0},
        {"SIG_VALTYPE_ 100ValueA : 1;", false, 0},
    };
    for (const auto& c : cases) {
        std::unique_ptr<cDbcSigValtypeRecord_t> record(dbcParseSigValtype(&parser, c.line));
        ASSERT_EQ(record != nullptr, c.matches) << c.line;
        if (record) {
            EXPECT_EQ(record->msgId, 100u) << c.line;
            EXPECT_EQ(record->signalName, "ValueA") << c.line;
            EXPECT_EQ(record->valueType, c.valueType) << c.line;
        }
    }
}

TEST_F(DbcLines, DispatchesOnlyExactKeywords) {
    // Keywords are compared with their case and as whole words. Several of these start with a
    // known keyword, such as BO_TX_BU_ or BA_DEF_REL_, and would be taken for it if only the
    // beginning were compared. The last entry is a keyword with nothing behind it.
    const char* const skipped[] = {
        "bo_ 1 A: 8 X",
        "Sg_ A : 0|8@1+ (1,0) [0|0] \"\" X",
        "BO_TX_BU_ 1 : A,B;",
        "BA_DEF_REL_ BU_SG_REL_ \"X\" INT 0 1;",
        "BA_REL_ \"X\" BU_SG_REL_ N SG_ 1 A 1;",
        "BA_DEF_DEF_REL_ \"X\" 0;",
        "BA_DEF_SGTYPE_ \"X\" INT 0 1;",
        "SIG_GROUP_ 1 G 1 : A;",
        "SIG_TYPE_REF_ 1 A : T;",
        "CM_ SG_ 1 A \"comment\";",
        "VAL_ 1 A 0 \"off\" 1 \"on\";",
        "BO_",
    };
    for (const char* line : skipped) {
        dbcParseLine(&parser, line);
    }
    EXPECT_TRUE(parser.boRecords.empty());
    EXPECT_TRUE(parser.sgRecords.empty());
    EXPECT_TRUE(parser.baDefRecords.empty());
    EXPECT_TRUE(parser.baDefDefRecords.empty());
    EXPECT_TRUE(parser.baRecords.empty());
    EXPECT_TRUE(parser.sgMulValRecords.empty());
    EXPECT_TRUE(parser.sigValtypeRecords.empty());

    // Lines with the exact keywords do reach their lists, which shows that the empty lists above
    // come from the dispatch. Both value type lines for the same signal are kept, in the order
    // they were read.
    dbcParseLine(&parser, "SG_MUL_VAL_ 1 A M 1-2;");
    dbcParseLine(&parser, "SIG_VALTYPE_ 1 A : 1;");
    dbcParseLine(&parser, "SIG_VALTYPE_ 1 A : 2;");
    ASSERT_EQ(parser.sgMulValRecords.size(), 1u);
    ASSERT_EQ(parser.sigValtypeRecords.size(), 2u);
    EXPECT_EQ(parser.sigValtypeRecords[0]->valueType, SIGNAL_TYPE_FLOAT);
    EXPECT_EQ(parser.sigValtypeRecords[1]->valueType, SIGNAL_TYPE_DOUBLE);
}

TEST_F(DbcLines, SplitsAndTrimsLines) {
    // Each line is a BO_ line; its name tells whether it must be read.
    const std::string text =
        "BO_ 1 Plain: 8 X\n"
        "BO_ 2 Crlf: 8 X\r\n"
        "\r\n"
        "   \n"
        "  \tBO_ 3 BlankThenTab: 8 X\n"
        "\t BO_ 4 TabThenBlank: 8 X\n"
        "BO_ 5 CrBeforeBlank: 8 X\r \n"
        "BO_ 6 LoneCr: 8 X\rBO_ 7 Joined: 8 X\n"
        "BO_ 8 TabBehindBlanks: 8 X\t   \n"
        "BO_ 10 BlanksBehindTab: 8 X   \t\n"
        " \rBO_ 11 CrBehindBlank: 8 X\n"
        "BO_\t12 TabAfterKeyword: 8 X\n"
        "BO_ 9 LastWithoutLineFeed: 8 X";
    dbcSplitLines(&parser, text);
    std::string names;
    for (const auto& record : parser.boRecords) {
        names += record->name + " ";
    }
    EXPECT_EQ(names,
              "Plain Crlf BlankThenTab TabThenBlank TabBehindBlanks BlanksBehindTab TabAfterKeyword "
              "LastWithoutLineFeed ");
}

TEST_F(DbcLines, SgLinesTakeTheIdOfTheLastBoRecord) {
    // A signal line carries no message id, so the parser gives it the id of the last message line.
    // The comment line between message 100 and signal A leaves that id as it is.
    dbcSplitLines(&parser,
                  "SG_ Orphan : 0|8@1+ (1,0) [0|0] \"\" X\n"
                  "BO_ 100 First: 8 X\n"
                  "CM_ \"a comment between\";\n"
                  "SG_ A : 0|8@1+ (1,0) [0|0] \"\" X\n"
                  "BO_ 200 Second: 8 X\n"
                  "SG_ B : 0|8@1+ (1,0) [0|0] \"\" X\n");
    // The line before the first BO_ line stands under no message and yields no record.
    ASSERT_EQ(parser.sgRecords.size(), 2u);
    EXPECT_EQ(parser.sgRecords[0]->name, "A");
    EXPECT_EQ(parser.sgRecords[0]->msgId, 100u);
    EXPECT_EQ(parser.sgRecords[1]->name, "B");
    EXPECT_EQ(parser.sgRecords[1]->msgId, 200u);
    EXPECT_EQ(parser.curMsgId, 200u);
}

// Each refused message or signal line is named once, at the default verbosity, with its line number
// and first 80 characters (its control bytes escaped); lines of other keywords and lines that load say
// nothing.
TEST_F(DbcLines, LogsEachBoAndSgLineThatMatchesNoPatternOnceAsAnError) {
    const std::string longName(100, 'L');
    const std::string text =
        "BO_ 100 First: 8 X\n"
        "SG_ A : 0|8@1+ (1,0) [0|0] \"\" X\n"
        "SG_ B : 0|8@1+ (1,0 [0|0] \"\" X\n"
        "\n"
        "BO_ 200 Second: 8\n"
        "SG_ Orphan : 0|8@1+ (1,0) [0|0] \"\" X\n"
        " \rSG_ Indented : 0|8@1+ (1,0) [0|0] \"\" X\n"
        "SG_MUL_VAL_ 100 A B 1-x;\n"
        "BA_ \"X\"\n"
        "BO_TX_BU_ 100 : X;\n"
        "BO_ " + longName + "\n"
        "BO_ 300 Red\x1B[31mName: 8 X\n";
    std::vector<std::string> log;
    {
        CapturedStderr captured;
        const int32_t savedLevel = logOutputLevel;
        logSetOutputLevel(LOG_LEVEL_ERROR);
        dbcSplitLines(&parser, text);
        logSetOutputLevel(savedLevel);
        log = dbctest::logMessages(captured.text());
    }
    const std::vector<std::string> expected = {
        "E DBC line 3 not understood, left out: SG_ B : 0|8@1+ (1,0 [0|0] \"\" X",
        "E DBC line 5 not understood, left out: BO_ 200 Second: 8",
        "E DBC line 7 not understood, left out: \\x0DSG_ Indented : 0|8@1+ (1,0) [0|0] \"\" X",
        "E DBC line 11 not understood, left out: BO_ " + longName.substr(0, 76),
        "E DBC line 12 not understood, left out: BO_ 300 Red\\x1B[31mName: 8 X",
    };
    EXPECT_EQ(log, expected);
    EXPECT_EQ(parser.linesLeftOut, 5u);
    ASSERT_EQ(parser.sgRecords.size(), 1u);
    EXPECT_EQ(parser.sgRecords[0]->name, "A");
}

TEST_F(DbcLines, RefusedBoLineEndsTheCurrentMessage) {
    dbcSplitLines(&parser,
                  "BO_ 100 First: 8 X\n"
                  "SG_ A : 0|8@1+ (1,0) [0|0] \"\" X\n"
                  "BO_ 200 Refused: 8\n"
                  "SG_ B : 0|8@1+ (1,0) [0|0] \"\" X\n"
                  "BO_ 300 Third: 8 X\n"
                  "SG_ C : 0|8@1+ (1,0) [0|0] \"\" X\n");
    ASSERT_EQ(parser.boRecords.size(), 2u);
    ASSERT_EQ(parser.sgRecords.size(), 2u);
    EXPECT_EQ(parser.sgRecords[0]->name, "A");
    EXPECT_EQ(parser.sgRecords[0]->msgId, 100u);
    EXPECT_EQ(parser.sgRecords[1]->name, "C");
    EXPECT_EQ(parser.sgRecords[1]->msgId, 300u);
}

}  // namespace
