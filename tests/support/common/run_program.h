// Runs an executable in a working folder and waits for it, as a user's shell would.
#pragma once

#include <string>
#include <vector>

struct ProgramRun {
    int exitCode;     // the process's exit code; -1 when it did not exit normally
    std::string out;  // standard output
    std::string err;  // standard error
    long peakResidentKiB;  // the child's peak resident memory; counts this process's pages it held before exec
};

ProgramRun runProgram(const std::string& executable, const std::vector<std::string>& arguments,
                      const std::string& workingFolder);
