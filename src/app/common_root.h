// The one parent folder that every input of a run lies in.
#pragma once

#include "app/options.h"

// Sets commonRoot and makes the inputs relative to it; on false *exitCode says why.
bool optionsFindCommonRoot(cOptions_t* options, int* exitCode);
