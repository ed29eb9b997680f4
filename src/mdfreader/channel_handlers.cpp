#include "mdfreader/channel_handlers.h"

#include <algorithm>
#include <new>
#include <set>
#include <string>
#include <string_view>

#include "mdf/ichannelobserver.h"
#include "mdf/iheader.h"

namespace {

// Each kind with the channels its frames cannot do without (its identifier, then for frames that
// carry data, "DataBytes"): without them the frames would be made of the zero record's fields in
// place of values never logged.
struct cFrameTypePrefix_t {
    std::string_view prefix;
    eBusFrameType_t type;
    const char* neededChannels[2];
};

constexpr cFrameTypePrefix_t frameTypePrefixes[] = {
    {"CAN_DataFrame", BUS_FRAME_CAN_DATA_FRAME, {"CAN_DataFrame.ID", "CAN_DataFrame.DataBytes"}},
    {"CAN_RemoteFrame", BUS_FRAME_CAN_REMOTE_FRAME, {"CAN_RemoteFrame.ID", nullptr}},
    {"CAN_ErrorFrame", BUS_FRAME_CAN_ERROR_FRAME, {nullptr, nullptr}},
    {"LIN_Frame", BUS_FRAME_LIN_FRAME, {"LIN_Frame.ID", "LIN_Frame.DataBytes"}},
    {"LIN_ChecksumError", BUS_FRAME_LIN_CHECKSUM_ERROR, {"LIN_ChecksumError.ID", "LIN_ChecksumError.DataBytes"}},
    {"LIN_ReceiveError", BUS_FRAME_LIN_RECEIVE_ERROR, {"LIN_ReceiveError.ID", nullptr}},
    {"LIN_TransmissionError", BUS_FRAME_LIN_TRANSMISSION_ERROR, {"LIN_TransmissionError.ID", nullptr}},
    {"LIN_SyncError", BUS_FRAME_LIN_SYNC_ERROR, {nullptr, nullptr}},
};

const cFrameTypePrefix_t* frameTypeEntry(eBusFrameType_t type) {
    for (const cFrameTypePrefix_t& known : frameTypePrefixes) {
        if (known.type == type) {
            return &known;
        }
    }
    return nullptr;
}

// Compares in 64 bits before narrowing, so a huge sample count cannot be cut to a small one.
size_t samplesToCopy(size_t count, const mdf::IChannelObserver& observer) {
    const uint64_t samples = observer.NofSamples();
    return samples < count ? static_cast<size_t>(samples) : count;
}

// An invalid value is used like any other; only one the file does not hold marks its record.
void markIfLost(cBusMsgHelper_t& record, size_t sample, const mdf::IChannelObserver& observer) {
    if (observer.IsValueLost(sample)) {
        // The mark replaces the frame type, so assigning the real type after the handlers have run
        // would erase it.
        record.frameType = kUnreadableFrame;
    }
}

// Walks records and samples together, a run of values at a time. A value flagged invalid is used like any
// other; one the file does not hold also marks its record.
template <typename V, typename Store>
void copyValues(cBusMsgHelper_t* records, size_t count, const mdf::IChannelObserver& observer, Store store) {
    const size_t n = samplesToCopy(count, observer);
    constexpr size_t kRun = 256;
    V values[kRun];
    bool valid[kRun];
    for (size_t done = 0; done < n; done += kRun) {
        // The last run may be short: 600 samples are fetched as 256, 256 and 88, so the stack
        // arrays are never overrun.
        const size_t run = n - done < kRun ? n - done : kRun;
        observer.GetEngValues<V>(done, run, values, valid);
        for (size_t i = 0; i < run; ++i) {
            // Only samples reported as not valid are asked about, which spares the usual case a
            // call for each value.
            if (!valid[i]) {
                markIfLost(records[done + i], done + i, observer);
            }
            store(records[done + i], values[i]);
        }
    }
}

uint8_t asFlag(uint8_t value) { return value != 0 ? 1 : 0; }

// No record keeps more payload than this: a CAN FD frame 64 bytes, a LIN frame its u8 byte count.
constexpr size_t kLongestPayload = 255;

}  // namespace

