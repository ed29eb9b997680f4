// Path texts with "/" as the only separator.
#pragma once

#include <string>
#include <string_view>

// The text after the last "/" (the whole path without one; empty when it ends with "/").
std::string_view pathBasename(std::string_view path);
// The text after the last "." of the base name (the whole base name without one): "mf4" is its own extension.
std::string_view pathExtension(std::string_view path);
// Up to and including the last "/"; empty without one.
std::string_view pathDirname(std::string_view path);
// The current folder, normalised and ending with "/".
bool pathCurrentDir(std::string* out);
// The length of a path as a "%.*s" format takes it.
inline int pathLength(std::string_view path) { return static_cast<int>(path.size()); }
// Makes a user path absolute with "/" separators; folders end with "/", files do not.
void pathNormalize(std::string* path);
