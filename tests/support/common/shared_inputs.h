// Where the outside inputs (real bus logs, real DBC files) live; tests skip when the folder is absent.
#pragma once

#include <filesystem>
#include <string>

inline std::string sharedInputPath(const std::string& relative) {
#ifdef TOLVIKAR_SHARED_DIR
    return std::string(TOLVIKAR_SHARED_DIR) + "/" + relative;
#else
    return "../shared/" + relative;
#endif
}

inline bool sharedInputExists(const std::string& relative) {
    return std::filesystem::exists(sharedInputPath(relative));
}

// In a test body: GTEST_SKIP when the shared input is missing (a user's clone has none).
#define SKIP_WITHOUT_SHARED_INPUT(relative)                                                      \
    do {                                                                                         \
        if (!sharedInputExists(relative)) {                                                      \
            GTEST_SKIP() << "outside input " << sharedInputPath(relative)                        \
                         << " is not here; this test reads it from ../shared/ beside the clone"; \
        }                                                                                        \
    } while (0)
