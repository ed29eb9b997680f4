// The JSON dump formats each record into a fixed buffer first and falls back to the heap for longer
// ones: records on either side of that buffer's size must come out whole.
#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <vector>

#include "db/db_json.h"
#include "db_test_util.h"

namespace {

// A double as "%f" prints it, by the standard library's own formatter.
std::string fixedSix(double value) {
    char text[400];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    return std::string(text, result.ptr);
}

// What follows a signal's name up to its groups, with max as the only value that varies.
std::string signalTail(double max) {
    return "\",\"ignored\":false,\"bitpos\":0,\"bitlen\":8,\"bigendian\":false,\"signed\":false,"
           "\"factor\":1.000000,\"offset\":0.000000,\"min\":0.000000,\"max\":" +
           fixedSix(max) + ",\"multiplexed\":";
}

TEST(DbJsonRecordLength, RecordsAroundTheBufferSizeComeOutWhole) {
    for (const size_t length : {size_t{255}, size_t{256}, size_t{257}}) {
        SCOPED_TRACE(length);
        double max = 1;
        while (signalTail(max).size() < length) {
            max *= 10;
        }
        const std::string tail = signalTail(max);
        ASSERT_EQ(tail.size(), length);
        cDbSignalParams_t params = dbtest::dbcParams(BYTE_ORDER_LITTLE_ENDIAN, 0, 8, SIGNAL_TYPE_UNSIGNED, 1, 0);
        params.min = 0;
        params.max = max;
        std::vector<cDbSignal_t> signals;
        ASSERT_NE(dbSignalsAdd(&signals, "S", &params, 0), nullptr);
        const std::string json = dbSignalsToJson(signals);
        EXPECT_EQ(json, "[{\"name\":\"S" + tail + "[]}]");
        EXPECT_EQ(json.find('\0'), std::string::npos);
    }
}

}  // namespace
