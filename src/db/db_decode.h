// Decoding a frame's payload into the physical values of its message's signals.
#pragma once

#include "db/db.h"

#include <cstdint>
#include <string_view>
#include <vector>

// The payload of one frame, owned by the caller and only read.
struct cDbByteView_t {
    const uint8_t* data = nullptr;
    int64_t size = 0;
};

struct cDbDecodedSignal_t {
    // Views the signal's name in the database (valid as long as the database); the bytes are
    // followed by a zero, as they belong to a std::string.
    std::string_view name;
    uint32_t nameHash = 0;  // low 32 bits of the signal's nameHash
    uint8_t ignored = 0;
    uint8_t isMultiplexor = 0;
    double value = 0.0;  // raw * factor + offset
    double min = 0.0;    // copied; decoding never compares value with them
    double max = 0.0;

    cDbDecodedSignal_t() = default;
    // Lets decoding construct entries in place (emplace_back) on compilers without aggregate
    // initialisation from parentheses.
    cDbDecodedSignal_t(std::string_view name_, uint32_t nameHash_, uint8_t ignored_, uint8_t isMultiplexor_,
                       double value_, double min_, double max_)
        : name(name_), nameHash(nameHash_), ignored(ignored_), isMultiplexor(isMultiplexor_), value(value_),
          min(min_), max(max_) {}
};

// A multiplex group whose signals decoding followed. A multiplexor follows every group whose range holds
// its value, in group order; the first of them names the output file, unless the multiplexor lies in a
// group that does not.
struct cDbDecodedGroup_t {
    const cDbSignal_t* multiplexor;  // in the database, whose value selected the group
    const cDbMuxGroup_t* group;      // one of the multiplexor's groups
    uint8_t namesPath;               // 1: the first group followed below a multiplexor on the naming path
};

struct cDbDecodeResult_t {
    const cDbMsg_t* msg = nullptr;            // not owned
    std::vector<cDbDecodedSignal_t> values;   // in decoding order
    // Every group whose signals decoding followed, in decoding order (a group before the groups
    // nested in it): the one record of the choices made, which the consumers read instead of
    // choosing again.
    std::vector<cDbDecodedGroup_t> groups;
    // Memory ran out for a value or a group entry: values and groups miss part of what decoded.
    bool entryLost = false;
};

// Decodes the message under key. Null for a null db, an unknown key, an ignored message, or when
// memory for the result runs out. A signal that fails is logged; the result holds what decoded.
cDbDecodeResult_t* dbDecodeMsg(const cDb_t* db, uint32_t key, cDbByteView_t payload);
// The same into a result the caller keeps from frame to frame: values and groups are replaced and
// their storage reused, so that a warmed-up result takes no heap memory. False (result->msg null, no
// values, no groups) where dbDecodeMsg gives null.
bool dbDecodeMsgInto(cDbDecodeResult_t* result, const cDb_t* db, uint32_t key, cDbByteView_t payload);
// Null does nothing.
void dbDecodeResultFree(cDbDecodeResult_t* result);

// Appends the values of signals and of the groups their values select; true when every signal reached decoded.
bool dbDecodeSignals(std::vector<cDbDecodedSignal_t>* out, const std::vector<cDbSignal_t>* signals,
                     cDbByteView_t payload);
// Checks params against the payload, extracts, types and scales; false (value untouched) after a warning.
bool dbSignalExtract(cDbByteView_t payload, const cDbSignalParams_t* params, double* value);
