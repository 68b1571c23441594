#include "indexer/LiveIndex.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "indexer/IndexBuilder.h"
#include "platform/FolderReader.h"
#include "platform/FolderSeparator.h"
#include "store/IndexStore.h"
#include "store/LiveBatch.h"

namespace trovander {

namespace {
// A batch waits this long for another writer of the index (another copy's batch) before it tries later.
constexpr int kLiveWaitMs = 200;
// Due folders read again together: their entries come from one pass over the index (or the names in
// memory), whatever their number.
constexpr size_t kGroupFolders = 512;
// The most watches the set-up makes room for at once; past this, the room grows as they come.
constexpr size_t kExpectAtMost = 4'000'000;
// Names of one folder's changes kept; past this, any name of it is taken as changed.
constexpr size_t kNamesPerFolder = 256;

std::string joinedPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (path.empty() || path.back() != kFolderSeparator) path.push_back(kFolderSeparator);
    path.append(name);
    return path;
}

// How much of path names its root ("/", and on Windows "C:\\"); 0 for a path with none.
size_t rootLengthOf(std::string_view path) {
    const size_t slash = path.find(kFolderSeparator);
    if (slash == std::string_view::npos) return 0;
    if (kFolderSeparator == '/') return slash == 0 ? 1 : 0;
    return slash > 0 && path[slash - 1] == ':' ? slash + 1 : 0;
}

// How much of path names the folder that holds the entry after the separator at slash: a root keeps its
// separator ("/", and on Windows "C:\").
size_t parentLength(std::string_view path, size_t slash) {
    const bool root = slash == 0 || (kFolderSeparator == '\\' && path[slash - 1] == ':');
    return root ? slash + 1 : slash;
}

// Opens the set-up's folders one after another, each from the deepest folder open before it that lies
// above it. The rows come as the walk wrote them, a folder after its parent, so most opens take one name
// from a folder open already rather than the whole path, and no link on the way is followed. Handles stay
// the cursor's.
class FolderCursor {
  public:
    explicit FolderCursor(FolderReader& reader) : reader_(reader) {}
    ~FolderCursor() { clear(); }
    FolderCursor(const FolderCursor&) = delete;
    FolderCursor& operator=(const FolderCursor&) = delete;

    // The folder that holds path, open, with path's own name in name; -EXDEV for a drive's root (whose
    // folder above is not walked), or another negative errno.
    int parentOf(std::string_view path, std::string& name) {
        const size_t slash = path.find_last_of(kFolderSeparator);
        if (slash == std::string_view::npos || slash + 1 == path.size()) return -EXDEV;
        name.assign(path.substr(slash + 1));
        return open(path.substr(0, parentLength(path, slash)));
    }

    // The folder at path, open; or a negative errno.
    int open(std::string_view path) {
        while (!levels_.empty() && !holds(levels_.back().length, path)) {
            reader_.close(levels_.back().handle);
            levels_.pop_back();
        }
        at_.assign(path);
        if (levels_.empty()) {
            // From the root, one name at a time: no link on the way is followed, whoever made it, and no
            // path is too long to be reached.
            const size_t rootLength = rootLengthOf(path);
            if (rootLength == 0) return -ENOENT;
            const int root = reader_.openRoot(std::string(path.substr(0, rootLength)));
            if (root < 0) return root;
            push(rootLength, root);
        }
        // One name at a time below the deepest folder open.
        size_t length = levels_.back().length;
        int handle = levels_.back().handle;
        while (length < path.size()) {
            const size_t from = path[length] == kFolderSeparator ? length + 1 : length;
            if (from >= path.size()) break;  // a separator at the end names the same folder
            const size_t end = std::min(path.find(kFolderSeparator, from), path.size());
            name_.assign(path.substr(from, end - from));
            const int child = reader_.openBelow(handle, name_);
            if (child == -EXDEV) {
                // A mount on the way: everything open lies on another, which the reader no longer compares
                // with.
                clear();
                at_.assign(path);
                const int root = reader_.openRoot(std::string(path.substr(0, end)));
                if (root < 0) return root;
                push(end, root);
                handle = root;
            } else if (child < 0) {
                return child;
            } else {
                push(end, child);
                handle = child;
            }
            length = end;
        }
        return handle;
    }