// Gathers the text before the first dot of each name in a set, so repeats collapse.
// "CAN_DataFrame.ID" and "CAN_DataFrame.DLC" leave one prefix and are recognised; adding
// "LIN_Frame.ID" leaves two and yields BUS_FRAME_NONE. Names without a dot have no say.
eBusFrameType_t getFrameType(const mdf::IChannelGroup* group) {
    if (group == nullptr) {
        return BUS_FRAME_NONE;
    }
    std::set<std::string> prefixes;
    for (const mdf::IChannel* channel : group->Channels()) {
        if (channel == nullptr || channel->Type() == mdf::ChannelType::Master) {
            continue;
        }
        const std::string& name = channel->Name();
        const size_t dot = name.find('.');
        if (dot != std::string::npos) {
            prefixes.insert(name.substr(0, dot));
        }
    }
    // Also stops an empty set, which the dereference of begin() below could not take.
    if (prefixes.size() != 1) {
        return BUS_FRAME_NONE;
    }
    for (const cFrameTypePrefix_t& known : frameTypePrefixes) {
        // The whole prefix must match, including case.
        if (*prefixes.begin() == known.prefix) {
            return known.type;
        }
    }
    return BUS_FRAME_NONE;
}

const char* frameTypePrefix(eBusFrameType_t type) {
    const cFrameTypePrefix_t* entry = frameTypeEntry(type);
    return entry != nullptr ? entry->prefix.data() : "";
}

std::string missingFrameChannel(const mdf::IChannelGroup* group, eBusFrameType_t type) {
    const cFrameTypePrefix_t* entry = frameTypeEntry(type);
    if (group == nullptr || entry == nullptr) {
        return {};
    }
    const std::vector<mdf::IChannel*> channels = group->Channels();
    for (size_t i = 0; i < 2; ++i) {
        const char* needed = entry->neededChannels[i];
        if (needed == nullptr) {
            continue;
        }
        const auto found = std::find_if(channels.begin(), channels.end(), [needed](const mdf::IChannel* channel) {
            return channel != nullptr && channel->Name() == needed;
        });
        if (found == channels.end()) {
            return std::string("has no channel ") + needed;
        }
        // A payload is read as bytes: a channel of any other type leaves it empty, to be filled with zeros.
        const mdf::ChannelDataType dataType = (*found)->DataType();
        const bool holdsBytes = dataType == mdf::ChannelDataType::ByteArray ||
                                dataType == mdf::ChannelDataType::MimeSample ||
                                dataType == mdf::ChannelDataType::MimeStream;
        if (i == 1 && !holdsBytes) {
            return std::string("has channel ") + needed + " of data type " +
                   std::to_string(static_cast<unsigned>(dataType)) + ", which holds no bytes";
        }
    }
    return {};
}

void setTimestamp(cBusMsgHelper_t* records, size_t count, const mdf::IChannelObserver& observer) {
    copyValues<double>(records, count, observer, [](cBusMsgHelper_t& r, double v) { r.timestamp = v; });
}

void setBusChannel(cBusMsgHelper_t* records, size_t count, const mdf::IChannelObserver& observer) {
    copyValues<uint8_t>(records, count, observer, [](cBusMsgHelper_t& r, uint8_t v) { r.busChannel = v; });
}

// Merges with OR because setIde puts its flag into the same id; either handler may therefore run
// first. The id has to be zero beforehand, or old bits stay in it.
void setId(cBusMsgHelper_t* records, size_t count, const mdf::IChannelObserver& observer) {
    copyValues<uint32_t>(records, count, observer, [](cBusMsgHelper_t& r, uint32_t v) { r.id |= v; });
}

// Records the flag twice, in can.ide and as bit 31 of the id: id 0x123 with a non-zero value
// becomes 0x80000123. A zero value leaves bit 31 as it was.
void setIde(cBusMsgHelper_t* records, size_t count, const mdf::IChannelObserver& observer) {
    copyValues<uint8_t>(records, count, observer, [](cBusMsgHelper_t& r, uint8_t v) {
        r.can.ide = asFlag(v);
        if (v != 0) {
            r.id |= 0x80000000u;
        }
    });
}

