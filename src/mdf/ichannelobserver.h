// Sample values of one channel, filled by MdfReader::ReadData of the channel's data group.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mdf/iheader.h"

namespace mdf {

class IChannelObserver {
public:
    virtual ~IChannelObserver() = default;
    // The number of samples of the channel's group.
    virtual uint64_t NofSamples() const = 0;
    // The observed channel.
    virtual const IChannel& Channel() const = 0;

    // Engineering value of a sample after the channel's conversion, converted to V; returns the valid flag.
    // V is uint8_t, uint16_t, uint32_t, uint64_t, int64_t, double, or std::vector<uint8_t> for the bytes
    // of a byte-array / MIME channel (empty for other data types). Out of range: value 0, false.
    template <typename V>
    bool GetEngValue(uint64_t sample, V& value, uint64_t array_index = 0) const;
    // The engineering values of count samples from first on into values, and what GetEngValue answers for
    // each into valid: exactly GetEngValue's results (0 and false past the samples), for its numeric types,
    // with one call per run of samples instead of one per sample.
    template <typename V>
    void GetEngValues(uint64_t first, size_t count, V* values, bool* valid) const;

    // True when the sample's value could not be read from the file, as opposed to one flagged
    // invalid: its record was not read, the value reaches past the record, its conversion could not
    // be read, or the variable-length value it refers to is not in the file. Worth asking only when
    // GetEngValue answered false.
    virtual bool IsValueLost(uint64_t sample) const = 0;

protected:
    // A numeric engineering value as the layer computes it, before the conversion to the asked type.
    struct EngNumber {
        enum class Kind : uint8_t { Unsigned, Signed, Float } kind = Kind::Unsigned;
        uint64_t u = 0;
        int64_t s = 0;
        double d = 0.0;
    };
    // Fills number; returns the valid flag (false also for a sample out of range).
    virtual bool EngNumberOf(uint64_t sample, EngNumber& number) const = 0;
    // Fills numbers[0..count) and valid[0..count) for the samples from first on, as EngNumberOf does each.
    virtual void EngNumbersOf(uint64_t first, size_t count, EngNumber* numbers, bool* valid) const;
    // Fills bytes; returns the valid flag.
    virtual bool BytesOf(uint64_t sample, std::vector<uint8_t>& bytes) const = 0;
};

template <>
bool IChannelObserver::GetEngValue<uint8_t>(uint64_t, uint8_t&, uint64_t) const;
template <>
bool IChannelObserver::GetEngValue<uint16_t>(uint64_t, uint16_t&, uint64_t) const;
template <>
bool IChannelObserver::GetEngValue<uint32_t>(uint64_t, uint32_t&, uint64_t) const;
template <>
bool IChannelObserver::GetEngValue<uint64_t>(uint64_t, uint64_t&, uint64_t) const;
template <>
bool IChannelObserver::GetEngValue<int64_t>(uint64_t, int64_t&, uint64_t) const;
template <>
bool IChannelObserver::GetEngValue<double>(uint64_t, double&, uint64_t) const;
template <>
bool IChannelObserver::GetEngValue<std::vector<uint8_t>>(uint64_t, std::vector<uint8_t>&, uint64_t) const;
template <>
void IChannelObserver::GetEngValues<uint8_t>(uint64_t, size_t, uint8_t*, bool*) const;
template <>
void IChannelObserver::GetEngValues<uint16_t>(uint64_t, size_t, uint16_t*, bool*) const;
template <>
void IChannelObserver::GetEngValues<uint32_t>(uint64_t, size_t, uint32_t*, bool*) const;
template <>
void IChannelObserver::GetEngValues<uint64_t>(uint64_t, size_t, uint64_t*, bool*) const;
template <>
void IChannelObserver::GetEngValues<int64_t>(uint64_t, size_t, int64_t*, bool*) const;
template <>
void IChannelObserver::GetEngValues<double>(uint64_t, size_t, double*, bool*) const;

// The caller's list of observers; destroying an observer detaches it from its data group.
using ChannelObserverList = std::vector<std::unique_ptr<IChannelObserver>>;

// Appends one observer per channel (as Channels() lists them) of every channel group of the data group
// that has at least one sample. The observers must be destroyed before the reader that owns the group.
void CreateChannelObserverForDataGroup(const IDataGroup& dataGroup, ChannelObserverList& observers);

}  // namespace mdf