    void clear() {
        for (const Level& level : levels_) reader_.close(level.handle);
        levels_.clear();
        if (loose_ >= 0) reader_.close(loose_);
        loose_ = -1;
    }

  private:
    // Levels kept open; a deeper folder is opened from the deepest of them each time.
    static constexpr size_t kLevels = 64;
    struct Level {
        size_t length;  // its path is at_.substr(0, length)
        int handle;
    };

    // True when the folder of at_.substr(0, length) is path or lies above it.
    bool holds(size_t length, std::string_view path) const {
        if (path.size() < length || path.compare(0, length, at_, 0, length) != 0) return false;
        return path.size() == length || path[length] == kFolderSeparator ||
               (length > 0 && at_[length - 1] == kFolderSeparator);
    }

    void push(size_t length, int handle) {
        if (levels_.size() < kLevels) {
            levels_.push_back({length, handle});
            return;
        }
        // Too deep to keep: held until the next one.
        if (loose_ >= 0) reader_.close(loose_);
        loose_ = handle;
    }

    FolderReader& reader_;
    std::string at_;    // the path of the deepest level open
    std::string name_;  // the name opened last
    std::vector<Level> levels_;
    int loose_ = -1;
};

// True when a folder looked at now is the one the walk saw at its path, its listing unchanged since: the
// same identity and time, and no links (whose targets may have changed kind unseen).
bool unchangedSince(const FolderReader::ChildLook& now, const FolderState& then) {
    return then.changedNs != 0 && then.links == 0 && now.changedNs == then.changedNs && now.identity.known &&
           now.identity.device == then.device && now.identity.inode == then.inode;
}

// The folder called name in the open folder parent, opened as the walk goes into it: not a link, and not the
// root of another mount (a drive of its own, or one not indexed). A handle, or a negative errno.
int openWalked(FolderReader& reader, int parent, const std::string& name) {
    const int child = reader.openBelow(parent, name);
    if (child < 0) return child;
    const FolderIdentity above = reader.identity(parent), below = reader.identity(child);
    if (above.known && below.known && above.device != below.device) {
        reader.close(child);
        return -EXDEV;
    }
    return child;
}

// A folder that could not be read for lack of open files or memory is not gone: the work is tried again.
void throwIfOutOfResources(int error, const std::string& path) {
    if (isOutOfResources(error))
        throw std::runtime_error("The folder " + path + " could not be read (" + std::strerror(error) +
                                 "): the system ran out of resources. It is read again in a while.");
}
}  // namespace

void PendingChanges::Names::merge(Names&& other) {
    if (any || other.any) {
        any = true;
        names.clear();
        return;
    }
    names.merge(other.names);
    if (names.size() > kNamesPerFolder) {
        any = true;
        names.clear();
    }
}

void PendingChanges::add(const std::vector<FolderChange>& changes) {
    for (const FolderChange& c : changes) {
        switch (c.kind) {
            case FolderChange::Kind::Changed:
                if (c.name.empty()) {
                    touched[c.watch];  // the folder itself: read again, its entries' names as they are
                    break;
                }
                [[fallthrough]];
            case FolderChange::Kind::Appeared:
            case FolderChange::Kind::Gone: {
                Names& n = touched[c.watch];
                if (n.any) break;
                n.names.insert(c.name);
                if (n.names.size() > kNamesPerFolder) {
                    n.any = true;
                    n.names.clear();
                }
                break;
            }
            case FolderChange::Kind::WatchEnded:
                ended.push_back(c.watch);
                break;
            case FolderChange::Kind::Lost:
                lost = true;
                break;
        }
    }
}

