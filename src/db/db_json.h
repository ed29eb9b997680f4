// The JSON text of a database, as written by --dbdump: one line, fixed key order.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "db/db.h"

// The whole database as one JSON object; empty for a null db.
std::string dbToJson(const cDb_t* db);
// The messages array, in ascending key order.
std::string dbMsgsToJson(const std::map<uint32_t, cDbMsg_t>& messages);
// A signals array, each signal with its multiplex groups nested to any depth.
std::string dbSignalsToJson(const std::vector<cDbSignal_t>& signals);
