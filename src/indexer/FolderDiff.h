// What a folder's rows in the index must become to match its entries on disk: one comparison, no reads.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/FolderReader.h"
#include "store/LiveBatch.h"

namespace trovander {

struct FolderDiff {
    // Rows that are no more: the name is gone, it changed kind, or it is a second row of a name kept.
    std::vector<IndexedEntry> removes;
    // Of those, the folders whose trees go with them (no folder stands under that name now).
    std::vector<std::string> goneFolders;
    // Folder rows kept under a name that changed, with what is there now: the same folder only when its
    // identity says so, which the caller asks the system.
    std::vector<FolderEntry> changedFolders;
    // Entries on disk that the index lacks, in the order of the listing.
    std::vector<FolderEntry> adds;
};

// Compares the entries on disk with the folder's rows. Both may be the whole folder, or only the names that
// changed (a change reported by name): a name in neither is left as it is. changed tells which kept folder
// rows may stand for another folder now.
FolderDiff diffFolder(std::vector<FolderEntry> disk, std::vector<IndexedEntry> indexed,
                      const std::function<bool(const std::string&)>& changed);

}  // namespace trovander
