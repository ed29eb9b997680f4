// The frame-handler interface: a chain of handlers driven per input file through three operations,
// and the record that describes the current input file.
//
// Three handlers implement the table, in the order a frame passes them (pipeline/handler_chain.h
// builds the chain): the transport-protocol handler (cTpHandler_t, tp_handler.h) reassembles
// multi-frame messages, the MUX handler (cMuxHandler_t, mux_handler.h) unpacks carriers and hands
// their frames back to the transport-protocol handler, and the CSV writer (cCsvWriter_t,
// csv_writer.h) decodes the frames into rows at the end of the chain. The input reader calls the
// first; when no reassembly is configured, that is the writer.
#pragma once

#include <cstdint>
#include <string>

#include "frame/bus_msg.h"

// What the handlers learn about the current input file. The holder owns the strings.
struct cFileInfo_t {
    std::string inputPath;     // relative to the common input root
    std::string outputPath;    // left empty, read by nothing: the CSV writer builds the output path
    std::string serialNumber;  // empty: not found
    double startTime = 0.0;    // seconds since 1970-01-01 00:00:00 UTC
    uint32_t session = 0;      // 0: not found
    uint32_t split = 0;        // 0: not found
};

struct cBusMsgHandler_t;

struct cBusMsgHandlerOps_t {
    // The frame belongs to the caller and is valid only during the call; it may be changed in place.
    bool (*onMsg)(cBusMsgHandler_t* self, cBusMsgHelper_t* frame);
    // continued: 1 when the file continues the previous input file of the same logger, else 0.
    bool (*onNewFile)(cBusMsgHandler_t* self, const cFileInfo_t* file, uint8_t continued);
    bool (*onEndFile)(cBusMsgHandler_t* self, const cFileInfo_t* file);
};

// The head of every frame handler; concrete handlers derive from it (it stays the first member).
struct cBusMsgHandler_t {
    const cBusMsgHandlerOps_t* ops;
};

// The head of every handler that forwards: the next handler (never null) directly after the ops.
struct cBusMsgForwardingHandler_t : cBusMsgHandler_t {
    cBusMsgHandler_t* next;
};

// The base operation in all three slots: does nothing and refuses, whatever its arguments.
bool busMsgHandlerBaseOp(cBusMsgHandler_t* self, cBusMsgHelper_t* frame);
bool busMsgHandlerBaseOp(cBusMsgHandler_t* self, const cFileInfo_t* file, uint8_t continued);
bool busMsgHandlerBaseOp(cBusMsgHandler_t* self, const cFileInfo_t* file);

extern const cBusMsgHandlerOps_t busMsgHandlerBaseOps;

// Installs busMsgHandlerBaseOps; false (nothing changed) for a null handler. Every handler
// constructor calls it before installing its own table.
bool busMsgHandlerInit(cBusMsgHandler_t* handler);

// Calls through a handler's table; false for a null handler, a null table or a null slot.
bool busMsgHandlerOnMsg(cBusMsgHandler_t* handler, cBusMsgHelper_t* frame);
bool busMsgHandlerOnNewFile(cBusMsgHandler_t* handler, const cFileInfo_t* file, uint8_t continued);
bool busMsgHandlerOnEndFile(cBusMsgHandler_t* handler, const cFileInfo_t* file);

// The onEndFile of handlers derived from cBusMsgForwardingHandler_t that have nothing of their own
// to finish: false for a null self, otherwise the next handler's result.
bool busMsgHandlerForwardEndFile(cBusMsgHandler_t* self, const cFileInfo_t* file);
