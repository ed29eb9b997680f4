// Redirects a file descriptor (standard error or output) into a temporary file for the object's
// lifetime; text() reads what arrived.
#pragma once

#include <string>

class CapturedOutput {
public:
    explicit CapturedOutput(int descriptor);
    ~CapturedOutput();
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    // Everything written to the descriptor since construction (or the last clear()).
    std::string text() const;
    void clear();

private:
    int descriptor_;
    int savedDescriptor_;
    int captureDescriptor_;
};

class CapturedStderr : public CapturedOutput {
public:
    CapturedStderr() : CapturedOutput(2) {}
};

class CapturedStdout : public CapturedOutput {
public:
    CapturedStdout() : CapturedOutput(1) {}
};
