/*
 * Turns the bytes of one DBC stream into a database, with a parser object that lives for a single
 * load and carries all state between the steps. The patterns are compiled first, because a line
 * cannot match an empty pattern slot; then the text is read whole, reduced to ASCII and cut into
 * records. Attributes are put on the records next, which also settles the bus kind that dbCreate
 * needs, and the build comes last. A failing step ends the load with null.
 */
#include "db/dbc_load.h"

#include "core/log.h"
#include "core/out_of_memory.h"
#include "db/dbc_attribute_lookup.h"
#include "db/dbc_strings.h"

#include <memory>
#include <new>
#include <string>
#include <unordered_map>

namespace {

// Lets each attribute that a lookup returns be freed on every return path; unique_ptr does not
// call the deleter for null, so an attribute that was not found needs no special case.
struct cAttributeDeleter_t {
    void operator()(cDbcAttribute_t* attribute) const { dbcAttributeFree(attribute); }
};
using cAttributePtr_t = std::unique_ptr<cDbcAttribute_t, cAttributeDeleter_t>;

cAttributePtr_t lookup(const cDbcParser_t* parser, std::string_view name, uint32_t objectType, uint32_t objectId,
                       std::string_view objectName) {
    return cAttributePtr_t(dbcGetAttribute(parser, name, objectType, objectId, objectName));
}

// Case does not count, so "can fd" gives BUS_KIND_CAN. An unknown text such as "Ethernet" is
// logged at ERROR and then falls through to the CAN default with its WARN line.
uint32_t busKindOf(const cDbcParser_t* parser) {
    const cAttributePtr_t busType = lookup(parser, "BusType", DBC_OBJECT_NETWORK, 0, std::string_view());
    if (busType && busType->type == DBC_ATTR_STRING && !busType->stringValue.empty()) {
        const std::string& text = busType->stringValue;
        if (dbcEqualsIgnoreCase(text, "CAN") || dbcEqualsIgnoreCase(text, "CAN FD")) {
            return BUS_KIND_CAN;
        }
        if (dbcEqualsIgnoreCase(text, "LIN")) {
            return BUS_KIND_LIN;
        }
        LOG_ERROR("Unknown \"BusType\": \"%s\"", text.c_str());
    }
    LOG_WARN("\"BusType\" attribute not set. Defaulting to \"CAN\"");
    return BUS_KIND_CAN;
}

// The comparison is exact, unlike the one for "BusType": "j1939" gives false.
bool isJ1939(const cDbcParser_t* parser) {
    const cAttributePtr_t protocol = lookup(parser, "ProtocolType", DBC_OBJECT_NETWORK, 0, std::string_view());
    return protocol && protocol->type == DBC_ATTR_STRING && protocol->stringValue == "J1939";
}

void setTransportProtocol(const cDbcParser_t* parser, cDbcBoRecord_t* record) {
    const cAttributePtr_t tp = lookup(parser, "TransportProtocolType", DBC_OBJECT_MESSAGE, record->id, std::string_view());
    if (!tp || tp->type != DBC_ATTR_STRING) {
        // The record keeps its initial TP_TYPE_NONE.
        return;
    }
    const std::string& text = tp->stringValue;
    if (text == "ISOTP") {
        record->tpType = TP_TYPE_ISOTP;
    } else if (text == "NMEATP") {
        record->tpType = TP_TYPE_NMEATP;
    } else if (text.compare(0, 5, "MUXTP") == 0) {
        // Only the first five characters decide, and the whole text is kept in tpText, so what
        // follows the prefix is not lost. compare clips to the text's length, so a shorter text is
        // simply unequal.
        record->tpType = TP_TYPE_MUXTP;
        record->tpText = text;
    } else if (text.empty()) {
        record->tpType = TP_TYPE_NONE;
    } else {
        LOG_ERROR("\"TransportProtocolType\" \"%s\" not supported (\"%s\")", text.c_str(), record->name.c_str());
        record->tpType = TP_TYPE_NONE;
    }
}

bool ignoreFlag(const cDbcParser_t* parser, std::string_view name, uint32_t objectType, uint32_t objectId,
                std::string_view objectName) {
    const cAttributePtr_t flag = lookup(parser, name, objectType, objectId, objectName);
    // Only an integer attribute other than 0 sets the flag; a string attribute holding "1" does
    // not.
    return flag && flag->type == DBC_ATTR_INT && flag->intValue != 0;
}

// Gives the records their attributes and value types; the lookups only read the parser.
void interpretRecords(cDbcParser_t* parser) {
    parser->busKind = busKindOf(parser);
    // Only a CAN bus can become BUS_KIND_CAN_PGN; a LIN bus stays LIN whatever "ProtocolType"
    // says.
    if (parser->busKind == BUS_KIND_CAN && isJ1939(parser)) {
        parser->busKind = BUS_KIND_CAN_PGN;
    }
    for (const auto& record : parser->boRecords) {
        setTransportProtocol(parser, record.get());
    }
    for (const auto& record : parser->boRecords) {
        if (ignoreFlag(parser, "MessageIgnore", DBC_OBJECT_MESSAGE, record->id, std::string_view())) {
            record->ignored = 1;
        }
    }
    for (const auto& record : parser->sgRecords) {
        if (ignoreFlag(parser, "SignalIgnore", DBC_OBJECT_SIGNAL, record->msgId, record->name)) {
            record->ignored = 1;
        }
    }
    // The first SIG_VALTYPE_ line of a signal counts.
    std::unordered_map<cDbcSignalName_t, uint32_t, cDbcSignalNameHash_t> valueTypes;
    for (const auto& record : parser->sigValtypeRecords) {
        // The key views the record's signalName. That stays valid because the map is local and the
        // records are neither moved nor changed while it lives.
        valueTypes.emplace(cDbcSignalName_t{record->msgId, record->signalName}, record->valueType);
    }
    if (valueTypes.empty()) {
        return;
    }
    for (const auto& record : parser->sgRecords) {
        const auto found = valueTypes.find(cDbcSignalName_t{record->msgId, record->name});
        if (found != valueTypes.end()) {
            // Replaces the type taken from the sign in the SG_ line: a signal written with "-" and
            // listed with type 1 goes from SIGNAL_TYPE_SIGNED to SIGNAL_TYPE_FLOAT.
            record->params.valueType = found->second;
        }
    }
}

cDb_t* load(cStream_t* stream, cDbcParser_t* parser, cDbcLoadReport_t* report) {
    if (!dbcParserCompile(parser)) {
        return nullptr;
    }
    const int64_t size = streamSize(stream);
    if (size == 0) {
        return nullptr;
    }
    std::unique_ptr<char[]> text;
    // Where size_t has 32 bits, a size of 4294967306 would be cast to 10 and the read loop would
    // run past the buffer; the comparison keeps such a size from being allocated.
    if (size > 0 && static_cast<uint64_t>(size) <= SIZE_MAX) {
        text.reset(new (std::nothrow) char[static_cast<size_t>(size)]);
    }
    if (!text) {
        outOfMemoryNote();
        return nullptr;
    }
    // A stream may deliver the bytes in parts; only a read that ends early is a failure.
    int64_t got = 0;
    while (got < size) {
        // Each call asks for the rest only: of 1000 bytes, a first read of 600 leaves 400 to be
        // written from offset 600.
        const int64_t count = streamRead(stream, text.get() + got, static_cast<uint64_t>(size - got));
        if (count <= 0) {
            break;
        }
        got += count;
    }
    if (got != size) {
        LOG_ERROR("Could not read DBC-file");
        return nullptr;
    }
    // Plain ASCII from here on; names with other characters keep their length.
    for (int64_t i = 0; i < size; ++i) {
        // char may be signed, and a byte such as 0xFC would then be negative and never above 0x7F
        // without the cast.
        if (static_cast<unsigned char>(text[i]) > 0x7F) {
            text[i] = '_';
        }
    }
    dbcSplitLines(parser, std::string_view(text.get(), static_cast<size_t>(size)));
    text.reset();

    interpretRecords(parser);

    cDb_t* db = dbCreate(parser->busKind);
    if (db == nullptr) {
        return nullptr;
    }
    const bool built = dbcBuildDb(parser, db);
    // Read after the build, which adds to the count, and before the result is checked, so a failed
    // build reports its count too.
    if (report != nullptr) {
        report->linesLeftOut = parser->linesLeftOut;
    }
    if (!built) {
        dbFree(db);
        return nullptr;
    }
    return db;
}

}  // namespace

cDb_t* dbcLoad(cStream_t* stream, cDbcLoadReport_t* report) {
    // Cleared ahead of every exit, so a report used for an earlier load does not keep its old
    // count.
    if (report != nullptr) {
        *report = cDbcLoadReport_t{};
    }
    if (stream == nullptr) {
        return nullptr;
    }
    try {
        // Declared inside the try block, so its destructor has freed the records and patterns
        // before the handler below runs.
        cDbcParser_t parser;
        return load(stream, &parser, report);
    } catch (const std::bad_alloc&) {
        outOfMemoryNote();
        return nullptr;
    }
}