LiveIndex::LiveIndex(IndexStore& store, FolderWatch* watch, FolderReader& reader, Options options)
    : store_(store), watch_(watch), reader_(reader), options_(options) {
    coverage_.limitSetting = watch_ ? watch_->limitSetting() : std::string();
    if (!watch_) {
        coverage_.settingUp = false;
        coverage_.gap = LiveCoverage::Gap::NoWatch;
        return;
    }
    // The program starts: what changed while it was closed is read now, where the index can tell what.
    // An index no walk of this version wrote has nothing to compare with: it is as current as its last Scan.
    catchUp_ = store_.hasFolderStates() && store_.everyFolderHasRow();
    startSetUp(/*recheckNew=*/false);
}

// The watches go with the watch itself (its owner closes it), all at once.
LiveIndex::~LiveIndex() = default;

void LiveIndex::take(PendingChanges&& changes) {
    for (int w : changes.ended) {
        // A folder gone or unmounted: its watch is over. Where it went, its parent's change says; one whose
        // row is still there once the changes due are read is no longer kept current (unmounted).
        if (w >= 0 && static_cast<size_t>(w) < folderOfWatch_.size() && folderOfWatch_[w] != 0) {
            ended_.insert(folderOfWatch_[w]);
            watchOfFolder_.erase(folderOfWatch_[w]);
            folderOfWatch_[w] = 0;
        }
    }
    if (changes.lost) {
        if (setUp_ == SetUp::Done)
            allDue();
        else
            lostAll_ = true;
    }
    for (auto& [w, names] : changes.touched) {
        makeDue(w);
        changedNames_[w].merge(std::move(names));
    }
    refreshCoverage();
}

void LiveIndex::makeDue(int watch) {
    if (dueSet_.insert(watch).second) due_.push_back(watch);
}

void LiveIndex::allDue() {
    catchingUp_ = true;
    // What was lost may have been any change: every folder entry is looked at again too.
    for (size_t w = 0; w < folderOfWatch_.size(); ++w)
        if (folderOfWatch_[w] != 0) {
            makeDue(static_cast<int>(w));
            changedNames_[static_cast<int>(w)].any = true;
        }
}

std::optional<std::chrono::steady_clock::time_point> LiveIndex::nextDue() const {
    if (rechecks_.empty()) return std::nullopt;
    return rechecks_.front().at;
}

void LiveIndex::startSetUp(bool recheckNew) {
    knownBefore_.clear();
    for (size_t w = 0; w < folderOfWatch_.size(); ++w)
        if (folderOfWatch_[w] != 0) knownBefore_.insert(static_cast<int>(w));
    folderOfWatch_.clear();
    watchOfFolder_.clear();
    walks_.clear();
    rechecks_.clear();
    unwatched_.clear();
    ended_.clear();
    refusedByLimit_ = false;
    recheckNew_ = recheckNew;
    setUp_ = SetUp::Folders;
    setUpFrom_ = std::numeric_limits<int64_t>::min();
    fileNumber_ = store_.fileNumber();
    // At most half of what the system leaves this watch, the watches it holds already counted as its own:
    // the user's other programs (editors, file managers) need watches too.
    const size_t free = watch_->watchesFree();
    const size_t half = free == SIZE_MAX ? SIZE_MAX : free / 2;
    budget_ = std::min(options_.maxWatches, half);
    coverage_.settingUp = true;
}

