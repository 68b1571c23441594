#include "store/LiveOverlay.h"

#include <algorithm>
#include <iterator>
#include <numeric>
#include <optional>

#include "store/NameArena.h"

namespace trovander {

namespace {
// Room for this many added rows is kept whatever the overlay holds: no reallocation while few come and go.
constexpr size_t kKeptAddedRows = 4096;
}  // namespace

void LiveOverlay::apply(const NameArena& arena, const std::vector<LiveEdit>& edits) {
    if (edits.empty()) return;
    // What becomes of a row depends on its own rowid's edits alone: they are taken rowid by rowid, each
    // rowid's in the order they were made.
    std::vector<uint32_t> order(edits.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return edits[a].rowid < edits[b].rowid; });
    std::vector<int64_t> dropped;  // rowids of added rows that go (or are replaced), ascending
    std::vector<Added> fresh;      // rows that come, ascending
    for (size_t i = 0; i < order.size();) {
        const int64_t rowid = edits[order[i]].rowid;
        const auto at = std::lower_bound(added_.begin(), added_.end(), rowid,
                                         [](const Added& a, int64_t r) { return a.rowid < r; });
        const bool wasAdded = at != added_.end() && at->rowid == rowid;
        const std::optional<size_t> entry = arena.entryOfRowid(rowid);
        bool inAdded = wasAdded;
        const LiveEdit* comes = nullptr;  // the add the row ends as, when not the one it had
        for (; i < order.size() && edits[order[i]].rowid == rowid; ++i) {
            const LiveEdit& edit = edits[order[i]];
            if (edit.added) {
                // A row the names hold already is not added twice (a batch taken while they were read).
                if (inAdded || (entry && !removed_[*entry])) continue;
                inAdded = true;
                comes = &edit;
            } else if (inAdded) {
                // A rowid taken out, given again to a new row and taken out once more is the added row's.
                inAdded = false;
                comes = nullptr;
            } else if (entry && !removed_[*entry]) {
                removed_[*entry] = true;
                ++removedCount_;
            }
        }
        if (wasAdded && (!inAdded || comes)) dropped.push_back(rowid);
        if (inAdded && comes) {
            if (!lastFolder_ || lastFolderId_ != comes->folderId || *lastFolder_ != comes->folderPath) {
                lastFolder_ = std::make_shared<const std::string>(comes->folderPath);
                lastFolderId_ = comes->folderId;
            }
            fresh.push_back(Added{rowid, comes->folderId, lastFolder_, comes->name, comes->isFolder});
        }
    }
    if (!dropped.empty()) {
        // Both in rowid order: one pass keeps the rest in place.
        auto next = dropped.begin();
        auto kept = added_.begin();
        for (auto row = added_.begin(); row != added_.end(); ++row) {
            while (next != dropped.end() && *next < row->rowid) ++next;
            if (next != dropped.end() && *next == row->rowid) continue;
            if (kept != row) *kept = std::move(*row);
            ++kept;
        }
        added_.erase(kept, added_.end());
        // After a burst of rows made and removed again, the room they took is given back.
        if (added_.capacity() > kKeptAddedRows && added_.size() * 4 < added_.capacity())
            added_.shrink_to_fit();
    }
    if (fresh.empty()) return;
    // New rows mostly come after every row there (rowids grow); a rowid given again goes in its place.
    const bool after = added_.empty() || added_.back().rowid < fresh.front().rowid;
    const auto middle = static_cast<std::ptrdiff_t>(added_.size());
    added_.insert(added_.end(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    if (!after)
        std::inplace_merge(added_.begin(), added_.begin() + middle, added_.end(),
                           [](const Added& a, const Added& b) { return a.rowid < b.rowid; });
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
