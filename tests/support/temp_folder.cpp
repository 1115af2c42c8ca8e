// Test folders and small file operations.
#include "support/temp_folder.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Makes a uniquely named folder and deletes its whole tree on destruction, so paths from Write
// last only as long as the object.
TempFolder::TempFolder() {
    // KeepFolder accepts only folders with this prefix, so change both together.
    std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::Write(const std::string& name, const std::string& text) const {
    const std::string path = *this / name;
    // The unnamed stream closes at the semicolon, before the path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::vector<std::string> TempFolder::Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
    // Directory iteration has no specified order.
    std::sort(names.begin(), names.end());
    return names;
}

// A missing file reads as empty, as when RunProgram's standard output goes elsewhere.
std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}
