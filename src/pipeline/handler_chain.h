// The chain of frame handlers a run drives, built back to front: the CSV writer, the MUX handler in
// front of it, the transport-protocol handler in front of that, and the MUX handler pointed back at
// the transport-protocol handler so that the frames it unpacks pass through reassembly again.
// Reassembly and MUX unpacking are configured from the CAN databases (the LIN ones configure
// nothing). Frames enter at the transport-protocol handler when any reassembly configuration was
// attempted, else at the writer, and the other two handlers receive nothing.
#pragma once

#include <cstdint>

#include "core/fs.h"
#include "db/db.h"
#include "frame/bus_msg_handler.h"
#include "pipeline/csv_writer.h"
#include "pipeline/mux_handler.h"
#include "pipeline/tp_handler.h"

struct cHandlerChain_t {
    cCsvWriter_t* writer = nullptr;
    cMuxHandler_t* mux = nullptr;
    cTpHandler_t* tp = nullptr;
    cBusMsgHandler_t* first = nullptr;  // where the input reader hands in the frames
};

// Builds and configures the whole chain into chain (which starts empty). False when a handler
// cannot be created or the MUX target cannot be set; what was built stays in chain for
// handlerChainFree. A configuration that fails is logged and leaves its message without
// reassembly or MUX unpacking.
bool handlerChainBuild(cHandlerChain_t* chain, cFileSystem_t* outputBase, const cDbChannelMap_t* canDbs,
                       const cDbChannelMap_t* linDbs, uint8_t noAppendRoot, uint8_t concat, uint8_t pgnSrcMerge,
                       uint8_t pgnDstMerge);
// Frees the transport-protocol handler, the MUX handler and the writer, in that order, each when it
// exists, and leaves chain empty.
void handlerChainFree(cHandlerChain_t* chain);
