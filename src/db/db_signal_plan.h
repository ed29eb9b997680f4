// Derives a signal's read plan from its params (done once, when the signal is added).
#pragma once

#include "db/db.h"

cDbSignalPlan_t dbSignalPlanMake(const cDbSignalParams_t& params);
