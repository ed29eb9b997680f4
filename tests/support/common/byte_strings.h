// Frame payloads and messages as the transport-protocol tests and the example generator spell them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

using Bytes = std::vector<uint8_t>;

// first, first + 1, ... (count bytes, wrapping at 256).
inline Bytes counting(uint8_t first, size_t count) {
    Bytes bytes;
    for (size_t i = 0; i < count; ++i) {
        bytes.push_back(static_cast<uint8_t>(first + i));
    }
    return bytes;
}

inline Bytes join(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// The bytes of a message from first on, at most count of them.
inline Bytes slice(const Bytes& message, size_t first, size_t count) {
    const size_t begin = std::min(message.size(), first);
    const size_t end = std::min(message.size(), first + count);
    return Bytes(message.begin() + static_cast<std::ptrdiff_t>(begin),
                 message.begin() + static_cast<std::ptrdiff_t>(end));
}

// A classic CAN payload: the frame filled up to eight bytes.
inline Bytes padded(Bytes frame, uint8_t fill) {
    frame.resize(8, fill);
    return frame;
}
