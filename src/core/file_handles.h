// Room for one more open file. An open that fails because the process has no file handle left asks
// the holder of many open files (one that keeps them open rather than reopen them) to close some,
// and tries again.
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
