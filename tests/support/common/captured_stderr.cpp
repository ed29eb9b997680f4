/*
 * Points a descriptor at an unlinked temporary file and puts the saved original back on
 * destruction; stdio buffers are flushed before each switch or read, so that buffered text lands
 * on the right side.
 */
#include "support/common/captured_stderr.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {
void flushStdio() {
    std::fflush(stdout);
    std::fflush(stderr);
}
}  // namespace

CapturedOutput::CapturedOutput(int descriptor) : descriptor_(descriptor) {
    flushStdio();
    char name[] = "/tmp/tolvikar-capture-XXXXXX";
    captureDescriptor_ = mkstemp(name);
    if (captureDescriptor_ < 0) {
        throw std::runtime_error("cannot make a capture file");
    }
    unlink(name);
    savedDescriptor_ = dup(descriptor_);
    dup2(captureDescriptor_, descriptor_);
}

CapturedOutput::~CapturedOutput() {
    flushStdio();
    dup2(savedDescriptor_, descriptor_);
    close(savedDescriptor_);
    close(captureDescriptor_);
}

std::string CapturedOutput::text() const {
    flushStdio();
    std::string result;
    off_t end = lseek(captureDescriptor_, 0, SEEK_END);
    result.resize(static_cast<size_t>(end));
    if (end > 0) {
        // pread leaves the file offset alone; the redirected descriptor shares that offset, and
        // the lseek above left it at the end, where the next write belongs.
        ssize_t got = pread(captureDescriptor_, result.data(), result.size(), 0);
        result.resize(got > 0 ? static_cast<size_t>(got) : 0u);
    }
    return result;
}

void CapturedOutput::clear() {
    flushStdio();
    if (ftruncate(captureDescriptor_, 0) == 0) {
        // Without this rewind the next write would land at the old offset and leave a gap of zero
        // bytes before it.
        lseek(captureDescriptor_, 0, SEEK_SET);
    }
}
