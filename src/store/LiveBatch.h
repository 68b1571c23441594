// One batch of live changes: the rows of folders that changed on disk, put in and taken out of the index.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "store/IndexStore.h"
#include "store/LiveOverlay.h"
#include "store/NameLoader.h"
#include "store/Sqlite.h"

namespace trovander {

// An entry of the index as a live change finds it.
struct IndexedEntry {
    int64_t rowid = 0;
    int64_t folderId = 0;
    std::string name;
    EntryType type = EntryType::File;
};

// The names wanted of a folder whose changes came by name. Views: the names must outlive it.
struct WantedNames {
    std::unordered_set<std::string_view> names;
    uint64_t lengths = 0;  // a bit for each length modulo 64: most other names are passed over at once

    void add(std::string_view name) {
        names.insert(name);
        lengths |= uint64_t(1) << (name.size() % 64);
    }
    bool wants(std::string_view name) const {
        return ((lengths >> (name.size() % 64)) & 1) != 0 && names.count(name) != 0;
    }
};

struct IndexedFolder {
    int64_t folderId = 0;
    std::string path;
};

// Made by IndexStore::beginLive, which holds the index's write lock for it. Everything it writes is in one
// transaction: commit() makes it the index's and the names in memory take it at once; a batch destroyed
// without its commit leaves the index as it was (and the names in memory are read again).
//
// Reads answer what the index holds now, this batch's own writes included, except entriesOf, which
// answers from the names in memory when they stand for the file (a scan of memory instead of the table):
// ask it before writing to those folders.
//
// Belongs to the store's owner; must not outlive the store.
class LiveBatch {
  public:
    ~LiveBatch();
    LiveBatch(const LiveBatch&) = delete;
    LiveBatch& operator=(const LiveBatch&) = delete;

    std::optional<std::string> folderPath(int64_t folderId);
    // The folders at these paths and every folder below them (one read of the table for all).
    std::vector<IndexedFolder> foldersUnder(const std::vector<std::string>& paths);
    // The entries of these folders, in no particular order; of a folder in byName, only those of its names
    // (a change reported by name costs that name: the others are never copied).
    std::vector<IndexedEntry> entriesOf(const std::vector<int64_t>& folderIds,
                                        const std::unordered_map<int64_t, WantedNames>& byName = {});

    // A new folder's row (statement 2) with the next FolderId; returns that id.
    int64_t addFolder(std::string_view path);
    void removeFolder(int64_t folderId);
    // An entry's row (statement 3); folderPath is its folder's, for the names in memory.
    void addEntry(int64_t folderId, std::string_view folderPath, std::string_view name, EntryType type);
    void removeEntry(const IndexedEntry& entry);

    // Statement 4: the index is current as of this stamp (it was kept up to date until then).
    void addStamp(std::string_view stamp);

    // Rows written so far.
    size_t changes() const { return changes_; }
    void commit();

  private:
    friend class IndexStore;
    explicit LiveBatch(IndexStore& store);
    void begin(int waitMs);
    void forgetFolderTime(int64_t folderId);

    IndexStore& store_;
    Connection& conn_;
    CurrentNames names_;  // none when the names in memory do not stand for the file
    std::vector<LiveEdit> edits_;
    size_t changes_ = 0;
    bool open_ = false;
    bool chosenMade_ = false;
    bool folderTimes_ = false;  // the index keeps folder times (tblFolderTimes)
    Statement addEntry_, removeEntry_;
};

}  // namespace trovander
