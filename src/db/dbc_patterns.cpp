#include "db/dbc_pattern.h"

#include "core/log.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstring>
#include <new>

const char* const dbcPatternTexts[DBC_PATTERN_COUNT] = {
    // Tools write blanks before the colon (BO_ 869 DSU_CRUISE : 7 DSU).
    R"re(^BO_ (\d+) ([[:graph:]]+)[ \t]*: (\d+) ([[:graph:]]+)$)re",
    // Numbers may carry a plus sign (4.29497e+09, [-128|+127]), and tokens may stand apart by runs of
    // blanks or tabs (SG_ Name M  : ...): editors write them so.
    R"re(^SG_[ \t]+([[:graph:]]+)[ \t]+([0-9mM]*)[ \t]*:[ \t]+(\d+)\|(\d+)@(0|1)(\+|\-)[ \t]+\(([0-9eE\.\-\+]+),([0-9eE\.\-\+]+)\)[ \t]+\[([0-9eE\.\-\+]+)\|([0-9eE\.\-\+]+)\].*$)re",
    R"re(^(m*)(\d*)(M*)$)re",
    R"re(^SG_MUL_VAL_ (\d*) ([[:graph:]]+) ([[:graph:]]+) (\d*)-(\d*);?$)re",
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

struct cCompiled_t {
    pcre2_code* code = nullptr;
    pcre2_match_data* matchData = nullptr;
};

bool compile(const char* text, cCompiled_t* compiled) {
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    // "$" is the end of the line only; a line never holds a line feed anyway.
    compiled->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text), PCRE2_ZERO_TERMINATED,
                                   PCRE2_DOLLAR_ENDONLY, &errorCode, &errorOffset, nullptr);
    if (compiled->code == nullptr) {
        return false;
    }
    // Without JIT support the interpreter runs instead, with the same results.
    pcre2_jit_compile(compiled->code, PCRE2_JIT_COMPLETE);
    compiled->matchData = pcre2_match_data_create_from_pattern(compiled->code, nullptr);
    return compiled->matchData != nullptr;
}

void release(cCompiled_t* compiled) {
    pcre2_match_data_free(compiled->matchData);
    pcre2_code_free(compiled->code);
    *compiled = cCompiled_t{};
}

bool isResourceFailure(int rc) {
    return rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT ||
           rc == PCRE2_ERROR_JIT_STACKLIMIT || rc == PCRE2_ERROR_NOMEMORY;
}

}  // namespace

struct cDbcPattern_t {
    cCompiled_t primary;
    cCompiled_t linear;  // only for the BA_ pattern
    pcre2_match_context* limited = nullptr;
};

namespace {

void patternFree(cDbcPattern_t* pattern) {
    if (pattern == nullptr) {
        return;
    }
    release(&pattern->primary);
    release(&pattern->linear);
    pcre2_match_context_free(pattern->limited);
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

// Number of groups set (rc of pcre2_match) or a value <= 0 for no match.
int run(const cCompiled_t& compiled, pcre2_match_context* context, std::string_view line) {
    return pcre2_match(compiled.code, reinterpret_cast<PCRE2_SPTR>(line.data()), line.size(), 0, 0,
                       compiled.matchData, context);
}

void takeGroups(const cCompiled_t& compiled, int rc, std::string_view line, cDbcMatch_t* match) {
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(compiled.matchData);
    for (uint32_t group = 0; group < DBC_MAX_GROUPS; ++group) {
        match->group[group] = std::string_view();
        if (group < static_cast<uint32_t>(rc) && ovector[2 * group] != PCRE2_UNSET) {
            match->group[group] = line.substr(ovector[2 * group], ovector[2 * group + 1] - ovector[2 * group]);
        }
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
    const cDbcPattern_t* pattern = parser->patterns[slot];
    int rc = run(pattern->primary, pattern->limited, line);
    if (rc > 0) {
        takeGroups(pattern->primary, rc, line, match);
        return true;
    }
    if (isResourceFailure(rc) && pattern->linear.code != nullptr) {
        rc = run(pattern->linear, nullptr, line);
        if (rc > 0) {
            takeGroups(pattern->linear, rc, line, match);
            return true;
        }
    }
    return false;
}
