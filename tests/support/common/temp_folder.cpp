/*
 * Makes a uniquely named folder, and reads and writes files by names relative to it until the
 * destructor removes the whole tree.
 */
#include "support/common/temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

TempFolder::TempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/tolvikar-test-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    path_ = pattern + "/";
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

void TempFolder::writeFile(const std::string& name, const std::string& bytes) const {
    std::filesystem::path target(path_ + name);
    // A name may contain folders: "a/b.txt" creates "a" first.
    std::filesystem::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempFolder::readFile(const std::string& name) const {
    std::ifstream in(path_ + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::map<std::string, std::string> TempFolder::files(const std::string& below) const {
    std::map<std::string, std::string> found;
    const std::string root = path_ + below;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            // Cutting off root leaves the relative path only if below ends with "/": with "out/",
            // the entry "out/a/b.txt" becomes "a/b.txt".
            const std::string relative = entry.path().string().substr(root.size());
            found[relative] = readFile(below + relative);
        }
    }
    return found;
}