int LiveIndex::watchFolder(const std::string& path, int64_t folderId, int parent, const std::string& name) {
    const int w = watchOfFolder_.size() >= budget_ ? -ENOSPC
                  : parent >= 0                    ? watch_->addBelow(parent, name, path)
                                                   : watch_->add(path);
    if (w < 0) {
        // A folder gone since is not one to keep current: its parent's change takes it out.
        if (w == -ENOENT || w == -ENOTDIR) return w;
        if (w == -ENOSPC) refusedByLimit_ = true;
        unwatched_.insert(folderId);
        return w;
    }
    if (static_cast<size_t>(w) >= folderOfWatch_.size()) folderOfWatch_.resize(static_cast<size_t>(w) + 1, 0);
    // The same folder reached under a new path (it moved): the watch is the new path's from now on.
    if (folderOfWatch_[w] != 0) watchOfFolder_.erase(folderOfWatch_[w]);
    if (auto old = watchOfFolder_.find(folderId); old != watchOfFolder_.end() && old->second != w)
        folderOfWatch_[old->second] = 0;
    folderOfWatch_[w] = folderId;
    watchOfFolder_[folderId] = w;
    unwatched_.erase(folderId);
    ended_.erase(folderId);
    return w;
}

void LiveIndex::unwatch(int watch) {
    if (watch < 0 || static_cast<size_t>(watch) >= folderOfWatch_.size() || folderOfWatch_[watch] == 0)
        return;
    watchOfFolder_.erase(folderOfWatch_[watch]);
    folderOfWatch_[watch] = 0;
    watch_->remove(watch);
}

void LiveIndex::unwatchFolder(int64_t folderId) {
    const auto it = watchOfFolder_.find(folderId);
    if (it != watchOfFolder_.end()) unwatch(it->second);
}

void LiveIndex::setUpStep() {
    const auto limit = static_cast<int64_t>(options_.setUpFolders);
    if (setUp_ == SetUp::Folders) {
        // Every folder that holds entries has a row; in an index of this version, every folder.
        if (setUpFrom_ == std::numeric_limits<int64_t>::min()) {
            everyFolderRow_ = store_.everyFolderHasRow();
            // Room for every watch at once (ids after a walk are about as many as the folders).
            const auto expected = static_cast<size_t>(
                std::clamp<int64_t>(store_.largestFolderId(), 0, static_cast<int64_t>(kExpectAtMost)));
            const size_t folders = std::min(expected, budget_);
            watchOfFolder_.reserve(folders);
            folderOfWatch_.reserve(folders + 1);
            watch_->expect(folders);
        }
        FolderCursor cursor(reader_);
        std::string path, name;
        int64_t last = 0;
        const auto setUp = [&](int64_t id, std::string_view row, const FolderState* state) {
            last = id;
            path.assign(row);
            if (!everyFolderRow_) rowPaths_.insert(std::hash<std::string>{}(path));
            // A folder gone since the walk is not one to keep current (its parent's change takes it out).
            const int parent = watchOfFolder_.size() < budget_ ? cursor.parentOf(path, name) : -1;
            if (parent == -ENOENT || parent == -ENOTDIR || parent == -ELOOP) return;
            const int w = watchFolder(path, id, parent, name);
            // At start: a folder that is not the one the walk saw there (another put in its place), or whose
            // listing changed since, is read again once every folder is watched.
            if (state && w >= 0 && (parent < 0 || !unchangedSince(reader_.lookBelow(parent, name), *state))) {
                makeDue(w);
                ++caughtUp_;
            }
        };
        const int64_t rows =
            catchUp_ ? store_.readFolderStates(setUpFrom_, limit,
                                               [&](int64_t id, std::string_view row,
                                                   const FolderState& state) { setUp(id, row, &state); })
                     : store_.readFolders(setUpFrom_, limit,
                                          [&](int64_t id, std::string_view row) { setUp(id, row, nullptr); });
        if (rows < limit) {
            if (everyFolderRow_) {
                endSetUp();
                return;
            }
            setUp_ = SetUp::FolderEntries;
            setUpFrom_ = std::numeric_limits<int64_t>::min();
        } else {
            setUpFrom_ = last + 1;
        }
        return;
    }
    // Folders without entries have none: they are found as entries of their parents, and given a row so
    // that what appears in them has a folder to go in.
    const auto rows = store_.readFolderEntries(setUpFrom_, limit);
    std::unique_ptr<LiveBatch> batch;
    FolderCursor cursor(reader_);
    for (const auto& row : rows) {
        const std::string path = joinedPath(row.folderPath, row.name);
        // A folder with a row was counted with the rows (a path that only hashes alike is taken for one:
        // at worst an empty folder is not watched, and waits for the next Scan).
        if (rowPaths_.count(std::hash<std::string>{}(path))) continue;
        const int parent = cursor.open(row.folderPath);
        const int folder = parent < 0 ? parent : openWalked(reader_, parent, row.name);
        if (folder < 0) continue;
        reader_.close(folder);
        if (!batch) batch = store_.beginLive(kLiveWaitMs);
        const int64_t id = batch->addFolder(path);
        watchFolder(path, id, parent, row.name);
    }
    if (batch) batch->commit();
    if (static_cast<int64_t>(rows.size()) < limit)
        endSetUp();
    else
        setUpFrom_ = rows.back().rowid + 1;
}

