// The DBC line grammar: the text of one DBC file becomes lists of records, one per matching line.
#pragma once

#include "db/db.h"
#include "db/dbc_attribute_records.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct cDbcBoRecord_t {
    std::string name;
    uint32_t id = 0;  // as written; bit 31 marks an extended identifier
    uint32_t length = 0;
    uint8_t ignored = 0;             // set by the loader from MessageIgnore
    uint32_t tpType = TP_TYPE_NONE;  // set by the loader from TransportProtocolType
    std::string tpText;
};

struct cDbcSgRecord_t {
    std::string name;
    uint32_t msgId = 0;  // DBC id of the message the line stands under
    cDbSignalParams_t params;
    uint8_t multiplexor = 0;
    uint8_t multiplexed = 0;
    uint32_t muxValue = 0;  // meaningful only when multiplexed
    uint8_t ignored = 0;    // set by the loader from SignalIgnore
};

// One range of multiplexor values, as written (from > to selects nothing).
struct cDbcMuxRange_t {
    uint32_t from = 0;
    uint32_t to = 0;
};

struct cDbcSgMulValRecord_t {
    uint32_t msgId = 0;
    std::string signalName;
    std::string multiplexorName;
    // The signal is present when the multiplexor's value lies in any of them; in the order written,
    // never empty in a parsed record.
    std::vector<cDbcMuxRange_t> ranges;
};

struct cDbcSigValtypeRecord_t {
    uint32_t msgId = 0;
    std::string signalName;
    uint32_t valueType = SIGNAL_TYPE_NONE;  // SIGNAL_TYPE_FLOAT or SIGNAL_TYPE_DOUBLE
};

// Slots of the compiled line patterns, in the order they are compiled.
enum eDbcPattern_t : uint32_t {
    DBC_PATTERN_BO = 0,
    DBC_PATTERN_SG = 1,
    DBC_PATTERN_MUX_INDICATOR = 2,
    DBC_PATTERN_SG_MUL_VAL = 3,
    DBC_PATTERN_BA_DEF = 4,
    DBC_PATTERN_BA_DEF_DEF = 5,
    DBC_PATTERN_BA = 6,
    DBC_PATTERN_SIG_VALTYPE = 7,
    DBC_PATTERN_COUNT = 8,
};

struct cDbcPattern_t;  // one compiled pattern with its match buffer

// The state of one load of a DBC file. Owns its records and compiled patterns; releasing it (or its
// destruction) frees them.
struct cDbcParser_t {
    uint32_t busKind = BUS_KIND_NONE;  // eBusKind_t
    uint32_t curMsgId = 0;             // DBC id of the last BO_ line that gave a record
    // Set before the first BO_ line and when a BO_ line gives no record: the SG_ lines there belong
    // to no message (and must not join a message whose id is curMsgId).
    uint8_t curMsgDropped = 1;
    uint64_t lineNumber = 0;    // of the line being read, from 1 (0 when a line is handed in alone)
    // BO_ and SG_ lines that matched no pattern, and messages and signals the build left out (each
    // logged once)
    uint32_t linesLeftOut = 0;
    std::vector<std::unique_ptr<cDbcBoRecord_t>> boRecords;
    std::vector<std::unique_ptr<cDbcSgRecord_t>> sgRecords;
    std::vector<std::unique_ptr<cDbcSgMulValRecord_t>> sgMulValRecords;
    std::vector<std::unique_ptr<cDbcBaDefRecord_t>> baDefRecords;
    std::vector<std::unique_ptr<cDbcBaDefDefRecord_t>> baDefDefRecords;
    std::vector<std::unique_ptr<cDbcBaRecord_t>> baRecords;
    std::vector<std::unique_ptr<cDbcSigValtypeRecord_t>> sigValtypeRecords;
    // First BA_ record per object and lower-case attribute name, so that a lookup costs no walk.
    std::unordered_map<std::string, const cDbcBaRecord_t*> baIndex;
    cDbcPattern_t* patterns[DBC_PATTERN_COUNT] = {};

    cDbcParser_t() = default;
    ~cDbcParser_t();
    cDbcParser_t(const cDbcParser_t&) = delete;
    cDbcParser_t& operator=(const cDbcParser_t&) = delete;
};

// Compiles the eight line patterns into the parser; false (logged) when one does not compile.
bool dbcParserCompile(cDbcParser_t* parser);
// Frees every record and pattern and leaves the parser as a fresh one.
void dbcParserRelease(cDbcParser_t* parser);

// Cuts text at line feeds, trims each line and hands every non-empty one to dbcParseLine.
void dbcSplitLines(cDbcParser_t* parser, std::string_view text);
// Recognises one trimmed line by its keyword and appends the record it yields.
void dbcParseLine(cDbcParser_t* parser, std::string_view line);

// Record parsers: null when the line does not match (no message) or memory runs out (logged).
// The caller owns the record (delete).
cDbcBoRecord_t* dbcParseBo(cDbcParser_t* parser, std::string_view line);
cDbcSgRecord_t* dbcParseSg(cDbcParser_t* parser, std::string_view line);
// Writes multiplexor, multiplexed and muxValue of record; leaves them when the indicator does not match.
void dbcParseMuxIndicator(cDbcParser_t* parser, std::string_view indicator, cDbcSgRecord_t* record);
cDbcSgMulValRecord_t* dbcParseSgMulVal(cDbcParser_t* parser, std::string_view line);
cDbcSigValtypeRecord_t* dbcParseSigValtype(cDbcParser_t* parser, std::string_view line);

// Counts one more line in linesLeftOut; the caller has logged why.
void dbcCountLeftOut(cDbcParser_t* parser);

// The key under which baIndex holds a BA_ record.
std::string dbcBaIndexKey(std::string_view name, uint32_t objectType, uint32_t objectId,
                          std::string_view objectName);
