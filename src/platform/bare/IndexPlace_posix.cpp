/*
 * POSIX side of index placement: writability is checked with access, and the program's folder is
 * read from the /proc/self/exe link.
 */
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/bare/IndexPlace.h"

namespace trovander {

bool folderIsWritable(const std::string& folder) { return ::access(folder.c_str(), W_OK) == 0; }

std::string ownProgramFolder() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.parent_path().string();
}

}  // namespace trovander