void LiveIndex::endSetUp() {
    setUp_ = SetUp::Done;
    rowPaths_.clear();
    rowPaths_.rehash(0);
    // Watches of folders the index no longer has are given back.
    for (int w : knownBefore_)
        if (static_cast<size_t>(w) >= folderOfWatch_.size() || folderOfWatch_[w] == 0) watch_->remove(w);
    if (recheckNew_) {
        // A folder not watched before was not watched while the rebuild walked it: read it again.
        for (size_t w = 0; w < folderOfWatch_.size(); ++w)
            if (folderOfWatch_[w] != 0 && !knownBefore_.count(static_cast<int>(w)))
                makeDue(static_cast<int>(w));
    }
    knownBefore_.clear();
    if (catchUp_) {
        catchUp_ = false;
        // Once what changed is read, the index is as current as the disk: kept so from here on, it is
        // stamped on the way out.
        sinceRebuild_ = true;
        bringingUpToDate_ = caughtUp_ != 0;
    }
    if (lostAll_) {
        lostAll_ = false;
        allDue();
    }
    coverage_.settingUp = false;
}

bool LiveIndex::step() {
    if (!watch_) return false;
    if (setUp_ != SetUp::Done) {
        setUpStep();
        refreshCoverage();
        return true;
    }
    const auto now = std::chrono::steady_clock::now();
    while (!rechecks_.empty() && rechecks_.front().at <= now) {
        const int w = rechecks_.front().watch;
        rechecks_.pop_front();
        if (static_cast<size_t>(w) < folderOfWatch_.size() && folderOfWatch_[w] != 0) makeDue(w);
    }
    if (due_.empty() && walks_.empty()) {
        unwatched_.insert(ended_.begin(), ended_.end());
        ended_.clear();
        refreshCoverage();
        return false;
    }

    std::unique_ptr<LiveBatch> batch = store_.beginLive(kLiveWaitMs);
    if (store_.fileNumber() != fileNumber_) {
        // Another copy's rebuild put a new index in place, with ids of its own: the watches are set up for
        // it, and every folder is read again, for what changed since that rebuild walked it.
        batch.reset();
        lostAll_ = true;
        startSetUp(/*recheckNew=*/false);
        return true;
    }
    // What this batch took off the queues, put back should it not commit.
    std::vector<int> takenDue;
    std::vector<std::pair<int, PendingChanges::Names>> takenNames;
    std::vector<Walk> takenWalks;
    structural_ = false;
    try {
        while (batch->changes() < options_.batchChanges && (!walks_.empty() || !due_.empty())) {
            if (!walks_.empty()) {
                takenWalks.push_back(walks_.front());
                walks_.pop_front();
                walkNew(*batch, takenWalks.back());
                continue;
            }
            // A group of due folders at a time: their entries in the index are read in one pass for all.
            std::vector<int64_t> ids;
            std::vector<std::string> paths;
            size_t taken = 0;
            for (auto it = due_.begin(); it != due_.end() && taken < kGroupFolders; ++it, ++taken) {
                const int w = *it;
                const int64_t id = static_cast<size_t>(w) < folderOfWatch_.size() ? folderOfWatch_[w] : 0;
                std::optional<std::string> path;
                if (id != 0) path = batch->folderPath(id);
                if (id != 0 && !path) unwatch(w);
                ids.push_back(path ? id : 0);
                paths.push_back(path.value_or(std::string()));
            }
            std::unordered_map<int64_t, std::vector<IndexedEntry>> indexed;
            for (IndexedEntry& e : batch->entriesOf(ids)) indexed[e.folderId].push_back(std::move(e));
            bool full = false;
            for (size_t i = 0; i < taken; ++i) {
                const int w = due_.front();
                const auto names = changedNames_.find(w);
                static const PendingChanges::Names kNone;
                // A folder whose tree an earlier folder of the group took out is gone, and the entries read
                // for it are no more: their rowids may be new rows' already.
                const bool still = ids[i] != 0 && static_cast<size_t>(w) < folderOfWatch_.size() &&
                                   folderOfWatch_[static_cast<size_t>(w)] == ids[i];
                if (still && !reread(*batch, ids[i], paths[i], w, std::move(indexed[ids[i]]),
                                     names != changedNames_.end() ? names->second : kNone)) {
                    full = true;  // the batch is full: the rest of this folder comes in the next
                    break;
                }
                takenDue.push_back(w);
                if (names != changedNames_.end()) {
                    takenNames.emplace_back(w, std::move(names->second));
                    changedNames_.erase(names);
                }
                dueSet_.erase(w);
                due_.pop_front();
            }
            if (full) break;
        }
        batch->commit();
    } catch (...) {
        batch.reset();
        if (structural_) {
            // Folders came or went with their watches, and their rows are rolled back: everything is set up
            // again and read again.
            lostAll_ = true;
            startSetUp(/*recheckNew=*/false);
        } else {
            // Only entries: the same folders are read again in the next try.
            for (auto w = takenDue.rbegin(); w != takenDue.rend(); ++w)
                if (dueSet_.insert(*w).second) due_.push_front(*w);
            for (auto& [w, names] : takenNames) changedNames_[w].merge(std::move(names));
            walks_.insert(walks_.begin(), takenWalks.begin(), takenWalks.end());
        }
        refreshCoverage();
        throw;
    }
    if (due_.empty() && walks_.empty()) {
        unwatched_.insert(ended_.begin(), ended_.end());
        ended_.clear();
    }
    refreshCoverage();
    return !due_.empty() || !walks_.empty();
}

