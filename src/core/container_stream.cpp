// The content stream of both container layers: forwards to the unpacked content.
#include "core/container_stream.h"

#include <cstdlib>

#include "core/out_of_memory.h"

namespace {

int64_t containerStreamRead(cStream_t* self, void* destination, uint64_t count);
int64_t containerStreamWrite(cStream_t* self, const void* source, uint64_t count);
int64_t containerStreamTell(cStream_t* self);
int64_t containerStreamSeek(cStream_t* self, int64_t offset, uint32_t whence);
int32_t containerStreamClose(cStream_t* self);

// The entries are positional: read, write, tell, seek, close.
const cStreamOps_t containerStreamOps = {containerStreamRead, containerStreamWrite, containerStreamTell,
                                         containerStreamSeek, containerStreamClose};

// The downcast holds because containerStreamCreate is what installs this table, on an object of
// that type. The forwarding operations rely on the opener having set content.
cStream_t* contentOf(cStream_t* self) { return static_cast<cContainerStream_t*>(self)->content; }

int64_t containerStreamRead(cStream_t* self, void* destination, uint64_t count) {
    return streamRead(contentOf(self), destination, count);
}
int64_t containerStreamWrite(cStream_t* self, const void* source, uint64_t count) {
    return streamWrite(contentOf(self), source, count);
}
int64_t containerStreamTell(cStream_t* self) { return streamTell(contentOf(self)); }
int64_t containerStreamSeek(cStream_t* self, int64_t offset, uint32_t whence) {
    return streamSeek(contentOf(self), offset, whence);
}
int32_t containerStreamClose(cStream_t* self) {
    if (self == nullptr) {
        return 0;
    }
    // The content goes first because its pointer lives inside self. The caller gets the result of
    // closing the content, and self is gone afterwards whatever that result is.
    int32_t result = streamClose(contentOf(self));
    std::free(self);
    return result;
}

}  // namespace

cContainerStream_t* containerStreamCreate(const cContainerHeader_t* header) {
    auto* container = static_cast<cContainerStream_t*>(std::calloc(1, sizeof(cContainerStream_t)));
    if (container == nullptr) {
        outOfMemoryNote();
        return nullptr;
    }
    container->ops = &containerStreamOps;
    container->header = *header;
    return container;
}
