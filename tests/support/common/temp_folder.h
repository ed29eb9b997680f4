// A fresh folder under the system's temporary folder, removed with everything in it at the end of scope.
#pragma once

#include <map>
#include <string>

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Absolute path, always ending with "/".
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + name; }

    void writeFile(const std::string& name, const std::string& bytes) const;
    std::string readFile(const std::string& name) const;
    // Every regular file below the folder `below` (relative, ending with "/"; empty: the whole folder), by
    // its path relative to `below`, with its bytes.
    std::map<std::string, std::string> files(const std::string& below = "") const;

private:
    std::string path_;
};
