#include "support/common/run_program.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/common/captured_stderr.h"

ProgramRun runProgram(const std::string& executable, const std::vector<std::string>& arguments,
                      const std::string& workingFolder) {
    std::vector<std::string> texts = arguments;
    texts.insert(texts.begin(), executable);
    std::vector<char*> argv;
    for (std::string& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);

    // The child inherits the captured descriptors of this process.
    CapturedStdout out;
    CapturedStderr err;
    const pid_t child = fork();
    if (child == 0) {
        // Only standard input, output and error, as from a shell: descriptors that this process or its
        // own caller hold open would take the handles of a run under a low open-file limit.
        closefrom(3);
        if (chdir(workingFolder.c_str()) == 0) {
            execv(executable.c_str(), argv.data());
        }
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    const bool waited = child > 0 && wait4(child, &status, 0, &usage) == child;
    return {waited && WIFEXITED(status) ? WEXITSTATUS(status) : -1, out.text(), err.text(),
            waited ? usage.ru_maxrss : 0};
}
