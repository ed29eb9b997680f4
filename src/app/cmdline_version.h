// Build data shown by --version.
#pragma once

#include <cstdio>
#include <string>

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
