// Greedy LZSS encoding with hash chains; written from the bit format alone, sharing nothing with
// the project's decoder.
#include "support/container/lzss_encoder.h"

#include <vector>

namespace ctrw {

// Encodes bytes as a greedy LZSS bit stream. lzssEncode walks the input once and, at each
// position, follows a chain of earlier positions with the same 3-byte hash to find the longest
// match. It then sends a reference or a literal to a BitWriter, which collects bits in pending_
// and moves each full byte to bytes_. finish must come last, since it flushes the partial byte and
// hands the buffer over.
void BitWriter::put(uint32_t value, unsigned width) {
    for (unsigned i = width; i-- > 0;) {
        pending_ = (pending_ << 1) | ((value >> i) & 1u);
        if (++pendingBits_ == 8) {
            bytes_.push_back(static_cast<char>(pending_));
            pending_ = 0;
            pendingBits_ = 0;
        }
    }
}

std::string BitWriter::finish() {
    if (pendingBits_ > 0) {
        bytes_.push_back(static_cast<char>(pending_ << (8 - pendingBits_)));
        pending_ = 0;
        pendingBits_ = 0;
    }
    return std::move(bytes_);
}

namespace {

constexpr unsigned hashBits = 16;
constexpr int maxChain = 24;

uint32_t hash3(const unsigned char* p) {
    uint32_t v = uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
    return (v * 2654435761u) >> (32 - hashBits);
}

}  // namespace

std::string lzssEncode(std::string_view data, unsigned windowBits, unsigned lookaheadBits) {
    const auto* in = reinterpret_cast<const unsigned char*>(data.data());
    const size_t n = data.size();
    const size_t maxDistance = size_t{1} << windowBits;
    const size_t maxLength = size_t{1} << lookaheadBits;
    // A reference pays off once it is shorter than the literals it replaces.
    const size_t referenceBits = 1 + windowBits + lookaheadBits;
    size_t minLength = referenceBits / 9 + 1;
    if (minLength < 3) {
        minLength = 3;  // the hash chains find nothing shorter
    }

    std::vector<int64_t> head(size_t{1} << hashBits, -1);
    // previous[pos] links to the next older position with the same hash; -1 ends a chain.
    std::vector<int64_t> previous(n, -1);
    auto insert = [&](size_t pos) {
        if (pos + 3 <= n) {
            uint32_t h = hash3(in + pos);
            previous[pos] = head[h];
            head[h] = static_cast<int64_t>(pos);
        }
    };

    BitWriter bits;
    size_t pos = 0;
    while (pos < n) {
        size_t bestLength = 0;
        size_t bestDistance = 0;
        if (pos + 3 <= n) {
            int64_t candidate = head[hash3(in + pos)];
            for (int chain = 0; candidate >= 0 && chain < maxChain; ++chain) {
                size_t distance = pos - static_cast<size_t>(candidate);
                // Chains run from newest to oldest, so the remaining candidates are even farther
                // away.
                if (distance > maxDistance) {
                    break;
                }
                size_t length = 0;
                size_t limit = n - pos < maxLength ? n - pos : maxLength;
                // The match may run past pos into its own output, as in a run of one byte at
                // distance 1.
                while (length < limit && in[static_cast<size_t>(candidate) + length] == in[pos + length]) {
                    ++length;
                }
                if (length > bestLength) {
                    bestLength = length;
                    bestDistance = distance;
                    if (length == limit) {
                        break;
                    }
                }
                candidate = previous[static_cast<size_t>(candidate)];
            }
        }
        if (bestLength >= minLength) {
            bits.reference(static_cast<uint32_t>(bestDistance), static_cast<uint32_t>(bestLength), windowBits,
                           lookaheadBits);
            // Covered positions are indexed too, so later matches can start inside this one.
            // Inserting before the search would offer pos itself at distance 0.
            for (size_t i = 0; i < bestLength; ++i) {
                insert(pos + i);
            }
            pos += bestLength;
        } else {
            bits.literal(in[pos]);
            insert(pos);
            ++pos;
        }
    }
    return bits.finish();
}

}  // namespace ctrw
