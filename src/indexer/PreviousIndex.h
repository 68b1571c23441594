// The index a Scan starts from: the folders of the copy it writes into, found by path and each under the
// folder that holds it, and where the copy's entries are, so that a folder the walk finds unchanged keeps
// its entries and the rest are taken out once the walk is over.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FolderReader.h"

namespace trovander {

class IndexRebuild;
class WorkPool;

class PreviousIndex {
  public:
    // A slot is a folder's place among the copy's folders, in id order.
    static constexpr uint32_t kNone = UINT32_MAX;
    struct Folder {
        int64_t id = 0;
        int64_t changedNs = 0;            // 0 also where the folder's identity is not known: it is read again
        uint32_t subfolders = 0;          // the copy's folders that lie in it
        uint32_t firstSubfolder = kNone;  // those, a list through nextSibling
        uint32_t nextSibling = kNone;
        bool kept = false;  // the walk found it unchanged: its entries stay
        uint64_t device = 0, inode = 0;
        int64_t links = 0;  // FolderState::links
        // The folder at its path now is the one the copy saw there (not another one moved, swapped or made
        // there in the same tick of the clock, with the same time).
        bool sameAs(const FolderIdentity& now) const {
            return now.known && now.inode == inode && now.device == device;
        }

      private:
        friend class PreviousIndex;
        size_t pathOffset = 0;  // its path in paths_[part]
        uint32_t pathLength = 0;
        uint32_t part = 0;
    };

    // The copy's folders, read in parts of ids side by side on the pool's threads (decrypting and decoding
    // them is most of the time). Throws StoreError when they cannot be read.
    static std::unique_ptr<PreviousIndex> load(IndexRebuild& rebuild, WorkPool* pool);
    ~PreviousIndex();
    PreviousIndex(const PreviousIndex&) = delete;
    PreviousIndex& operator=(const PreviousIndex&) = delete;

    // The largest id a folder of the copy has: the walk's new folders come after it.
    int64_t lastId() const { return lastId_; }
    Folder& folder(uint32_t slot) { return folders_[slot]; }
    // The slot of the folder with a known time at path, or kNone.
    uint32_t find(std::string_view path) const;
    std::string_view nameOf(uint32_t slot) const;

    // A folder kept without being listed: its entries stay, and are counted once they have been read.
    void keepUnread(uint32_t slot);

    // The writer thread's, while the walk runs: where the copy's entries are. Nothing else touches what it
    // reads until the writer has drained.
    void loadEntries(IndexRebuild& rebuild);
    // Once the entries are read: the records of the folders kept without being listed.
    uint64_t unreadRecords() const;
    // Takes out of the new file every folder of the copy that the walk did not keep, with its entries.
    void removeUnkept(IndexRebuild& rebuild) const;

  private:
    class PathTable;
    struct Row {
        int64_t rowid;
        uint32_t folder;  // kNone: no folder of its own, so nothing shows it and it goes
    };
    PreviousIndex();
    std::string_view pathOf(const Folder& f) const {
        return std::string_view(paths_[f.part]).substr(f.pathOffset, f.pathLength);
    }
    // Each folder under the one that holds it.
    void linkSubfolders();
    uint32_t slotOfId(int64_t id);

    std::vector<Folder> folders_;        // in id order
    std::vector<std::string> paths_;     // one for each part of the folders read side by side
    std::unique_ptr<PathTable> byPath_;  // the folders with a known time
    std::vector<uint32_t> keptUnread_;
    int64_t lastId_ = 0;
    // The writer thread's, while it reads the entries.
    std::vector<Row> rows_;
    std::vector<uint64_t> entriesOf_;  // by folder
    uint32_t lastFound_ = kNone;  // the folder of the entry before: a folder's files come one after another
};

}  // namespace trovander
