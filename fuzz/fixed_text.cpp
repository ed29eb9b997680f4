// Reads each 8 bytes of the input as a double and checks that the fast "%f" writer gives exactly
// stb_sprintf's text for it. Shorter inputs are filled up with zero bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "pipeline/csv_string.h"
#include "pipeline/fixed_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (size_t at = 0; at == 0 || at < size; at += 8) {
        uint8_t bytes[8] = {};
        std::memcpy(bytes, data + at, size - at < 8 ? size - at : 8);
        double value;
        std::memcpy(&value, bytes, sizeof value);
        char fast[kFixedTextMax];
        char reference[kFixedTextMax + 1];
        const size_t fastLength = static_cast<size_t>(fixedTextWrite(fast, value) - fast);
        const int referenceLength = strFormatFixedStb(reference, sizeof reference, value);
        if (fastLength != static_cast<size_t>(referenceLength) || std::memcmp(fast, reference, fastLength) != 0) {
            std::abort();
        }
    }
    return 0;
}
