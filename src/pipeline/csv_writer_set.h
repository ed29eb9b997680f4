// The CSV writer's current output set: the files it holds open, and how they are let go. Internal to the writer.
#pragma once

#include "pipeline/csv_writer.h"

// Closes every file of the set and empties it; failed closes are reported like failed writes.
void csvWriterCloseSet(cCsvWriter_t* writer);
// Hands the buffered rows of every open file to the system; failures are reported like failed writes.
void csvWriterFlushSet(cCsvWriter_t* writer);
// Logs the failure once per file (ERROR) and marks the current input as failed.
void csvWriterReportWriteFailure(cCsvWriter_t* writer, cCsvFile_t* file);
