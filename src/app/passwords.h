// The password file: device key -> password, read at start-up into the reader's options.
#pragma once

#include <string>

#include "app/options.h"

// Fills options->reader.passwords from the password file; on false *exitCode says why.
bool optionsLoadPasswords(cOptions_t* options, int* exitCode);
// The password file the run reads: the named one, else "passwords.json" of the working folder (normalised).
std::string optionsPasswordFilePath(const cOptions_t* options);
bool optionsParsePasswords(const char* text, cPasswordMap_t* passwords);  // false: pattern did not compile
