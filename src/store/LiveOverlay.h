// What live changes did to the names in memory since they were read from the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace trovander {

class NameArena;

// One row a live batch put into tblEntries or took out of it, as the names in memory take it.
struct LiveEdit {
    bool added = false;  // else removed
    int64_t rowid = 0;
    int64_t folderId = 0;
    std::string folderPath, name;  // of an added row
    bool isFolder = false;
};

// The rows taken out of an arena and the rows added after it was read, kept beside it until the names are
// read again. Edits are taken by rowid and may come twice: a row the arena already holds is not added
// again, a row it lacks is not taken out, so the edits of a batch that committed while the arena was being
// read can be given to it afterwards whichever slice of the read saw them.
class LiveOverlay {
  public:
    explicit LiveOverlay(size_t arenaEntries) : removed_(arenaEntries, false) {}

    // Takes a batch's edits, in the order they were made. One pass over the rows added so far, whatever
    // the batch's length: a burst that makes and removes hundreds of thousands of rows costs a pass a
    // batch, not one a row.
    void apply(const NameArena& arena, const std::vector<LiveEdit>& edits);

    bool removed(size_t entry) const { return removedCount_ != 0 && removed_[entry]; }
    size_t removedCount() const { return removedCount_; }
    struct Added {
        int64_t rowid = 0;
        int64_t folderId = 0;
        // Shared by the rows of a folder that come one after another (a batch writes a folder's rows
        // together): a burst of thousands of files in a few folders keeps a few paths, not one a file.
        std::shared_ptr<const std::string> folder;
        std::string name;
        bool isFolder = false;
        std::string_view folderPath() const { return *folder; }
    };
    // In rowid order, after the arena's rows, as the stored view gives them.
    const std::vector<Added>& added() const { return added_; }
    size_t bytes() const;

  private:
    std::vector<bool> removed_;
    size_t removedCount_ = 0;
    std::vector<Added> added_;
    std::shared_ptr<const std::string> lastFolder_;  // of the last row added
    int64_t lastFolderId_ = 0;
};

}  // namespace trovander
