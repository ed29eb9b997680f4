#include "db/db.h"

#include "core/log.h"
#include "core/out_of_memory.h"
#include "db/db_hash.h"
#include "db/db_signal_plan.h"

#include <new>

cDb_t* dbCreate(uint32_t busKind) {
    cDb_t* db = new (std::nothrow) cDb_t;
    if (db == nullptr) {
        outOfMemoryNote();
    } else {
        db->busKind = busKind;
    }
    return db;
}

void dbFree(cDb_t* db) {
    // A null db passes through both calls, as dbDeinit returns early and deleting null does
    // nothing.
    dbDeinit(db);
    delete db;
}

void dbDeinit(cDb_t* db) {
    if (db == nullptr) {
        return;
    }
    for (auto& entry : db->messages) {
        dbMsgDrop(&entry.second);
    }
    db->messages.clear();
}

const cDbMsg_t* dbFindMsg(const cDb_t* db, uint32_t key) {
    if (db == nullptr) {
        return nullptr;
    }
    auto found = db->messages.find(key);
    return found == db->messages.end() ? nullptr : &found->second;
}

cDbMsg_t* dbFindMsg(cDb_t* db, uint32_t key) {
    // The const overload does the search; const can be cast away because db came in as non-const.
    return const_cast<cDbMsg_t*>(dbFindMsg(static_cast<const cDb_t*>(db), key));
}

cDbMsg_t* dbAddMsg(cDb_t* db, std::string_view name, uint32_t key, uint32_t length, uint32_t tpType,
                   std::string_view tpText, uint8_t ignored) {
    if (db == nullptr) {
        return nullptr;
    }
    auto existing = db->messages.find(key);
    if (existing != db->messages.end()) {
        LOG_ERROR("Message key collision: %u (%.*s, %s)", key, static_cast<int>(name.size()), name.data(),
                  existing->second.name.c_str());
        return nullptr;
    }
    try {
        cDbMsg_t msg;
        msg.db = db;
        msg.name.assign(name);
        msg.nameHash = dbNameHash(name);
        msg.length = length;
        msg.ignored = ignored;
        msg.tpType = tpType;
        msg.tpText.assign(tpText);
        return &db->messages.emplace(key, std::move(msg)).first->second;
    } catch (const std::bad_alloc&) {
        outOfMemoryNote();
        return nullptr;
    }
}

void dbMsgDrop(cDbMsg_t* msg) {
    if (msg == nullptr) {
        return;
    }
    while (!msg->signals.empty()) {
        dbSignalDrop(&msg->signals.back());
        msg->signals.pop_back();
    }
    // Swapping with an empty temporary gives the vector's memory back at once; clear() would keep
    // its capacity.
    std::vector<cDbSignal_t>().swap(msg->signals);
    std::string().swap(msg->name);
    std::string().swap(msg->tpText);
}

cDbSignal_t* dbSignalsAdd(std::vector<cDbSignal_t>* signals, std::string_view name,
                          const cDbSignalParams_t* params, uint8_t ignored) {
    if (signals == nullptr || params == nullptr || params->valueType == SIGNAL_TYPE_NONE) {
        return nullptr;
    }
    try {
        cDbSignal_t signal;
        signal.name.assign(name);
        signal.nameHash = dbNameHash(name);
        signal.ignored = ignored;
        signal.params = *params;
        signal.plan = dbSignalPlanMake(*params);
        signals->push_back(std::move(signal));
        return &signals->back();
    } catch (const std::bad_alloc&) {
        outOfMemoryNote();
        return nullptr;
    }
}

const cDbSignal_t* dbSignalsFind(const std::vector<cDbSignal_t>* signals, std::string_view name) {
    if (signals == nullptr) {
        return nullptr;
    }
    for (const cDbSignal_t& signal : *signals) {
        if (signal.name == name) {
            return &signal;
        }
        for (const cDbMuxGroup_t& group : signal.groups) {
            // The groups are searched before the next signal in the vector: if the first signal
            // has a group holding X and the second is itself named X, the one in the group is
            // returned.
            if (const cDbSignal_t* found = dbSignalsFind(&group.signals, name)) {
                return found;
            }
        }
    }
    return nullptr;
}

cDbSignal_t* dbSignalsFind(std::vector<cDbSignal_t>* signals, std::string_view name) {
    return const_cast<cDbSignal_t*>(dbSignalsFind(static_cast<const std::vector<cDbSignal_t>*>(signals), name));
}

void dbSignalDrop(cDbSignal_t* signal) {
    if (signal == nullptr) {
        return;
    }
    for (cDbMuxGroup_t& group : signal->groups) {
        while (!group.signals.empty()) {
            // Recurses, because a signal in a group can be a multiplexor with groups of its own.
            dbSignalDrop(&group.signals.back());
            group.signals.pop_back();
        }
        std::vector<cDbSignal_t>().swap(group.signals);
    }
    std::vector<cDbMuxGroup_t>().swap(signal->groups);
    std::string().swap(signal->name);
}

cDbMuxGroup_t* dbMuxGroupsAdd(std::vector<cDbMuxGroup_t>* groups, uint32_t from, uint32_t to) {
    if (groups == nullptr || from > to) {
        return nullptr;
    }
    try {
        cDbMuxGroup_t group;
        group.from = from;
        group.to = to;
        groups->push_back(std::move(group));
        return &groups->back();
    } catch (const std::bad_alloc&) {
        outOfMemoryNote();
        return nullptr;
    }
}

cDbMuxGroup_t* dbMuxGroupsFind(std::vector<cDbMuxGroup_t>* groups, uint32_t from, uint32_t to) {
    if (groups == nullptr) {
        return nullptr;
    }
    for (cDbMuxGroup_t& group : *groups) {
        if (group.from == from && group.to == to) {
            return &group;
        }
    }
    return nullptr;
}

const cDbMuxGroup_t* dbMuxGroupsFindValue(const std::vector<cDbMuxGroup_t>* groups, uint32_t value) {
    if (groups == nullptr) {
        return nullptr;
    }
    for (const cDbMuxGroup_t& group : *groups) {
        // Both bounds count, and the first match wins: with [0, 5] before [3, 9], value 4 gives
        // the first group and 9 the second.
        if (group.from <= value && value <= group.to) {
            return &group;
        }
    }
    return nullptr;
}
