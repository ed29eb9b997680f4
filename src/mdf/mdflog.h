// The layer's log callback: one global, replaceable slot that receives every message of src/mdf/.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace mdf {

// Where in the layer's own code a message was raised.
struct MdfLocation {
    uint32_t line = 0;      // source line
    uint32_t column = 0;    // source column (0 when unknown)
    std::string file;       // source path of the layer's file
    std::string function;   // function name
};

// Gravity of a message, rising from trace (0) to emergency (8).
enum class MdfLogSeverity : uint8_t {
    kTrace = 0,
    kDebug = 1,
    kInfo = 2,
    kNotice = 3,
    kWarning = 4,
    kError = 5,
    kCritical = 6,
    kAlert = 7,
    kEmergency = 8,
};

// Called once per finished message.
using MdfLogFunction1 = std::function<void(const MdfLocation& location, MdfLogSeverity severity,
                                           const std::string& text)>;

class MdfLogStream {
public:
    // Installs the global callback, replacing the previous one; an empty function silences the layer.
    static void SetLogFunction1(const MdfLogFunction1& function);
    // The callback installed now (empty when none).
    static const MdfLogFunction1& LogFunction1();
    // Hands one message to the callback, if any; used by the layer itself.
    static void Emit(const MdfLocation& location, MdfLogSeverity severity, const std::string& text);
};

}  // namespace mdf
