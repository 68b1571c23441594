/*
 * Builds the running copy's socket name from the canonical index path, so every path naming the
 * same index file yields the same name. Each of the first 16 digest bytes gives two hex digits.
 */
#include "platform/bare/InstanceSocket.h"

#include "platform/bare/Sha256.h"

namespace trovander {

std::string instanceSocketName(const std::string& indexPath, const std::string& folder) {
    static constexpr char kHex[] = "0123456789abcdef";
    const auto digest = sha256(canonicalIndexPath(indexPath));
    std::string name = "trovander-";
    for (size_t i = 0; i < 16; ++i) {
        name.push_back(kHex[digest[i] >> 4]);
        name.push_back(kHex[digest[i] & 15]);
    }
    return folder.empty() ? name : folder + "/" + name;
}

}  // namespace trovander
