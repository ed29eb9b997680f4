/*
 * Checks a byte container that keeps short payloads inside the object and longer ones in a heap
 * block. Contents are compared with plain vectors, and addresses show where the bytes lie and
 * whether a block changed hands. Expectations about the place are derived from kInlineBytes, so
 * they follow that limit if it changes.
 */
#include "frame/bus_payload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "support/common/payload_bytes.h"

namespace {

// Values wrap after 255: 64 bytes from 200 run up to 255 and go on with 0 to 7.
std::vector<uint8_t> counting(size_t count, uint8_t first = 1) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(first + i);
    }
    return bytes;
}

// Inline bytes have an address within the object itself, a heap block does not. An empty payload
// is expected to point inside too.
bool storedInside(const cBusPayload_t& payload) {
    const auto* self = reinterpret_cast<const uint8_t*>(&payload);
    return payload.data() >= self && payload.data() < self + sizeof(payload);
}

TEST(BusPayload, ShortPayloadsStayInsideAndLongerOnesKeepEveryByteWhenGrowing) {
    for (size_t length : {size_t{0}, size_t{1}, size_t{8}, size_t{9}, size_t{64}, size_t{4095}}) {
        // Grown seven bytes at a time, as a transport session collects a message.
        const std::vector<uint8_t> want = counting(length);
        cBusPayload_t payload;
        // Each round writes only the new bytes, so resize must keep the earlier ones, also when it
        // moves them to the heap. For 9 bytes the rounds add 7 and then 2; for 0 the loop does not
        // run.
        for (size_t held = 0; held < length; held += 7) {
            const size_t take = std::min<size_t>(7, length - held);
            payload.resize(held + take);
            std::memcpy(payload.data() + held, want.data() + held, take);
        }
        EXPECT_EQ(bytesOf(payload), want) << length;
        EXPECT_EQ(storedInside(payload), length <= cBusPayload_t::kInlineBytes) << length;

        // Lengths 0 and 1 shrink the three bytes; longer ones keep 1, 2, 3 and fill only the added
        // places with 0xEE.
        cBusPayload_t resized(counting(3));
        resized.resize(length, 0xEE);
        std::vector<uint8_t> padded = counting(3);
        padded.resize(length, 0xEE);
        EXPECT_EQ(bytesOf(resized), padded) << length;
    }
}

TEST(BusPayload, MovesCopiesAndExchangesBetweenInlineAndHeapPayloads) {
    for (size_t from : {size_t{5}, size_t{40}}) {
        for (size_t into : {size_t{0}, size_t{7}, size_t{64}}) {
            cBusPayload_t source(counting(from));
            cBusPayload_t target(counting(into, 100));
            const uint8_t* heapBlock = source.data();
            target = std::move(source);
            EXPECT_EQ(bytesOf(target), counting(from)) << from << " into " << into;
            EXPECT_TRUE(source.empty());
            // The source must be back on its own storage, or it would still refer to the block
            // that the target now owns.
            EXPECT_TRUE(storedInside(source));
            if (from > cBusPayload_t::kInlineBytes) {
                EXPECT_EQ(target.data(), heapBlock) << "a heap block is handed over, not copied";
            }

            cBusPayload_t copy(counting(into, 50));
            copy = target;
            EXPECT_EQ(bytesOf(copy), bytesOf(target));
            EXPECT_NE(copy.data(), target.data());
            cBusPayload_t moved(std::move(copy));
            EXPECT_EQ(bytesOf(moved), bytesOf(target));

            cBusPayload_t mine(counting(from));
            cBusPayload_t other(counting(into, 200));
            // These addresses identify a payload only when it is on the heap. Inline bytes cannot
            // change objects by pointer, so the checks below depend on the size.
            const uint8_t* mineBlock = mine.data();
            const uint8_t* otherBlock = other.data();
            mine.swap(other);
            EXPECT_EQ(bytesOf(mine), counting(into, 200)) << from << " with " << into;
            EXPECT_EQ(bytesOf(other), counting(from)) << from << " with " << into;
            EXPECT_EQ(storedInside(mine), into <= cBusPayload_t::kInlineBytes) << from << " with " << into;
            EXPECT_EQ(storedInside(other), from <= cBusPayload_t::kInlineBytes) << from << " with " << into;
            if (into > cBusPayload_t::kInlineBytes) {
                EXPECT_EQ(mine.data(), otherBlock) << "an exchange copies no heap block";
            }
            if (from > cBusPayload_t::kInlineBytes) {
                EXPECT_EQ(other.data(), mineBlock) << "an exchange copies no heap block";
            }
        }
    }
}

TEST(BusPayload, AssignsFromAnyContiguousBytesItsOwnIncluded) {
    const std::vector<uint8_t> vector = counting(20);
    cBusPayload_t payload{1, 2, 3};
    payload.assign(vector.begin() + 1, vector.begin() + 15);  // across the inline limit
    EXPECT_EQ(bytesOf(payload), std::vector<uint8_t>(vector.begin() + 1, vector.begin() + 15));
    // The source range lies in the storage being overwritten. The payload holds 2 to 15 here, so
    // 4, 5, 6, 7 must remain.
    payload.assign(payload.begin() + 2, payload.begin() + 6);  // from itself
    EXPECT_EQ(bytesOf(payload), std::vector<uint8_t>(vector.begin() + 3, vector.begin() + 7));
    payload.assign(vector.data(), 0);
    EXPECT_TRUE(payload.empty());
    payload = {9, 8};
    EXPECT_EQ(bytesOf(payload), (std::vector<uint8_t>{9, 8}));
    payload.clear();
    EXPECT_TRUE(payload.empty());
}

}  // namespace
