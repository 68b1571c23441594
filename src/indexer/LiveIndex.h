// Keeping the index current while the program runs: every indexed folder watched, and the folders the
// system says changed read again and put right in the index, a batch at a time.
#pragma once

#include <QDateTime>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/FolderReader.h"
#include "platform/FolderWatch.h"
#include "store/StoreError.h"

namespace trovander {

class IndexStore;
class LiveBatch;
struct IndexedEntry;

// How much of the index is kept up to date, and why not the rest.
struct LiveCoverage {
    enum class Gap {
        None,        // every folder of the index is watched
        NoWatch,     // the system gives no folder watch
        WatchLimit,  // the user's watch budget ran out (limitSetting raises it)
        Unreadable,  // folders that cannot be watched (no access)
    };
    bool settingUp = true;    // the watches are still being set up
    uint64_t folders = 0;     // folders of the index (as far as the set-up has come)
    uint64_t watched = 0;     // of those, watched
    uint64_t rereading = 0;   // folders waiting to be read again
    bool catchingUp = false;  // changes were lost: every folder is being read again
    // At start: the folders that changed while the program was closed are being read (rereading of them).
    bool bringingUpToDate = false;
    Gap gap = Gap::None;
    std::string limitSetting;  // the setting that raises the watch limit
    uint64_t bytes = 0;        // memory the watches' tables and the pending work take
    // Changes that could not be written for a while (tried again all the same): why, and on which file.
    std::optional<StoreFault> writeFault;
    std::string writeFaultPath;

    // Every folder watched, nothing lost: the index is as current as the disk.
    bool complete() const {
        return !settingUp && gap == Gap::None && watched == folders && rereading == 0 && !writeFault;
    }
    bool operator==(const LiveCoverage&) const = default;
};

// The changes a reader of the watch gathered since the work last took them: which watches had changes,
// which ended, and whether some were lost. Small whatever the burst: one number per folder.
struct PendingChanges {
    // The names that changed in a folder: a folder entry kept under a name that changed may stand for
    // another folder now (removed and made again, or a link put in its place). Past a few hundred, any name.
    //
    // A folder whose changes came by name is looked at for those names alone; one whose names were lost, or
    // which changed itself (its permissions), is listed whole.
    struct Names {
        std::unordered_set<std::string> names;
        bool any = false;    // any name may have changed (too many to keep, or lost)
        bool whole = false;  // the folder is to be listed whole (it changed itself, or is due for a recheck)
        // To be listed whole, no sooner than a listing a while allows: a folder came or went by name, and a
        // link in it that points there may have changed kind with it.
        bool soon = false;
        bool has(const std::string& name) const { return any || names.count(name) != 0; }
        bool byName() const { return !any && !whole && !soon && !names.empty(); }
        // Listed whole when the interval since its last listing allows (many names, or links).
        bool listSoon() const { return (any || soon) && !whole; }
        void merge(Names&& other);
    };
    std::unordered_map<int, Names> touched;
    std::vector<int> ended;
    bool lost = false;

    bool empty() const { return touched.empty() && ended.empty() && !lost; }
    // Folds the watch's changes in.
    void add(const std::vector<FolderChange>& changes);
};

// Belongs to the thread that owns the store: every call comes from there.
class LiveIndex {
  public:
    struct Options {
        // Watches taken at most (a test sets a small budget); the system's budget counts too: at most half
        // of what is free is taken, the rest is left to the user's other programs.
        size_t maxWatches = SIZE_MAX;
        // A folder walked because it appeared is read once more this long after: a folder made and filled
        // at once may have had entries made between the watch and the listing.
        std::chrono::milliseconds recheckAfter{500};
        // Rows changed in one batch (one commit) at most; the folders left wait for the next.
        size_t batchChanges = 10000;
        // Folders watched in one step of the set-up.
        size_t setUpFolders = 2000;
        // A folder whose changes came too fast to be told by name is listed whole again only after twice
        // what its last listing took, and at most once in this long: a flood in a large folder costs a
        // listing a while, not one a change, and a small folder is not kept waiting.
        std::chrono::milliseconds listWholeEvery{1000};
        // A folder whose changes come by name is read a few times at once, then at most once in this long:
        // a file saved and renamed is found at once, and another user's file made and removed every few
        // milliseconds in one folder costs ten reads a second, not one a change.
        std::chrono::milliseconds readByNameEvery{100};
    };

    // watch may be null (no watch on this system): the coverage says so and nothing is followed.
    LiveIndex(IndexStore& store, FolderWatch* watch, FolderReader& reader, Options options);
    ~LiveIndex();
    LiveIndex(const LiveIndex&) = delete;
    LiveIndex& operator=(const LiveIndex&) = delete;

    // Takes changes a reader gathered.
    void take(PendingChanges&& changes);
    // Does one part of the work due now: a step of the set-up, or one batch of folders read again. True
    // while more is due at once; nextDue() says when the next recheck is. Throws StoreError when the index
    // cannot be written (the work stays due, for the next try). A batch takes no more folders once giveWay
    // says so (after its first): the folders left stay at the head of the queue.
    bool step(const std::function<bool()>& giveWay = {});
    // When work falls due without a change (a recheck), or nothing.
    std::optional<std::chrono::steady_clock::time_point> nextDue() const;

    // A rebuild replaced the index: the watches are set up again for its folders, and the changes that came
    // during its walk are read into it.
    void indexReplaced();
    // Writes a stamp (now) when every folder was watched, and nothing lost, since this program's last
    // rebuild: the index was current then. False when it was not written for that reason.
    bool stampIfComplete(const QDateTime& now);

