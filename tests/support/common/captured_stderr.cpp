#include "support/common/captured_stderr.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

CapturedStderr::CapturedStderr() {
    std::fflush(stderr);
    char name[] = "/tmp/tolvikar-stderr-XXXXXX";
    captureDescriptor_ = mkstemp(name);
    if (captureDescriptor_ < 0) {
        throw std::runtime_error("cannot make a capture file");
    }
    unlink(name);
    savedDescriptor_ = dup(STDERR_FILENO);
    dup2(captureDescriptor_, STDERR_FILENO);
}

CapturedStderr::~CapturedStderr() {
    std::fflush(stderr);
    dup2(savedDescriptor_, STDERR_FILENO);
    close(savedDescriptor_);
    close(captureDescriptor_);
}

std::string CapturedStderr::text() const {
    std::fflush(stderr);
    std::string result;
    off_t end = lseek(captureDescriptor_, 0, SEEK_END);
    result.resize(static_cast<size_t>(end));
    if (end > 0) {
        ssize_t got = pread(captureDescriptor_, result.data(), result.size(), 0);
        result.resize(got > 0 ? static_cast<size_t>(got) : 0u);
    }
    return result;
}

void CapturedStderr::clear() {
    std::fflush(stderr);
    if (ftruncate(captureDescriptor_, 0) == 0) {
        lseek(captureDescriptor_, 0, SEEK_SET);
    }
}
