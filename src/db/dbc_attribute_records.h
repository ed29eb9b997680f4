// Records of the DBC attribute lines: definitions (BA_DEF_), defaults (BA_DEF_DEF_), values (BA_).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct cDbcParser_t;

// The object an attribute belongs to, from the object word of its line.
enum eDbcObjectType_t : uint32_t {
    DBC_OBJECT_NONE = 0,     // any other object word
    DBC_OBJECT_NETWORK = 1,  // no object word
    DBC_OBJECT_NODE = 2,     // "BU_"
    DBC_OBJECT_MESSAGE = 3,  // "BO_"
    DBC_OBJECT_SIGNAL = 4,   // "SG_"
};

// The value type of an attribute definition.
enum eDbcAttrType_t : uint32_t {
    DBC_ATTR_NONE = 0,
    DBC_ATTR_INT = 1,
    DBC_ATTR_FLOAT = 2,
    DBC_ATTR_STRING = 3,
    DBC_ATTR_ENUM = 4,
};

struct cDbcBaDefRecord_t {
    uint32_t objectType = DBC_OBJECT_NONE;  // eDbcObjectType_t
    std::string name;                       // as written, without the quotes around it
    uint32_t valueType = DBC_ATTR_NONE;     // eDbcAttrType_t
    std::string valuesText;                 // range or quoted enum names, up to the final ";"
};

struct cDbcBaDefDefRecord_t {
    std::string name;          // quotes trimmed
    std::string defaultValue;  // quotes trimmed
};

struct cDbcBaRecord_t {
    std::string name;                          // as written
    uint32_t objectType = DBC_OBJECT_NETWORK;  // eDbcObjectType_t
    uint32_t objectId = 0;                     // DBC message id of message and signal values
    std::string objectName;                    // signal or node name; empty for the network
    std::string value;                         // quotes trimmed
};

// Empty word: network; "BU_", "BO_", "SG_" in any case: node, message, signal; else DBC_OBJECT_NONE.
uint32_t dbcObjectType(std::string_view word);

// Drops every double quote at the start, then every one at the end.
std::string_view dbcTrimQuotes(std::string_view text);

// Null when the line does not match (no message) or memory runs out (logged). The caller owns the
// record (delete) and decides whether it enters the parser state.
cDbcBaDefRecord_t* dbcParseBaDef(cDbcParser_t* parser, std::string_view line);
cDbcBaDefDefRecord_t* dbcParseBaDefDef(cDbcParser_t* parser, std::string_view line);
cDbcBaRecord_t* dbcParseBa(cDbcParser_t* parser, std::string_view line);

// Releases the record's strings (name, objectName, value), not the record itself.
void dbcBaRecordDrop(cDbcBaRecord_t* record);

// Whether the parser state keeps the record: definitions of every object kind but nodes, and the
// values of the five attributes that the loader reads, each for its own object kind.
bool dbcBaDefAdmitted(const cDbcBaDefRecord_t* record);
bool dbcBaAdmitted(const cDbcBaRecord_t* record);
