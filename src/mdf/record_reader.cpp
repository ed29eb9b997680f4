#include "mdf/record_reader.h"

#include <algorithm>
#include <cstring>

#include "mdf/block.h"
#include "mdf/log_internal.h"
#include "mdf/data_pieces.h"
#include "mdf/piece_reader.h"

namespace mdf {
namespace {

// Copies the bytes because p may be unaligned; the value is taken in the byte order of the host.
uint32_t readU32(const uint8_t* p) {
    uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// The data ended inside a record: whole goes false. A file cut short was said to be so when the
// tree was read; any other data that ends this way is said here.
void noteRecordCut(const DataGroupImpl& dataGroup, uint64_t droppedBytes, bool& whole) {
    // This marks the data as incomplete but is not a read failure: the callers still return true
    // and keep the whole records.
    whole = false;
    if (!isCutShort(dataGroup.pieces)) {
        MDF_ERROR("The data of data group at " + hexOffset(dataGroup.offset) + " ends inside a record; " +
                  std::to_string(droppedBytes) + " bytes are dropped");
    }
}

// Group index of the data group gave fewer records than its count announced. A VLSD group's values
// are found through the records that refer to them: its count is not used, so it only warns.
void reportShortGroup(const DataGroupImpl& dataGroup, size_t index, uint64_t records) {
    const ChannelGroupImpl& group = *dataGroup.groups[index];
    const std::string text = "Channel group " + std::to_string(index) + " of data group at " +
                             hexOffset(dataGroup.offset) + " has " + std::to_string(records) + " of its " +
                             std::to_string(group.cycleCount) + " records";
    if (group.IsVlsd()) {
        MDF_WARNING(text);
    } else {
        MDF_ERROR(text);
    }
}

// Group index of the data group holds more records than its count announced: the count or the data
// was damaged, and only the announced records are read. A VLSD group only warns, as above.
void reportLongGroup(const DataGroupImpl& dataGroup, size_t index, uint64_t records) {
    const ChannelGroupImpl& group = *dataGroup.groups[index];
    const std::string text = "Channel group " + std::to_string(index) + " of data group at " +
                             hexOffset(dataGroup.offset) + " holds " + std::to_string(records) +
                             " records, its cycle count announces " + std::to_string(group.cycleCount) +
                             "; the records after those are not read";
    if (group.IsVlsd()) {
        MDF_WARNING(text);
    } else {
        MDF_ERROR(text);
    }
}

// Receives the records of the splitter, by group index.
class RecordSink {
public:
    virtual ~RecordSink() = default;
    // count records of recordSize bytes each, back to back.
    virtual void Fixed(size_t group, const uint8_t* records, uint64_t count, uint64_t recordSize) = 0;
    // One VLSD record: its UINT32 length and its bytes.
    virtual void Variable(size_t group, const uint8_t* record, uint64_t length) = 0;
};

class RecordSplitter {
public:
    // With limit set, each group takes at most its sample count; with stopAtCounts too, the stream
    // ends once all are met, else the records after them are only counted.
    RecordSplitter(const DataGroupImpl& dataGroup, RecordSink& sink, bool limit, bool stopAtCounts)
        : dataGroup_(dataGroup), sink_(sink), limit_(limit), stopAtCounts_(limit && stopAtCounts),
          seen_(dataGroup.groups.size(), 0) {
        for (const auto& group : dataGroup.groups) {
            if (!limit_ || group->cycleCount > 0) {
                ++unmet_;
            }
        }
        if (stopAtCounts_ && unmet_ == 0) {
            done_ = true;
        }
    }

    // False after an error message (a record id of no group, or a record of no length).
    bool Feed(const uint8_t* data, size_t size);
    bool Done() const { return done_; }
    // Bytes of a record that has begun but is not complete; above 0 at the end of the stream, the
    // data stopped inside a record.
    size_t Pending() const { return carry_.size(); }
    // Records met in the stream per group, including those beyond the sample count that the sink
    // did not get.
    const std::vector<uint64_t>& Seen() const { return seen_; }

private:
    // For More, need is the size required to get one step further, not always the whole record;
    // Bad has already been logged.
    enum class Measure { More, Record, Bad };
    Measure measure(const uint8_t* p, size_t available, size_t& need, size_t& group);
    void deliver(size_t group, const uint8_t* record, uint64_t count);

    const DataGroupImpl& dataGroup_;
    RecordSink& sink_;
    bool limit_;
    bool stopAtCounts_;
    std::vector<uint64_t> seen_;
    // Groups that have not yet reached their sample count; it falls only under a limit.
    size_t unmet_ = 0;
    bool done_ = false;
    std::vector<uint8_t> carry_;
};

// Needs grow in stages. For a VLSD record with a 1-byte id and 10 bytes of value, need is first 1
// (the id), then 5 (with the length field), then 15 (the whole record). Feed calls again with more
// bytes after each More.
RecordSplitter::Measure RecordSplitter::measure(const uint8_t* p, size_t available, size_t& need, size_t& group) {
    const size_t idSize = dataGroup_.recordIdSize;
    need = idSize;
    if (available < idSize) {
        return Measure::More;
    }
    group = 0;
    // A lone group's records are checked too: a damaged id, or the records of a group whose block
    // could not be read, must not be cut into records of the wrong length.
    if (idSize > 0) {
        // Starting from zero leaves the bytes that a short id does not fill at 0, so the
        // comparison with recordId is of the whole number.
        uint64_t id = 0;
        std::memcpy(&id, p, idSize);
        size_t found = 0;
        while (found < dataGroup_.groups.size() && dataGroup_.groups[found]->recordId != id) {
            ++found;
        }
        if (found == dataGroup_.groups.size()) {
            MDF_ERROR("Record id " + std::to_string(id) + " matches no channel group of data group at " +
                      hexOffset(dataGroup_.offset) + "; the rest of its data is not read");
            return Measure::Bad;
        }
        group = found;
    }
    const ChannelGroupImpl& target = *dataGroup_.groups[group];
    if (target.IsVlsd()) {
        need = idSize + 4;
        if (available < need) {
            return Measure::More;
        }
        need += readU32(p + idSize);
    } else {
        need = idSize + target.RecordSize();
    }
    // A record of no length would never move the position in Feed, which would then loop forever.
    if (need == 0) {
        MDF_ERROR("Data group at " + hexOffset(dataGroup_.offset) + " has records of no length");
        return Measure::Bad;
    }
    return available >= need ? Measure::Record : Measure::More;
}

void RecordSplitter::deliver(size_t group, const uint8_t* record, uint64_t count) {
    const ChannelGroupImpl& target = *dataGroup_.groups[group];
    uint64_t take = count;
    // A VLSD group's values are found by the offsets of the records that refer to them, so none is
    // dropped for a cycle count that is too small.
    if (limit_ && !target.IsVlsd()) {
        const uint64_t room = target.cycleCount > seen_[group] ? target.cycleCount - seen_[group] : 0;
        take = std::min(count, room);
    }
    if (take > 0) {
        if (target.IsVlsd()) {
            sink_.Variable(group, record, 4 + uint64_t{readU32(record)});
        } else {
            sink_.Fixed(group, record, take, target.RecordSize());
        }
    }
    const uint64_t before = seen_[group];
    seen_[group] += count;
    if (stopAtCounts_ && before < target.cycleCount && seen_[group] >= target.cycleCount && --unmet_ == 0) {
        done_ = true;
    }
}

// Consumes the whole chunk unless the limit is reached or a bad record is found. What remains at
// the end is copied to carry_, as the caller's buffer is reused for the next chunk.
bool RecordSplitter::Feed(const uint8_t* data, size_t size) {
    const size_t idSize = dataGroup_.recordIdSize;
    size_t position = 0;
    size_t need = 0;
    size_t group = 0;
    // A record begun in the previous chunk is completed first.
    while (!carry_.empty() && !done_) {
        const Measure m = measure(carry_.data(), carry_.size(), need, group);
        if (m == Measure::Bad) {
            return false;
        }
        if (m == Measure::Record) {
            deliver(group, carry_.data() + idSize, 1);
            carry_.clear();
            break;
        }
        // Takes no more than the current stage needs, so carry_ never runs into the following
        // record, and no more than the chunk has left.
        const size_t take = std::min(need - carry_.size(), size - position);
        carry_.insert(carry_.end(), data + position, data + position + take);
        position += take;
        if (carry_.size() < need) {
            return true;  // still incomplete: wait for the next chunk
        }
    }
    // Without ids and with a fixed length, the record borders follow from division alone, so a run
    // of records can go to the sink in one call.
    const bool sortedRun = idSize == 0 && !dataGroup_.groups.empty() && !dataGroup_.groups[0]->IsVlsd();
    while (position < size && !done_) {
        if (sortedRun) {
            const uint64_t recordSize = dataGroup_.groups[0]->RecordSize();
            if (recordSize == 0) {
                MDF_ERROR("Data group at " + hexOffset(dataGroup_.offset) + " has records of no length");
                return false;
            }
            // With 1000 bytes left and records of 300, three are delivered at once and the last
            // 100 bytes go to carry_ on the next pass.
            const uint64_t whole = (size - position) / recordSize;
            if (whole > 0) {
                deliver(0, data + position, whole);
                position += whole * recordSize;
                continue;
            }
        } else {
            const Measure m = measure(data + position, size - position, need, group);
            if (m == Measure::Bad) {
                return false;
            }
            if (m == Measure::Record) {
                deliver(group, data + position + idSize, 1);
                position += need;
                continue;
            }
        }
        carry_.assign(data + position, data + size);
        position = size;
    }
    return true;
}

// whole: false when the data ends inside a record.
bool runSplitter(FileInput& input, const DataGroupImpl& dataGroup, RecordSplitter& splitter, bool& whole) {
    PieceReader pieces(input, dataGroup.pieces);
    const uint8_t* data = nullptr;
    size_t size = 0;
    // Done is asked first, so no further chunk is read or inflated once the counts are met.
    while (!splitter.Done() && pieces.Next(data, size)) {
        if (!splitter.Feed(data, size)) {
            return false;
        }
    }
    // Next returns false both at the end and on an error, so the two are told apart here, before a
    // leftover is taken for a record cut by the end of the data.
    if (pieces.Failed()) {
        MDF_ERROR("Cannot read the data of data group at " + hexOffset(dataGroup.offset) + ": " + pieces.Error());
        return false;
    }
    if (splitter.Pending() > 0 && !splitter.Done()) {
        noteRecordCut(dataGroup, splitter.Pending(), whole);
    }
    return true;
}

// Stores records in the caller's buffers. A group with a null target, or beyond the end of the
// target lists, is skipped here, though the splitter still counts it.
class TargetSink : public RecordSink {
public:
    explicit TargetSink(RecordTargets& targets) : targets_(targets) {}
    void Fixed(size_t group, const uint8_t* records, uint64_t count, uint64_t recordSize) override {
        GroupSamples* samples = group < targets_.fixed.size() ? targets_.fixed[group] : nullptr;
        if (samples != nullptr) {
            samples->records.append(records, count * recordSize);
            samples->count += count;
        }
    }
    void Variable(size_t group, const uint8_t* record, uint64_t length) override {
        VlsdValues* values = group < targets_.variable.size() ? targets_.variable[group] : nullptr;
        if (values != nullptr) {
            // The start is noted before the append, so it is the position of the value's length
            // field. Record ids are not stored and do not count in these offsets; starts grows in
            // ascending order, as the binary search in ValueAt requires.
            values->starts.push_back(values->bytes.size());
            values->bytes.append(record, length);
        }
    }

private:
    RecordTargets& targets_;
};

// Stores nothing: the splitter's own seen_ gives the counts.
class CountSink : public RecordSink {
public:
    void Fixed(size_t, const uint8_t*, uint64_t, uint64_t) override {}
    void Variable(size_t, const uint8_t*, uint64_t) override {}
};

}  // namespace

// offset is the position of the value's 4-byte length field in bytes; data is set to the byte
// after that field and points into bytes, so it holds only while that buffer is unchanged.
bool VlsdValues::ValueAt(uint64_t offset, uint64_t hint, const uint8_t*& data, uint32_t& length) const {
    if (indexed) {
        // An indexed offset must be the start of a stored value, not a place inside one. The hint
        // finds it at once when values and referring records run in the same order; the binary
        // search covers the rest.
        if ((hint >= starts.size() || starts[hint] != offset) &&
            !std::binary_search(starts.begin(), starts.end(), offset)) {
            return false;
        }
        length = readU32(bytes.data() + offset);
    } else {
        // The subtraction comes after the comparison, so it cannot wrap. With 10 bytes and offset
        // 4, the field fits and at most 2 bytes of value may follow; a length of 3 is refused.
        if (offset > bytes.size() || bytes.size() - offset < 4) {
            return false;
        }
        length = readU32(bytes.data() + offset);
        if (length > bytes.size() - offset - 4) {
            return false;  // a value cut short by the end of the data
        }
    }
    data = bytes.data() + offset + 4;
    return true;
}

bool VlsdValues::ValueByIndex(uint64_t index, const uint8_t*& data, uint32_t& length) const {
    if (index >= starts.size()) {
        return false;
    }
    // Passing the index as the hint makes the lookup match at once, without a search.
    return ValueAt(starts[index], index, data, length);
}

namespace {

// A sorted data group whose only reader is one fixed-length group: the payloads go straight into its buffer.
// whole: false when the data ends inside a record; beyond: whole records after the announced ones
// (counted from the block lengths when the counts are final, never read).
bool readSortedRecords(FileInput& input, const DataGroupImpl& dataGroup, GroupSamples& samples, bool& whole,
                       uint64_t& beyond) {
    const ChannelGroupImpl& group = *dataGroup.groups[0];
    const uint64_t recordSize = group.RecordSize();
    uint64_t wanted = 0;
    if (__builtin_mul_overflow(group.cycleCount, recordSize, &wanted)) {
        wanted = UINT64_MAX;
    }
    bool zipped = false;
    uint64_t stored = 0;
    for (const DataPiece& piece : dataGroup.pieces) {
        zipped = zipped || piece.zipped;
        stored += piece.storedLength;
    }
    if (!zipped) {
        samples.records.reserve(std::min(wanted, stored));
    }
    bool ok = true;
    for (const DataPiece& piece : dataGroup.pieces) {
        const uint64_t room = wanted - samples.records.size();
        if (room == 0) {
            break;
        }
        if (!piece.zipped) {
            const uint64_t length = std::min(room, piece.payloadLength);
            uint8_t* target = samples.records.grow(length);
            if (!input.Read(piece.payloadOffset, target, length)) {
                samples.records.truncate(samples.records.size() - length);
                MDF_ERROR("Cannot read the data of data group at " + hexOffset(dataGroup.offset) + " at " +
                          hexOffset(piece.payloadOffset));
                ok = false;
                break;
            }
            continue;
        }
        const std::vector<DataPiece> one = {piece};
        PieceReader reader(input, one);
        const uint8_t* data = nullptr;
        size_t size = 0;
        while (reader.Next(data, size)) {
            samples.records.append(data, std::min<uint64_t>(size, wanted - samples.records.size()));
        }
        if (reader.Failed()) {
            MDF_ERROR("Cannot read the data of data group at " + hexOffset(dataGroup.offset) + ": " + reader.Error());
            ok = false;
            break;
        }
    }
    samples.count = samples.records.size() / recordSize;
    const uint64_t wholeBytes = samples.count * recordSize;
    if (ok && wholeBytes != samples.records.size()) {
        noteRecordCut(dataGroup, samples.records.size() - wholeBytes, whole);
    }
    beyond = 0;
    const uint64_t total = payloadTotal(dataGroup.pieces);
    if (ok && dataGroup.countsFinal && wanted != UINT64_MAX && total > wanted) {
        beyond = (total - wanted) / recordSize;
        if ((total - wanted) % recordSize != 0) {
            noteRecordCut(dataGroup, (total - wanted) % recordSize, whole);
        }
    }
    samples.records.truncate(wholeBytes);
    if (ok && samples.count < group.cycleCount) {
        reportShortGroup(dataGroup, 0, samples.count);
    }
    return ok;
}

}  // namespace

bool readRecords(FileInput& input, DataGroupImpl& dataGroup, RecordTargets& targets) {
    for (auto& group : dataGroup.groups) {
        group->readCount = 0;
    }
    if (!dataGroup.readable) {
        MDF_ERROR("The data of data group at " + hexOffset(dataGroup.offset) + " cannot be read");
        dataGroup.complete = false;
        return false;
    }
    if (dataGroup.recordIdSize == 0 && !dataGroup.groups.empty() && !dataGroup.groups[0]->IsVlsd() &&
        dataGroup.groups[0]->RecordSize() > 0 && !targets.fixed.empty() && targets.fixed[0] != nullptr) {
        bool whole = true;
        uint64_t beyond = 0;
        const bool ok = readSortedRecords(input, dataGroup, *targets.fixed[0], whole, beyond);
        ChannelGroupImpl& group = *dataGroup.groups[0];
        group.readCount = targets.fixed[0]->count;
        if (beyond > 0) {
            group.extraCount = beyond;
            reportLongGroup(dataGroup, 0, group.cycleCount + beyond);
        }
        dataGroup.complete = dataGroup.complete && ok && whole && beyond == 0;
        return ok;
    }
    const uint64_t available = payloadTotal(dataGroup.pieces);
    for (size_t i = 0; i < targets.fixed.size() && i < dataGroup.groups.size(); ++i) {
        if (targets.fixed[i] != nullptr) {
            // Reserve no more than the stream can hold: the counts may lie.
            const uint64_t recordSize = dataGroup.groups[i]->RecordSize();
            uint64_t wanted = 0;
            if (__builtin_mul_overflow(dataGroup.groups[i]->cycleCount, recordSize, &wanted)) {
                wanted = UINT64_MAX;
            }
            targets.fixed[i]->records.reserve(std::min({wanted, available, input.Size() * 8}));
        }
    }
    for (size_t i = 0; i < targets.variable.size() && i < dataGroup.groups.size(); ++i) {
        if (targets.variable[i] != nullptr) {
            targets.variable[i]->starts.reserve(std::min<uint64_t>(dataGroup.groups[i]->cycleCount, available / 4));
        }
    }
    TargetSink sink(targets);
    RecordSplitter splitter(dataGroup, sink, true, !dataGroup.countsFinal);
    bool whole = true;
    const bool ok = runSplitter(input, dataGroup, splitter, whole);
    bool beyond = false;
    for (size_t i = 0; i < dataGroup.groups.size(); ++i) {
        ChannelGroupImpl& group = *dataGroup.groups[i];
        const uint64_t seen = splitter.Seen()[i];
        group.readCount = group.IsVlsd() ? seen : std::min(seen, group.cycleCount);
        // A refused group hands out none of its records; they are lost already.
        if (dataGroup.countsFinal && !group.refused && seen > group.cycleCount) {
            if (!group.IsVlsd()) {
                group.extraCount = seen - group.cycleCount;
                beyond = true;
            }
            reportLongGroup(dataGroup, i, seen);
        }
    }
    dataGroup.complete = dataGroup.complete && ok && whole && !beyond;
    if (!ok) {
        return false;
    }
    for (size_t i = 0; i < dataGroup.groups.size(); ++i) {
        if (splitter.Seen()[i] < dataGroup.groups[i]->cycleCount) {
            reportShortGroup(dataGroup, i, splitter.Seen()[i]);
        }
    }
    return true;
}

bool countRecords(FileInput& input, const DataGroupImpl& dataGroup, std::vector<uint64_t>& counts, bool& whole) {
    CountSink sink;
    RecordSplitter splitter(dataGroup, sink, false, false);
    whole = true;
    const bool ok = runSplitter(input, dataGroup, splitter, whole);
    counts = splitter.Seen();
    return ok;
}

// Joins the payloads into one buffer without cutting them into values, so an offset into the
// signal data is also an offset into values.bytes. After an error the chunks read before it stay
// there.
bool readSignalData(FileInput& input, const std::vector<DataPiece>& pieces, const std::string& channelName,
                    VlsdValues& values) {
    PieceReader reader(input, pieces);
    const uint8_t* data = nullptr;
    size_t size = 0;
    values.bytes.reserve(std::min<uint64_t>(payloadTotal(pieces), input.Size() * 4));
    while (reader.Next(data, size)) {
        values.bytes.append(data, size);
    }
    if (reader.Failed()) {
        MDF_ERROR("Cannot read the signal data of channel \"" + channelName + "\": " + reader.Error());
    }
    return !reader.Failed();
}

}  // namespace mdf
