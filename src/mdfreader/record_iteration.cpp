// The records of a file, in the order getIterator (at the end) builds them: the reading pass
// (readAllSamples: the observers, ReadData, the loss sums and the record count of each group), the
// release of the read-ahead block, then the placing pass, group by group: fillGroup through the
// channel handler table, dropAndFinish, mergeIntoPrefix. The entry points follow.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/out_of_memory.h"
#include "core/streams.h"
#include "mdf/ichannelobserver.h"
#include "mdf/mdfreader.h"
#include "mdfreader/channel_handlers.h"
#include "mdfreader/mdf_reader.h"

namespace {

// A payload that cannot grow for want of memory ends the iteration: its exception leaves getIterator.
void resizePayload(cBusMsgHelper_t& record, size_t length) { record.data.resize(length, 0); }

void finishCanDataFrame(cBusMsgHelper_t& record) { resizePayload(record, canFdDlcToLength(record.can.dlc)); }

void finishCanRemoteFrame(cBusMsgHelper_t& record) {
    resizePayload(record, canFdDlcToLength(record.can.dlc));
    record.can.rtr = 1;
}

void finishLinFrame(cBusMsgHelper_t& record) { resizePayload(record, record.lin.receivedDataByteCount); }

void clearPayload(cBusMsgHelper_t& record) { record.data.clear(); }

using cFinishingStep_t = void (*)(cBusMsgHelper_t&);

cFinishingStep_t finishingStepFor(eBusFrameType_t type) {
    switch (type) {
        case BUS_FRAME_CAN_DATA_FRAME:
            return finishCanDataFrame;
        case BUS_FRAME_CAN_REMOTE_FRAME:
            return finishCanRemoteFrame;
        case BUS_FRAME_LIN_FRAME:
        case BUS_FRAME_LIN_CHECKSUM_ERROR:
            return finishLinFrame;
        default:
            return clearPayload;
    }
}

// Ascending time; a NaN time sorts after every number, so the order stays strict and weak.
bool earlier(const cBusMsgHelper_t& a, const cBusMsgHelper_t& b) {
    if (std::isnan(a.timestamp)) {
        return false;
    }
    return std::isnan(b.timestamp) || a.timestamp < b.timestamp;
}

// A channel group that yields records: the records it gives are the samples the layer read.
struct cPlacedGroup_t {
    const mdf::IChannelGroup* group;
    eBusFrameType_t type;
    size_t recordCount;
};

// What the reading pass leaves for the placing pass: every sample of the file in the observers, the
// groups that give records with their record counts, and what the file lost on the way.
struct cReadingResult_t {
    mdf::ChannelObserverList observers;
    std::vector<cPlacedGroup_t> placedGroups;
    size_t recordTotal = 0;
    cMdfReaderLoss_t loss;
};

// The bus groups of a data group, whose losses count; those with samples are to be placed (sized
// after the read).
std::vector<const mdf::IChannelGroup*> findBusGroups(const mdf::IDataGroup& dataGroup, cReadingResult_t& result) {
    std::vector<const mdf::IChannelGroup*> busGroups;
    for (const mdf::IChannelGroup* group : dataGroup.ChannelGroups()) {
        if (group == nullptr || (group->Flags() & mdf::CgFlagVlsd) != 0) {
            continue;
        }
        const eBusFrameType_t type = getFrameType(group);
        if (type == BUS_FRAME_NONE) {
            // A damaged group may have been a bus group: what it held is unknown.
            result.loss.lostKnown = result.loss.lostKnown && !group->IsDamaged();
            continue;
        }
        busGroups.push_back(group);
        if (group->NofSamples() > 0) {
            result.placedGroups.push_back({group, type, 0});
        }
    }
    return busGroups;
}

// Loss sums of a data group once it is read: the layer says what it could not read of each group.
void sumLosses(const mdf::IDataGroup& dataGroup, const std::vector<const mdf::IChannelGroup*>& busGroups,
               cMdfReaderLoss_t& loss) {
    loss.damaged = loss.damaged || !dataGroup.IsReadComplete();
    loss.lostKnown = loss.lostKnown && dataGroup.IsLossKnown();
    for (const mdf::IChannelGroup* group : busGroups) {
        loss.lostRecords += group->NofLostSamples();
    }
}

// Gives the placed groups of the data group read last their record counts: only the samples the
// layer read become records. A group that lacks a channel its frames need is refused and lost.
void sizePlacedGroups(size_t firstOfDataGroup, cReadingResult_t& result) {
    std::vector<cPlacedGroup_t>& placedGroups = result.placedGroups;
    size_t keptGroups = firstOfDataGroup;
    for (size_t i = firstOfDataGroup; i < placedGroups.size(); ++i) {
        cPlacedGroup_t placed = placedGroups[i];
        const uint64_t records = std::min(placed.group->NofReadSamples(), placed.group->NofSamples());
        const std::string missing = missingFrameChannel(placed.group, placed.type);
        if (!missing.empty()) {
            // Its frames would be made up from zeros in place of the values never logged.
            LOG_ERROR("A %s group %s; its %" PRIu64 " records are lost", frameTypePrefix(placed.type), missing.c_str(),
                      records);
            result.loss.lostRecords += records;
            result.loss.damaged = true;
            continue;
        }
        if (records > std::numeric_limits<size_t>::max() - result.recordTotal) {
            throw std::length_error("Too many records");
        }
        placed.recordCount = static_cast<size_t>(records);
        result.recordTotal += placed.recordCount;
        placedGroups[keptGroups++] = placed;
    }
    placedGroups.resize(keptGroups);
}

// Reading pass: every sample of the file into the observers, data group by data group, and the
// groups that give records. Counting the records after each read keeps a count that the data cannot
// back from sizing the record array.
cReadingResult_t readAllSamples(mdf::MdfReader& reader, const mdf::IHeader& header) {
    cReadingResult_t result;
    if (!header.AllDataGroupsFound()) {
        result.loss.damaged = true;  // the layer said why; what the missing groups held is unknown
        result.loss.lostKnown = false;
    }
    for (mdf::IDataGroup* dataGroup : header.DataGroups()) {
        if (dataGroup == nullptr) {
            continue;
        }
        mdf::CreateChannelObserverForDataGroup(*dataGroup, result.observers);
        const size_t firstOfDataGroup = result.placedGroups.size();
        const std::vector<const mdf::IChannelGroup*> busGroups = findBusGroups(*dataGroup, result);
        reader.ReadData(*dataGroup);  // the layer logs its own failure
        sumLosses(*dataGroup, busGroups, result.loss);
        sizePlacedGroups(firstOfDataGroup, result);
    }
    return result;
}

// Fills the group's records: each observed channel of the group through its handler.
void fillGroup(cBusMsgHelper_t* first, const cPlacedGroup_t& placed, const mdf::ChannelObserverList& observers) {
    const cChannelHandlerTable_t& handlers = channelHandlerTable();
    for (const std::unique_ptr<mdf::IChannelObserver>& observer : observers) {
        const mdf::IChannel& channel = observer->Channel();
        if (channel.ChannelGroup() != placed.group) {
            continue;
        }
        auto handler = handlers.find(channel.Name());
        if (handler == handlers.end()) {
            LOG_WARN("Unmapped key: %s\n", channel.Name().c_str());
            continue;
        }
        handler->second(first, placed.recordCount, *observer);
    }
}

// Drops the frames a handler could not read whole, before anything sees them (the others move up
// over them), and finishes the rest; gives the number kept.
size_t dropAndFinish(cBusMsgHelper_t* first, const cPlacedGroup_t& placed, double measurementStart) {
    const cFinishingStep_t finish = finishingStepFor(placed.type);
    cBusMsgHelper_t* const end = first + placed.recordCount;
    cBusMsgHelper_t* kept = first;
    for (cBusMsgHelper_t* record = first; record != end; ++record) {
        if (record->frameType == kUnreadableFrame) {
            continue;
        }
        record->timestamp += measurementStart;
        record->frameType = placed.type;
        finish(*record);
        if (kept != record) {
            *kept = std::move(*record);
        }
        ++kept;
    }
    // The next group fills these records anew: none may keep a field of this one.
    std::fill(kept, end, cBusMsgHelper_t());
    return static_cast<size_t>(kept - first);
}

// Merges the n records placed at offset into the sorted records before them. The merge presumes each
// group in time order; a group that is not gets sorted first, stably, so equal times keep their
// sample order and every record is handed out once.
void mergeIntoPrefix(std::vector<cBusMsgHelper_t>& records, size_t offset, size_t n) {
    auto begin = records.begin();
    auto rangeBegin = begin + static_cast<std::ptrdiff_t>(offset);
    auto rangeEnd = rangeBegin + static_cast<std::ptrdiff_t>(n);
    if (!std::is_sorted(rangeBegin, rangeEnd, earlier)) {
        std::stable_sort(rangeBegin, rangeEnd, earlier);
    }
    std::inplace_merge(begin, rangeBegin, rangeEnd, earlier);
}

}  // namespace

