/*
 * Forwards the MDF library's log messages to the program's own log once the bridge is installed,
 * translating severities to levels and dropping those below the output level.
 */
#include "core/log.h"
#include "mdf/mdflog.h"
#include "mdfreader/mdf_reader.h"

namespace {

// 0 for a severity whose messages are dropped.
int32_t levelOfSeverity(mdf::MdfLogSeverity severity) {
    switch (static_cast<uint8_t>(severity)) {
        case 2:
        case 3:
            return LOG_LEVEL_INFO;
        case 4:
            return LOG_LEVEL_WARN;
        case 5:
        case 6:
        case 7:
            return LOG_LEVEL_ERROR;
        case 8:
            return LOG_LEVEL_FATAL;
        default:
            return 0;
    }
}

}  // namespace

void mdfReaderLogBridge(const mdf::MdfLocation& location, mdf::MdfLogSeverity severity, const std::string& message) {
    const int32_t level = levelOfSeverity(severity);
    // Level 0 needs its own test, since an output level of 0 would let it through.
    if (level == 0 || level < logOutputLevel) {
        return;
    }
    // Passing the message as an argument keeps percent signs in it from being read as formats.
    logWriteSrc(location.function.c_str(), location.file.c_str(), location.line, level, "", "%s", message.c_str());
}

void mdfReaderInstallLogBridge() { mdf::MdfLogStream::SetLogFunction1(mdfReaderLogBridge); }
