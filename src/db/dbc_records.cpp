/*
 * Turns one DBC line into one record: a pattern splits the line into groups, the groups are
 * converted, and the caller receives a new record. The groups are views into the line, so names
 * are copied into the record's own strings. Matching comes before any allocation, and a line that
 * does not match costs no record. The parser is used only for its compiled patterns here; adding a
 * record to its lists is left to the caller.
 */
#include "db/db_bits.h"
#include "db/dbc_numbers.h"
#include "db/dbc_pattern.h"

#include "core/log.h"
#include "core/out_of_memory.h"

#include <memory>
#include <new>

// "BO_ 291 Engine: 8 ECU" gives id 291, name "Engine" and length 8. The last word must be present
// for a match but is not stored.
cDbcBoRecord_t* dbcParseBo(cDbcParser_t* parser, std::string_view line) {
    cDbcMatch_t match;
    if (!dbcPatternMatch(parser, DBC_PATTERN_BO, line, &match)) {
        return nullptr;
    }
    try {
        // The unique_ptr holds the record until release, so a bad_alloc from copying the name does
        // not leak it.
        auto record = std::make_unique<cDbcBoRecord_t>();
        record->id = dbcParseUnsigned(match.group[1]);
        record->name.assign(match.group[2]);
        record->length = dbcParseUnsigned(match.group[3]);
        return record.release();
    } catch (const std::bad_alloc&) {
        outOfMemoryNote();
        return nullptr;
    }
}

void dbcParseMuxIndicator(cDbcParser_t* parser, std::string_view indicator, cDbcSgRecord_t* record) {
    cDbcMatch_t match;
    if (record == nullptr || !dbcPatternMatch(parser, DBC_PATTERN_MUX_INDICATOR, indicator, &match)) {
        return;
    }
    // "m3M" gives multiplexed 1, muxValue 3 and multiplexor 1; "M" alone gives 0, 0 and 1, as
    // missing digits read as 0.
    record->multiplexed = match.group[1].empty() ? 0 : 1;
    record->muxValue = dbcParseUnsigned(match.group[2]);
    record->multiplexor = match.group[3].empty() ? 0 : 1;
}

// "SG_ Speed m2 : 8|16@1+ (0.1,-40) [0|250]" gives start bit 8, 16 bits, little endian, unsigned,
// factor 0.1, offset -40 and the range 0 to 250. msgId stays 0, because the line itself does not
// name its message.
cDbcSgRecord_t* dbcParseSg(cDbcParser_t* parser, std::string_view line) {
    cDbcMatch_t match;
    if (!dbcPatternMatch(parser, DBC_PATTERN_SG, line, &match)) {
        return nullptr;
    }
    try {
        auto record = std::make_unique<cDbcSgRecord_t>();
        record->name.assign(match.group[1]);
        if (!match.group[2].empty()) {
            dbcParseMuxIndicator(parser, match.group[2], record.get());
        }
        cDbSignalParams_t& params = record->params;
        params.startIndex = static_cast<uint16_t>(dbcParseUnsigned(match.group[3]) & 0xFFFFu);
        params.bitLength = static_cast<uint8_t>(dbcParseUnsigned(match.group[4]) & 0xFFu);
        // The pattern admits only "0" or "1" here and only "+" or "-" in the next group, so one
        // comparison decides each.
        params.byteOrder = match.group[5] == "0" ? BYTE_ORDER_BIG_ENDIAN : BYTE_ORDER_LITTLE_ENDIAN;
        params.valueType = match.group[6] == "+" ? SIGNAL_TYPE_UNSIGNED : SIGNAL_TYPE_SIGNED;
        params.factor = dbcParseDecimal(match.group[7]);
        params.offset = dbcParseDecimal(match.group[8]);
        params.min = dbcParseDecimal(match.group[9]);
        params.max = dbcParseDecimal(match.group[10]);
        // Until here startIndex holds the start bit as written. The conversion depends on the byte
        // order, so it must follow the assignment of byteOrder.
        params.startIndex = dbStartBitToIndex(params.startIndex, params.byteOrder);
        return record.release();
    } catch (const std::bad_alloc&) {
        outOfMemoryNote();
        return nullptr;
    }
}

namespace {

// The number of a range bound, which blanks or tabs may surround.
uint32_t boundValue(std::string_view text) {
    // dbcParseUnsigned reads leading digits only, so " 2" would give 0 if the blank were not
    // skipped. A bound without digits is 0.
    const size_t digits = text.find_first_not_of(" \t");
    return digits == std::string_view::npos ? 0 : dbcParseUnsigned(text.substr(digits));
}

// The ranges behind the first one, each ", from-to" with blanks or tabs around the comma and the
// dash; the pattern has checked the form.
void appendMoreRanges(std::string_view text, std::vector<cDbcMuxRange_t>* ranges) {
    size_t position = text.find(',');
    while (position != std::string_view::npos) {
        const size_t next = text.find(',', position + 1);
        // For ", 2-3, 5-7" the commas are at 0 and 5, so the first piece is the 4 characters "
        // 2-3". Behind the last comma next is npos, which as a count takes the rest, " 5-7".
        const std::string_view range =
            text.substr(position + 1, next == std::string_view::npos ? next : next - position - 1);
        const size_t dash = range.find('-');  // the pattern has put it there
        ranges->push_back(cDbcMuxRange_t{boundValue(range.substr(0, dash)), boundValue(range.substr(dash + 1))});
        position = next;
    }
}

}  // namespace

cDbcSgMulValRecord_t* dbcParseSgMulVal(cDbcParser_t* parser, std::string_view line) {
    cDbcMatch_t match;
    if (!dbcPatternMatch(parser, DBC_PATTERN_SG_MUL_VAL, line, &match)) {
        return nullptr;
    }
    try {
        auto record = std::make_unique<cDbcSgMulValRecord_t>();
        record->msgId = dbcParseUnsigned(match.group[1]);
        record->signalName.assign(match.group[2]);
        record->multiplexorName.assign(match.group[3]);
        // Added without a condition, which is why a parsed record has at least one range: "0-0,
        // 2-3" gives {0, 0} here and {2, 3} from the call below.
        record->ranges.push_back(cDbcMuxRange_t{dbcParseUnsigned(match.group[4]), dbcParseUnsigned(match.group[5])});
        appendMoreRanges(match.group[6], &record->ranges);
        return record.release();
    } catch (const std::bad_alloc&) {
        outOfMemoryNote();
        return nullptr;
    }
}

cDbcSigValtypeRecord_t* dbcParseSigValtype(cDbcParser_t* parser, std::string_view line) {
    cDbcMatch_t match;
    if (!dbcPatternMatch(parser, DBC_PATTERN_SIG_VALTYPE, line, &match)) {
        return nullptr;
    }
    uint32_t valueType = SIGNAL_TYPE_NONE;
    if (match.group[3] == "1") {
        valueType = SIGNAL_TYPE_FLOAT;
    } else if (match.group[3] == "2") {
        valueType = SIGNAL_TYPE_DOUBLE;
    } else {
        // Any other number, such as 0, yields no record, so the loader finds nothing to put in
        // place of the signal's own type.
        return nullptr;
    }
    try {
        auto record = std::make_unique<cDbcSigValtypeRecord_t>();
        record->msgId = dbcParseUnsigned(match.group[1]);
        record->signalName.assign(match.group[2]);
        record->valueType = valueType;
        return record.release();
    } catch (const std::bad_alloc&) {
        outOfMemoryNote();
        return nullptr;
    }
}
