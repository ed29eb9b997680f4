#include "db/dbc_load.h"

#include "core/log.h"
#include "db/db_keys.h"
#include "db/dbc_strings.h"

#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

const std::string_view pseudoMessageName = "VECTOR__INDEPENDENT_SIG_MSG";

// Lookups that the placement passes make for every record, prepared once so that a pass costs
// one step per record whatever the size of the file.
struct cPlacementIndex_t {
    // First SG_MUL_VAL_ record of a signal by message id and signal name.
    std::unordered_map<std::string, const cDbcSgMulValRecord_t*> mulVal;
    // First top-level multiplexor (flagged, not multiplexed itself) per message id.
    std::unordered_map<uint32_t, const cDbcSgRecord_t*> topMultiplexor;
};

void removePseudoMessage(cDbcParser_t* parser) {
    for (auto it = parser->boRecords.begin(); it != parser->boRecords.end(); ++it) {
        if ((*it)->name == pseudoMessageName) {
            LOG_WARN("Ignoring message: %s", (*it)->name.c_str());
            const uint32_t id = (*it)->id;
            parser->boRecords.erase(it);
            // Its signals go with it: its id may share the key of a real message (0x40000000 and
            // 0xC0000000 key as message 0 or parameter group 0), whose bytes they do not describe.
            // A real message written with the very same id keeps them, as it would without the pseudo-message.
            for (const auto& record : parser->boRecords) {
                if (record->id == id) {
                    return;
                }
            }
            std::erase_if(parser->sgRecords, [id](const auto& record) { return record->msgId == id; });
            return;
        }
    }
}

bool addMessages(const cDbcParser_t* parser, cDb_t* db) {
    for (const auto& record : parser->boRecords) {
        const uint32_t key = dbcMsgKey2DbMsgKey(db->busKind, record->id);
        if (dbAddMsg(db, record->name, key, record->length, record->tpType, record->tpText, record->ignored) ==
            nullptr) {
            LOG_ERROR("Failed to add message %s with DBC key: %X and DB key: %X", record->name.c_str(), record->id,
                      key);
            return false;
        }
    }
    return true;
}

// A multiplexor that an SG_MUL_VAL_ line selects is itself multiplexed (nested multiplexing).
void markNestedMultiplexors(cDbcParser_t* parser) {
    std::unordered_set<std::string> selected;
    for (const auto& record : parser->sgMulValRecords) {
        selected.insert(dbcSignalKey(record->msgId, record->signalName));
    }
    if (selected.empty()) {
        return;
    }
    for (const auto& record : parser->sgRecords) {
        if (record->multiplexor && selected.count(dbcSignalKey(record->msgId, record->name)) != 0) {
            record->multiplexed = 1;
        }
    }
}

void buildIndex(const cDbcParser_t* parser, cPlacementIndex_t* index) {
    for (const auto& record : parser->sgMulValRecords) {
        index->mulVal.emplace(dbcSignalKey(record->msgId, record->signalName), record.get());
    }
    for (const auto& record : parser->sgRecords) {
        if (record->multiplexor && !record->multiplexed) {
            index->topMultiplexor.emplace(record->msgId, record.get());
        }
    }
}

// Places one record; true when it added a signal.
bool placeRecord(const cDbcSgRecord_t& record, const cPlacementIndex_t& index, cDb_t* db) {
    cDbMsg_t* msg = dbFindMsg(db, dbcMsgKey2DbMsgKey(db->busKind, record.msgId));
    if (msg == nullptr || dbSignalsFind(&msg->signals, record.name) != nullptr) {
        return false;
    }
    std::vector<cDbSignal_t>* target = &msg->signals;
    if (record.multiplexed) {
        std::string_view multiplexorName;
        uint32_t from = 0;
        uint32_t to = 0;
        const auto mulVal = index.mulVal.find(dbcSignalKey(record.msgId, record.name));
        if (mulVal != index.mulVal.end()) {
            multiplexorName = mulVal->second->multiplexorName;
            from = mulVal->second->from;
            to = mulVal->second->to;
        } else {
            const auto top = index.topMultiplexor.find(record.msgId);
            if (top == index.topMultiplexor.end()) {
                return false;
            }
            multiplexorName = top->second->name;
            from = record.muxValue;
            to = record.muxValue;
        }
        cDbSignal_t* multiplexor = dbSignalsFind(&msg->signals, multiplexorName);
        if (multiplexor == nullptr) {
            return false;  // a later pass may have placed it
        }
        cDbMuxGroup_t* group = dbMuxGroupsFind(&multiplexor->groups, from, to);
        if (group == nullptr) {
            group = dbMuxGroupsAdd(&multiplexor->groups, from, to);
        }
        if (group == nullptr) {
            return false;
        }
        target = &group->signals;
    }
    // In 64 bits: a length of 2^29 bytes or more must not wrap to a short message.
    const uint64_t end = uint64_t{record.params.startIndex} + record.params.bitLength;
    if (end > uint64_t{msg->length} * 8) {
        LOG_FATAL("Failed to add signal %s to message %s", record.name.c_str(), msg->name.c_str());
        return false;
    }
    return dbSignalsAdd(target, record.name, &record.params, record.ignored) != nullptr;
}

void reportUnplaced(const cDbcParser_t* parser, cDb_t* db) {
    std::unordered_map<uint32_t, std::vector<const cDbcSgRecord_t*>> byKey;
    for (const auto& record : parser->sgRecords) {
        byKey[dbcMsgKey2DbMsgKey(db->busKind, record->msgId)].push_back(record.get());
    }
    for (const auto& message : parser->boRecords) {
        const uint32_t key = dbcMsgKey2DbMsgKey(db->busKind, message->id);
        cDbMsg_t* msg = dbFindMsg(db, key);
        const auto records = byKey.find(key);
        if (msg == nullptr || records == byKey.end()) {
            continue;
        }
        for (const cDbcSgRecord_t* record : records->second) {
            if (dbSignalsFind(&msg->signals, record->name) == nullptr) {
                LOG_ERROR("Failed to load signal %s", record->name.c_str());
            }
        }
    }
}

}  // namespace

bool dbcBuildDb(cDbcParser_t* parser, cDb_t* db) {
    if (parser == nullptr || db == nullptr) {
        return false;
    }
    try {
        removePseudoMessage(parser);
        if (!addMessages(parser, db)) {
            return false;
        }
        markNestedMultiplexors(parser);
        cPlacementIndex_t index;
        buildIndex(parser, &index);
        bool progress = true;
        while (progress) {
            progress = false;
            for (const auto& record : parser->sgRecords) {
                if (placeRecord(*record, index, db)) {
                    progress = true;
                }
            }
        }
        reportUnplaced(parser, db);
        return true;
    } catch (const std::bad_alloc&) {
        LOG_FATAL("Could not allocate memory");
        return false;
    }
}
