// Redirects file descriptor 2 into a temporary file for the object's lifetime; text() reads what arrived.
#pragma once

#include <string>

class CapturedStderr {
public:
    CapturedStderr();
    ~CapturedStderr();
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;

    // Everything written to standard error since construction (or the last clear()).
    std::string text() const;
    void clear();

private:
    int savedDescriptor_;
    int captureDescriptor_;
};
