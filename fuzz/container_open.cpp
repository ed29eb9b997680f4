// Feeds arbitrary bytes to the container probe and both openers, then reads the content back.
#include <cstddef>
#include <cstdint>

#include "core/container.h"
#include "core/streams.h"

namespace {

constexpr uint32_t fuzzMaxIterations = 64;  // keeps each input fast; the count is checked by the opener

uint32_t iterationsOf(const uint8_t* data, size_t size) {
    if (size < 36) {
        return 0;
    }
    return (uint32_t{data[32]} << 24) | (uint32_t{data[33]} << 16) | (uint32_t{data[34]} << 8) | data[35];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cStream_t* source = streamMemoryCreate();
    if (source == nullptr) {
        return 0;
    }
    if (size > 0) {
        streamWrite(source, data, size);
    }
    cContainerHeader_t header;
    if (containerProbe(source, &header)) {
        cStream_t* opened = nullptr;
        if (header.type == CONTAINER_TYPE_COMPRESSED) {
            opened = containerOpenCompressed(source, &header);
        } else if (header.type == CONTAINER_TYPE_ENCRYPTED && iterationsOf(data, size) <= fuzzMaxIterations) {
            opened = containerOpenEncrypted(source, &header, "fuzz");
        }
        if (opened != nullptr) {
            uint8_t chunk[4096];
            streamSeek(opened, 0, STREAM_SEEK_SET);
            while (streamRead(opened, chunk, sizeof(chunk)) > 0) {
            }
            streamClose(opened);
        }
    }
    streamClose(source);
    return 0;
}
