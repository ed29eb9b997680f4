#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/log.h"
#include "core/streams.h"
#include "mdf/ichannelobserver.h"
#include "mdf/mdfreader.h"
#include "mdfreader/channel_handlers.h"
#include "mdfreader/mdf_reader.h"

namespace {

using cChannelHandlerTable_t = std::unordered_map<std::string, cChannelHandler_t>;

cChannelHandlerTable_t makeChannelHandlerTable() {
    return cChannelHandlerTable_t{
        {"Timestamp", setTimestamp},

        {"CAN_DataFrame", ignoreChannel},
        {"CAN_DataFrame.BusChannel", setBusChannel},
        {"CAN_DataFrame.ID", setId},
        {"CAN_DataFrame.IDE", setIde},
        {"CAN_DataFrame.DLC", setDlc},
        {"CAN_DataFrame.DataLength", ignoreChannel},
        {"CAN_DataFrame.Dir", setCanDir},
        {"CAN_DataFrame.DataBytes", setDataBytes},
        {"CAN_DataFrame.EDL", setEdl},
        {"CAN_DataFrame.BRS", setBrs},
        {"CAN_DataFrame.ESI", setEsi},

        {"CAN_ErrorFrame", ignoreChannel},
        {"CAN_ErrorFrame.BusChannel", setBusChannel},
        {"CAN_ErrorFrame.ErrorType", setErrorType},

        {"CAN_RemoteFrame", ignoreChannel},
        {"CAN_RemoteFrame.BusChannel", setBusChannel},
        {"CAN_RemoteFrame.ID", setId},
        {"CAN_RemoteFrame.IDE", setIde},
        {"CAN_RemoteFrame.DLC", setDlc},
        {"CAN_RemoteFrame.DataLength", ignoreChannel},
        {"CAN_RemoteFrame.Dir", setCanDir},

        {"LIN_ChecksumError", ignoreChannel},
        {"LIN_ChecksumError.BusChannel", setBusChannel},
        {"LIN_ChecksumError.ID", setId},
        {"LIN_ChecksumError.Dir", setLinDir},
        {"LIN_ChecksumError.ReceivedDataByteCount", setReceivedDataByteCount},
        {"LIN_ChecksumError.DataLength", ignoreChannel},
        {"LIN_ChecksumError.DataBytes", setDataBytes},
        {"LIN_ChecksumError.Checksum", setChecksum},
        {"LIN_ChecksumError.ChecksumModel", setChecksumModel},

        {"LIN_Frame", ignoreChannel},
        {"LIN_Frame.BusChannel", setBusChannel},
        {"LIN_Frame.ID", setId},
        {"LIN_Frame.Dir", setLinDir},
        {"LIN_Frame.ReceivedDataByteCount", setReceivedDataByteCount},
        {"LIN_Frame.DataLength", ignoreChannel},
        {"LIN_Frame.DataBytes", setDataBytes},

        {"LIN_ReceiveError", ignoreChannel},
        {"LIN_ReceiveError.BusChannel", setBusChannel},
        {"LIN_ReceiveError.ID", setId},

        {"LIN_SyncError", ignoreChannel},
        {"LIN_SyncError.BusChannel", setBusChannel},

        {"LIN_TransmissionError", ignoreChannel},
        {"LIN_TransmissionError.BusChannel", setBusChannel},
        {"LIN_TransmissionError.ID", setId},
    };
}

// A payload that cannot grow for want of memory keeps the length it had.
void resizePayload(cBusMsgHelper_t& record, size_t length) {
    try {
        record.data.resize(length, 0);
    } catch (const std::bad_alloc&) {
    }
}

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

}  // namespace

