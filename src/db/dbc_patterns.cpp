#include "db/dbc_pattern.h"

#include "core/log.h"
#include "db/pcre_pattern.h"

#include <new>

const char* const dbcPatternTexts[DBC_PATTERN_COUNT] = {
    // Tools write blanks before the colon (BO_ 869 DSU_CRUISE : 7 DSU).
    R"re(^BO_ (\d+) ([[:graph:]]+)[ \t]*: (\d+) ([[:graph:]]+)$)re",
    // Numbers may carry a plus sign (4.29497e+09, [-128|+127]), and tokens may stand apart by runs of
    // blanks or tabs (SG_ Name M  : ...): editors write them so.
    R"re(^SG_[ \t]+([[:graph:]]+)[ \t]+([0-9mM]*)[ \t]*:[ \t]+(\d+)\|(\d+)@(0|1)(\+|\-)[ \t]+\(([0-9eE\.\-\+]+),([0-9eE\.\-\+]+)\)[ \t]+\[([0-9eE\.\-\+]+)\|([0-9eE\.\-\+]+)\].*$)re",
    R"re(^(m*)(\d*)(M*)$)re",
    // Several ranges stand apart by commas (0-0, 2-3), as the DBC format has them.
    R"re(^SG_MUL_VAL_ (\d*) ([[:graph:]]+) ([[:graph:]]+) (\d*)-(\d*)((?:[ \t]*,[ \t]*\d*-\d*)*);?$)re",
    R"re(^BA_DEF_\s+(BU_|BO_|SG_)?\s+"([[:graph:]]+)"\s+(INT|FLOAT|STRING|ENUM)\s+([[:ascii:]]+)?;$)re",
    R"re(^BA_DEF_DEF_\s+"([[:graph:]]+)"\s+([[:graph:]]+);$)re",
    R"re(^BA_ "([[:graph:]]+)" ?(BU_|BO_|SG_)* ?(\d+)* ?([[:graph:]]+)* ([[:ascii:]]+);$)re",
    R"re(^SIG_VALTYPE_ (\d+) ([[:graph:]]+) : (\d+);$)re",
};

// The BA_ pattern repeats "(\d+)*" and "([[:graph:]]+)*", which a backtracking engine explores in
// exponential time on a long last word (a 20-character value already exceeds PCRE2's match limit).
// Written as options, they match the same lines with the same group texts: the word group is always
// followed by a blank, so only a whole run of printable characters can end it, and the first way
// the engine finds to end either group at a position is a single repetition. The exact pattern is
// tried first under a small match limit; when the engine gives up, this form decides.
const char* const dbcBaLinearPatternText =
    R"re(^BA_ "([[:graph:]]+)" ?(BU_|BO_|SG_)* ?(\d+)? ?([[:graph:]]+)? ([[:ascii:]]+);$)re";

namespace {

constexpr uint32_t baMatchLimit = 10000;

// "$" is the end of the line only; a line never holds a line feed anyway.
bool compile(const char* text, cPcrePattern_t* compiled) { return compiled->compile(text, PCRE2_DOLLAR_ENDONLY); }

bool isResourceFailure(int rc) {
    return rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT ||
           rc == PCRE2_ERROR_JIT_STACKLIMIT || rc == PCRE2_ERROR_NOMEMORY;
}

}  // namespace

struct cDbcPattern_t {
    cPcrePattern_t primary;
    cPcrePattern_t linear;  // only for the BA_ pattern
    pcre2_match_context* limited = nullptr;

    ~cDbcPattern_t() { pcre2_match_context_free(limited); }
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
        return nullptr;
    }
    bool ok = compile(dbcPatternTexts[slot], &pattern->primary);
    if (ok && slot == DBC_PATTERN_BA) {
        ok = compile(dbcBaLinearPatternText, &pattern->linear);
        pattern->limited = ok ? pcre2_match_context_create(nullptr) : nullptr;
        ok = pattern->limited != nullptr && pcre2_set_match_limit(pattern->limited, baMatchLimit) == 0;
    }
    if (!ok) {
        patternFree(pattern);
        return nullptr;
    }
    return pattern;
}

void takeGroups(const cPcrePattern_t& compiled, int rc, std::string_view line, cDbcMatch_t* match) {
    for (uint32_t group = 0; group < DBC_MAX_GROUPS; ++group) {
        match->group[group] = compiled.group(line, rc, static_cast<int>(group));
    }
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
    cDbcPattern_t* pattern = parser->patterns[slot];
    int rc = pattern->primary.match(line, 0, pattern->limited);
    if (rc > 0) {
        takeGroups(pattern->primary, rc, line, match);
        return true;
    }
    if (isResourceFailure(rc) && pattern->linear.compiled()) {
        rc = pattern->linear.match(line);
        if (rc > 0) {
            takeGroups(pattern->linear, rc, line, match);
            return true;
        }
    }
    return false;
}
