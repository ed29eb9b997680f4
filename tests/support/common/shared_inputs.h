// Where the outside inputs (real bus logs, real DBC files) live; tests skip when the folder is absent.
#pragma once

#include <filesystem>
#include <string>

// TOLVIKAR_SHARED_DIR comes from the CMake cache variable of that name (default ../shared beside the
// source tree).
inline std::string sharedInputPath(const std::string& relative) {
    return std::string(TOLVIKAR_SHARED_DIR) + "/" + relative;
}

inline bool sharedInputExists(const std::string& relative) {
    return std::filesystem::exists(sharedInputPath(relative));
}

// In a test body: GTEST_SKIP when the shared input is missing (a user's clone has none).
#define SKIP_WITHOUT_SHARED_INPUT(relative)                                     \
    do {                                                                        \
        if (!sharedInputExists(relative)) {                                     \
            GTEST_SKIP() << "outside input " << sharedInputPath(relative)       \
                         << " is not here; point the CMake cache variable "     \
                            "TOLVIKAR_SHARED_DIR at their folder to run it";    \
        }                                                                       \
    } while (0)
