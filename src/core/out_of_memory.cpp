#include "core/out_of_memory.h"

namespace {

// The program runs on one thread; the mark is read once per input and once per run.
bool outOfMemory = false;

}  // namespace

void outOfMemoryNote() { outOfMemory = true; }

bool outOfMemoryNoted() { return outOfMemory; }

bool outOfMemoryTake() {
    const bool taken = outOfMemory;
    outOfMemory = false;
    return taken;
}
