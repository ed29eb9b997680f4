// Recognises a container by its 20-byte header.
#include <cstring>

#include "core/container.h"

bool containerProbe(cStream_t* s, cContainerHeader_t* out) {
    if (s == nullptr || out == nullptr) {
        return false;
    }
    streamSeek(s, 0, STREAM_SEEK_SET);
    cFieldReader_t reader;
    fieldReaderInit(&reader, s);
    // Every field is read even after one has failed; only all six together make a header.
    bool ok = fieldReaderBytes(&reader, out->magic, sizeof(out->magic));
    ok = fieldReaderU8(&reader, &out->flags) && ok;
    ok = fieldReaderU8(&reader, &out->crcFlag) && ok;
    ok = fieldReaderU8(&reader, &out->type) && ok;
    ok = fieldReaderU8(&reader, &out->version) && ok;
    ok = fieldReaderU32Be(&reader, &out->deviceId) && ok;
    return ok && std::memcmp(out->magic, "Generic File", sizeof(out->magic)) == 0;
}
