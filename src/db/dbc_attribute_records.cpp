#include "db/dbc_attribute_records.h"

#include "db/dbc_numbers.h"
#include "db/dbc_pattern.h"
#include "db/dbc_strings.h"

#include "core/log.h"
#include "core/out_of_memory.h"

#include <memory>
#include <new>

uint32_t dbcObjectType(std::string_view word) {
    // No object word means the attribute belongs to the network. A word other than the three below
    // gives DBC_OBJECT_NONE, which dbcBaAdmitted refuses.
    if (word.empty()) {
        return DBC_OBJECT_NETWORK;
    }
    if (dbcEqualsIgnoreCase(word, "BU_")) {
        return DBC_OBJECT_NODE;
    }
    if (dbcEqualsIgnoreCase(word, "BO_")) {
        return DBC_OBJECT_MESSAGE;
    }
    if (dbcEqualsIgnoreCase(word, "SG_")) {
        return DBC_OBJECT_SIGNAL;
    }
    return DBC_OBJECT_NONE;
}

std::string_view dbcTrimQuotes(std::string_view text) { return dbcTrimByte(text, '"'); }

cDbcBaDefRecord_t* dbcParseBaDef(cDbcParser_t* parser, std::string_view line) {
    cDbcMatch_t match;
    if (!dbcPatternMatch(parser, DBC_PATTERN_BA_DEF, line, &match)) {
        return nullptr;
    }
    try {
        auto record = std::make_unique<cDbcBaDefRecord_t>();
        record->objectType = dbcObjectType(match.group[1]);
        record->name.assign(match.group[2]);
        const std::string_view type = match.group[3];
        if (type == "INT") {
            record->valueType = DBC_ATTR_INT;
        } else if (type == "FLOAT") {
            record->valueType = DBC_ATTR_FLOAT;
        } else if (type == "STRING") {
            record->valueType = DBC_ATTR_STRING;
        } else if (type == "ENUM") {
            record->valueType = DBC_ATTR_ENUM;
        }
        record->valuesText.assign(match.group[4]);
        return record.release();
    } catch (const std::bad_alloc&) {
        outOfMemoryNote();
        return nullptr;
    }
}

cDbcBaDefDefRecord_t* dbcParseBaDefDef(cDbcParser_t* parser, std::string_view line) {
    cDbcMatch_t match;
    if (!dbcPatternMatch(parser, DBC_PATTERN_BA_DEF_DEF, line, &match)) {
        return nullptr;
    }
    try {
        auto record = std::make_unique<cDbcBaDefDefRecord_t>();
        record->name.assign(dbcTrimQuotes(match.group[1]));
        record->defaultValue.assign(dbcTrimQuotes(match.group[2]));
        return record.release();
    } catch (const std::bad_alloc&) {
        outOfMemoryNote();
        return nullptr;
    }
}

cDbcBaRecord_t* dbcParseBa(cDbcParser_t* parser, std::string_view line) {
    cDbcMatch_t match;
    if (!dbcPatternMatch(parser, DBC_PATTERN_BA, line, &match)) {
        return nullptr;
    }
    try {
        auto record = std::make_unique<cDbcBaRecord_t>();
        record->name.assign(match.group[1]);
        record->objectType = dbcObjectType(match.group[2]);
        record->objectId = dbcParseUnsigned(match.group[3]);
        std::string_view value = match.group[5];
        if (record->objectType == DBC_OBJECT_NETWORK) {
            // A network value with blanks loses its first word to the object-name group: the value
            // runs from that word on, with the blanks between them as written.
            const std::string_view word = match.group[4];
            if (!word.empty()) {
                value = std::string_view(word.data(), static_cast<size_t>(value.data() + value.size() - word.data()));
            }
        } else {
            record->objectName.assign(match.group[4]);
        }
        // Blanks before the final ";" part the value from it and are not the value's.
        value = value.substr(0, value.find_last_not_of(" \t") + 1);
        record->value.assign(dbcTrimQuotes(value));
        return record.release();
    } catch (const std::bad_alloc&) {
        outOfMemoryNote();
        return nullptr;
    }
}

// Empties the record's strings but keeps the record itself with its objectType and objectId.
// Swapping with an empty temporary gives the heap storage back, where clear() may keep the
// capacity.
void dbcBaRecordDrop(cDbcBaRecord_t* record) {
    if (record == nullptr) {
        return;
    }
    std::string().swap(record->name);
    std::string().swap(record->objectName);
    std::string().swap(record->value);
}

// Refuses null and node definitions only; a definition of kind DBC_OBJECT_NONE passes.
bool dbcBaDefAdmitted(const cDbcBaDefRecord_t* record) {
    return record != nullptr && record->objectType != DBC_OBJECT_NODE;
}

// Names are compared with case, so "bustype" is refused, although dbcGetAttribute ignores case
// when it seeks the definition. A name counts only under its own object kind: SignalIgnore on a
// message is refused.
bool dbcBaAdmitted(const cDbcBaRecord_t* record) {
    if (record == nullptr) {
        return false;
    }
    switch (record->objectType) {
        case DBC_OBJECT_NETWORK:
            return record->name == "BusType" || record->name == "ProtocolType";
        case DBC_OBJECT_MESSAGE:
            return record->name == "MessageIgnore" || record->name == "TransportProtocolType";
        case DBC_OBJECT_SIGNAL:
            return record->name == "SignalIgnore";
        default:
            return false;
    }
}