cMdfReaderIterator_t* cMdfReader_t::getIterator() {
    const mdf::IHeader* header = reader->GetHeader();
    if (header == nullptr) {
        throw std::runtime_error("No header");
    }
    const double measurementStart = static_cast<double>(header->StartTime()) * 1e-9;
    cReadingResult_t read = readAllSamples(*reader, *header);

    // Every sample is in the observers now: the input's read-ahead block is not needed for the records.
    streamBufferedRelease(readAhead);

    // Placing pass: fill and finish each group's range, then merge it into the sorted prefix.
    std::vector<cBusMsgHelper_t> records(read.recordTotal);
    size_t placingOffset = 0;
    for (const cPlacedGroup_t& placed : read.placedGroups) {
        cBusMsgHelper_t* first = records.data() + placingOffset;
        fillGroup(first, placed, read.observers);
        const size_t n = dropAndFinish(first, placed, measurementStart);
        read.loss.lostRecords += placed.recordCount - n;
        mergeIntoPrefix(records, placingOffset, n);
        placingOffset += n;
    }
    records.resize(placingOffset);  // the room of dropped frames

    cMdfReaderLoss_t loss = read.loss;
    loss.readRecords = records.size();
    loss.damaged = loss.damaged || loss.lostRecords > 0;
    auto* iterator = new cMdfReaderIterator_t;
    iterator->records = std::move(records);
    iterator->cursor = 0;
    iterator->loss = loss;
    return iterator;
}

cMdfReaderIterator_t* mdfReaderGetIterator(cMdfReader_t* reader) {
    if (reader == nullptr) {
        return nullptr;
    }
    try {
        return reader->getIterator();
    } catch (const std::bad_alloc&) {
        outOfMemoryNote();
        return nullptr;
    } catch (...) {
        return nullptr;
    }
}

void mdfReaderReleaseAfterReading(cMdfReader_t* reader, cStream_t* readAhead) {
    if (reader != nullptr) {
        reader->releaseAfterReading(readAhead);
    }
}

cBusMsgHelper_t* mdfReaderIteratorNext(cMdfReaderIterator_t* it) {
    if (it == nullptr || it->cursor >= it->records.size()) {
        return nullptr;
    }
    return &it->records[it->cursor++];
}

void mdfReaderIteratorFree(cMdfReaderIterator_t* it) { delete it; }

cMdfReaderLoss_t mdfReaderIteratorGetLoss(const cMdfReaderIterator_t* it) {
    return it != nullptr ? it->loss : cMdfReaderLoss_t{};
}
