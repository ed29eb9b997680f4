// Deleting converted inputs (-d) a whole continued session at a time.
#include <new>

#include "app/input_reader.h"
#include "app/options.h"
#include "core/log.h"
#include "core/out_of_memory.h"
#include "core/path.h"

void inputReaderEndSession(cInputReader_t* reader) {
    if (reader->sessionWhole) {
        for (auto& [inputPath, split] : reader->sessionInputs) {
            if (!fsRemove(reader->root, inputPath)) {
                LOG_ERROR("Could not remove input file after conversion: %.*s", pathLength(inputPath),
                          inputPath.data());
                continue;
            }
            try {
                reader->removedInputs.emplace(inputPath, split);
            } catch (const std::bad_alloc&) {
                outOfMemoryNote();  // the same input named again later would count as missing
            }
        }
    }
    reader->sessionInputs.clear();
    reader->sessionWhole = true;
}

void inputReaderAddToSession(cInputReader_t* reader, std::string_view inputPath, const cSplitId_t& split,
                             bool joinsSession, bool convertedWhole) {
    if (reader->options->deleteConverted != 1) {
        return;
    }
    if (!joinsSession) {
        inputReaderEndSession(reader);
    }
    if (!convertedWhole) {
        reader->sessionWhole = false;
        return;
    }
    try {
        reader->sessionInputs.emplace_back(std::string(inputPath), split);
    } catch (const std::bad_alloc&) {
        // An input that cannot be listed for deletion is kept, and with it the rest of its session.
        outOfMemoryNote();
        reader->sessionWhole = false;
    }
}
