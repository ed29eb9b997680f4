/*
 * Compiles a pattern, runs it and cuts the groups out of the text. Each match overwrites the one
 * matchData, so groups must be read before the next match, with the same text and the rc it
 * returned.
 */
#include "db/pcre_pattern.h"

cPcrePattern_t::~cPcrePattern_t() {
    pcre2_match_data_free(matchData);
    pcre2_code_free(code);
}

bool cPcrePattern_t::compile(const char* pattern, uint32_t options, bool lineFeedNewline) {
    pcre2_compile_context* context = nullptr;
    if (lineFeedNewline) {
        context = pcre2_compile_context_create(nullptr);
        if (context == nullptr || pcre2_set_newline(context, PCRE2_NEWLINE_LF) != 0) {
            pcre2_compile_context_free(context);
            return false;
        }
    }
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, options, &errorCode,
                         &errorOffset, context);
    pcre2_compile_context_free(context);
    if (code == nullptr) {
        return false;
    }
    // Without JIT support the interpreter runs instead, with the same results.
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    // Set only once everything else has succeeded, which is why compiled() tests this pointer.
    matchData = pcre2_match_data_create_from_pattern(code, nullptr);
    return matchData != nullptr;
}

int cPcrePattern_t::match(std::string_view text, size_t offset, pcre2_match_context* context) {
    return pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), offset, 0, matchData, context);
}

std::string_view cPcrePattern_t::group(std::string_view text, int rc, int i) const {
    // rc is one more than the highest group set, so later groups are cut off by i >= rc; a skipped
    // group below it is marked PCRE2_UNSET.
    if (i >= rc || start(i) == PCRE2_UNSET) {
        return std::string_view();
    }
    return text.substr(start(i), end(i) - start(i));
}
