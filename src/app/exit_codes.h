// Process exit codes of the converter. The per-input codes are bits: a run ends with the OR of the
// codes of all its inputs, so one run can report several kinds of failure at once.
#pragma once

#include <cstdint>

enum eExitCode_t : int32_t {
    EXITCODE_OK = 0,                      // everything converted, or the version was printed
    EXITCODE_INPUT_NOT_FOUND = 1,         // an input file or folder does not exist
    EXITCODE_DECRYPTION_FAILED = 2,       // no password for an encrypted input, or decryption failed
    EXITCODE_DECOMPRESSION_FAILED = 4,    // a compressed container could not be decompressed
    EXITCODE_CONVERSION_FAILED = 8,       // any other failure of an input file
    EXITCODE_DBC_UNUSABLE = 16,           // a DBC file given or found could not be used whole
    EXITCODE_FAILURE = 129,               // usage shown, set-up failed, or a path could not be queried
    EXITCODE_MISSING_OPTION_VALUE = 130,  // an option lacks its value
    EXITCODE_INVALID_ARGUMENT = 131,      // an argument or option value is invalid (verbosity included)
    EXITCODE_NO_COMMON_ROOT = 132,        // the inputs do not share one parent folder
    EXITCODE_COMMAND_LINE_ERROR = 134,    // any other command-line error
};
