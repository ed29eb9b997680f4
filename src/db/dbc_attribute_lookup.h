// The value of one attribute of the network, a message or a signal, typed by its definition.
#pragma once

#include "db/dbc_parser.h"

#include <cstdint>
#include <string>
#include <string_view>

struct cDbcAttribute_t {
    uint32_t type = DBC_ATTR_NONE;  // eDbcAttrType_t of the definition found
    int32_t intValue = 0;
    double floatValue = 0.0;
    std::string stringValue;
    std::string enumText;  // ENUM: the element's text
};

// Null when the attribute has no definition for the object kind, neither a value for the object nor
// a default, or a definition without value type. objectId: DBC message id (0 for the network);
// objectName: the signal name for signal attributes, else empty. Release the result with
// dbcAttributeFree. Logs nothing.
cDbcAttribute_t* dbcGetAttribute(const cDbcParser_t* parser, std::string_view name, uint32_t objectType,
                                 uint32_t objectId, std::string_view objectName);
void dbcAttributeFree(cDbcAttribute_t* attribute);
