// Raising messages from the layer's own code with their source location.
#pragma once

#include <string>

#include "mdf/mdflog.h"

namespace mdf {

// __LINE__, __FILE__ and __func__ must expand where the message is raised, so the macros below
// pass them in; written inside this function they would name logAt itself. The column stays 0,
// because nothing here supplies one.
inline void logAt(uint32_t line, const char* file, const char* function, MdfLogSeverity severity,
                  const std::string& text) {
    MdfLocation location;
    location.line = line;
    location.file = file;
    location.function = function;
    MdfLogStream::Emit(location, severity, text);
}

}  // namespace mdf

#define MDF_LOG(severity, text) ::mdf::logAt(__LINE__, __FILE__, __func__, (severity), (text))
#define MDF_ERROR(text) MDF_LOG(::mdf::MdfLogSeverity::kError, (text))
#define MDF_WARNING(text) MDF_LOG(::mdf::MdfLogSeverity::kWarning, (text))
#define MDF_INFO(text) MDF_LOG(::mdf::MdfLogSeverity::kInfo, (text))
