#include "indexer/PreviousIndex.h"

#include <algorithm>
#include <functional>

#include "platform/FolderSeparator.h"
#include "platform/WorkPool.h"
#include "store/IndexRebuild.h"

namespace trovander {

// The folders with a known time, found by path: open addressing over their slots, with no allocation per
// folder (a hundred thousand of them make a Scan's start).
class PreviousIndex::PathTable {
  public:
    explicit PathTable(const PreviousIndex& p) {
        size_t size = 16;
        while (size < p.folders_.size() * 2) size *= 2;
        table_.assign(size, {kNone, 0});
        mask_ = size - 1;
        for (uint32_t slot = 0; slot < p.folders_.size(); ++slot) {
            if (p.folders_[slot].changedNs == 0) continue;
            const size_t hash = std::hash<std::string_view>()(p.pathOf(p.folders_[slot]));
            size_t at = hash & mask_;
            while (table_[at].slot != kNone) at = (at + 1) & mask_;
            table_[at] = {slot, static_cast<uint32_t>(uint64_t(hash) >> 32)};
        }
    }
    uint32_t find(const PreviousIndex& p, std::string_view path) const {
        const size_t hash = std::hash<std::string_view>()(path);
        const auto check = static_cast<uint32_t>(uint64_t(hash) >> 32);
        for (size_t at = hash & mask_; table_[at].slot != kNone; at = (at + 1) & mask_)
            if (table_[at].check == check && p.pathOf(p.folders_[table_[at].slot]) == path)
                return table_[at].slot;
        return kNone;
    }

