/*
 * Windows side of index placement: a folder counts as writable when it exists and lacks the
 * read-only attribute, and the program's folder comes from the module's own file name.
 */
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/bare/IndexPlace.h"

namespace trovander {

bool folderIsWritable(const std::string& folder) {
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_READONLY);
}

std::string ownProgramFolder() {
    std::vector<char> path(MAX_PATH * 4);
    const DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A result that fills the whole buffer means the path was cut short, so nothing is returned.
    if (n == 0 || n >= path.size()) return {};
    return std::filesystem::path(std::string(path.data(), n)).parent_path().string();
}

}  // namespace trovander
