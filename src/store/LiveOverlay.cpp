#include "store/LiveOverlay.h"

#include <algorithm>

#include "store/NameArena.h"

namespace trovander {

namespace {
// Room for this many added rows is kept whatever the overlay holds: no reallocation while few come and go.
constexpr size_t kKeptAddedRows = 4096;
}  // namespace

void LiveOverlay::apply(const NameArena& arena, const LiveEdit& edit) {
    const auto at = std::lower_bound(added_.begin(), added_.end(), edit.rowid,
                                     [](const Added& a, int64_t rowid) { return a.rowid < rowid; });
    const bool inAdded = at != added_.end() && at->rowid == edit.rowid;
    const std::optional<size_t> entry = arena.entryOfRowid(edit.rowid);
    if (edit.added) {
        if (inAdded || (entry && !removed_[*entry])) return;
        if (!lastFolder_ || lastFolderId_ != edit.folderId || *lastFolder_ != edit.folderPath) {
            lastFolder_ = std::make_shared<const std::string>(edit.folderPath);
            lastFolderId_ = edit.folderId;
        }
        added_.insert(at, Added{edit.rowid, edit.folderId, lastFolder_, edit.name, edit.isFolder});
        return;
    }
    // A rowid taken out, given again to a new row and taken out once more is the added row's.
    if (inAdded) {
        added_.erase(at);
        // After a burst of rows made and removed again, the room they took is given back.
        if (added_.capacity() > kKeptAddedRows && added_.size() * 4 < added_.capacity())
            added_.shrink_to_fit();
    } else if (entry && !removed_[*entry]) {
        removed_[*entry] = true;
        ++removedCount_;
    }
}

size_t LiveOverlay::bytes() const {
    size_t total = sizeof(*this) + removed_.capacity() / 8 + added_.capacity() * sizeof(Added);
    const std::string* counted = nullptr;
    for (const Added& a : added_) {
        // Each path once where rows share it (those of a folder lie together).
        if (a.folder.get() != counted) total += a.folder->capacity();
        counted = a.folder.get();
        total += a.name.capacity();
    }
    return total;
}

}  // namespace trovander
