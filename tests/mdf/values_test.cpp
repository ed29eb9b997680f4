// Engineering values: bit positions, byte orders, signed and float types, conversions, invalidation,
// and the rules for values that do not fit the asked type.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "mdf_test_support.h"
#include "support/mdf/mdf_writer.h"

namespace {

using namespace mdftest;

// Builds one small file whose channels cover the ways a number can be stored, and checks what the
// observers answer for each requested type. The member helper places a channel at an explicit byte
// and bit and ties it to one slot of a frame's extra values, so the tests know the exact bytes of
// a record. Most tests share this file of four samples; the last one writes its own, with a
// virtual master. Observers hold values only after their data group has been read, so each value
// test reads everything first, and the last test looks at the states before and after.
mdfw::Member member(const char* name, uint8_t extraIndex, uint32_t byteOffset, uint8_t bitOffset, uint32_t bitCount,
                    uint8_t dataType, mdfw::Conversion conversion = mdfw::Conversion::none()) {
    mdfw::Member m;
    m.name = std::string("X.") + name;
    m.field = mdfw::Field::Extra;
    m.extraIndex = extraIndex;
    m.byteOffset = byteOffset;
    m.bitOffset = bitOffset;
    m.bitCount = bitCount;
    m.dataType = dataType;
    m.conversion = std::move(conversion);
    return m;
}

// Extra values are passed as 64-bit patterns, so a floating-point value has to be handed over as
// its bits; a plain conversion would store the rounded integer.
uint64_t bitsOf(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The 32-bit pattern ends up in the low half, where a channel of 32 bits takes it from.
uint64_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// One value for each of the four records: too large for 32 bits, negative, not a number, and with
// a fraction to cut off.
const double kDoubles[] = {1e10, -3.7, NAN, 300.9};

struct ValuesFixture {
    std::string bytes;
    std::vector<mdfw::BlockInfo> blocks;
};

// The offsets are set by hand: the master fills bytes 0 to 7, the members bytes 8 to 31, and one
// invalidation byte closes the record at 33 bytes. Linear, Rational and Text read the same source
// value 7 but have a byte each, so their results differ through the conversion alone.
ValuesFixture valuesFile() {
    mdfw::GroupSpec spec;
    spec.structureName = "X";
    // The master stores ticks counted from the offset: sample 1 at 2.5 s becomes (2.5 - 2.0) /
    // 1e-6 = 500000.
    spec.master.encoding = mdfw::MasterSpec::Encoding::LinearTicks;
    spec.master.tickSeconds = 1e-6;
    spec.master.offsetSeconds = 2.0;
    spec.invalidationBytes = 1;
    spec.members = {
        member("Big", 0, 8, 0, 16, mdfw::kUnsignedBe),
        member("BigOdd", 1, 10, 3, 10, mdfw::kUnsignedBe),
        member("Signed", 2, 12, 0, 12, mdfw::kSignedLe),
        member("Float", 3, 14, 0, 32, mdfw::kFloatLe),
        member("Double", 4, 18, 0, 64, mdfw::kFloatLe),
        member("Linear", 5, 26, 0, 8, mdfw::kUnsignedLe, mdfw::Conversion::linear(0.5, 10)),
        member("Rational", 5, 27, 0, 8, mdfw::kUnsignedLe, mdfw::Conversion::rational(0, 2, 1, 0, 0, 1)),
        member("Text", 5, 28, 0, 8, mdfw::kUnsignedLe, mdfw::Conversion::valueToText({0, 1}, {"Rx", "Tx", "?"})),
        member("Wide", 6, 29, 0, 16, mdfw::kUnsignedLe),
        member("Inval", 7, 31, 2, 5, mdfw::kUnsignedLe),
    };
    // Reaches Inval by its position, so that member has to stay last. Bit 3 matches the mask 0x08
    // set for the odd samples below.
    spec.members.back().invalidationBit = 3;
    mdfw::MdfWriter writer;
    auto& group = writer.addDataGroup().addGroup(spec);
    for (int i = 0; i < 4; ++i) {
        mdfw::BusFrame frame;
        frame.timestamp = 2.0 + 0.5 * i;
        frame.extra[0] = 0xABCD;
        frame.extra[1] = 0x2A5;
        frame.extra[2] = 0xFFB;  // -5 in 12 bits
        frame.extra[3] = bitsOf(2.5f);
        frame.extra[4] = bitsOf(kDoubles[i]);
        frame.extra[5] = 7;
        frame.extra[6] = 300;
        frame.extra[7] = 21;
        frame.invalidation = i % 2 == 1 ? 0x08 : 0;
        group.addFrame(frame);
    }
    ValuesFixture fixture;
    fixture.bytes = writer.build(&fixture.blocks);
    return fixture;
}

TEST(Values, RecordBytesFollowTheFormatsBitLayout) {
    const ValuesFixture fixture = valuesFile();
    uint64_t dt = 0;
    for (const auto& block : fixture.blocks) {
        if (block.id == "##DT") dt = block.offset;
    }
    ASSERT_NE(dt, 0u);
    // The DT block has no links, so the first record starts right after its 24-byte header.
    const auto* record = reinterpret_cast<const uint8_t*>(fixture.bytes.data() + dt + 24);
    EXPECT_EQ(record[8], 0xAB);  // big-endian: the high byte first
    EXPECT_EQ(record[9], 0xCD);
    // 0x2A5 shifted left by the bit offset 3 is 0x1528, stored big-endian in two bytes.
    EXPECT_EQ(record[10], 0x15);
    EXPECT_EQ(record[11], 0x28);
    // Five bits at bit offset 2: 21 is stored as 84, and the two low bits stay zero.
    EXPECT_EQ(record[31], 21 << 2);
    EXPECT_EQ(record[32], 0x00);  // invalidation byte of sample 0
    EXPECT_EQ(record[32 + 33], 0x08);  // invalidation byte of sample 1 (records of 33 bytes)
}

TEST(Values, DecodesEveryTypeAndConversion) {
    LogCapture log;
    auto reader = openTree(valuesFile().bytes);
    ReadResult result = readAll(*reader);
    ASSERT_TRUE(result.allRead) << log.All();
    EXPECT_FALSE(log.HasError()) << log.All();
    EXPECT_EQ(valueOf<uint32_t>(result.Find("X.Big"), 0), 0xABCDu);
    EXPECT_EQ(valueOf<uint32_t>(result.Find("X.BigOdd"), 0), 0x2A5u);
    EXPECT_EQ(valueOf<double>(result.Find("X.Signed"), 0), -5.0);
    EXPECT_EQ(valueOf<int64_t>(result.Find("X.Signed"), 0), -5);
    EXPECT_EQ(valueOf<uint32_t>(result.Find("X.Signed"), 0), 0xFFFFFFFBu);  // integers keep their low bits
    EXPECT_EQ(valueOf<double>(result.Find("X.Float"), 0), 2.5);
    EXPECT_EQ(valueOf<double>(result.Find("X.Linear"), 0), 13.5);  // 0.5 * 7 + 10
    // The fraction is cut, not rounded: 13.5 answers 13.
    EXPECT_EQ(valueOf<uint8_t>(result.Find("X.Linear"), 0), 13);
    EXPECT_EQ(valueOf<double>(result.Find("X.Rational"), 0), 15.0);  // (2 * 7 + 1) / 1
    // The raw value 7 matches neither key, so the text would be the default one; the number asked
    // for is still 7.
    EXPECT_EQ(valueOf<uint8_t>(result.Find("X.Text"), 0), 7);       // text conversions answer the raw value
    EXPECT_EQ(valueOf<double>(result.Find("X.Text"), 0), 7.0);
    EXPECT_EQ(valueOf<uint8_t>(result.Find("X.Wide"), 0), 44);      // 300 keeps its low 8 bits
    EXPECT_EQ(valueOf<uint32_t>(result.Find("X.Wide"), 0), 300u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(valueOf<double>(result.Find("Timestamp"), i), 2.0 + 0.5 * i) << i;
    }
    EXPECT_TRUE(bytesOf(result.Find("X.Big"), 0).empty());  // no bytes for a number channel
}

// A run of values and valid flags must be exactly the values one by one, for every type, layout and conversion, also where
// the run starts late or reaches past the samples.
template <typename T>
void expectRunsMatchSingleValues(const mdf::IChannelObserver& observer) {
    const uint64_t samples = observer.NofSamples();
    // The start goes up to the sample count itself, and each run ends two places past the last
    // sample. With four samples the first run has 6 entries, and the last has 2, both out of
    // range.
    for (uint64_t first = 0; first <= samples; ++first) {
        const size_t count = static_cast<size_t>(samples - first + 2);
        // Prefilled with a value that out-of-range entries must not keep, so a place the call
        // leaves untouched shows up.
        std::vector<T> run(count, T{42});
        // A plain array, because std::vector<bool> packs its bits and cannot hand out a bool
        // pointer.
        std::unique_ptr<bool[]> valid(new bool[count]);
        observer.GetEngValues<T>(first, count, run.data(), valid.get());
        for (size_t i = 0; i < count; ++i) {
            T single{};
            EXPECT_EQ(valid[i], observer.GetEngValue<T>(first + i, single)) << first + i;
            if constexpr (std::is_same_v<T, double>) {
                // Compares the bytes, since a NaN is not equal to itself.
                EXPECT_EQ(std::memcmp(&run[i], &single, sizeof single), 0) << first + i;  // NaN too
            } else {
                EXPECT_EQ(run[i], single) << first + i;
            }
        }
    }
}

TEST(Values, RunsOfValuesEqualTheValuesOneByOne) {
    LogCapture log;
    auto reader = openTree(valuesFile().bytes);
    ReadResult result = readAll(*reader);
    ASSERT_TRUE(result.allRead) << log.All();
    // Ten members and the master make at least eleven observers; without this check an empty list
    // would pass the loop untested.
    ASSERT_GT(result.observers.size(), 10u);
    for (const auto& observer : result.observers) {
        SCOPED_TRACE(observer->Channel().Name());
        expectRunsMatchSingleValues<uint8_t>(*observer);
        expectRunsMatchSingleValues<uint16_t>(*observer);
        expectRunsMatchSingleValues<uint32_t>(*observer);
        expectRunsMatchSingleValues<uint64_t>(*observer);
        expectRunsMatchSingleValues<int64_t>(*observer);
        expectRunsMatchSingleValues<double>(*observer);
    }
}

TEST(Values, DoublesAreTruncatedAndClampedToTheAskedType) {
    LogCapture log;
    auto reader = openTree(valuesFile().bytes);
    ReadResult result = readAll(*reader);
    const auto* doubles = result.Find("X.Double");
    ASSERT_NE(doubles, nullptr);
    // A double outside the target's range goes to the nearest limit, unlike an integer channel,
    // which keeps its low bits: 300.9 gives 255 as uint8_t, while the integer 300 in X.Wide gives
    // 44. Values within range lose their fraction toward zero, so -3.7 becomes -3, and NaN becomes
    // 0.
    const struct {
        uint64_t sample;
        uint8_t u8;
        uint32_t u32;
        int64_t i64;
    } cases[] = {
        {0, 255, 4294967295u, 10000000000},  // 1e10
        {1, 0, 0, -3},                       // -3.7
        {2, 0, 0, 0},                        // NaN
        {3, 255, 300, 300},                  // 300.9
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sample);
        EXPECT_EQ(valueOf<uint8_t>(doubles, c.sample), c.u8);
        EXPECT_EQ(valueOf<uint32_t>(doubles, c.sample), c.u32);
        EXPECT_EQ(valueOf<int64_t>(doubles, c.sample), c.i64);
    }
}

TEST(Values, InvalidationBitClearsTheValidFlagButKeepsTheValue) {
    LogCapture log;
    auto reader = openTree(valuesFile().bytes);
    ReadResult result = readAll(*reader);
    const auto* flagged = result.Find("X.Inval");
    const auto* plain = result.Find("X.Big");
    ASSERT_TRUE(flagged && plain);
    for (uint64_t i = 0; i < 4; ++i) {
        // Reset for each sample, so the 21 has to be written even when the call answers false.
        uint8_t value = 0;
        EXPECT_EQ(flagged->GetEngValue(i, value), i % 2 == 0) << i;
        EXPECT_EQ(value, 21) << i;
        uint32_t other = 0;
        EXPECT_TRUE(plain->GetEngValue(i, other)) << i;  // channels without an invalidation bit stay valid
    }
}

TEST(Values, SamplesOutOfRangeAreZeroAndInvalid) {
    LogCapture log;
    auto reader = openTree(valuesFile().bytes);
    ReadResult result = readAll(*reader);
    const auto* big = result.Find("X.Big");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->NofSamples(), 4u);
    uint32_t value = 99;
    // Index 4 is the first one past the four samples. The variable starts at 99 to show that a
    // failed call still sets it to zero.
    EXPECT_FALSE(big->GetEngValue(4, value));
    EXPECT_EQ(value, 0u);
    std::vector<uint8_t> bytes = {1, 2};
    EXPECT_FALSE(big->GetEngValue(1000, bytes));
    EXPECT_TRUE(bytes.empty());
}