bool LiveIndex::reread(LiveBatch& batch, int64_t folderId, const std::string& path, int watch,
                       std::vector<IndexedEntry> indexed, const PendingChanges::Names& changed) {
    // Reached from the root one name at a time, no link followed: a folder on the way swapped for a link
    // while this was due leads nowhere, never to what the link points to.
    FolderCursor cursor(reader_);
    std::string name;
    const int parent = cursor.parentOf(path, name);
    int handle = -1;
    bool own = true;  // the handle is this call's to close (a root's is the cursor's)
    if (parent == -EXDEV) {
        handle = cursor.open(path);
        own = false;
    } else if (parent >= 0) {
        handle = openWalked(reader_, parent, name);
    } else {
        // The way there is gone or shut: the change of the folder on the way says what went.
        throwIfOutOfResources(-parent, path);
        return true;
    }
    struct Close {
        FolderReader& reader;
        int& handle;
        bool own;
        ~Close() {
            if (own && handle >= 0) reader.close(handle);
        }
    } closeAtEnd{reader_, handle, own};
    if (handle >= 0 && watch >= 0 && parent >= 0) {
        // The folder there now must be the one watched: another moved or swapped into its place is read by
        // the change of the folder that holds it, as a folder of its own.
        const int there = watch_->addBelow(parent, name, path);
        if (there != watch) {
            if (there >= 0 &&
                (static_cast<size_t>(there) >= folderOfWatch_.size() || folderOfWatch_[there] == 0))
                watch_->remove(there);
            return true;
        }
    }
    std::vector<FolderEntry> listing;
    const int error = handle < 0 ? -handle : reader_.list(handle, listing);
    if (error != 0) {
        throwIfOutOfResources(error, path);
        // Gone: where it went, its parent's change says. Unreadable (its permissions changed): the walk would
        // list the folder alone, and so does the index until it can be read again.
        if (!isRefusedAccess(error)) return true;
        listing.clear();
    }
    std::unordered_map<std::string_view, const FolderEntry*> onDisk;
    onDisk.reserve(listing.size());
    for (const FolderEntry& e : listing) onDisk.emplace(e.name, &e);

    // First what went (so a folder that moved gives its watches up before its new place takes them), then
    // what came.
    std::unordered_map<std::string_view, const IndexedEntry*> kept;
    kept.reserve(indexed.size());
    std::vector<std::string> goneTrees;
    bool full = false;
    for (const IndexedEntry& e : indexed) {
        const auto disk = onDisk.find(e.name);
        const bool same = disk != onDisk.end() &&
                          (disk->second->isFolder ? EntryType::Folder : EntryType::File) == e.type &&
                          kept.emplace(e.name, &e).second;
        if (same) continue;
        if (batch.changes() >= options_.batchChanges) {
            full = true;
            break;
        }
        batch.removeEntry(e);
        // A folder whose entry is gone takes its whole tree along (unless a twin entry keeps it).
        if (e.type == EntryType::Folder && (disk == onDisk.end() || !disk->second->isFolder))
            goneTrees.push_back(joinedPath(path, e.name));
    }
    // A folder entry kept under a name that changed may stand for another folder now: one moved or swapped
    // in from elsewhere, removed and made again, or a link put in its place. It is the same folder only when
    // the watch of what is there now is the watch of the folder the index holds at that path; otherwise its
    // tree in the index goes, and a real folder is walked anew. Where that cannot be told (the watch budget
    // is spent, it cannot be watched), it is walked anew too.
    std::vector<std::string> again;
    for (const auto& [entryName, entry] : kept) {
        if (!entry || entry->type != EntryType::Folder || !changed.has(entry->name)) continue;
        const FolderEntry& disk = *onDisk.at(entryName);
        const std::string child = joinedPath(path, entry->name);
        if (!disk.descend) {
            goneTrees.push_back(child);
            continue;
        }
        const int w =
            watchOfFolder_.size() < budget_ ? watch_->addBelow(handle, entry->name, child) : -ENOSPC;
        if (w == -ENOENT || w == -ENOTDIR) continue;  // gone again since the listing: its change says so
        const int64_t owner = w >= 0 && static_cast<size_t>(w) < folderOfWatch_.size()
                                  ? folderOfWatch_[static_cast<size_t>(w)]
                                  : 0;
        if (owner != 0 && batch.folderPath(owner) == child) {
            makeDue(w);  // the same folder: its permissions may have changed what can be read in it
            continue;
        }
        if (w >= 0 && owner == 0) watch_->remove(w);  // the walk watches it as a folder of its own
        goneTrees.push_back(child);
        again.push_back(entry->name);
    }
    removeTrees(batch, goneTrees);
    for (const std::string& n : again) walks_.push_back({path, n});
    if (full) return false;
    for (const FolderEntry& e : listing) {
        if (kept.count(e.name)) continue;
        if (batch.changes() >= options_.batchChanges) return false;
        batch.addEntry(folderId, path, e.name, e.isFolder ? EntryType::Folder : EntryType::File);
        kept.emplace(e.name, nullptr);
        if (e.isFolder && e.descend) walks_.push_back({path, e.name});
    }
    return true;
}

