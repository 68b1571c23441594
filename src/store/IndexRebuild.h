// One rebuild of an index: a new file beside it, written in batches, that takes the index's place when done.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "store/IndexStore.h"
#include "store/Sqlite.h"
#include "store/WriteBatch.h"

namespace trovander {

class RebuildLock;

// Made by IndexStore::beginRebuild, which has taken the file for this rebuild alone and started the new
// file beside it (statement 1). addFolder and addEntry write into it (statements 2 and 3): the caller
// numbers the folders from 1 and gives each folder's path once, before its first entry. finish adds the
// old stamps and the new one (statement 4) and puts the new file in place of the old. A link is followed:
// the file it points to is replaced, and a file with several names is written in place in one
// transaction, so that every name has the new index. Destroying a rebuild that has not finished, or a
// finish that fails, drops the new file and gives the locks up: the index and its stamps stay exactly as
// they were.
//
// Threads: addFolder and addEntry touch the new file's connection alone, so they may run on another
// thread than the store's (the record writer's), one call at a time. beginRebuild, finish and the
// destructor use the index's connection and belong to the thread that owns the store; finish only once
// the last addEntry has returned.
//
// A rebuild must not outlive its store. Should the store be closed first, it drops the rebuild as the
// destructor would; what is left of the object then refuses to write or finish, and its destruction does
// nothing more.
class IndexRebuild {
  public:
    ~IndexRebuild();
    IndexRebuild(const IndexRebuild&) = delete;
    IndexRebuild& operator=(const IndexRebuild&) = delete;

    // seen: what the walk saw of the folder, kept for the next Scan (a changedNs of 0: unknown, nothing
    // kept).
    void addFolder(int64_t folderId, std::string_view folderPath, const FolderState& seen = {});
    void addEntry(int64_t folderId, std::string_view name, EntryType type);

    // True when the new file began as a copy of the index (IndexStore::RebuildBase::CopyOfIndex, and the
    // copy could be made); false when it began empty.
    bool startedFromCopy() const { return copied_; }
    // A rebuild begun from a copy of the index: what the copy holds, each folder (its time, 0 when unknown)
    // and each entry (its rowid and folder). A copy of an index of an earlier version gains the columns of
    // tblFolderTimes it lacks, every folder's identity unknown. Before the first write; the entries may be
    // read on the writer's thread, as its first call.
    //
    // The folders with ids from fromId to toId, in id order, are read on a connection of the calling
    // thread's own, opened and closed here: several threads may each read a part at once.
    void readPreviousFolders(int64_t fromId, int64_t toId,
                             const std::function<void(int64_t folderId, std::string_view path,
                                                      const FolderState& seen)>& folder) const;
    // The copy's largest FolderId: about how many folders it holds, to make room for them at once.
    int64_t previousLargestFolderId();
    void readPreviousEntries(const std::function<void(int64_t rowid, int64_t folderId)>& entry);
    // Removes from the new file the copy's entries from rowid first to last (every row between is one of
    // the copy's that goes), and a folder of the copy (its path and its time).
    void removeEntries(int64_t first, int64_t last);
    void removeFolder(int64_t folderId);
    // The stamp is the one this rebuild adds; the rebuild is over once finish returns or throws.
    void finish(std::string_view stamp);

  private:
    friend class IndexStore;
    IndexRebuild(IndexStore& store, std::unique_ptr<RebuildLock> lock);
    void startFreshFile(IndexStore::RebuildBase base);
    // Makes the new file (empty), with the old one's owner and the pragmas of a rebuild.
    void openFreshFile();
    // Opens the new file (made here, or there already), gives it the old one's owner and the pragmas.
    void openFresh(Connection::Mode mode);
    // Makes the new file a copy of the index, without its stamps; throws when it cannot.
    void copyIndexIntoFreshFile();
    // Adds the columns of tblFolderTimes that the copy of an earlier version's index lacks.
    void addFolderTimesColumns();
    // The rows written since the last commit: committed after IndexStore::kBatchRows rows or kBatchBytes
    // bytes, whichever comes first.
    void countInBatch(size_t bytes);
    void putFreshFileInPlace();
    // A copy with more than a quarter of its pages free is replaced by a compact export of it; an export
    // that fails (a disk too full for it) leaves the copy as it is.
    void compactWhenLoose();
    std::string compactKey();
    void dropStatements() noexcept;
    // Drops the new file, gives the lock up and leaves the store; safe to call more than once.
    void abandon() noexcept;
    void leaveStore() noexcept;
    // Throws unless the rebuild still runs: after finish, or once its store was closed, it writes nothing.
    void checkRunning() const;

    IndexStore* store_;        // null once the rebuild is over
    const std::string path_;   // the index's path, as its errors name it
    const std::string fresh_;  // the new file's path
    std::string target_;       // the file the rebuild replaces: the path with its links resolved
    std::unique_ptr<RebuildLock> lock_;
    Connection freshConn_;
    Statement insertFolder_;
    Statement insert_;
    Statement insertTime_;
    Statement deleteEntries_, deleteFolder_, deleteTime_;
    WriteBatch batch_;
    bool copied_ = false;
};

}  // namespace trovander
