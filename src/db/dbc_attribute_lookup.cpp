#include "db/dbc_attribute_lookup.h"

#include "core/out_of_memory.h"
#include "db/dbc_numbers.h"
#include "db/dbc_strings.h"

#include <memory>
#include <new>

namespace {

// Element index of the comma-separated values text, trimmed of blanks and then of quotes; empty
// when there is no such element.
std::string_view enumElement(std::string_view valuesText, uint32_t index) {
    size_t start = 0;
    for (uint32_t position = 0;; ++position) {
        const size_t comma = valuesText.find(',', start);
        // Tested before the end check, so that the last element, which has no comma after it, is
        // still found.
        if (position == index) {
            std::string_view element =
                valuesText.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
            return dbcTrimByte(dbcTrimByte(element, ' '), '"');
        }
        // Without this return, npos + 1 would wrap to 0 and restart the scan at the first element.
        if (comma == std::string_view::npos) {
            return std::string_view();
        }
        start = comma + 1;
    }
}

}  // namespace

cDbcAttribute_t* dbcGetAttribute(const cDbcParser_t* parser, std::string_view name, uint32_t objectType,
                                 uint32_t objectId, std::string_view objectName) {
    if (parser == nullptr) {
        return nullptr;
    }
    const cDbcBaDefRecord_t* definition = nullptr;
    for (const auto& record : parser->baDefRecords) {
        if (record->objectType == objectType && dbcEqualsIgnoreCase(record->name, name)) {
            definition = record.get();
            break;
        }
    }
    if (definition == nullptr) {
        return nullptr;
    }
    try {
        std::string_view text;
        bool fromValue = false;
        const auto value = parser->baIndex.find(dbcBaIndexKey(name, objectType, objectId, objectName));
        if (value != parser->baIndex.end()) {
            text = value->second->value;
            fromValue = true;
        } else {
            const cDbcBaDefDefRecord_t* fallback = nullptr;
            for (const auto& record : parser->baDefDefRecords) {
                if (dbcEqualsIgnoreCase(record->name, name)) {
                    fallback = record.get();
                    break;
                }
            }
            if (fallback == nullptr) {
                return nullptr;
            }
            text = fallback->defaultValue;
        }
        if (definition->valueType == DBC_ATTR_NONE) {
            return nullptr;
        }
        auto result = std::make_unique<cDbcAttribute_t>();
        result->type = definition->valueType;
        switch (definition->valueType) {
            case DBC_ATTR_INT:
                result->intValue = dbcParseSignedInt(text);
                break;
            case DBC_ATTR_FLOAT:
                result->floatValue = dbcParseDecimal(text);
                break;
            case DBC_ATTR_STRING:
                result->stringValue.assign(text);
                break;
            case DBC_ATTR_ENUM:
                if (fromValue) {
                    const uint32_t index = static_cast<uint32_t>(dbcParseSignedInt(text));
                    result->enumText.assign(enumElement(definition->valuesText, index));
                } else {
                    // A default names the element itself.
                    result->enumText.assign(text);
                }
                break;
            default:
                break;
        }
        return result.release();
    } catch (const std::bad_alloc&) {
        outOfMemoryNote();
        return nullptr;
    }
}

void dbcAttributeFree(cDbcAttribute_t* attribute) { delete attribute; }
