// Loading one DBC file into a database.
#pragma once

#include "core/stream.h"
#include "db/db.h"
#include "db/dbc_parser.h"

// What a load tells its caller beyond the database, for the loading summary.
struct cDbcLoadReport_t {
    // BO_ and SG_ lines that matched no pattern, and the messages and signals left out of the
    // database (each logged at ERROR)
    uint32_t linesLeftOut = 0;
};

// Reads the whole stream from its current position (the start) and builds its database; null for a
// null stream, an empty file, or a failure (logged). The stream stays open; the caller owns the
// database (dbFree). report, when given, is filled as far as the load got.
cDb_t* dbcLoad(cStream_t* stream, cDbcLoadReport_t* report = nullptr);

// Fills the empty database from the parser's records: one message per BO_ record, every signal placed
// in its message or multiplex group. False when a message cannot be added. Left out with their log
// lines: CAN messages whose id has more than 11 bits without the extended mark, signals whose name an
// earlier signal of their message has, and signals that cannot be placed. Signal names lose the bytes
// that would break a CSV file.
bool dbcBuildDb(cDbcParser_t* parser, cDb_t* db);
