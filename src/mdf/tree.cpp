// Accessors of the block tree that hand out the public interfaces.
#include "mdf/tree.h"

namespace mdf {

// Defined here because tree.h only forward-declares ChannelGroupImpl above ChannelImpl, and the
// conversion to its base needs the complete type.
const IChannelGroup* ChannelImpl::ChannelGroup() const { return group; }

// The list is built anew on each call, but its pointers are borrowed: the unique_ptrs in channels
// keep ownership, so they are valid while the group lives.
std::vector<IChannel*> ChannelGroupImpl::Channels() const {
    std::vector<IChannel*> list;
    list.reserve(channels.size());
    for (const auto& channel : channels) {
        list.push_back(channel.get());
    }
    return list;
}

std::vector<IChannelGroup*> DataGroupImpl::ChannelGroups() const {
    std::vector<IChannelGroup*> list;
    list.reserve(groups.size());
    for (const auto& group : groups) {
        list.push_back(group.get());
    }
    return list;
}

std::vector<IFileHistory*> HeaderBlock::FileHistories() const {
    std::vector<IFileHistory*> list;
    list.reserve(histories.size());
    for (const auto& history : histories) {
        list.push_back(history.get());
    }
    return list;
}

// Groups appear in chain order, including those whose data turned out unreadable.
std::vector<IDataGroup*> HeaderBlock::DataGroups() const {
    std::vector<IDataGroup*> list;
    list.reserve(dataGroups.size());
    for (const auto& group : dataGroups) {
        list.push_back(group.get());
    }
    return list;
}

}  // namespace mdf
