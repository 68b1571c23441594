// One rebuild of an index: a new file beside it, written in batches, that takes the index's place when done.
#pragma once

#include <cstdint>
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

    void addFolder(int64_t folderId, std::string_view folderPath);
    void addEntry(int64_t folderId, std::string_view name, EntryType type);
    // The stamp is the one this rebuild adds; the rebuild is over once finish returns or throws.
    void finish(std::string_view stamp);

  private:
    friend class IndexStore;
    IndexRebuild(IndexStore& store, std::unique_ptr<RebuildLock> lock);
    void startFreshFile();
    // The rows written since the last commit: committed after IndexStore::kBatchRows rows or kBatchBytes
    // bytes, whichever comes first.
    void countInBatch(size_t bytes);
    void putFreshFileInPlace();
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
    WriteBatch batch_;
};

}  // namespace trovander