    const LiveCoverage& coverage() const { return coverage_; }

  private:
    struct Walk {
        std::string parent, name;
    };
    void startSetUp(bool recheckNew);
    void setUpStep();
    void endSetUp();
    // Watches a folder of the index (parent: the folder that holds it open, with its name; or -1); the
    // watch, or a negative errno.
    int watchFolder(const std::string& path, int64_t folderId, int parent = -1, const std::string& name = {});
    void unwatch(int watch);
    void unwatchFolder(int64_t folderId);
    // Puts a folder on the queue of folders to read again; whole: it is to be listed whole, whatever names
    // its changes gave.
    void makeDue(int watch, bool whole = true);
    void allDue();
    // The edits of a folder read again that did not fit in one batch: the next batches apply the rest
    // without reading it again (a folder of 400,000 files moved in costs one listing, not forty).
    struct Unfinished {
        int64_t folderId = 0;
        std::vector<IndexedEntry> removes;  // rows still to take out, then
        std::vector<FolderEntry> adds;      // entries still to put in
        size_t removed = 0, added = 0;      // how many of each are done
        bool listSoon = false;              // the folder is to be listed whole soon once they are in
    };
    // Reads a folder again and puts its entries right; false when the batch filled up first (the rest waits
    // in unfinished_). watch: the folder's (-1: none), which the folder found at path must have. indexed: the
    // folder's entries in the index now (those of the changed names alone when byName). Throws when the
    // system ran out of resources (the folder stays due).
    enum class Reread {
        Done,
        Full,      // the batch filled up: the rest of its edits are left for the next
        ListSoon,  // done by name, but a folder came or went: it is to be listed whole soon
    };
    Reread reread(LiveBatch& batch, int64_t folderId, const std::string& path, int watch,
                  std::vector<IndexedEntry> indexed, const PendingChanges::Names& changed, bool byName);
    // Applies what fits of a folder's edits, the rows that go first (only those unless adds); true when none
    // are left.
    bool applyEdits(LiveBatch& batch, const std::string& path, Unfinished& edits, bool adds = true);
    // Reads a group of due folders again (or applies their edits left); true when the batch filled up, or
    // gave way (the folders left stay due).
    bool groupStep(LiveBatch& batch, std::vector<int>& takenDue,
                   std::vector<std::pair<int, PendingChanges::Names>>& takenNames,
                   const std::function<bool()>& giveWay);
    // Goes into a folder that appeared: its row, its watch, its entries; its subfolders are walked next.
    void walkNew(LiveBatch& batch, const Walk& walk);
    // Takes the folders at these paths out of the index with everything below them.
    void removeTrees(LiveBatch& batch, const std::vector<std::string>& paths);
    void refreshCoverage();

    IndexStore& store_;
    FolderWatch* watch_;
    FolderReader& reader_;
    Options options_;
    size_t budget_ = 0;

    // The folder of each watch (0: none), and the watch of each folder.
    std::vector<int64_t> folderOfWatch_;
    std::unordered_map<int64_t, int> watchOfFolder_;
    uint64_t fileNumber_ = 0;  // the store's file the ids are of

    // Set-up: where it has got to.
    enum class SetUp { Folders, FolderEntries, Done } setUp_ = SetUp::Done;
    int64_t setUpFrom_ = 0;
    bool recheckNew_ = false;
    bool setUpsTurn_ = true;  // the set-up's steps and batches of changes take turns while it runs
    std::unordered_set<int> knownBefore_;  // watches there before a set-up, which need no recheck
    bool everyFolderRow_ = false;          // the index has a row for every folder, an empty one too
    std::unordered_set<size_t> rowPaths_;  // during the set-up: hashes of the paths that have rows

    std::deque<int> due_;  // watches whose folders are to be read again (or their edits applied)
    std::unordered_set<int> dueSet_;
    std::unordered_map<int, PendingChanges::Names> changedNames_;  // of the folders due
    std::deque<Walk> walks_;                                       // folders that appeared, to be gone into
    bool lostAll_ = false;       // every folder is to be read again once the set-up is done
    bool catchingUp_ = false;    // every folder is being read again
    bool sinceRebuild_ = false;  // watched since a rebuild of this program's, or since a catch-up at start
    bool catchUp_ = false;       // the set-up that runs compares each folder with what the walk saw
    uint64_t caughtUp_ = 0;      // folders that set-up found changed
    bool bringingUpToDate_ = false;
    bool structural_ = false;  // the batch that runs has made or taken out folders
    struct Recheck {
        std::chrono::steady_clock::time_point at;
        int watch;
    };
    std::deque<Recheck> rechecks_;
    // Folders put off by the intervals above (listWholeEvery, readByNameEvery), by when they fall due.
    std::multimap<std::chrono::steady_clock::time_point, int> postponed_;
    struct LastRead {
        std::chrono::steady_clock::time_point listAgain;  // when it may be listed whole again
        std::chrono::steady_clock::time_point read;       // the last read of any kind
        double credit = 0;  // reads it may have at once after `read`; one more comes each readByNameEvery
    };
    std::unordered_map<int, LastRead> lastRead_;      // by watch
    std::unordered_map<int, Unfinished> unfinished_;  // by watch; the watch is due
    // Folders of the index that could not be watched, and whether the watch budget was the reason for any.
    std::unordered_set<int64_t> unwatched_;
    std::unordered_set<int64_t> ended_;  // watches over, the folders' rows not yet taken out
    bool refusedByLimit_ = false;
    LiveCoverage coverage_;
};

}  // namespace trovander
