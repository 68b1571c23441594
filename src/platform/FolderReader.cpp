/*
 * Finds one entry by listing the folder through the reader and matching names exactly: a listing
 * error is returned unchanged, and no match gives ENOENT.
 */
#include "platform/FolderReader.h"

#include <cerrno>
#include <utility>

namespace trovander {

int lookEntryByListing(FolderReader& reader, int handle, const std::string& name, FolderEntry& out) {
    std::vector<FolderEntry> all;
    if (const int error = reader.list(handle, all); error != 0) return error;
    for (FolderEntry& e : all)
        if (e.name == name) {
            out = std::move(e);
            return 0;
        }
    return ENOENT;
}

}  // namespace trovander
