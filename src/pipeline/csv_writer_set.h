// The CSV writer's current output set: the files it holds open, how they are let go, and the multiplex group
// that names a file. Internal to the writer.
#pragma once

#include "pipeline/csv_writer.h"

// Closes every file of the set and empties it; failed closes are reported like failed writes.
void csvWriterCloseSet(cCsvWriter_t* writer);
// Hands the buffered rows of every open file to the system; failures are reported like failed writes.
void csvWriterFlushSet(cCsvWriter_t* writer);
// Logs the failure once per file (ERROR) and marks the current input as failed.
void csvWriterReportWriteFailure(cCsvWriter_t* writer, cCsvFile_t* file);
// The group whose signals decoding placed behind a multiplexor: the first with from <= value <= to, compared
// in f64 as decoding compares them, so that a value of 2.5 or 2^32 + 3 selects no group.
const cDbMuxGroup_t* csvWriterSelectedGroup(const std::vector<cDbMuxGroup_t>& groups, double value);
