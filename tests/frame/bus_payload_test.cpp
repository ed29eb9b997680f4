/*
 * Holds a byte container with inline storage to the behaviour of std::vector. Short contents live
 * inside the object and longer ones on the heap, so the tests pick lengths on both sides of that
 * limit and cross it by growing, assigning, moving and inserting. A vector given the same edits
 * supplies the expected bytes, and the data pointer tells where they are stored.
 */
#include "frame/bus_payload.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

std::vector<uint8_t> counting(size_t count, uint8_t first = 1) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) {
        // Values wrap after 255, so the 4095-byte case repeats its pattern every 256 bytes.
        bytes[i] = static_cast<uint8_t>(first + i);
    }
    return bytes;
}

bool storedInside(const cBusPayload_t& payload) {
    // Inline bytes lie within the object's own address range; a heap block lies outside it.
    const auto* self = reinterpret_cast<const uint8_t*>(&payload);
    return payload.data() >= self && payload.data() < self + sizeof(payload);
}

TEST(BusPayload, ShortPayloadsStayInsideAndLongerOnesKeepEveryByteWhenGrowing) {
    for (size_t length : {size_t{0}, size_t{1}, size_t{8}, size_t{9}, size_t{64}, size_t{4095}}) {
        cBusPayload_t payload;
        for (uint8_t byte : counting(length)) {
            payload.push_back(byte);
        }
        EXPECT_EQ(payload, counting(length)) << length;
        EXPECT_EQ(storedInside(payload), length <= cBusPayload_t::kInlineBytes) << length;

        cBusPayload_t resized(counting(3));
        // Covers shrinking and growing: length 1 keeps just the first byte, while length 8 keeps
        // 1, 2, 3 and adds five bytes of 0xEE.
        resized.resize(length, 0xEE);
        std::vector<uint8_t> want = counting(3);
        want.resize(length, 0xEE);
        EXPECT_EQ(resized, want) << length;
    }
}

TEST(BusPayload, MovesAndCopiesBetweenInlineAndHeapPayloads) {
    for (size_t from : {size_t{5}, size_t{40}}) {
        for (size_t into : {size_t{0}, size_t{7}, size_t{64}}) {
            cBusPayload_t source(counting(from));
            cBusPayload_t target(counting(into, 100));
            // Has to be read before the move, after which the source holds other storage.
            const uint8_t* heapBlock = source.data();
            target = std::move(source);
            EXPECT_EQ(target, counting(from)) << from << " into " << into;
            EXPECT_TRUE(source.empty());
            // A source that gave its heap block away must be back on its inline storage, not left
            // pointing at the block.
            EXPECT_TRUE(storedInside(source));
            if (from > cBusPayload_t::kInlineBytes) {
                EXPECT_EQ(target.data(), heapBlock) << "a heap block is handed over, not copied";
            }

            cBusPayload_t copy(counting(into, 50));
            copy = target;
            EXPECT_EQ(copy, target);
            EXPECT_NE(copy.data(), target.data());
            cBusPayload_t moved(std::move(copy));
            EXPECT_EQ(moved, target);
        }
    }
}

TEST(BusPayload, EditsGiveWhatAVectorGives) {
    cBusPayload_t payload{1, 2, 3, 4, 5, 6};
    std::vector<uint8_t> vector{1, 2, 3, 4, 5, 6};
    // The source range lies in the buffer being shifted and replaced, so a plain copy after the
    // shift would read moved bytes. The result is 1 2, then 1 to 6, then 3 4 5 6: twelve bytes.
    payload.insert(payload.begin() + 2, payload.begin(), payload.end());  // from itself, across the inline limit
    // std::vector does not allow inserting a range of itself, so the reference takes the bytes
    // from a copy.
    const std::vector<uint8_t> original = vector;
    vector.insert(vector.begin() + 2, original.begin(), original.end());
    EXPECT_EQ(payload, vector);

    payload.assign(3, 0x7F);
    EXPECT_EQ(payload, std::vector<uint8_t>(3, 0x7F));
    payload.assign(vector.begin() + 1, vector.begin() + 4);
    EXPECT_EQ(payload, std::vector<uint8_t>(vector.begin() + 1, vector.begin() + 4));
    payload.clear();
    EXPECT_TRUE(payload.empty());
    // One zero byte is not the same as no bytes, so the comparison has to include the length.
    EXPECT_FALSE(payload == cBusPayload_t{0});
    EXPECT_EQ(payload, cBusPayload_t{});
}

}  // namespace
