// Life cycle of the options object.
#include "app/options.h"

namespace {

// Stands in until a tool sets its own table, so ops is not null after optionsInit and
// optionsDeinit finds no cleanup to call.
const cOptionsOps_t kNoToolOps = {nullptr, nullptr, nullptr};

}  // namespace

// Meant for a fresh object: root and outputBase are overwritten without being freed. optionsCreate
// calls this first and then sets its own ops and defaults.
bool optionsInit(cOptions_t* options) {
    options->ops = &kNoToolOps;
    options->reader.deleteConverted = 0;
    options->reader.noAppendRoot = 0;
    options->reader.nonInteractive = 0;
    options->reader.bufferSize = -1;
    options->reader.passwords.clear();
    options->commonRoot.clear();
    options->inputs.clear();
    options->passwordFile.clear();
    options->outputDirectory.clear();
    options->root = nullptr;
    options->outputBase = nullptr;
    return true;
}

void optionsDeinit(cOptions_t* options) {
    if (options == nullptr) {
        return;
    }
    if (options->ops != nullptr && options->ops->cleanup != nullptr) {
        // The tool's cleanup runs first, while the shared fields below are still intact.
        options->ops->cleanup(options);
    }
    // Swapping with an empty temporary releases the storage too, which clear() need not do.
    cPasswordMap_t().swap(options->reader.passwords);
    std::string().swap(options->commonRoot);
    std::vector<std::string>().swap(options->inputs);
    std::vector<std::string>().swap(options->passwordFile);
    std::vector<std::string>().swap(options->outputDirectory);
    // Without an output directory the output base is the root itself: free it once.
    if (options->outputBase != nullptr && options->outputBase != options->root) {
        fsFree(options->outputBase);
    }
    options->outputBase = nullptr;
    if (options->root != nullptr) {
        fsFree(options->root);
    }
    // With both pointers null, a second optionsDeinit does not free the file systems again.
    options->root = nullptr;
}

void optionsFree(cOptions_t* options) {
    if (options == nullptr) {
        return;
    }
    optionsDeinit(options);
    delete options;
}
