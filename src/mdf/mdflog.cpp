// The single global log slot of the layer.
#include "mdf/mdflog.h"

namespace mdf {
namespace {

MdfLogFunction1& logSlot() {
    static MdfLogFunction1 slot;
    return slot;
}

}  // namespace

void MdfLogStream::SetLogFunction1(const MdfLogFunction1& function) { logSlot() = function; }

const MdfLogFunction1& MdfLogStream::LogFunction1() { return logSlot(); }

void MdfLogStream::Emit(const MdfLocation& location, MdfLogSeverity severity, const std::string& text) {
    const MdfLogFunction1& function = logSlot();
    if (function) {
        function(location, severity, text);
    }
}

}  // namespace mdf
