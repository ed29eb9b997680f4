// The converter's run from the command line to the exit code: options, handler chain, conversion of
// every input, summaries on standard output.
#pragma once

// The whole run; answers the exit code (an eExitCode_t value or an OR of them).
int programMain(int argc, char** argv);