void LiveIndex::walkNew(LiveBatch& batch, const Walk& walk) {
    const std::string path = joinedPath(walk.parent, walk.name);
    // Reached as the walk reaches a folder: from the root without following a link, not another mount.
    FolderCursor cursor(reader_);
    const int parent = cursor.open(walk.parent);
    const int folder = parent < 0 ? parent : openWalked(reader_, parent, walk.name);
    if (folder < 0) {
        throwIfOutOfResources(-folder, path);
        return;
    }
    reader_.close(folder);
    structural_ = true;
    const int64_t id = batch.addFolder(path);
    // Watched first, then read: what is made in it after this is reported, what was made before is listed.
    const int w = watchFolder(path, id, parent, walk.name);
    if (w >= 0) rechecks_.push_back({std::chrono::steady_clock::now() + options_.recheckAfter, w});
    // A new row has no entries yet.
    if (!reread(batch, id, path, w, {}, PendingChanges::Names()) && w >= 0) makeDue(w);
}

void LiveIndex::removeTrees(LiveBatch& batch, const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    const std::vector<IndexedFolder> folders = batch.foldersUnder(paths);
    if (folders.empty()) return;
    structural_ = true;
    std::vector<int64_t> ids;
    ids.reserve(folders.size());
    for (const IndexedFolder& f : folders) ids.push_back(f.folderId);
    for (const IndexedEntry& e : batch.entriesOf(ids)) batch.removeEntry(e);
    for (int64_t id : ids) {
        batch.removeFolder(id);
        unwatchFolder(id);
        unwatched_.erase(id);
        ended_.erase(id);
    }
}

