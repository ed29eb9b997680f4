#include "db/dbc_load.h"

#include "core/log.h"
#include "core/out_of_memory.h"
#include "db/db_hash.h"
#include "db/db_keys.h"
#include "db/dbc_strings.h"

#include <algorithm>
#include <cstdint>
#include <memory>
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

// Signals placed in several groups (one range of an SG_MUL_VAL_ line each, and their copies below
// such a multiplexor) beyond the first place of their record, at the most per database: nesting
// multiplies them, and a few lines would otherwise fill the memory.
constexpr uint64_t maxExtraPlaces = 65536;

// Where a signal stands in its message's tree: its index among the message's signals, then a group
// index and a signal index for every level below. Indices stay valid as the tree grows.
using cSignalPath_t = std::vector<uint32_t>;

// The SG_ records whose names had to change for the CSV file, with their names as written.
using cWrittenNames_t = std::unordered_map<const cDbcSgRecord_t*, std::string>;

// Name id of an SG_ record left out because an earlier signal of its message has its name.
constexpr uint32_t repeatedName = UINT32_MAX;

// Lookups that the placement passes make for every record, prepared once so that a pass costs
// one step per record whatever the size of the file.
struct cPlacementIndex_t {
    // One id per message id and signal name; placed[id] is what a search of the message's tree for
    // that name would tell, so the passes need not walk the tree again and again.
    std::unordered_map<cDbcSignalName_t, uint32_t, cDbcSignalNameHash_t> nameIds;
    std::vector<uint32_t> recordNameIds;  // by SG_ record; repeatedName for a name taken before
    std::vector<uint32_t> firstRecords;   // by name id: the SG_ record that has the name
    std::vector<uint8_t> placed;          // by name id
    std::vector<uint32_t> depth;          // by name id: multiplex groups above the placed signal
    // First SG_MUL_VAL_ record of a signal by message id and signal name.
    std::unordered_map<cDbcSignalName_t, const cDbcSgMulValRecord_t*, cDbcSignalNameHash_t> mulVal;
    // First top-level multiplexor (flagged, not multiplexed itself) per message id.
    std::unordered_map<uint32_t, const cDbcSgRecord_t*> topMultiplexor;
    // Every place of a signal placed more than once, by name id; a signal placed once has none.
    std::unordered_map<uint32_t, std::vector<cSignalPath_t>> places;
    uint64_t extraPlaces = 0;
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

// A CAN id above 11 bits without the extended mark would be keyed by its low 11 bits: the message
// would decode the frames of another id and could collide with the message of that id.
void leaveOutUnmarkedWideIds(cDbcParser_t* parser, uint32_t busKind) {
    if (busKind != BUS_KIND_CAN && busKind != BUS_KIND_CAN_PGN) {
        return;
    }
    std::unordered_set<uint32_t> leftOut;
    std::vector<std::unique_ptr<cDbcBoRecord_t>> kept;
    kept.reserve(parser->boRecords.size());
    for (auto& record : parser->boRecords) {
        if ((record->id & 0x80000000u) == 0 && record->id > 0x7FFu) {
            LOG_ERROR("Message %s: id %u has more than 11 bits but is not marked extended, left out",
                      record->name.c_str(), record->id);
            dbcCountLeftOut(parser);
            leftOut.insert(record->id);
        } else {
            kept.push_back(std::move(record));
        }
    }
    parser->boRecords = std::move(kept);
    if (leftOut.empty()) {
        return;
    }
    // Their signals go with them; no message left has their id.
    std::erase_if(parser->sgRecords, [&leftOut](const auto& record) { return leftOut.count(record->msgId) != 0; });
}

// Signal names become CSV column names: a byte that would break the line or its columns is replaced.
// The names as written stay known for the message about a name taken twice.
void giveSignalsCsvSafeNames(cDbcParser_t* parser, cWrittenNames_t* writtenNames) {
    for (const auto& record : parser->sgRecords) {
        if (!dbcIsCsvSafeName(record->name)) {
            std::string safe = dbcCsvSafeName(record->name);
            writtenNames->emplace(record.get(), std::move(record->name));
            record->name = std::move(safe);
        }
    }
    for (const auto& record : parser->sgMulValRecords) {
        if (!dbcIsCsvSafeName(record->signalName)) {
            record->signalName = dbcCsvSafeName(record->signalName);
        }
        if (!dbcIsCsvSafeName(record->multiplexorName)) {
            record->multiplexorName = dbcCsvSafeName(record->multiplexorName);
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

std::string_view writtenName(const cWrittenNames_t& writtenNames, const cDbcSgRecord_t& record) {
    const auto written = writtenNames.find(&record);
    return written != writtenNames.end() ? std::string_view(written->second) : std::string_view(record.name);
}

// A second signal of a message with a name already taken would give its CSV file two columns of one
// name: it is left out, named with the signal that keeps the name.
void buildIndex(cDbcParser_t* parser, const cWrittenNames_t& writtenNames, const cDb_t* db, cPlacementIndex_t* index) {
    index->recordNameIds.reserve(parser->sgRecords.size());
    for (size_t i = 0; i < parser->sgRecords.size(); ++i) {
        const cDbcSgRecord_t& record = *parser->sgRecords[i];
        const auto id = index->nameIds.emplace(cDbcSignalName_t{record.msgId, record.name},
                                               static_cast<uint32_t>(index->nameIds.size()));
        if (id.second) {
            index->recordNameIds.push_back(id.first->second);
            index->firstRecords.push_back(static_cast<uint32_t>(i));
            continue;
        }
        index->recordNameIds.push_back(repeatedName);
        const cDbMsg_t* msg = dbFindMsg(db, dbcMsgKey2DbMsgKey(db->busKind, record.msgId));
        if (msg != nullptr) {
            const std::string_view second = writtenName(writtenNames, record);
            const std::string_view first =
                writtenName(writtenNames, *parser->sgRecords[index->firstRecords[id.first->second]]);
            LOG_ERROR("Message %s: signal %.*s left out, its name %s is taken by signal %.*s", msg->name.c_str(),
                      static_cast<int>(second.size()), second.data(), record.name.c_str(),
                      static_cast<int>(first.size()), first.data());
            dbcCountLeftOut(parser);
        }
    }
    index->placed.assign(index->nameIds.size(), 0);
    index->depth.assign(index->nameIds.size(), 0);
    for (const auto& record : parser->sgMulValRecords) {
        index->mulVal.emplace(cDbcSignalName_t{record->msgId, record->signalName}, record.get());
    }
    for (size_t i = 0; i < parser->sgRecords.size(); ++i) {
        const cDbcSgRecord_t& record = *parser->sgRecords[i];
        if (record.multiplexor && !record.multiplexed && index->recordNameIds[i] != repeatedName) {
            index->topMultiplexor.emplace(record.msgId, &record);
        }
    }
}

cDbSignal_t* signalAt(cDbMsg_t* msg, const cSignalPath_t& path) {
    cDbSignal_t* signal = &msg->signals[path[0]];
    for (size_t i = 1; i + 1 < path.size(); i += 2) {
        signal = &signal->groups[path[i]].signals[path[i + 1]];
    }
    return signal;
}

// Depth-first in the order of dbSignalsFind, noting the way to the signal found.
bool findPath(const std::vector<cDbSignal_t>& signals, std::string_view name, cSignalPath_t* path) {
    for (uint32_t i = 0; i < signals.size(); ++i) {
        path->push_back(i);
        if (signals[i].name == name) {
            return true;
        }
        for (uint32_t g = 0; g < signals[i].groups.size(); ++g) {
            path->push_back(g);
            if (findPath(signals[i].groups[g].signals, name, path)) {
                return true;
            }
            path->pop_back();
        }
        path->pop_back();
    }
    return false;
}

// The ranges in the order written, each once; an inverted range selects nothing and is dropped.
std::vector<cDbcMuxRange_t> usableRanges(const std::vector<cDbcMuxRange_t>& ranges) {
    std::vector<cDbcMuxRange_t> usable;
    for (const cDbcMuxRange_t& range : ranges) {
        const bool seen = std::any_of(usable.begin(), usable.end(), [&](const cDbcMuxRange_t& other) {
            return other.from == range.from && other.to == range.to;
        });
        if (range.from <= range.to && !seen) {
            usable.push_back(range);
        }
    }
    return usable;
}

// Index of the multiplexor's group of exactly this range, added when missing; false when it cannot be.
bool groupOf(cDbSignal_t* multiplexor, const cDbcMuxRange_t& range, uint32_t* index) {
    for (uint32_t g = 0; g < multiplexor->groups.size(); ++g) {
        if (multiplexor->groups[g].from == range.from && multiplexor->groups[g].to == range.to) {
            *index = g;
            return true;
        }
    }
    if (dbMuxGroupsAdd(&multiplexor->groups, range.from, range.to) == nullptr) {
        return false;
    }
    *index = static_cast<uint32_t>(multiplexor->groups.size() - 1);
    return true;
}

bool fitsMessage(const cDbcSgRecord_t& record, const cDbMsg_t* msg) {
    // In 64 bits: a length of 2^29 bytes or more must not wrap to a short message.
    const uint64_t end = uint64_t{record.params.startIndex} + record.params.bitLength;
    if (end > uint64_t{msg->length} * 8) {
        LOG_FATAL("Failed to add signal %s to message %s", record.name.c_str(), msg->name.c_str());
        return false;
    }
    return true;
}

// Places a multiplexed signal in the group of each of its ranges below every place of its
// multiplexor, so that it is decoded whenever the multiplexor's value lies in any of them.
bool placeInEveryGroup(const cDbcSgRecord_t& record, uint32_t nameId, uint32_t multiplexorId,
                       std::string_view multiplexorName, const std::vector<cDbcMuxRange_t>& ranges,
                       cPlacementIndex_t& index, cDbMsg_t* msg) {
    std::vector<cSignalPath_t> multiplexors;
    const auto known = index.places.find(multiplexorId);
    if (known != index.places.end()) {
        multiplexors = known->second;
    } else {
        cSignalPath_t path;
        if (!findPath(msg->signals, multiplexorName, &path)) {
            return false;
        }
        multiplexors.push_back(std::move(path));
    }
    const uint64_t places = uint64_t{multiplexors.size()} * ranges.size();
    if (index.extraPlaces + places - 1 > maxExtraPlaces) {
        return false;
    }
    // The groups come first, as for a single range: they stay even when the signal does not fit.
    uint32_t group = 0;
    for (const cSignalPath_t& path : multiplexors) {
        for (const cDbcMuxRange_t& range : ranges) {
            if (!groupOf(signalAt(msg, path), range, &group)) {
                return false;
            }
        }
    }
    if (!fitsMessage(record, msg)) {
        return false;
    }
    std::vector<cSignalPath_t> placed;
    for (const cSignalPath_t& path : multiplexors) {
        for (const cDbcMuxRange_t& range : ranges) {
            cDbSignal_t* multiplexor = signalAt(msg, path);
            std::vector<cDbSignal_t>* target = groupOf(multiplexor, range, &group) ? &multiplexor->groups[group].signals
                                                                                    : nullptr;
            if (target == nullptr || dbSignalsAdd(target, record.name, &record.params, record.ignored) == nullptr) {
                break;  // no memory; what is placed stays, so a later pass does not place it twice
            }
            cSignalPath_t place = path;
            place.push_back(group);
            place.push_back(static_cast<uint32_t>(target->size() - 1));
            placed.push_back(std::move(place));
        }
    }
    if (placed.empty()) {
        return false;
    }
    index.extraPlaces += placed.size() - 1;
    index.places[nameId] = std::move(placed);
    return true;
}

// Places the record at position recordIndex; true when it added a signal.
bool placeRecord(const cDbcSgRecord_t& record, size_t recordIndex, cPlacementIndex_t& index, cDb_t* db) {
    const uint32_t nameId = index.recordNameIds[recordIndex];
    if (nameId == repeatedName || index.placed[nameId] != 0) {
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
        std::vector<cDbcMuxRange_t> ranges;
        const auto mulVal = index.mulVal.find(cDbcSignalName_t{record.msgId, record.name});
        if (mulVal != index.mulVal.end()) {
            multiplexorName = mulVal->second->multiplexorName;
            ranges = usableRanges(mulVal->second->ranges);
        } else {
            const auto top = index.topMultiplexor.find(record.msgId);
            if (top == index.topMultiplexor.end()) {
                return false;
            }
            multiplexorName = top->second->name;
            ranges.push_back(cDbcMuxRange_t{record.muxValue, record.muxValue});
        }
        const auto multiplexorId = index.nameIds.find(cDbcSignalName_t{record.msgId, multiplexorName});
        if (multiplexorId == index.nameIds.end() || index.placed[multiplexorId->second] == 0) {
            return false;  // a later pass may place it
        }
        depth = index.depth[multiplexorId->second] + 1;
        if (depth > maxMultiplexDepth || ranges.empty()) {
            return false;
        }
        if (ranges.size() > 1 || index.places.count(multiplexorId->second) != 0) {
            if (!placeInEveryGroup(record, nameId, multiplexorId->second, multiplexorName, ranges, index, msg)) {
                return false;
            }
            index.placed[nameId] = 1;
            index.depth[nameId] = depth;
            return true;
        }
        cDbSignal_t* multiplexor = dbSignalsFind(&msg->signals, multiplexorName);
        uint32_t group = 0;
        if (multiplexor == nullptr || !groupOf(multiplexor, ranges.front(), &group)) {
            return false;
        }
        target = &multiplexor->groups[group].signals;
    }
    if (!fitsMessage(record, msg)) {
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
            const uint32_t nameId = index.recordNameIds[i];
            if (nameId != repeatedName && index.placed[nameId] == 0) {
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
        leaveOutUnmarkedWideIds(parser, db->busKind);
        cWrittenNames_t writtenNames;
        giveSignalsCsvSafeNames(parser, &writtenNames);
        if (!addMessages(parser, db)) {
            return false;
        }
        markNestedMultiplexors(parser);
        cPlacementIndex_t index;
        buildIndex(parser, writtenNames, db, &index);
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
        outOfMemoryNote();
        return false;
    }
}
