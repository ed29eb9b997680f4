// The one parent folder that every input of a run lies in; the inputs become relative to it.
#include "app/common_root.h"

#include "app/exit_codes.h"

#include "core/log.h"

#include <climits>
#include <set>
#include <string>
#include <vector>

namespace {

// Length of the input's parent ("/" included), or 0 when it has none. One trailing "/" of a folder
// does not count. The first character is taken as the separator only in the "/..." form of an
// absolute path, where it is what the drive "C:/" is to the other form: "/x.mf4" lies in "/" as
// "C:/x.mf4" lies in "C:/", while "/" alone, like "C:/", has no parent.
size_t parentLength(const std::string& input) {
    if (input.size() < 2) {
        return 0;
    }
    size_t i = input.size() - 1;
    if (input[i] == '/') {
        --i;
    }
    for (;; --i) {
        if (input[i] == '/') {
            return i + 1;
        }
        if (i == 0) {
            return 0;
        }
    }
}

}  // namespace

bool optionsFindCommonRoot(cOptions_t* options, int* exitCode) {
    std::set<std::string> parents;
    for (const std::string& input : options->inputs) {
        const size_t length = parentLength(input);
        if (length == 0) {
            const int shown = input.size() > INT_MAX ? INT_MAX : static_cast<int>(input.size());
            LOG_FATAL("Could not find root for %.*s", shown, input.c_str());
            *exitCode = EXITCODE_NO_COMMON_ROOT;
            return false;
        }
        parents.emplace(input, 0, length);
    }
    if (parents.empty()) {
        *exitCode = EXITCODE_NO_COMMON_ROOT;
        return false;
    }
    if (parents.size() > 1) {
        LOG_FATAL("No common root detected for all inputs");
        *exitCode = EXITCODE_NO_COMMON_ROOT;
        return false;
    }

    const std::string& root = *parents.begin();
    std::vector<std::string> relative;
    relative.reserve(options->inputs.size());
    for (const std::string& input : options->inputs) {
        relative.push_back(input.substr(root.size() < input.size() ? root.size() : input.size()));
    }
    options->commonRoot = root;
    options->inputs = std::move(relative);
    return true;
}
