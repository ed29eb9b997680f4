// The observer of one channel: it keeps the group's records (shared with the other observers of the
// group) and decodes a value only when asked.
#pragma once

#include <memory>

#include "mdf/ichannelobserver.h"
#include "mdf/record_reader.h"
#include "mdf/tree.h"

namespace mdf {

class ObserverImpl : public IChannelObserver {
public:
    ObserverImpl(const ChannelImpl& channel, std::shared_ptr<ObserverRegistry> registry);
    ~ObserverImpl() override;

    uint64_t NofSamples() const override { return channel_.group->cycleCount; }
    const IChannel& Channel() const override { return channel_; }
    bool IsValueLost(uint64_t sample) const override;
    const ChannelImpl& Impl() const { return channel_; }

    // Called by ReadData with the records of the channel's group and, for a VLSD channel, its values.
    void Attach(std::shared_ptr<const GroupSamples> samples, std::shared_ptr<const VlsdValues> values,
                bool pairVlsdByOrder);

protected:
    bool EngNumberOf(uint64_t sample, EngNumber& number) const override;
    void EngNumbersOf(uint64_t first, size_t count, EngNumber* numbers, bool* valid) const override;
    bool BytesOf(uint64_t sample, std::vector<uint8_t>& bytes) const override;

private:
    const uint8_t* recordOf(uint64_t sample) const;
    bool isValid(const uint8_t* record) const;
    // The variable-length value a record refers to; false when it is not in the file.
    bool variableValueOf(const uint8_t* record, uint64_t sample, const uint8_t*& data, uint32_t& length) const;
    // The number that the record's raw bits hold, before the conversion.
    void numberOf(const uint8_t* record, EngNumber& number) const;
    // Applies the channel's conversion; false for one the layer cannot apply (the number stays as it was).
    bool convert(EngNumber& number) const;
    // The value is read from the record's bits (not a virtual index, not bytes).
    bool plainLayout() const;
    bool virtualIndex() const;

    const ChannelImpl& channel_;
    std::shared_ptr<ObserverRegistry> registry_;
    std::shared_ptr<const GroupSamples> samples_;
    std::shared_ptr<const VlsdValues> values_;
    bool pairVlsdByOrder_ = false;
};

// Reads the data group's records and hands them to its registered observers; false after an error message.
bool feedObservers(FileInput& input, DataGroupImpl& dataGroup, bool pairVlsdByOrder);

}  // namespace mdf
