// The password file: quoted key-value pairs picked out of a JSON-like text by one pattern.
#include "app/exit_codes.h"
#include "app/options.h"

#include "core/fs.h"
#include "core/log.h"
#include "core/path.h"
#include "core/stream.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstring>
#include <new>
#include <string>

namespace {

// A pair: "key" : "password", then an optional comma, white space around each part. The pattern as
// the file format is defined starts with "\s*" as well; that only moves where a match begins, never
// which pair it finds or where it ends (white space cannot be a quote), and it makes a search
// through a long blank run quadratic in the interpreter (a megabyte of blanks took minutes).
const char* const passwordPairPattern = R"re("(default|[a-fA-F\d]*)"\s*:\s*"(.*?)"\s*,?\s*)re";

constexpr uint64_t readChunkSize = 64 * 1024;

struct cCompiledPattern_t {
    pcre2_code* code = nullptr;
    pcre2_match_data* matchData = nullptr;

    ~cCompiledPattern_t() {
        pcre2_match_data_free(matchData);
        pcre2_code_free(code);
    }
};

bool compilePattern(cCompiledPattern_t* compiled) {
    // "." stops at a line feed only, whatever newline convention the library was built with.
    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    if (context == nullptr || pcre2_set_newline(context, PCRE2_NEWLINE_LF) != 0) {
        pcre2_compile_context_free(context);
        return false;
    }
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    compiled->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(passwordPairPattern), PCRE2_ZERO_TERMINATED, 0,
                                   &errorCode, &errorOffset, context);
    pcre2_compile_context_free(context);
    if (compiled->code == nullptr) {
        return false;
    }
    // Without JIT support the interpreter runs instead, with the same results.
    pcre2_jit_compile(compiled->code, PCRE2_JIT_COMPLETE);
    compiled->matchData = pcre2_match_data_create_from_pattern(compiled->code, nullptr);
    return compiled->matchData != nullptr;
}

// Reads up to size bytes in chunks, so that a size the stream misreports (a folder's, say) costs
// no allocation of that size. True only when all of them arrived.
bool readWhole(cStream_t* stream, int64_t size, std::string* content) {
    if (size < 0) {
        return false;
    }
    const uint64_t expected = static_cast<uint64_t>(size);
    try {
        while (content->size() < expected) {
            uint64_t want = expected - content->size();
            if (want > readChunkSize) {
                want = readChunkSize;
            }
            const size_t had = content->size();
            content->resize(had + want);
            const int64_t got = streamRead(stream, content->data() + had, want);
            if (got <= 0) {
                content->resize(had);
                return false;
            }
            content->resize(had + static_cast<uint64_t>(got));
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace

bool optionsParsePasswords(const char* text, cPasswordMap_t* passwords) {
    cCompiledPattern_t pattern;
    if (!compilePattern(&pattern)) {
        return false;
    }
    if (text == nullptr) {
        return true;
    }
    const PCRE2_SIZE length = std::strlen(text);
    PCRE2_SIZE offset = 0;
    while (offset < length) {
        const int rc = pcre2_match(pattern.code, reinterpret_cast<PCRE2_SPTR>(text), length, offset, 0,
                                   pattern.matchData, nullptr);
        if (rc < 3) {
            break;  // no further pair (or the engine gave up, which ends the search the same way)
        }
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(pattern.matchData);
        std::string key(text + ovector[2], ovector[3] - ovector[2]);
        std::string password(text + ovector[4], ovector[5] - ovector[4]);
        if (!passwords->emplace(std::move(key), std::move(password)).second) {
            LOG_WARN("Failed to insert key for \"%.*s\" in password storage", static_cast<int>(ovector[3] - ovector[2]),
                     text + ovector[2]);
        }
        // Every match holds at least its four quotes and colon, so the search always moves on.
        offset = ovector[1];
    }
    return true;
}

bool optionsLoadPasswords(cOptions_t* options, int* exitCode) {
    (void)exitCode;  // every failure here leaves the caller's EXITCODE_FAILURE
    const bool named = !options->passwordFile.empty();
    if (options->passwordFile.size() > 1) {
        return false;
    }
    std::string path;
    if (named) {
        path = options->passwordFile.front();
    } else {
        path = "passwords.json";
        pathNormalize(&path);
    }

    cStream_t* stream = fsLocalOpenRegularFile(path);
    if (stream == nullptr) {
        if (!named) {
            return true;
        }
        LOG_ERROR("Failed to open password file at %s", path.c_str());
        return false;
    }

    std::string content;
    const bool complete = readWhole(stream, streamSize(stream), &content);
    bool ok = true;
    // A file that could not be read whole loads no password, as an absent default file does.
    if (complete && !optionsParsePasswords(content.c_str(), &options->reader.passwords)) {
        LOG_ERROR("Could not parse password file");
        ok = false;
    }
    streamClose(stream);
    return ok;
}