void LiveIndex::refreshCoverage() {
    LiveCoverage c = coverage_;
    c.watched = watchOfFolder_.size();
    c.folders = c.watched + unwatched_.size();
    c.rereading = due_.size() + walks_.size();
    // A node of the unordered containers: the value, the link, and the allocator's own header.
    constexpr size_t kNode = 2 * sizeof(void*) + 16;
    c.bytes = folderOfWatch_.capacity() * sizeof(int64_t) + watchOfFolder_.bucket_count() * sizeof(void*) +
              watchOfFolder_.size() * (kNode + 16) + unwatched_.bucket_count() * sizeof(void*) +
              unwatched_.size() * (kNode + 8) + dueSet_.bucket_count() * sizeof(void*) +
              dueSet_.size() * (kNode + 8) + due_.size() * sizeof(int) +
              knownBefore_.bucket_count() * sizeof(void*) + knownBefore_.size() * (kNode + 8) +
              rowPaths_.bucket_count() * sizeof(void*) + rowPaths_.size() * (kNode + 8);
    for (const Walk& w : walks_) c.bytes += sizeof(Walk) + w.parent.capacity() + w.name.capacity();
    if (c.rereading == 0 && !lostAll_) catchingUp_ = false;
    if (c.rereading == 0 && !c.settingUp) bringingUpToDate_ = false;
    c.bringingUpToDate = bringingUpToDate_;
    c.catchingUp = catchingUp_ || lostAll_;
    if (!watch_)
        c.gap = LiveCoverage::Gap::NoWatch;
    else if (unwatched_.empty())
        c.gap = LiveCoverage::Gap::None;
    else
        c.gap = refusedByLimit_ ? LiveCoverage::Gap::WatchLimit : LiveCoverage::Gap::Unreadable;
    // Changes in a folder that was not watched were missed for good: only a rebuild makes it current again.
    if (!c.settingUp && c.gap != LiveCoverage::Gap::None) sinceRebuild_ = false;
    coverage_ = c;
}

bool LiveIndex::stampIfComplete(const QDateTime& now) {
    refreshCoverage();
    // Watching keeps an index current only from a rebuild on: what changed before the watches were set up
    // was never seen.
    if (!sinceRebuild_ || !coverage_.complete()) return false;
    std::unique_ptr<LiveBatch> batch = store_.beginLive(kLiveWaitMs);
    batch->addStamp(stampText(now).toStdString());
    batch->commit();
    return true;
}

void LiveIndex::indexReplaced() {
    if (!watch_) return;
    sinceRebuild_ = true;
    startSetUp(/*recheckNew=*/true);
}

}  // namespace trovander
