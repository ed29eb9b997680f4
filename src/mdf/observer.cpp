/*
 * Turns the records of a data group into values that channel observers hand out. Observers add
 * themselves to the data group's registry when constructed, so they must exist before
 * feedObservers runs. It reads the records of the observed groups into buffers shared by observers
 * of the same group, then attaches these buffers to each observer. A numeric query finds the
 * sample's record, extracts the raw bits, applies the channel's conversion and checks the
 * invalidation flags. Until buffers are attached, queries find no record and report failure.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <type_traits>

#include "mdf/log_internal.h"
#include "mdf/observer_impl.h"
#include "mdf/value_decode.h"

namespace mdf {
namespace {

constexpr uint32_t kCnAllInvalid = 0x01;
constexpr uint32_t kCnInvalidBit = 0x02;

// A double into an integer type: truncated toward zero, clamped to the type's range, NaN as 0.
template <typename T>
T clampDouble(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    constexpr double low = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double high = static_cast<double>(std::numeric_limits<T>::max());
    // Compared with <= and >= because the largest 64-bit integers have no exact double: 2^64 - 1
    // becomes 2^64, and casting that back would be undefined. For uint8_t, 3.9 gives 3, 300.0
    // gives 255 and -3.0 gives 0.
    if (value <= low) {
        return std::numeric_limits<T>::min();
    }
    if (value >= high) {
        return std::numeric_limits<T>::max();
    }
    return static_cast<T>(std::trunc(value));
}

}  // namespace

ObserverImpl::ObserverImpl(const ChannelImpl& channel, std::shared_ptr<ObserverRegistry> registry)
    : channel_(channel), registry_(std::move(registry)) {
    // The registry holds raw pointers and does not own the observers; the destructor takes this
    // one out again, so that no pointer to a destroyed observer stays behind.
    registry_->observers.push_back(this);
}

ObserverImpl::~ObserverImpl() {
    auto& list = registry_->observers;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void ObserverImpl::Attach(std::shared_ptr<const GroupSamples> samples, std::shared_ptr<const VlsdValues> values,
                          bool pairVlsdByOrder) {
    samples_ = std::move(samples);
    values_ = std::move(values);
    pairVlsdByOrder_ = pairVlsdByOrder;
}

const uint8_t* ObserverImpl::recordOf(uint64_t sample) const {
    // Null means no record: nothing is attached, or the sample lies past the records read or past
    // NofSamples(). The pointer leads into the buffer of samples_, which the next Attach may
    // release.
    if (!samples_ || sample >= samples_->count || sample >= NofSamples()) {
        return nullptr;
    }
    return samples_->records.data() + sample * samples_->recordSize;
}

bool ObserverImpl::isValid(const uint8_t* record) const {
    if ((channel_.flags & kCnAllInvalid) != 0) {
        return false;
    }
    if ((channel_.flags & kCnInvalidBit) != 0) {
        // Invalidation bits follow the data bytes. With 8 data bytes and position 10 it is bit 2
        // of byte 9, and a set bit means invalid. A position outside the record counts as invalid
        // and is not read.
        const uint64_t byte = uint64_t{channel_.group->dataBytes} + channel_.invalidBitPosition / 8;
        if (byte >= samples_->recordSize) {
            return false;
        }
        return ((record[byte] >> (channel_.invalidBitPosition % 8)) & 1) == 0;
    }
    return true;
}

void ObserverImpl::numberOf(const uint8_t* record, EngNumber& number) const {
    const ValueLayout& layout = channel_.layout;
    const uint64_t bits = readRawBits(layout, record);
    // Callers test plainLayout() first: the default branch reads every remaining kind as a float,
    // so Bytes and Other must not get here.
    switch (layout.kind) {
        case ValueLayout::Kind::Unsigned:
            number.kind = EngNumber::Kind::Unsigned;
            number.u = bits;
            break;
        case ValueLayout::Kind::Signed:
            number.kind = EngNumber::Kind::Signed;
            number.s = signExtend(bits, layout.bitCount);
            break;
        default:
            number.kind = EngNumber::Kind::Float;
            number.d = bitsToFloat(bits, layout.bitCount);
            break;
    }
}

bool ObserverImpl::convert(EngNumber& number) const {
    const Conversion& conversion = channel_.conversion;
    switch (conversion.kind) {
        // The number passes unchanged here, so a 64-bit integer keeps all its digits. The default
        // branch goes through double, which holds every integer exactly only up to 2^53.
        case Conversion::Kind::None:
        case Conversion::Kind::Text:
            return true;
        case Conversion::Kind::Unsupported:
            return false;
        default: {
            const double x = number.kind == EngNumber::Kind::Unsigned ? static_cast<double>(number.u)
                             : number.kind == EngNumber::Kind::Signed ? static_cast<double>(number.s)
                                                                      : number.d;
            number.kind = EngNumber::Kind::Float;
            number.d = convertNumber(conversion, x);
            return true;
        }
    }
}

bool ObserverImpl::plainLayout() const {
    const ValueLayout& layout = channel_.layout;
    return layout.fits && layout.kind != ValueLayout::Kind::Bytes && layout.kind != ValueLayout::Kind::Other;
}

bool ObserverImpl::virtualIndex() const {
    const ChannelType type = channel_.Type();
    return type == ChannelType::VirtualMaster || type == ChannelType::VirtualData;
}

bool ObserverImpl::EngNumberOf(uint64_t sample, EngNumber& number) const {
    number = EngNumber();
    const uint8_t* record = recordOf(sample);
    if (record == nullptr) {
        return false;
    }
    const bool valid = isValid(record);
    // Virtual channels take the sample index as their raw value, not bytes of the record: sample 5
    // gives 5, which the conversion then turns into the result.
    if (virtualIndex()) {
        number.kind = EngNumber::Kind::Unsigned;
        number.u = sample;
    } else if (plainLayout()) {
        numberOf(record, number);
    } else {
        return false;
    }
    // Converted even when the sample is invalid, so the caller gets the number along with false.
    const bool converted = convert(number);
    return converted && valid;
}

void ObserverImpl::EngNumbersOf(uint64_t first, size_t count, EngNumber* numbers, bool* valid) const {
    if (!samples_ || virtualIndex() || !plainLayout()) {
        IChannelObserver::EngNumbersOf(first, count, numbers, valid);
        return;
    }
    // The records of a run lie one after the other: the checks of recordOf are made once for the run.
    const uint64_t held = std::min<uint64_t>(samples_->count, NofSamples());
    // Number of asked samples that exist. With 100 held, first 90 and count 128, inside is 10 and
    // the last loop marks the other 118 invalid. Testing first >= held beforehand keeps held -
    // first from wrapping around.
    const size_t inside = first >= held ? 0 : static_cast<size_t>(std::min<uint64_t>(count, held - first));
    const uint64_t size = samples_->recordSize;
    const uint8_t* record = samples_->records.data() + first * size;
    for (size_t i = 0; i < inside; ++i, record += size) {
        numbers[i] = EngNumber();
        numberOf(record, numbers[i]);
        const bool converted = convert(numbers[i]);
        valid[i] = converted && isValid(record);
    }
    for (size_t i = inside; i < count; ++i) {
        numbers[i] = EngNumber();
        valid[i] = false;
    }
}

bool ObserverImpl::variableValueOf(const uint8_t* record, uint64_t sample, const uint8_t*& data,
                                   uint32_t& length) const {
    if (!values_ || !channel_.layout.fits) {
        return false;
    }
    // The record's bits are the key for ValueAt; when pairing by order they are ignored and the
    // sample number alone picks the value.
    return pairVlsdByOrder_ ? values_->ValueByIndex(sample, data, length)
                            : values_->ValueAt(readRawBits(channel_.layout, record), sample, data, length);
}

bool ObserverImpl::IsValueLost(uint64_t sample) const {
    // Tells missing data apart from data marked invalid: isValid is not asked, so a set
    // invalidation bit alone does not make a sample lost.
    const uint8_t* record = recordOf(sample);
    if (record == nullptr) {
        return true;
    }
    if (channel_.conversionLost) {
        return true;
    }
    const ChannelType type = channel_.Type();
    if (type == ChannelType::VirtualMaster || type == ChannelType::VirtualData) {
        return false;
    }
    const ValueLayout& layout = channel_.layout;
    if (!layout.fits && layout.kind != ValueLayout::Kind::Other) {
        return true;
    }
    if (type == ChannelType::VariableLength && channel_.dataType >= 10 && channel_.dataType <= 12) {
        const uint8_t* data = nullptr;
        uint32_t length = 0;
        return !variableValueOf(record, sample, data, length);
    }
    return type == ChannelType::MaxLength && channel_.lengthChannel == nullptr;
}

bool ObserverImpl::BytesOf(uint64_t sample, std::vector<uint8_t>& bytes) const {
    bytes.clear();
    const uint8_t dataType = channel_.dataType;
    if (dataType < 10 || dataType > 12) {
        return false;
    }
    const uint8_t* record = recordOf(sample);
    if (record == nullptr) {
        return false;
    }
    // Kept for the return value: an invalid sample still fills bytes and returns false. When the
    // value cannot be found, the result is false too, but bytes stays empty.
    const bool valid = isValid(record);
    const ValueLayout& layout = channel_.layout;
    switch (channel_.Type()) {
        case ChannelType::VariableLength: {
            const uint8_t* data = nullptr;
            uint32_t length = 0;
            if (!variableValueOf(record, sample, data, length)) {
                return false;
            }
            bytes.assign(data, data + length);
            return valid;
        }
        case ChannelType::MaxLength: {
            const ChannelImpl* lengthChannel = channel_.lengthChannel;
            if (lengthChannel == nullptr || !layout.fits) {
                return false;
            }
            // The length comes from another channel in the same record and is capped at the space
            // this channel has: with 8 bytes reserved, a length of 3 gives 3 bytes and 20 gives 8.
            // Without the cap, bytes beyond the channel's own would be copied.
            const uint64_t length = std::min<uint64_t>(readRawBits(lengthChannel->layout, record), layout.byteCount);
            bytes.assign(record + layout.firstByte, record + layout.firstByte + length);
            return valid;
        }
        default:
            if (!layout.fits) {
                return false;
            }
            bytes.assign(record + layout.firstByte, record + layout.firstByte + layout.byteCount);
            return valid;
    }
}

namespace {

bool readIntoObservers(FileInput& input, DataGroupImpl& dataGroup, bool pairVlsdByOrder) {
    auto& observers = dataGroup.registry->observers;
    const size_t groupCount = dataGroup.groups.size();
    std::vector<std::shared_ptr<GroupSamples>> samples(groupCount);
    std::vector<std::shared_ptr<VlsdValues>> groupValues(groupCount);
    RecordTargets targets;
    targets.fixed.assign(groupCount, nullptr);
    targets.variable.assign(groupCount, nullptr);
    const auto indexOf = [&](const ChannelGroupImpl* group) {
        for (size_t i = 0; i < groupCount; ++i) {
            if (dataGroup.groups[i].get() == group) {
                return i;
            }
        }
        return groupCount;
    };
    for (ObserverImpl* observer : observers) {
        const ChannelImpl& channel = observer->Impl();
        const size_t index = indexOf(channel.group);
        // The first observer of a group creates its buffer and later ones share it, so the records
        // are stored once however many channels are observed.
        if (index < groupCount && !samples[index]) {
            samples[index] = std::make_shared<GroupSamples>();
            samples[index]->recordSize = channel.group->RecordSize();
            targets.fixed[index] = samples[index].get();
        }
        if (channel.vlsdSource == VlsdSource::VlsdGroup) {
            // The values lie in the records of another group, so their target must be set before
            // readRecords makes its pass, even when that group has no observer itself.
            const size_t vlsdIndex = indexOf(channel.vlsdGroup);
            if (vlsdIndex < groupCount && !groupValues[vlsdIndex]) {
                groupValues[vlsdIndex] = std::make_shared<VlsdValues>();
                groupValues[vlsdIndex]->indexed = true;
                targets.variable[vlsdIndex] = groupValues[vlsdIndex].get();
            }
        }
    }
    const bool ok = readRecords(input, dataGroup, targets);
    bool signalOk = true;
    std::map<const ChannelImpl*, std::shared_ptr<VlsdValues>> signalData;
    for (ObserverImpl* observer : observers) {
        const ChannelImpl& channel = observer->Impl();
        const size_t index = indexOf(channel.group);
        std::shared_ptr<const VlsdValues> values;
        if (channel.vlsdSource == VlsdSource::VlsdGroup) {
            values = groupValues[indexOf(channel.vlsdGroup)];
        } else if (channel.vlsdSource == VlsdSource::SignalData) {
            // Keyed by channel, so several observers of one channel share a single reading of its
            // signal data.
            auto& stored = signalData[&channel];
            if (!stored) {
                stored = std::make_shared<VlsdValues>();
                // readSignalData stands left of && so that it runs even after an earlier channel
                // failed; the other way round, the remaining channels would be left without
                // values.
                signalOk = readSignalData(input, channel.signalData, channel.name, *stored) && signalOk;
            }
            values = stored;
        }
        // Pairing by order applies only to values from a VLSD group; signal data is looked up by
        // what the record holds.
        observer->Attach(index < groupCount ? samples[index] : nullptr, values,
                         pairVlsdByOrder && channel.vlsdSource == VlsdSource::VlsdGroup);
    }
    if (!signalOk) {
        dataGroup.complete = false;
    }
    return ok && signalOk;
}

}  // namespace

bool feedObservers(FileInput& input, DataGroupImpl& dataGroup, bool pairVlsdByOrder) {
    bool ok = true;
    if (!dataGroup.registry->observers.empty()) {
        ok = readIntoObservers(input, dataGroup, pairVlsdByOrder);
    } else {
        for (auto& group : dataGroup.groups) {
            group->readCount = group->cycleCount;  // no channel asked for them: none is counted lost
        }
    }
    // Lost samples clear complete but leave ok alone, so the result can be true while complete is
    // false.
    for (const auto& group : dataGroup.groups) {
        if (group->NofLostSamples() > 0) {
            dataGroup.complete = false;
        }
    }
    return ok;
}

void CreateChannelObserverForDataGroup(const IDataGroup& dataGroup, ChannelObserverList& observers) {
    const auto* impl = dynamic_cast<const DataGroupImpl*>(&dataGroup);
    if (impl == nullptr) {
        return;
    }
    for (const auto& group : impl->groups) {
        // Groups that announce no samples get no observers. For the others the list follows group
        // order, then channel order, and each observer registers itself on construction.
        if (group->cycleCount == 0) {
            continue;
        }
        for (const auto& channel : group->channels) {
            observers.push_back(std::make_unique<ObserverImpl>(*channel, impl->registry));
        }
    }
}

template <>
bool IChannelObserver::GetEngValue<std::vector<uint8_t>>(uint64_t sample, std::vector<uint8_t>& value,
                                                         uint64_t) const {
    return BytesOf(sample, value);
}

void IChannelObserver::EngNumbersOf(uint64_t first, size_t count, EngNumber* numbers, bool* valid) const {
    for (size_t i = 0; i < count; ++i) {
        valid[i] = EngNumberOf(first + i, numbers[i]);
    }
}

namespace {

// A number as the asked type: integers keep their low bits; doubles are truncated and clamped.
template <typename T, typename Number>
T numberAs(const Number& number) {
    // Integer 300 as uint8_t becomes 44, its low byte, while the float 300.0 is clamped to 255.
    if constexpr (std::is_same_v<T, double>) {
        return number.kind == Number::Kind::Unsigned ? static_cast<double>(number.u)
               : number.kind == Number::Kind::Signed ? static_cast<double>(number.s)
                                                     : number.d;
    } else {
        return number.kind == Number::Kind::Unsigned ? static_cast<T>(number.u)
               : number.kind == Number::Kind::Signed ? static_cast<T>(number.s)
                                                     : clampDouble<T>(number.d);
    }
}

}  // namespace

// Defines the single and the block query for one type; both write the number even when it is not
// valid. The block query works through a fixed stack buffer of 128 numbers: a count of 300 is read
// as 128, 128 and 44. Flags go straight into the caller's array, so values and valid both need
// room for count entries.
#define MDF_NUMERIC_ENG_VALUE(T)                                                                    \
    template <>                                                                                     \
    bool IChannelObserver::GetEngValue<T>(uint64_t sample, T & value, uint64_t) const {             \
        EngNumber number;                                                                           \
        const bool valid = EngNumberOf(sample, number);                                             \
        value = numberAs<T>(number);                                                                \
        return valid;                                                                               \
    }                                                                                               \
    template <>                                                                                     \
    void IChannelObserver::GetEngValues<T>(uint64_t first, size_t count, T * values, bool* valid) const { \
        constexpr size_t kRun = 128;                                                                \
        EngNumber numbers[kRun];                                                                    \
        for (size_t done = 0; done < count; done += kRun) {                                         \
            const size_t run = count - done < kRun ? count - done : kRun;                           \
            EngNumbersOf(first + done, run, numbers, valid + done);                                 \
            for (size_t i = 0; i < run; ++i) {                                                      \
                values[done + i] = numberAs<T>(numbers[i]);                                         \
            }                                                                                       \
        }                                                                                           \
    }

MDF_NUMERIC_ENG_VALUE(uint8_t)
MDF_NUMERIC_ENG_VALUE(uint16_t)
MDF_NUMERIC_ENG_VALUE(uint32_t)
MDF_NUMERIC_ENG_VALUE(uint64_t)
MDF_NUMERIC_ENG_VALUE(int64_t)
MDF_NUMERIC_ENG_VALUE(double)

}  // namespace mdf
