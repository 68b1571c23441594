#include <windows.h>

#include <cstdlib>
#include <vector>

#include "platform/bare/InstanceSocket.h"

namespace trovander {

std::string canonicalIndexPath(const std::string& indexPath) {
    // The full path by its letters, as the system spells it; pipe names are per session.
    std::vector<char> full(MAX_PATH * 4);
    const DWORD n =
        GetFullPathNameA(indexPath.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0 || n >= full.size()) return indexPath;
    return std::string(full.data(), n);
}

std::optional<std::string> existingPrivateRuntimeFolder() {
    // Local socket names are private to the session without a folder.
    return std::string();
}

std::optional<std::string> askLocalSocket(const std::string& /*name*/, const std::string& /*ask*/,
                                          int /*waitMs*/) {
    // No asking end here yet: the command-line search reads the index itself.
    return std::nullopt;
}

}  // namespace trovander
