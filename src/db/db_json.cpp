/*
 * Builds the JSON text of a database by nested calls: the database object holds the messages
 * array, each message its signals array, and each signal its groups, which hold signals arrays
 * again. Each level returns a string of its own that its caller appends, so no state is shared.
 * Array elements are written with a trailing comma that closeArray takes back. Numbers go through
 * appendf, names through appendEscaped, because a name may hold quotes or control bytes.
 */
#include "db/db_json.h"

#include <cstdarg>
#include <cstdio>
#include <string_view>

namespace {

// printf-style append; "%f" of a huge value can be hundreds of characters, so the size is asked first.
__attribute__((format(printf, 2, 3))) void appendf(std::string* out, const char* format, ...) {
    char small[256];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so the second pass needs a copy taken before it.
    va_copy(again, args);
    int length = vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length > 0) {
        // The length excludes the closing zero: 255 characters fit in small, 256 do not. A
        // negative length, an error, appends nothing.
        if (static_cast<size_t>(length) < sizeof small) {
            out->append(small, static_cast<size_t>(length));
        } else {
            size_t start = out->size();
            // One byte more than the text, since vsnprintf also writes a closing zero; the last
            // resize cuts it off again.
            out->resize(start + static_cast<size_t>(length) + 1);
            vsnprintf(out->data() + start, static_cast<size_t>(length) + 1, format, again);
            out->resize(start + static_cast<size_t>(length));
        }
    }
    va_end(again);
}

const char* boolWord(bool value) {
    return value ? "true" : "false";
}

// An unknown kind gives an empty word, so the "bus" key stays in the output with an empty string.
const char* busWord(uint32_t busKind) {
    switch (busKind) {
        case BUS_KIND_CAN:
            return "CAN";
        case BUS_KIND_CAN_PGN:
            return "CAN-PGN";
        case BUS_KIND_LIN:
            return "LIN";
        default:
            return "";
    }
}

const char* tpWord(uint32_t tpType) {
    switch (tpType) {
        case TP_TYPE_J1939TP:
            return "J1939TP";
        case TP_TYPE_NMEATP:
            return "NMEATP";
        case TP_TYPE_ISOTP:
            return "ISOTP";
        case TP_TYPE_MUXTP:
            return "MUXTP";
        default:
            return "";
    }
}

// A name as a JSON string's content: quote, backslash and control bytes escaped, the rest as it is.
void appendEscaped(std::string* out, std::string_view text) {
    static constexpr char hexDigits[] = "0123456789abcdef";
    for (const char c : text) {
        // Plain char may be signed: a byte such as 0xC3 would then be negative, pass the test
        // below 0x20 and index hexDigits out of range.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                *out += "\\\"";
                break;
            case '\\':
                *out += "\\\\";
                break;
            case '\b':
                *out += "\\b";
                break;
            case '\f':
                *out += "\\f";
                break;
            case '\n':
                *out += "\\n";
                break;
            case '\r':
                *out += "\\r";
                break;
            case '\t':
                *out += "\\t";
                break;
            default:
                if (byte < 0x20) {
                    *out += "\\u00";
                    out->push_back(hexDigits[byte >> 4]);
                    out->push_back(hexDigits[byte & 0xF]);
                } else {
                    out->push_back(c);
                }
                break;
        }
    }
}

// Elements are each written with a trailing comma; the last one goes before the closing bracket.
void closeArray(std::string* out) {
    // An empty array ends in its opening bracket, so nothing is removed and the result is [].
    if (!out->empty() && out->back() == ',') {
        out->pop_back();
    }
    out->push_back(']');
}

// Recurses with dbSignalsToJson; the descent ends at signals without groups, whose array is [].
std::string groupsToJson(const std::vector<cDbMuxGroup_t>& groups) {
    std::string out = "[";
    for (const cDbMuxGroup_t& group : groups) {
        appendf(&out, "{\"from\":%u,\"to\":%u,\"signals\":", group.from, group.to);
        out += dbSignalsToJson(group.signals);
        out += "},";
    }
    closeArray(&out);
    return out;
}

}  // namespace

std::string dbSignalsToJson(const std::vector<cDbSignal_t>& signals) {
    std::string out = "[";
    for (const cDbSignal_t& signal : signals) {
        const cDbSignalParams_t& p = signal.params;
        out += "{\"name\":\"";
        appendEscaped(&out, signal.name);
        // bitpos is the stored start index, not the DBC start bit: big endian start bit 7 shows as
        // 0. signed is true for the signed integer type alone, so float and double signals show
        // false.
        appendf(&out,
                "\",\"ignored\":%s,\"bitpos\":%u,\"bitlen\":%u,\"bigendian\":%s,\"signed\":%s,"
                "\"factor\":%f,\"offset\":%f,\"min\":%f,\"max\":%f,\"multiplexed\":",
                boolWord(signal.ignored != 0), static_cast<unsigned>(p.startIndex),
                static_cast<unsigned>(p.bitLength), boolWord(p.byteOrder == BYTE_ORDER_BIG_ENDIAN),
                boolWord(p.valueType == SIGNAL_TYPE_SIGNED), p.factor, p.offset, p.min, p.max);
        out += groupsToJson(signal.groups);
        out += "},";
    }
    closeArray(&out);
    return out;
}

std::string dbMsgsToJson(const std::map<uint32_t, cDbMsg_t>& messages) {
    std::string out = "[";
    for (const auto& [key, msg] : messages) {
        appendf(&out, "{ \"key\":%u,\"name\":\"", key);
        appendEscaped(&out, msg.name);
        appendf(&out, "\",\"tp\":\"%s\",\"ignored\":%s,\"length\":%u,\"signals\":", tpWord(msg.tpType),
                boolWord(msg.ignored != 0), msg.length);
        out += dbSignalsToJson(msg.signals);
        out += "},";
    }
    closeArray(&out);
    return out;
}

std::string dbToJson(const cDb_t* db) {
    if (db == nullptr) {
        return std::string();
    }
    std::string out = "{";
    appendf(&out, "\"bus\":\"%s\",", busWord(db->busKind));
    out += "\"messages\":";
    out += dbMsgsToJson(db->messages);
    out += "}";
    return out;
}