void setDlc(cBusMsgHelper_t* records, size_t count, const mdf::IChannelObserver& observer) {
    copyValues<uint8_t>(records, count, observer, [](cBusMsgHelper_t& r, uint8_t v) { r.can.dlc = v; });
}

// Like the other flag handlers, stores 1 for any non-zero value, so a sample of 2 does not reach
// the record as 2.
void setCanDir(cBusMsgHelper_t* records, size_t count, const mdf::IChannelObserver& observer) {
    copyValues<uint8_t>(records, count, observer, [](cBusMsgHelper_t& r, uint8_t v) { r.can.dir = asFlag(v); });
}

void setEdl(cBusMsgHelper_t* records, size_t count, const mdf::IChannelObserver& observer) {
    copyValues<uint8_t>(records, count, observer, [](cBusMsgHelper_t& r, uint8_t v) { r.can.edl = asFlag(v); });
}

void setBrs(cBusMsgHelper_t* records, size_t count, const mdf::IChannelObserver& observer) {
    copyValues<uint8_t>(records, count, observer, [](cBusMsgHelper_t& r, uint8_t v) { r.can.brs = asFlag(v); });
}

void setEsi(cBusMsgHelper_t* records, size_t count, const mdf::IChannelObserver& observer) {
    copyValues<uint8_t>(records, count, observer, [](cBusMsgHelper_t& r, uint8_t v) { r.can.esi = asFlag(v); });
}

void setDataBytes(cBusMsgHelper_t* records, size_t count, const mdf::IChannelObserver& observer) {
    const size_t n = samplesToCopy(count, observer);
    std::vector<uint8_t> bytes;  // one buffer for the whole group, so that short payloads stay off the heap
    for (size_t i = 0; i < n; ++i) {
        cBusPayload_t& payload = records[i].data;
        payload.clear();
        // Out of memory leaves the iteration as std::bad_alloc: a payload that could not be stored
        // is never filled with zeros into a row.
        if (!observer.GetEngValue<std::vector<uint8_t>>(i, bytes)) {
            markIfLost(records[i], i, observer);
        }
        // Records may share one long value; each keeps only what it can ever use.
        payload.assign(bytes.data(), std::min(bytes.size(), kLongestPayload));
    }
}

// Resets the whole of canError before storing the type, so anything written to its other fields
// must come after this handler. Types 0 to 5 are kept; a 7, for example, becomes 0.
void setErrorType(cBusMsgHelper_t* records, size_t count, const mdf::IChannelObserver& observer) {
    copyValues<uint8_t>(records, count, observer, [](cBusMsgHelper_t& r, uint8_t v) {
        r.canError = cBusMsgCanErrorFields_t{};
        r.canError.errorType = v <= 5 ? v : 0;
    });
}

void setLinDir(cBusMsgHelper_t* records, size_t count, const mdf::IChannelObserver& observer) {
    copyValues<uint8_t>(records, count, observer, [](cBusMsgHelper_t& r, uint8_t v) { r.lin.dir = asFlag(v); });
}

// Stores the count as read; it is not compared with the payload length that setDataBytes keeps.
void setReceivedDataByteCount(cBusMsgHelper_t* records, size_t count, const mdf::IChannelObserver& observer) {
    copyValues<uint8_t>(records, count, observer,
                        [](cBusMsgHelper_t& r, uint8_t v) { r.lin.receivedDataByteCount = v; });
}

void setChecksum(cBusMsgHelper_t* records, size_t count, const mdf::IChannelObserver& observer) {
    copyValues<uint8_t>(records, count, observer, [](cBusMsgHelper_t& r, uint8_t v) { r.lin.checksum = v; });
}

// Unlike setErrorType, passes the value on without a range check.
void setChecksumModel(cBusMsgHelper_t* records, size_t count, const mdf::IChannelObserver& observer) {
    copyValues<uint8_t>(records, count, observer, [](cBusMsgHelper_t& r, uint8_t v) { r.lin.checksumModel = v; });
}

// Does not touch the observer, so a lost value in such a channel does not mark its record.
void ignoreChannel(cBusMsgHelper_t*, size_t, const mdf::IChannelObserver&) {}
