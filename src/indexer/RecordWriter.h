// Writes a walk's records on a thread of its own, in the walk's order, so that reading folders and
// encrypting pages run on two cores at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "store/IndexRebuild.h"
#include "store/IndexStore.h"

namespace trovander {

class RecordWriter {
  public:
    // The rebuild's records are written on the writer's thread, which touches the rebuild's new file alone
    // (see IndexRebuild.h); the rebuild may be finished only after drain().
    // first, when given, runs on the writer's thread before any record is written (a read of the rebuild's
    // new file); a StoreError it throws is the writer's fault, and firstFailed() says it came from there.
    explicit RecordWriter(IndexRebuild& rebuild, std::function<void()> first = {});
    ~RecordWriter();

    // A folder's path, once, before the first entry that lies in it.
    void addFolder(int64_t folderId, std::string_view folderPath, const FolderState& seen = {});
    void add(int64_t folderId, std::string_view name, EntryType type);
    // Hands everything added so far to the writer thread and waits until it is written.
    void drain();
    // Set once a record could not be written (a fault of the store); everything after it is dropped.
    bool failed() const;
    std::optional<StoreError> fault() const;
    bool firstFailed() const;

  private:
    struct Chunk {
        std::string bytes;
        struct Record {
            int64_t folderId;
            uint32_t folder;        // a folder path's state, in folders
            size_t offset, length;  // the folder's path or the entry's name, in bytes
            EntryType type;
            bool isFolderPath;
        };
        std::vector<Record> records;
        std::vector<FolderState> folders;
    };
    void hand();
    void run();
    // Runs work with the lock let go and the writer busy; a store fault it throws is the writer's fault
    // from then on (and is returned), and what waits is dropped.
    std::optional<StoreError> unlockedFor(std::unique_lock<std::mutex>& lock,
                                          const std::function<void()>& work);

    IndexRebuild& rebuild_;
    Chunk filling_;
    mutable std::mutex mutex_;
    std::condition_variable wake_, idle_, room_;
    std::deque<Chunk> queue_;
    bool busy_ = false;
    bool stop_ = false;
    std::optional<StoreError> fault_;
    std::function<void()> first_;
    bool firstFailed_ = false;
    std::thread thread_;
};

}  // namespace trovander
