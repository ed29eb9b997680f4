// Loading one DBC file into a database.
#pragma once

#include "core/stream.h"
#include "db/db.h"
#include "db/dbc_parser.h"

// Reads the whole stream from its current position (the start) and builds its database; null for a
// null stream, an empty file, or a failure (logged). The stream stays open; the caller owns the
// database (dbFree).
cDb_t* dbcLoad(cStream_t* stream);

// Fills the empty database from the parser's records: one message per BO_ record, every signal placed
// in its message or multiplex group. False when a message cannot be added; signals that cannot be
// placed are logged and left out.
bool dbcBuildDb(cDbcParser_t* parser, cDb_t* db);
