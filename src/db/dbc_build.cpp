#include "db/dbc_load.h"

#include "core/log.h"
#include "db/db_hash.h"
#include "db/db_keys.h"
#include "db/dbc_strings.h"

#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

const std::string_view pseudoMessageName = "VECTOR__INDEPENDENT_SIG_MSG";

// Multiplex groups above a signal at the most. Tree walks and decoding recurse once per level, so an
// unbounded chain of multiplexors overflows the stack; real files nest two or three levels.
constexpr uint32_t maxMultiplexDepth = 256;

// Lookups that the placement passes make for every record, prepared once so that a pass costs
// one step per record whatever the size of the file.
struct cPlacementIndex_t {
    // One id per message id and signal name; placed[id] is what a search of the message's tree for
    // that name would tell, so the passes need not walk the tree again and again.
    std::unordered_map<cDbcSignalName_t, uint32_t, cDbcSignalNameHash_t> nameIds;
    std::vector<uint32_t> recordNameIds;  // by SG_ record
    std::vector<uint8_t> placed;          // by name id
    std::vector<uint32_t> depth;          // by name id: multiplex groups above the placed signal
    // First SG_MUL_VAL_ record of a signal by message id and signal name.
    std::unordered_map<cDbcSignalName_t, const cDbcSgMulValRecord_t*, cDbcSignalNameHash_t> mulVal;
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
    std::unordered_set<cDbcSignalName_t, cDbcSignalNameHash_t> selected;
    for (const auto& record : parser->sgMulValRecords) {
        selected.insert(cDbcSignalName_t{record->msgId, record->signalName});
    }
    if (selected.empty()) {
        return;
    }
    for (const auto& record : parser->sgRecords) {
        if (record->multiplexor && selected.count(cDbcSignalName_t{record->msgId, record->name}) != 0) {
            record->multiplexed = 1;
        }
    }
}

void buildIndex(const cDbcParser_t* parser, cPlacementIndex_t* index) {
    index->recordNameIds.reserve(parser->sgRecords.size());
    for (const auto& record : parser->sgRecords) {
        const auto id = index->nameIds.emplace(cDbcSignalName_t{record->msgId, record->name},
                                               static_cast<uint32_t>(index->nameIds.size()));
        index->recordNameIds.push_back(id.first->second);
    }
    index->placed.assign(index->nameIds.size(), 0);
    index->depth.assign(index->nameIds.size(), 0);
    for (const auto& record : parser->sgMulValRecords) {
        index->mulVal.emplace(cDbcSignalName_t{record->msgId, record->signalName}, record.get());
    }
    for (const auto& record : parser->sgRecords) {
        if (record->multiplexor && !record->multiplexed) {
            index->topMultiplexor.emplace(record->msgId, record.get());
        }
    }
}

// Places the record at position recordIndex; true when it added a signal.
bool placeRecord(const cDbcSgRecord_t& record, size_t recordIndex, cPlacementIndex_t& index, cDb_t* db) {
    const uint32_t nameId = index.recordNameIds[recordIndex];
    if (index.placed[nameId] != 0) {
        return false;
    }
    cDbMsg_t* msg = dbFindMsg(db, dbcMsgKey2DbMsgKey(db->busKind, record.msgId));
    if (msg == nullptr) {
        return false;
    }
    std::vector<cDbSignal_t>* target = &msg->signals;
    uint32_t depth = 0;
    if (record.multiplexed) {
        std::string_view multiplexorName;
        uint32_t from = 0;
        uint32_t to = 0;
        const auto mulVal = index.mulVal.find(cDbcSignalName_t{record.msgId, record.name});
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
        const auto multiplexorId = index.nameIds.find(cDbcSignalName_t{record.msgId, multiplexorName});
        if (multiplexorId == index.nameIds.end() || index.placed[multiplexorId->second] == 0) {
            return false;  // a later pass may place it
        }
        depth = index.depth[multiplexorId->second] + 1;
        if (depth > maxMultiplexDepth) {
            return false;
        }
        cDbSignal_t* multiplexor = dbSignalsFind(&msg->signals, multiplexorName);
        if (multiplexor == nullptr) {
            return false;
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
    if (dbSignalsAdd(target, record.name, &record.params, record.ignored) == nullptr) {
        return false;
    }
    index.placed[nameId] = 1;
    index.depth[nameId] = depth;
    return true;
}

void reportUnplaced(const cDbcParser_t* parser, const cPlacementIndex_t& index, cDb_t* db) {
    std::unordered_map<uint32_t, std::vector<size_t>> byKey;
    for (size_t i = 0; i < parser->sgRecords.size(); ++i) {
        byKey[dbcMsgKey2DbMsgKey(db->busKind, parser->sgRecords[i]->msgId)].push_back(i);
    }
    for (const auto& message : parser->boRecords) {
        const uint32_t key = dbcMsgKey2DbMsgKey(db->busKind, message->id);
        cDbMsg_t* msg = dbFindMsg(db, key);
        const auto records = byKey.find(key);
        if (msg == nullptr || records == byKey.end()) {
            continue;
        }
        for (const size_t i : records->second) {
            if (index.placed[index.recordNameIds[i]] == 0) {
                LOG_ERROR("Failed to load signal %s", parser->sgRecords[i]->name.c_str());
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
            for (size_t i = 0; i < parser->sgRecords.size(); ++i) {
                if (placeRecord(*parser->sgRecords[i], i, index, db)) {
                    progress = true;
                }
            }
        }
        reportUnplaced(parser, index, db);
        return true;
    } catch (const std::bad_alloc&) {
        LOG_FATAL("Could not allocate memory");
        return false;
    }
}
