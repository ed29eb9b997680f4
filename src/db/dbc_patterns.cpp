#include "db/dbc_pattern.h"

#include "core/log.h"
#include "core/out_of_memory.h"
#include "db/pcre_pattern.h"

#include <new>

// Tokens stand apart by any run of blanks or tabs, and where a separator (: ; , ( ) [ ] | @ -) stands
// between them the run may be empty too, as DBC editors and other readers write and take them. A name
// runs up to the next blank, so a name followed directly by a colon ends before the last colon that
// lets the rest of the line match. Numbers may carry a plus sign (4.29497e+09, [-128|+127]).
const char* const dbcPatternTexts[DBC_PATTERN_COUNT] = {
    R"re(^BO_[ \t]+(\d+)[ \t]+([[:graph:]]+)[ \t]*:[ \t]*(\d+)[ \t]+([[:graph:]]+)$)re",
    R"re(^SG_[ \t]+([[:graph:]]+)(?:[ \t]+([0-9mM]*))?[ \t]*:[ \t]*(\d+)[ \t]*\|[ \t]*(\d+)[ \t]*@[ \t]*(0|1)(\+|\-))re"
    R"re([ \t]*\([ \t]*([0-9eE\.\-\+]+)[ \t]*,[ \t]*([0-9eE\.\-\+]+)[ \t]*\))re"
    R"re([ \t]*\[[ \t]*([0-9eE\.\-\+]+)[ \t]*\|[ \t]*([0-9eE\.\-\+]+)[ \t]*\].*$)re",
    R"re(^(m*)(\d*)(M*)$)re",
    // Several ranges stand apart by commas (0-0, 2-3), as the DBC format has them.
    R"re(^SG_MUL_VAL_[ \t]+(\d*)[ \t]+([[:graph:]]+)[ \t]+([[:graph:]]+)[ \t]+(\d*)[ \t]*-[ \t]*?(\d*))re"
    R"re(((?:[ \t]*,[ \t]*\d*[ \t]*-[ \t]*\d*)*)[ \t]*;?$)re",
    // A network definition has no object word; a type without values may meet the ";" directly.
    R"re(^BA_DEF_\s+(?:(BU_|BO_|SG_)\s+)?"([[:graph:]]+)"\s+(INT|FLOAT|STRING|ENUM)(?:\s+([[:ascii:]]+)?)?;$)re",
    R"re(^BA_DEF_DEF_\s+"([[:graph:]]+)"\s+([[:graph:]]+)[ \t]*;$)re",
    // Object word, id and object name are each optional and each takes the blanks in front of it; the
    // id and the name take their whole run of characters. So the engine tries each way of splitting a
    // line once, and a long value costs linear time. A network value's words are rejoined by the parser.
    R"re(^BA_[ \t]+"([[:graph:]]+)"(?:[ \t]*+(?:BU_|BO_|SG_)*(BU_|BO_|SG_))?(?:[ \t]*+(\d++))?)re"
    R"re((?:[ \t]*+([[:graph:]]++))?[ \t]++([[:ascii:]]+);$)re",
    R"re(^SIG_VALTYPE_[ \t]+(\d+)[ \t]+([[:graph:]]+)[ \t]*:[ \t]*(\d+)[ \t]*;$)re",
};

struct cDbcPattern_t {
    cPcrePattern_t compiled;
};

namespace {

void patternFree(cDbcPattern_t* pattern) {
    if (pattern == nullptr) {
        return;
    }
    delete pattern;
}

cDbcPattern_t* patternCreate(uint32_t slot) {
    cDbcPattern_t* pattern = new (std::nothrow) cDbcPattern_t;
    if (pattern == nullptr) {
        outOfMemoryNote();
        return nullptr;
    }
    // "$" is the end of the line only; a line never holds a line feed anyway.
    if (!pattern->compiled.compile(dbcPatternTexts[slot], PCRE2_DOLLAR_ENDONLY)) {
        patternFree(pattern);
        return nullptr;
    }
    return pattern;
}

}  // namespace

bool dbcParserCompile(cDbcParser_t* parser) {
    for (uint32_t slot = 0; slot < DBC_PATTERN_COUNT; ++slot) {
        if (parser->patterns[slot] != nullptr) {
            continue;
        }
        parser->patterns[slot] = patternCreate(slot);
        if (parser->patterns[slot] == nullptr) {
            LOG_FATAL("Could not compile DBC line pattern %u", slot + 1);
            return false;
        }
    }
    return true;
}

void dbcParserRelease(cDbcParser_t* parser) {
    for (cDbcPattern_t*& pattern : parser->patterns) {
        patternFree(pattern);
        pattern = nullptr;
    }
    parser->busKind = BUS_KIND_NONE;
    parser->curMsgId = 0;
    parser->curMsgDropped = 1;
    parser->lineNumber = 0;
    parser->linesLeftOut = 0;
    parser->boRecords.clear();
    parser->sgRecords.clear();
    parser->sgMulValRecords.clear();
    parser->baDefRecords.clear();
    parser->baDefDefRecords.clear();
    parser->baRecords.clear();
    parser->sigValtypeRecords.clear();
    parser->baIndex.clear();
}

cDbcParser_t::~cDbcParser_t() { dbcParserRelease(this); }

bool dbcPatternMatch(cDbcParser_t* parser, uint32_t slot, std::string_view line, cDbcMatch_t* match) {
    if (parser == nullptr || slot >= DBC_PATTERN_COUNT || parser->patterns[slot] == nullptr) {
        return false;
    }
    const size_t nul = line.find('\0');
    if (nul != std::string_view::npos) {
        line = line.substr(0, nul);
    }
    cPcrePattern_t& compiled = parser->patterns[slot]->compiled;
    const int rc = compiled.match(line);
    if (rc <= 0) {
        return false;
    }
    for (uint32_t group = 0; group < DBC_MAX_GROUPS; ++group) {
        match->group[group] = compiled.group(line, rc, static_cast<int>(group));
    }
    return true;
}
