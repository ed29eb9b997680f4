// The converter's run from the command line to the exit code: options, handler chain, conversion of
// every input, summaries on standard output.
#pragma once

#include <cstdint>

#include "db/db.h"

struct cTpHandler_t;
struct cMuxHandler_t;

// The whole run; answers the exit code (an eExitCode_t value or an OR of them).
int programMain(int argc, char** argv);

// Registers reassembly and MUX unpacking for the CAN databases; true when at least one reassembly
// configuration was attempted, so that frames must pass through the transport-protocol handler.
bool programConfigureTransport(const cDbChannelMap_t& canDbs, cTpHandler_t* tp, cMuxHandler_t* mux);
