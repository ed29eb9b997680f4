// Conversions read through observers: the two value-to-value tables, and which conversions the layer
// warns it cannot apply.
#include <gtest/gtest.h>

#include <cstring>

#include "mdf_test_support.h"
#include "support/mdf/mdf_writer.h"

namespace {

using namespace mdftest;

// An 8-bit unsigned member "X.<name>" at byteOffset that stores BusFrame::extra[0].
mdfw::Member rawByte(const std::string& name, uint32_t byteOffset, mdfw::Conversion conversion) {
    mdfw::Member m;
    m.name = "X." + name;
    m.field = mdfw::Field::Extra;
    m.extraIndex = 0;
    m.byteOffset = byteOffset;
    m.bitCount = 8;
    m.dataType = mdfw::kUnsignedLe;
    m.conversion = std::move(conversion);
    return m;
}

// One channel group "X" with the given members, one record per raw value.
std::string fileWith(std::vector<mdfw::Member> members, const std::vector<uint8_t>& raws,
                     std::vector<mdfw::BlockInfo>* blocks = nullptr) {
    mdfw::GroupSpec spec;
    spec.structureName = "X";
    spec.members = std::move(members);
    mdfw::MdfWriter writer;
    auto& group = writer.addDataGroup().addGroup(spec);
    for (size_t i = 0; i < raws.size(); ++i) {
        mdfw::BusFrame frame;
        frame.timestamp = 0.1 * static_cast<double>(i);
        frame.extra[0] = raws[i];
        group.addFrame(frame);
    }
    return writer.build(blocks);
}

double realAt(const std::string& bytes, uint64_t offset) {
    double value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// Keys 10, 20, 40 with values 100, 50, 250.
const std::vector<double> kTable = {10, 100, 20, 50, 40, 250};

TEST(Conversions, TablesFollowTheFormatsDefinitionBetweenOnAndOutsideTheKeys) {
    // Expected values from the definition: with interpolation the straight line between the two
    // neighbouring keys, without it the value of the nearest key; outside the table the first or the
    // last value. No raw value lies halfway between two keys (the format leaves ties open).
    const struct {
        uint8_t raw;
        double interpolated;
        double nearest;
    } cases[] = {
        {0, 100, 100},    // below the first key
        {9, 100, 100},
        {10, 100, 100},   // on the first key
        {12, 90, 100},    // 100 + (50 - 100) * 2 / 10
        {17, 65, 50},     // 100 + (50 - 100) * 7 / 10
        {20, 50, 50},     // on a middle key
        {21, 60, 50},     // 50 + (250 - 50) * 1 / 20
        {28, 130, 50},
        {33, 180, 250},
        {39, 240, 250},
        {40, 250, 250},   // on the last key
        {41, 250, 250},   // above the last key
        {255, 250, 250},
    };
    std::vector<uint8_t> raws;
    for (const auto& c : cases) {
        raws.push_back(c.raw);
    }
    std::vector<mdfw::BlockInfo> blocks;
    const std::string bytes = fileWith({rawByte("Interpolated", 8, mdfw::Conversion::tableInterpolated(kTable)),
                                        rawByte("Nearest", 9, mdfw::Conversion::tableNearest(kTable))},
                                       raws, &blocks);

    // The CC blocks as the format lays them out: cc_type at D, cc_val_count at D + 6, cc_val from D + 24
    // as key, value pairs (4 links, so D = 56).
    int tables = 0;
    for (const auto& block : blocks) {
        if (block.id != "##CC" || (bytes[block.offset + 56] != 4 && bytes[block.offset + 56] != 5)) {
            continue;
        }
        ++tables;
        EXPECT_EQ(static_cast<uint8_t>(bytes[block.offset + 56 + 6]), 6u);
        for (size_t i = 0; i < kTable.size(); ++i) {
            EXPECT_EQ(realAt(bytes, block.offset + 56 + 24 + 8 * i), kTable[i]) << i;
        }
    }
    EXPECT_EQ(tables, 2);

    LogCapture log;
    auto reader = openTree(bytes);
    ReadResult result = readAll(*reader);
    ASSERT_TRUE(result.allRead) << log.All();
    EXPECT_TRUE(log.messages.empty()) << log.All();
    const auto* interpolated = result.Find("X.Interpolated");
    const auto* nearest = result.Find("X.Nearest");
    ASSERT_TRUE(interpolated && nearest);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(static_cast<int>(cases[i].raw));
        double value = -1;
        EXPECT_TRUE(interpolated->GetEngValue(i, value));
        EXPECT_DOUBLE_EQ(value, cases[i].interpolated);
        EXPECT_TRUE(nearest->GetEngValue(i, value));
        EXPECT_EQ(value, cases[i].nearest);
    }
}

TEST(Conversions, WarnsOnlyAboutAConversionItCannotApply) {
    const std::string bytes =
        fileWith({rawByte("Identity", 8, mdfw::Conversion::identity()),
                  rawByte("Linear", 9, mdfw::Conversion::linear(2, 1)),
                  rawByte("Rational", 10, mdfw::Conversion::rational(0, 1, 0, 0, 0, 1)),
                  rawByte("Text", 11, mdfw::Conversion::valueToText({3}, {"three", "other"})),
                  rawByte("Algebraic", 12, mdfw::Conversion::algebraic("x * 2"))},
                 {3});
    LogCapture log;
    auto reader = openTree(bytes);
    std::vector<LoggedMessage> warnings;
    for (const auto& message : log.messages) {
        if (message.severity == mdf::MdfLogSeverity::kWarning) {
            warnings.push_back(message);
        }
    }
    ASSERT_EQ(warnings.size(), 1u) << log.All();
    EXPECT_NE(warnings[0].text.find("\"X.Algebraic\""), std::string::npos) << log.All();
    EXPECT_NE(warnings[0].text.find("cannot be applied"), std::string::npos) << log.All();

    ReadResult result = readAll(*reader);
    const struct {
        const char* name;
        double value;
        bool valid;
    } channels[] = {
        {"X.Identity", 3, true}, {"X.Linear", 7, true},       {"X.Rational", 3, true},
        {"X.Text", 3, true},     {"X.Algebraic", 3, false},  // the raw value, flagged invalid
    };
    for (const auto& c : channels) {
        SCOPED_TRACE(c.name);
        const auto* observer = result.Find(c.name);
        ASSERT_NE(observer, nullptr);
        double value = -1;
        EXPECT_EQ(observer->GetEngValue(0, value), c.valid);
        EXPECT_EQ(value, c.value);
    }
}

}  // namespace