cMdfReaderIterator_t* cMdfReader_t::getIterator() {
    const mdf::IHeader* header = reader->GetHeader();
    if (header == nullptr) {
        throw std::runtime_error("No header");
    }
    const double measurementStart = static_cast<double>(header->StartTime()) * 1e-9;

    // Reading pass: every sample of the file into the observers, and the groups that give records.
    mdf::ChannelObserverList observers;
    std::vector<cPlacedGroup_t> placedGroups;
    size_t recordTotal = 0;
    cMdfReaderLoss_t loss;
    if (!header->AllDataGroupsFound()) {
        loss.damaged = true;  // the layer said why; what the missing groups held is unknown
        loss.lostKnown = false;
    }
    for (mdf::IDataGroup* dataGroup : header->DataGroups()) {
        if (dataGroup == nullptr) {
            continue;
        }
        mdf::CreateChannelObserverForDataGroup(*dataGroup, observers);
        const size_t firstOfDataGroup = placedGroups.size();
        std::vector<const mdf::IChannelGroup*> busGroups;
        for (const mdf::IChannelGroup* group : dataGroup->ChannelGroups()) {
            if (group == nullptr || (group->Flags() & mdf::CgFlagVlsd) != 0) {
                continue;
            }
            const eBusFrameType_t type = getFrameType(group);
            if (type == BUS_FRAME_NONE) {
                // A damaged group may have been a bus group: what it held is unknown.
                loss.lostKnown = loss.lostKnown && !group->IsDamaged();
                continue;
            }
            busGroups.push_back(group);
            if (group->NofSamples() > 0) {
                placedGroups.push_back({group, type, 0});
            }
        }
        // The layer logs its own failure; only the samples it read become records. Counting them
        // after the read keeps a count that the data cannot back from sizing the array.
        reader->ReadData(*dataGroup);
        loss.damaged = loss.damaged || !dataGroup->IsReadComplete();
        loss.lostKnown = loss.lostKnown && dataGroup->IsLossKnown();
        for (const mdf::IChannelGroup* group : busGroups) {
            loss.lostRecords += group->NofLostSamples();
        }
        size_t keptGroups = firstOfDataGroup;
        for (size_t i = firstOfDataGroup; i < placedGroups.size(); ++i) {
            cPlacedGroup_t placed = placedGroups[i];
            const uint64_t records = std::min(placed.group->NofReadSamples(), placed.group->NofSamples());
            if (const char* missing = missingFrameChannel(placed.group, placed.type)) {
                // Its frames would be made up from zeros in place of the values never logged.
                LOG_ERROR("A %s group has no channel %s; its %" PRIu64 " records are lost",
                          frameTypePrefix(placed.type), missing, records);
                loss.lostRecords += records;
                loss.damaged = true;
                continue;
            }
            if (records > std::numeric_limits<size_t>::max() - recordTotal) {
                throw std::length_error("Too many records");
            }
            placed.recordCount = static_cast<size_t>(records);
            recordTotal += placed.recordCount;
            placedGroups[keptGroups++] = placed;
        }
        placedGroups.resize(keptGroups);
    }

    // Every sample is in the observers now: the input's read-ahead block is not needed for the records.
    streamBufferedRelease(readAhead);

    const cChannelHandlerTable_t channelHandlerTable = makeChannelHandlerTable();
    std::vector<cBusMsgHelper_t> records(recordTotal);

    // Placing pass: fill and finish each group's range, then merge it into the sorted prefix.
    size_t placingOffset = 0;
    for (const cPlacedGroup_t& placed : placedGroups) {
        cBusMsgHelper_t* first = records.data() + placingOffset;
        for (const std::unique_ptr<mdf::IChannelObserver>& observer : observers) {
            const mdf::IChannel& channel = observer->Channel();
            if (channel.ChannelGroup() != placed.group) {
                continue;
            }
            auto handler = channelHandlerTable.find(channel.Name());
            if (handler == channelHandlerTable.end()) {
                LOG_WARN("Unmapped key: %s\n", channel.Name().c_str());
                continue;
            }
            handler->second(first, placed.recordCount, *observer);
        }
        // Frames a handler could not read whole are dropped here, before anything sees them: the
        // others move up over them.
        const cFinishingStep_t finish = finishingStepFor(placed.type);
        cBusMsgHelper_t* kept = first;
        for (cBusMsgHelper_t* record = first; record != first + placed.recordCount; ++record) {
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
        const size_t n = static_cast<size_t>(kept - first);
        if (n != placed.recordCount) {
            loss.lostRecords += placed.recordCount - n;
            // The next group fills these records anew: none may keep a field of this one.
            std::fill(kept, first + placed.recordCount, cBusMsgHelper_t());
        }
        // The merge presumes each group in time order; a group that is not gets sorted first,
        // stably, so equal times keep their sample order and every record is handed out once.
        auto begin = records.begin();
        auto rangeBegin = begin + static_cast<std::ptrdiff_t>(placingOffset);
        auto rangeEnd = rangeBegin + static_cast<std::ptrdiff_t>(n);
        if (!std::is_sorted(rangeBegin, rangeEnd, earlier)) {
            std::stable_sort(rangeBegin, rangeEnd, earlier);
        }
        std::inplace_merge(begin, rangeBegin, rangeEnd, earlier);
        placingOffset += n;
    }

    records.resize(placingOffset);  // the room of dropped frames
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
