// Pieces of the common command line that stand on their own: the usage and version output and the
// mapping of --verbosity to the logger's output level.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// "Usage: pellomar", the verbose syntax line and the glossary of the entry table.
void optionsPrintUsage(FILE* out, void** table);

// The three version lines: version text, build date, source revision with its suffix.
void optionsPrintVersion(FILE* out);

// Build data: "yy.mm.dd.<first eight digits of the revision>".
std::string optionsVersionText();
// "yy.mm.dd" of a date as the compiler writes it ("Mmm dd yyyy", the day padded with a blank).
std::string optionsVersionDate(const char* compilerDate);
// "Mmm dd yyyy hh:mm:ss", the day padded with a blank.
std::string optionsBuildDate();
// The 40-digit source revision followed by the build's suffix.
std::string optionsSourceRevision();

// --verbosity 0..5 to an output level; false for any other value.
bool optionsVerbosityToLevel(int verbosity, int32_t* level);
