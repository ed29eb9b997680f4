// Room for one more open file. The CSV writer keeps its whole output set open; when the process has
// no file handle left, an open anywhere asks the holder of those files to let the least recently
// used of them go, and tries again.
#pragma once

#include "core/platform.h"

struct cHandleRoom_t {
    bool (*makeRoom)(void* holder);  // closes some of the holder's files; false when it had none open
    void* holder;
};

// Runs openStep (answering something that tests false on failure) until it succeeds, fails for
// another reason than a lack of handles, or room (may be null) has nothing left to close.
template <typename OpenStep>
auto handleRoomOpen(const cHandleRoom_t* room, OpenStep openStep) {
    for (;;) {
        platformClearLastError();
        auto opened = openStep();
        if (opened || !platformLacksFileHandles() || room == nullptr || room->makeRoom == nullptr ||
            !room->makeRoom(room->holder)) {
            return opened;
        }
    }
}
