// What the program does when memory runs out, in one place.
//
// A failed allocation never becomes a value, a row or a silent skip. The step that meets it (a
// caught std::bad_alloc, a null from malloc, a container that could not grow) calls
// outOfMemoryNote() and then fails as it fails for any other reason (false, null, an error
// code): what it was building goes nowhere, and nothing goes on as if the allocation had been
// made (no payload cleared and filled with zeros, no byte left out of a message, no value left
// out of a row). The MDF layer, which knows nothing of this module, throws std::bad_alloc and the
// bus-log reader notes it. Once the mark is set, the conversion of an input hands on no further
// frame, and when the input ends it takes the mark: the input fails (bit 8), is never deleted,
// and the log says once "Out of memory while converting <file>"; the rows written before stay, as
// for a damaged input. A mark set outside any input (options, databases, the handler chain)
// fails the run with "Out of memory" before any input is read. A step whose own message already
// says that memory ran out (the read-ahead block of an input, a path option) keeps that line as
// the only one.
#pragma once

// Marks that an allocation failed; the step that fails because of it need not log anything.
void outOfMemoryNote();

// True when an allocation failed since the last take; the mark stays.
bool outOfMemoryNoted();

// True when an allocation failed since the last call; clears the mark.
bool outOfMemoryTake();