  private:
    struct Place {
        uint32_t slot;
        uint32_t check;  // more bits of the hash, so that most other paths are told apart without comparing
    };
    std::vector<Place> table_;
    size_t mask_ = 0;
};

PreviousIndex::PreviousIndex() = default;
PreviousIndex::~PreviousIndex() = default;

std::unique_ptr<PreviousIndex> PreviousIndex::load(IndexRebuild& rebuild, WorkPool* pool) {
    std::unique_ptr<PreviousIndex> made(new PreviousIndex());
    PreviousIndex& p = *made;
    const int64_t largest = std::clamp<int64_t>(rebuild.previousLargestFolderId(), 0, 1 << 24);
    // Below this many a part more costs about what it saves (a connection of its own to open).
    constexpr int64_t kFoldersPerPart = 2000;
    const size_t parts = static_cast<size_t>(
        std::clamp<int64_t>(largest / kFoldersPerPart, 1, static_cast<int64_t>(WorkPool::width(pool))));
    struct Part {
        std::vector<Folder> folders;
        std::string paths;
    };
    std::vector<Part> read(parts);
    WorkPool::run(pool, parts, [&](size_t part) {
        Part& mine = read[part];
        const int64_t low = part == 0 ? 0 : largest * int64_t(part) / int64_t(parts) + 1;
        const int64_t high = largest * int64_t(part + 1) / int64_t(parts);
        // Room for them all at once: paths that grow by copying cost as much as reading them. The paths'
        // room is judged by the first of them.
        constexpr size_t kJudgeBy = 1024;
        const auto expected = static_cast<size_t>(std::max<int64_t>(high - low + 1, 0));
        mine.folders.reserve(expected);
        // The first and last parts take any id outside the range, too.
        const int64_t from = part == 0 ? INT64_MIN : low;
        const int64_t to = part + 1 == parts ? INT64_MAX : high;
        rebuild.readPreviousFolders(
            from, to, [&](int64_t id, std::string_view path, const FolderState& seen) {
                if (mine.folders.size() == kJudgeBy && expected > kJudgeBy)
                    mine.paths.reserve(mine.paths.size() / kJudgeBy * expected * 5 / 4);
                Folder& f = mine.folders.emplace_back();
                f.id = id;
                // Without its identity (an index of an earlier version) a folder is not known to be the same.
                f.changedNs = seen.inode != 0 ? seen.changedNs : 0;
                f.pathOffset = mine.paths.size();
                f.pathLength = static_cast<uint32_t>(path.size());
                f.device = seen.device;
                f.inode = seen.inode;
                f.links = seen.links;
                mine.paths.append(path);
            });
    });
    size_t folders = 0;
    for (const Part& part : read) folders += part.folders.size();
    p.folders_.reserve(folders);
    for (uint32_t part = 0; part < read.size(); ++part) {
        for (Folder& f : read[part].folders) {
            f.part = part;
            p.folders_.push_back(f);
        }
        p.paths_.push_back(std::move(read[part].paths));
    }
    p.lastId_ = p.folders_.empty() ? 0 : p.folders_.back().id;
    p.byPath_ = std::make_unique<PathTable>(p);
    p.linkSubfolders();
    p.entriesOf_.assign(p.folders_.size(), 0);
    return made;
}

void PreviousIndex::linkSubfolders() {
    // An unchanged folder whose link count matches the folders the copy has in it is walked from here,
    // without being listed. The ids follow the walks that wrote them, so the one that holds a folder is
    // mostly on the chain of folders that led to the one before it; the path table finds the others.
    const auto holds = [](std::string_view outer, std::string_view inner) {
        return inner.substr(0, outer.size()) == outer &&
               (inner.size() == outer.size() || inner[outer.size()] == kFolderSeparator ||
                (!outer.empty() && outer.back() == kFolderSeparator));
    };
    std::vector<uint32_t> chain;
    for (uint32_t slot = 0; slot < folders_.size(); ++slot) {
        const std::string_view path = pathOf(folders_[slot]);
        const size_t cut = path.rfind(kFolderSeparator);
        if (cut == std::string_view::npos || cut + 1 == path.size()) {
            chain.assign(1, slot);
            continue;
        }
        // A name no folder can have (an index written by something else): the walk never goes there, and
        // the folder goes with its entries.
        const std::string_view name = path.substr(cut + 1);
        if (name == "." || name == ".." || name.find('\0') != std::string_view::npos) continue;
        const std::string_view parentPath = path.substr(0, cut == 0 ? 1 : cut);
        while (!chain.empty() && !holds(pathOf(folders_[chain.back()]), parentPath)) chain.pop_back();
        uint32_t parent = kNone;
        if (!chain.empty() && pathOf(folders_[chain.back()]) == parentPath)
            parent = folders_[chain.back()].changedNs != 0 ? chain.back() : kNone;
        else
            parent = find(parentPath);
        chain.push_back(slot);
        if (parent == kNone) continue;
        Folder& holder = folders_[parent];
        folders_[slot].nextSibling = holder.firstSubfolder;
        holder.firstSubfolder = slot;
        ++holder.subfolders;
    }
}

uint32_t PreviousIndex::find(std::string_view path) const { return byPath_->find(*this, path); }

std::string_view PreviousIndex::nameOf(uint32_t slot) const {
    const std::string_view path = pathOf(folders_[slot]);
    return path.substr(path.rfind(kFolderSeparator) + 1);
}

void PreviousIndex::keepUnread(uint32_t slot) {
    folders_[slot].kept = true;
    keptUnread_.push_back(slot);
}

uint32_t PreviousIndex::slotOfId(int64_t id) {
    if (lastFound_ != kNone && folders_[lastFound_].id == id) return lastFound_;
    const auto at = std::lower_bound(folders_.begin(), folders_.end(), id,
                                     [](const Folder& f, int64_t wanted) { return f.id < wanted; });
    if (at == folders_.end() || at->id != id) return kNone;
    return lastFound_ = static_cast<uint32_t>(at - folders_.begin());
}

void PreviousIndex::loadEntries(IndexRebuild& rebuild) {
    rebuild.readPreviousEntries([&](int64_t rowid, int64_t folderId) {
        const uint32_t slot = slotOfId(folderId);
        rows_.push_back({rowid, slot});
        if (slot != kNone) ++entriesOf_[slot];
    });
}

uint64_t PreviousIndex::unreadRecords() const {
    uint64_t records = 0;
    for (uint32_t slot : keptUnread_) records += entriesOf_[slot];
    return records;
}

void PreviousIndex::removeUnkept(IndexRebuild& rebuild) const {
    // The rows come in rowid order, every row of the copy: a run of rows that go is every row between its
    // first and its last (the walk's new rows all come after the copy's).
    const auto goes = [&](const Row& row) { return row.folder == kNone || !folders_[row.folder].kept; };
    for (size_t i = 0; i < rows_.size();) {
        if (!goes(rows_[i])) {
            ++i;
            continue;
        }
        size_t last = i;
        while (last + 1 < rows_.size() && goes(rows_[last + 1])) ++last;
        rebuild.removeEntries(rows_[i].rowid, rows_[last].rowid);
        i = last + 1;
    }
    for (const Folder& f : folders_)
        if (!f.kept) rebuild.removeFolder(f.id);
}

}  // namespace trovander
