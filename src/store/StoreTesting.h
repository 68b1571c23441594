// What tests and tools do to an index and the program never does; only tests and tools include it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store/IndexStore.h"
#include "store/Sqlite.h"

namespace trovander {

class IndexStoreTesting {
  public:
    // One record straight into the live index, in a batch that commitBatch commits: an index set up
    // without walking a tree. Refused while a rebuild runs.
    static void insertRecord(IndexStore& store, std::string_view folderPath, std::string_view name,
                             EntryType type);
    // Commits what insertRecord holds open. Safe to call with none open.
    static void commitBatch(IndexStore& store);
    static bool inBatch(const IndexStore& store);
    // Statement 4 on its own, outside a rebuild.
    static void insertStamp(IndexStore& store, std::string_view stamp);
    // How many queries the names in memory have answered: which way a search went.
    static uint64_t namesAnswered(const IndexStore& store);
    // How many of those checked only the hits of the pattern before (IndexStore::matchNames).
    static uint64_t namesNarrowed(const IndexStore& store) { return store.narrowed_; }

    // What another program's writer looks like from here. The connection holds the write lock with one
    // row written and not committed (so the journal exists), or, with `exclusive`, the lock that keeps
    // readers out as well, until it is destroyed.
    static Connection holdWriteLock(const std::string& path, bool exclusive);
    // The engine's own check of the file: "ok" when it is sound, else its first complaint.
    static std::string integrityCheck(IndexStore& store);
    // The pages of the file that hold nothing: what a compact file has none of.
    static int64_t freePages(IndexStore& store);
    // An index that lost its entries or its stamps, as a damaged or foreign file would be; or one without
    // folder times, as earlier versions wrote it.
    enum class Table { Entries, Stamps, FolderTimes };
    static void dropTable(IndexStore& store, Table table);
    // The index as earlier versions wrote it: rows (and times) only for folders that hold entries, and no
    // mark that every folder has one.
    static void rowsOnlyForFoldersWithEntries(IndexStore& store);
    // Folder times as the version before identities wrote them: FolderId and Changed alone, times kept.
    static void folderTimesWithoutIdentities(IndexStore& store);
    // A folder row given another path, as only a program other than this one would write it.
    static void renameFolderRow(IndexStore& store, std::string_view from, std::string_view to);
    // A folder row taken out with its entries left behind: the view no longer lists them.
    static void dropFolderRow(IndexStore& store, std::string_view path);
};

}  // namespace trovander
