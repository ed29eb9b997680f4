// Internal to the reader: recognising the kind of a channel group and copying one channel's
// sample values into one field of the group's records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "frame/bus_msg.h"

namespace mdf {
class IChannelGroup;
class IChannelObserver;
}  // namespace mdf

// Marks a record that must not be handed on: a field of it could not be read from the file. The
// record iteration drops such records and counts them as lost.
constexpr eBusFrameType_t kUnreadableFrame = static_cast<eBusFrameType_t>(UINT32_MAX);

// The kind named by the common prefix of the group's dotted, non-master channel names.
eBusFrameType_t getFrameType(const mdf::IChannelGroup* group);
// "CAN_DataFrame", ... for a kind; "" for BUS_FRAME_NONE.
const char* frameTypePrefix(eBusFrameType_t type);
// What a group of this kind lacks of the channels its frames are read from (the identifier, and for
// frames that carry data, "DataBytes" as bytes), said after the group ("has no channel
// CAN_DataFrame.ID"); empty when it has them all.
std::string missingFrameChannel(const mdf::IChannelGroup* group, eBusFrameType_t type);

// Record i of [records, records + count) receives sample i of the observer's channel; samples or
// records beyond the shorter of the two are left alone. A record whose value could not be read from
// the file (not merely flagged invalid) gets the frame type kUnreadableFrame instead.
using cChannelHandler_t = void (*)(cBusMsgHelper_t* records, size_t count, const mdf::IChannelObserver& observer);

void setTimestamp(cBusMsgHelper_t* records, size_t count, const mdf::IChannelObserver& observer);
void setBusChannel(cBusMsgHelper_t* records, size_t count, const mdf::IChannelObserver& observer);
void setId(cBusMsgHelper_t* records, size_t count, const mdf::IChannelObserver& observer);
void setIde(cBusMsgHelper_t* records, size_t count, const mdf::IChannelObserver& observer);
void setDlc(cBusMsgHelper_t* records, size_t count, const mdf::IChannelObserver& observer);
void setCanDir(cBusMsgHelper_t* records, size_t count, const mdf::IChannelObserver& observer);
void setEdl(cBusMsgHelper_t* records, size_t count, const mdf::IChannelObserver& observer);
void setBrs(cBusMsgHelper_t* records, size_t count, const mdf::IChannelObserver& observer);
void setEsi(cBusMsgHelper_t* records, size_t count, const mdf::IChannelObserver& observer);
void setDataBytes(cBusMsgHelper_t* records, size_t count, const mdf::IChannelObserver& observer);
void setErrorType(cBusMsgHelper_t* records, size_t count, const mdf::IChannelObserver& observer);
void setLinDir(cBusMsgHelper_t* records, size_t count, const mdf::IChannelObserver& observer);
void setReceivedDataByteCount(cBusMsgHelper_t* records, size_t count, const mdf::IChannelObserver& observer);
void setChecksum(cBusMsgHelper_t* records, size_t count, const mdf::IChannelObserver& observer);
void setChecksumModel(cBusMsgHelper_t* records, size_t count, const mdf::IChannelObserver& observer);
// For the channels that carry nothing the records need (the kind's own channel, "DataLength").
void ignoreChannel(cBusMsgHelper_t* records, size_t count, const mdf::IChannelObserver& observer);

// Every channel name the records take values from (and those they knowingly ignore), with its handler.
using cChannelHandlerTable_t = std::unordered_map<std::string, cChannelHandler_t>;
const cChannelHandlerTable_t& channelHandlerTable();