TEST(Values, ObserversBeforeReadDataHoldNothingAndAVirtualMasterCountsSamples) {
    mdfw::GroupSpec spec = mdfw::busGroup(mdfw::BusKind::LinFrame);
    // Channel type 3 has no bytes in the record, so the frames are given no timestamps.
    spec.master.channelType = 3;
    mdfw::MdfWriter writer;
    auto& group = writer.addDataGroup().addGroup(spec);
    for (int i = 0; i < 3; ++i) {
        mdfw::BusFrame frame;
        frame.id = 10 + i;
        group.addFrame(frame);
    }
    LogCapture log;
    auto reader = openTree(writer.build());
    mdf::ChannelObserverList observers;
    mdf::IDataGroup* dataGroup = reader->GetHeader()->DataGroups()[0];
    mdf::CreateChannelObserverForDataGroup(*dataGroup, observers);
    ASSERT_FALSE(observers.empty());
    uint32_t value = 7;
    EXPECT_FALSE(observers[0]->GetEngValue(0, value));  // not read yet
    EXPECT_TRUE(reader->ReadData(*dataGroup)) << log.All();
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(observers[0]->GetEngValue(i, value));
        EXPECT_EQ(value, i);  // a virtual master's value is the sample index
    }
    for (const auto& observer : observers) {
        expectRunsMatchSingleValues<uint32_t>(*observer);
        expectRunsMatchSingleValues<double>(*observer);
    }
    // Observers made after a read of the group see nothing until the group is read again.
    mdf::ChannelObserverList later;
    mdf::CreateChannelObserverForDataGroup(*dataGroup, later);
    // Index 3 is the ID channel, behind the master, the structure and the bus channel. After the
    // next read its sample 2 holds 10 + 2 = 12.
    EXPECT_FALSE(later[3]->GetEngValue(0, value));
    EXPECT_TRUE(reader->ReadData(*dataGroup));
    EXPECT_TRUE(later[3]->GetEngValue(2, value));
    EXPECT_EQ(value, 12u);
    // The later observers stay attached, so the final read still has receivers while the destroyed
    // ones must no longer be reached.
    observers.clear();  // destroyed observers leave their group; reading again still works
    EXPECT_TRUE(reader->ReadData(*dataGroup));
}

}  // namespace
