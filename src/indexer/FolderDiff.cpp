#include "indexer/FolderDiff.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

namespace trovander {

namespace {
// A name's hash with its place on its side: both sides are sorted by hash and merged, which costs two sorts
// of numbers for a folder of any size rather than a table entry made and searched for each name.
struct Keyed {
    uint64_t hash;
    uint32_t index;
    bool operator<(const Keyed& other) const {
        return hash != other.hash ? hash < other.hash : index < other.index;
    }
};

template <typename T, typename NameOf>
std::vector<Keyed> keyedByHash(const std::vector<T>& items, NameOf nameOf) {
    std::vector<Keyed> keyed(items.size());
    const std::hash<std::string_view> hash;
    for (size_t i = 0; i < items.size(); ++i) keyed[i] = {hash(nameOf(items[i])), static_cast<uint32_t>(i)};
    std::sort(keyed.begin(), keyed.end());
    return keyed;
}
}  // namespace

FolderDiff diffFolder(std::vector<FolderEntry> disk, std::vector<IndexedEntry> indexed,
                      const std::function<bool(const std::string&)>& changed) {
    constexpr uint32_t kNone = UINT32_MAX;
    const std::vector<Keyed> onDisk =
        keyedByHash(disk, [](const FolderEntry& e) -> std::string_view { return e.name; });
    const std::vector<Keyed> rows =
        keyedByHash(indexed, [](const IndexedEntry& e) -> std::string_view { return e.name; });
    // Each row's entry on disk of the same name, and whether the row stands for it: the first row of its
    // kind (in the index's order) does; a second row of a name kept goes.
    std::vector<uint32_t> diskOf(indexed.size(), kNone);
    std::vector<bool> kept(indexed.size(), false), matched(disk.size(), false);
    size_t d = 0, r = 0;
    while (d < onDisk.size() && r < rows.size()) {
        if (onDisk[d].hash < rows[r].hash) {
            ++d;
        } else if (rows[r].hash < onDisk[d].hash) {
            ++r;
        } else {
            const uint64_t hash = rows[r].hash;
            size_t dEnd = d;
            while (dEnd < onDisk.size() && onDisk[dEnd].hash == hash) ++dEnd;
            for (; r < rows.size() && rows[r].hash == hash; ++r) {
                const IndexedEntry& row = indexed[rows[r].index];
                for (size_t k = d; k < dEnd; ++k) {
                    const FolderEntry& there = disk[onDisk[k].index];
                    if (there.name != row.name) continue;
                    diskOf[rows[r].index] = onDisk[k].index;
                    const bool sameKind = (there.isFolder ? EntryType::Folder : EntryType::File) == row.type;
                    if (sameKind && !matched[onDisk[k].index]) {
                        matched[onDisk[k].index] = true;
                        kept[rows[r].index] = true;
                    }
                    break;
                }
            }
            d = dEnd;
        }
    }

    FolderDiff diff;
    for (size_t i = 0; i < indexed.size(); ++i) {
        IndexedEntry& row = indexed[i];
        const FolderEntry* there = diskOf[i] == kNone ? nullptr : &disk[diskOf[i]];
        if (kept[i]) {
            if (row.type == EntryType::Folder && changed(row.name)) diff.changedFolders.push_back(*there);
            continue;
        }
        // A folder row that goes takes its tree along, unless a folder still stands under its name (kept
        // by a twin row).
        if (row.type == EntryType::Folder && (!there || !there->isFolder))
            diff.goneFolders.push_back(row.name);
        diff.removes.push_back(std::move(row));
    }
    for (size_t k = 0; k < disk.size(); ++k)
        if (!matched[k]) diff.adds.push_back(std::move(disk[k]));
    return diff;
}

}  // namespace trovander
