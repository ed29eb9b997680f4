// The stream that a container opener answers (internal to the container layers): it serves every
// operation from the memory stream holding the layer's whole content, and closing it closes that too.
#pragma once

#include "core/container.h"

struct cContainerStream_t : cStream_t {
    cContainerHeader_t header;
    cStream_t* content;  // memory stream, owned; null until the opener makes it
};

// Null when memory runs out.
cContainerStream_t* containerStreamCreate(const cContainerHeader_t* header);
