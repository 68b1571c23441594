#include "indexer/LiveIndex.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "indexer/FolderCursor.h"
#include "indexer/FolderDiff.h"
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
// The least time between two whole listings of a folder however quick it is to list.
constexpr std::chrono::milliseconds kListWholeAfterAtLeast{100};
// Reads a folder may have at once before readByNameEvery spaces them.
constexpr double kReadsAtOnce = 4;

// The reads a folder may have now, read last at `read` with `credit` left then.
double creditAt(std::chrono::steady_clock::time_point now, std::chrono::steady_clock::time_point read,
                double credit, std::chrono::milliseconds every) {
    const double earned =
        std::chrono::duration<double>(now - read).count() / std::chrono::duration<double>(every).count();
    return std::min(kReadsAtOnce, credit + earned);
}

// True when a folder looked at now is the one the walk saw at its path, its listing unchanged since: the
// same identity and time, and no links (whose targets may have changed kind unseen).
bool unchangedSince(const FolderReader::ChildLook& now, const FolderState& then) {
    return then.changedNs != 0 && then.links == 0 && now.changedNs == then.changedNs && now.identity.known &&
           now.identity.device == then.device && now.identity.inode == then.inode;
}

// A folder that could not be read for lack of open files or memory is not gone: the work is tried again.
void throwIfOutOfResources(int error, const std::string& path) {
    if (isOutOfResources(error))
        throw std::runtime_error("The folder " + path + " could not be read (" + std::strerror(error) +
                                 "): the system ran out of resources. It is read again in a while.");
}
}  // namespace

void PendingChanges::Names::merge(Names&& other) {
    whole = whole || other.whole;
    soon = soon || other.soon;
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
                    // The folder itself: listed whole again, its entries' names as they are.
                    touched[c.watch].whole = true;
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
        makeDue(w, /*whole=*/false);
        changedNames_[w].merge(std::move(names));
    }
    refreshCoverage();
}

void LiveIndex::makeDue(int watch, bool whole) {
    if (whole) changedNames_[watch].whole = true;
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
    std::optional<std::chrono::steady_clock::time_point> next;
    if (!rechecks_.empty()) next = rechecks_.front().at;
    if (!postponed_.empty() && (!next || postponed_.begin()->first < *next)) next = postponed_.begin()->first;
    return next;
}

void LiveIndex::startSetUp(bool recheckNew) {
    knownBefore_.clear();
    for (size_t w = 0; w < folderOfWatch_.size(); ++w)
        if (folderOfWatch_[w] != 0) knownBefore_.insert(static_cast<int>(w));
    folderOfWatch_.clear();
    watchOfFolder_.clear();
    walks_.clear();
    rechecks_.clear();
    // Edits kept by watch number are of the watches and ids given up here: their folders are read anew.
    postponed_.clear();
    lastRead_.clear();
    unfinished_.clear();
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

bool LiveIndex::step(const std::function<bool()>& giveWay) {
    if (!watch_) return false;
    // While the watches are set up (after a Scan, a hundred thousand folders and more), changes in the
    // folders watched already are read between its steps, not held back until it ends.
    if (setUp_ != SetUp::Done && (setUpsTurn_ || (due_.empty() && walks_.empty()))) {
        setUpsTurn_ = false;
        setUpStep();
        refreshCoverage();
        return true;
    }
    setUpsTurn_ = true;
    const auto now = std::chrono::steady_clock::now();
    while (!rechecks_.empty() && rechecks_.front().at <= now) {
        const int w = rechecks_.front().watch;
        rechecks_.pop_front();
        if (static_cast<size_t>(w) < folderOfWatch_.size() && folderOfWatch_[w] != 0) makeDue(w);
    }
    while (!postponed_.empty() && postponed_.begin()->first <= now) {
        const int w = postponed_.begin()->second;
        postponed_.erase(postponed_.begin());
        if (static_cast<size_t>(w) < folderOfWatch_.size() && folderOfWatch_[w] != 0)
            makeDue(w, /*whole=*/false);  // with the changes it had
    }
    // Reads older than both intervals no longer hold anything back.
    if (lastRead_.size() > 4096)
        std::erase_if(lastRead_, [&](const auto& l) {
            return now >= l.second.listAgain &&
                   creditAt(now, l.second.read, l.second.credit, options_.readByNameEvery) >= kReadsAtOnce;
        });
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
    const size_t walksBefore = walks_.size();
    structural_ = false;
    try {
        for (bool first = true;
             batch->changes() < options_.batchChanges && (!walks_.empty() || !due_.empty()); first = false) {
            if (!first && giveWay && giveWay()) break;
            if (!walks_.empty()) {
                takenWalks.push_back(walks_.front());
                walks_.pop_front();
                walkNew(*batch, takenWalks.back());
                continue;
            }
            if (groupStep(*batch, takenDue, takenNames, giveWay)) break;
        }
        batch->commit();
    } catch (...) {
        batch.reset();
        // Edits kept for later batches may have been applied in part by this one, now undone: those folders
        // are read again whole.
        for (const auto& [w, edits] : unfinished_) {
            changedNames_[w].any = true;
            makeDue(w);
        }
        unfinished_.clear();
        if (structural_) {
            // Folders came or went with their watches, and their rows are rolled back: everything is set up
            // again and read again.
            lostAll_ = true;
            startSetUp(/*recheckNew=*/false);
        } else {
            // Only entries: the same folders are read again in the next try, and the folders this batch
            // found to walk are found again then.
            for (auto w = takenDue.rbegin(); w != takenDue.rend(); ++w)
                if (dueSet_.insert(*w).second) due_.push_front(*w);
            for (auto& [w, names] : takenNames) changedNames_[w].merge(std::move(names));
            walks_.resize(walksBefore - takenWalks.size());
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
    return setUp_ != SetUp::Done || !due_.empty() || !walks_.empty();
}

bool LiveIndex::groupStep(LiveBatch& batch, std::vector<int>& takenDue,
                          std::vector<std::pair<int, PendingChanges::Names>>& takenNames,
                          const std::function<bool()>& giveWay) {
    // A group of due folders at a time: their entries in the index are read in one pass for all, of a
    // folder changed by name only the entries of those names.
    enum class Turn { Skip, Postpone, Edits, ByName, Whole };
    const auto now = std::chrono::steady_clock::now();
    static const PendingChanges::Names kNone;
    struct Due {
        int watch = -1;
        int64_t id = 0;
        std::string path;
        Turn turn = Turn::Whole;
        std::chrono::steady_clock::time_point until;  // when put off
        const PendingChanges::Names* names = &kNone;
    };
    std::vector<Due> group;
    std::vector<int64_t> read;  // folders whose entries are wanted
    std::unordered_map<int64_t, WantedNames> byName;
    for (auto it = due_.begin(); it != due_.end() && group.size() < kGroupFolders; ++it) {
        Due d;
        d.watch = *it;
        const int w = d.watch;
        d.id = static_cast<size_t>(w) < folderOfWatch_.size() ? folderOfWatch_[w] : 0;
        std::optional<std::string> path;
        if (d.id != 0) path = batch.folderPath(d.id);
        if (d.id != 0 && !path) unwatch(w);
        if (!path) d.id = 0;
        d.path = path.value_or(std::string());
        const auto names = changedNames_.find(w);
        if (names != changedNames_.end()) d.names = &names->second;
        const auto last = lastRead_.find(w);
        const bool listedLately = last != lastRead_.end() && now < last->second.listAgain;
        const bool readLately =
            last != lastRead_.end() &&
            creditAt(now, last->second.read, last->second.credit, options_.readByNameEvery) < 1;
        auto edits = unfinished_.find(w);
        if (edits != unfinished_.end() && edits->second.folderId != d.id) {
            unfinished_.erase(edits);  // of a folder that is no more: the watch stands for another now
            edits = unfinished_.end();
        }
        if (d.id == 0) {
            d.turn = Turn::Skip;
        } else if (edits != unfinished_.end() && (names == changedNames_.end() || d.names->byName() ||
                                                  (d.names->listSoon() && listedLately))) {
            d.turn = Turn::Edits;  // the rest of a listing's edits first; changes since then come after
        } else if (d.names->listSoon() && listedLately) {
            d.turn = Turn::Postpone;
            d.until = last->second.listAgain;
        } else if (d.names->byName() && readLately) {
            d.turn = Turn::Postpone;
            d.until = last->second.read + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                              options_.readByNameEvery * (1 - last->second.credit));
        } else {
            if (edits != unfinished_.end()) unfinished_.erase(edits);  // listed whole again instead
            d.turn = d.names->byName() ? Turn::ByName : Turn::Whole;
            read.push_back(d.id);
            if (d.turn == Turn::ByName)
                for (const std::string& n : d.names->names) byName[d.id].add(n);
        }
        group.push_back(std::move(d));
    }
    std::unordered_map<int64_t, std::vector<IndexedEntry>> indexed;
    for (IndexedEntry& e : batch.entriesOf(read, byName)) indexed[e.folderId].push_back(std::move(e));

    for (Due& d : group) {
        // Given way: the folders not reached stay at the head of the queue, with their names, as if the
        // group had ended there (each folder far down a deep chain costs a walk from the root).
        if (&d != &group.front() && giveWay && giveWay()) return true;
        const int w = d.watch;
        // A folder whose tree an earlier folder of the group took out is gone, and the entries read for it
        // are no more: their rowids may be new rows' already.
        const bool still = d.id != 0 && static_cast<size_t>(w) < folderOfWatch_.size() &&
                           folderOfWatch_[static_cast<size_t>(w)] == d.id;
        const auto names = changedNames_.find(w);
        if (still && d.turn == Turn::Postpone) {
            postponed_.emplace(d.until, w);
        } else if (still && d.turn == Turn::Edits) {
            Unfinished& edits = unfinished_.at(w);
            if (names != changedNames_.end() && names->second.byName()) {
                // Names changed since the listing are looked at by name next: its edits for them may be old.
                // Only those not applied yet go: the applied ones keep their places before the counts.
                const auto& changed = names->second.names;
                const auto notApplied = [&](auto& list, size_t applied) {
                    list.erase(std::remove_if(list.begin() + static_cast<std::ptrdiff_t>(applied), list.end(),
                                              [&](const auto& e) { return changed.count(e.name) != 0; }),
                               list.end());
                };
                notApplied(edits.removes, edits.removed);
                notApplied(edits.adds, edits.added);
            }
            if (!applyEdits(batch, d.path, edits)) return true;  // the batch is full: more in the next
            const bool listSoon = edits.listSoon;
            unfinished_.erase(w);
            due_.pop_front();
            dueSet_.erase(w);
            if (listSoon) changedNames_[w].soon = true;
            if (listSoon || names != changedNames_.end())
                makeDue(w, /*whole=*/false);  // its changes since, later
            continue;
        } else if (still) {
            PendingChanges::Names taken;
            if (names != changedNames_.end()) {
                taken = std::move(names->second);
                changedNames_.erase(names);
            }
            const Reread outcome =
                reread(batch, d.id, d.path, w, std::move(indexed[d.id]), taken, d.turn == Turn::ByName);
            takenNames.emplace_back(w, std::move(taken));
            if (outcome == Reread::Full)
                return true;  // the batch is full: the rest of its edits come in the next
            takenDue.push_back(w);
            due_.pop_front();
            dueSet_.erase(w);
            if (outcome == Reread::ListSoon) {
                changedNames_[w].soon = true;
                makeDue(w, /*whole=*/false);
            }
            continue;
        }
        // Skipped, or put off: its names stay.
        if (!(still && d.turn == Turn::Postpone) && names != changedNames_.end()) changedNames_.erase(names);
        if (!still) unfinished_.erase(w);
        due_.pop_front();
        dueSet_.erase(w);
    }
    return false;
}

bool LiveIndex::applyEdits(LiveBatch& batch, const std::string& path, Unfinished& edits, bool adds) {
    // First what went (so a folder that moved gives its watches up before its new place takes them), then
    // what came.
    for (; edits.removed < edits.removes.size(); ++edits.removed) {
        if (batch.changes() >= options_.batchChanges) return false;
        batch.removeEntry(edits.removes[edits.removed]);
    }
    if (!adds) return true;
    for (; edits.added < edits.adds.size(); ++edits.added) {
        if (batch.changes() >= options_.batchChanges) return false;
        const FolderEntry& e = edits.adds[edits.added];
        batch.addEntry(edits.folderId, path, e.name, e.isFolder ? EntryType::Folder : EntryType::File);
        if (e.isFolder && e.descend) walks_.push_back({path, e.name});
    }
    return true;
}

LiveIndex::Reread LiveIndex::reread(LiveBatch& batch, int64_t folderId, const std::string& path, int watch,
                                    std::vector<IndexedEntry> indexed, const PendingChanges::Names& changed,
                                    bool byName) {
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
        return Reread::Done;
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
            return Reread::Done;
        }
    }
    if (watch >= 0) {
        const auto now = std::chrono::steady_clock::now();
        const bool known = lastRead_.count(watch) != 0;
        LastRead& l = lastRead_[watch];
        l.credit = (known ? creditAt(now, l.read, l.credit, options_.readByNameEvery) : kReadsAtOnce) - 1;
        l.read = now;
    }
    // A change reported by name costs that name: the entry looked at, not the folder listed.
    std::vector<FolderEntry> disk;
    int error = handle < 0 ? -handle : 0;
    if (error == 0 && byName) {
        for (const std::string& n : changed.names) {
            FolderEntry e;
            const int looked = reader_.lookEntry(handle, n, e);
            if (looked == 0) {
                disk.push_back(std::move(e));
            } else if (looked != ENOENT) {
                // The folder may no longer be searched (its permissions changed): listed whole instead, its
                // rows all compared.
                throwIfOutOfResources(looked, path);
                byName = false;
                disk.clear();
                indexed = batch.entriesOf({folderId});
                break;
            }
        }
    }
    const auto listStart = std::chrono::steady_clock::now();
    if (error == 0 && !byName) error = reader_.list(handle, disk);
    if (error != 0) {
        throwIfOutOfResources(error, path);
        // Gone: where it went, its parent's change says. Unreadable (its permissions changed): the walk would
        // list the folder alone, and so does the index until it can be read again.
        if (!isRefusedAccess(error)) return Reread::Done;
        disk.clear();
    }
    // A folder that came or went by name may be what a link in this folder points to: the link's kind is
    // its target's, known once the folder is listed whole.
    const bool listSoon =
        byName && (std::any_of(disk.begin(), disk.end(), [](const FolderEntry& e) { return e.isFolder; }) ||
                   std::any_of(indexed.begin(), indexed.end(),
                               [](const IndexedEntry& e) { return e.type == EntryType::Folder; }));
    const bool listed = !byName;
    FolderDiff diff = diffFolder(std::move(disk), std::move(indexed),
                                 [&](const std::string& entry) { return changed.has(entry); });
    if (listed && watch >= 0) {
        const auto now = std::chrono::steady_clock::now();
        const std::chrono::steady_clock::duration took = now - listStart;
        lastRead_[watch].listAgain = now + std::clamp<std::chrono::steady_clock::duration>(
                                               2 * took, kListWholeAfterAtLeast, options_.listWholeEvery);
    }

    std::vector<std::string> goneTrees;
    for (const std::string& gone : diff.goneFolders) goneTrees.push_back(joinedPath(path, gone));
    // A folder entry kept under a name that changed may stand for another folder now: one moved or swapped
    // in from elsewhere, removed and made again, or a link put in its place. It is the same folder only when
    // the watch of what is there now is the watch of the folder the index holds at that path; otherwise its
    // tree in the index goes, and a real folder is walked anew. Where that cannot be told (the watch budget
    // is spent, it cannot be watched), it is walked anew too.
    std::vector<std::string> again;
    for (const FolderEntry& there : diff.changedFolders) {
        const std::string child = joinedPath(path, there.name);
        if (!there.descend) {
            goneTrees.push_back(child);
            continue;
        }
        const int w = watchOfFolder_.size() < budget_ ? watch_->addBelow(handle, there.name, child) : -ENOSPC;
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
        again.push_back(there.name);
    }
    Unfinished edits;
    edits.folderId = folderId;
    edits.removes = std::move(diff.removes);
    edits.adds = std::move(diff.adds);
    edits.listSoon = listSoon;
    // The rows that went first, then the trees below them, then what came.
    const bool removed = applyEdits(batch, path, edits, /*adds=*/false);
    removeTrees(batch, goneTrees);
    for (const std::string& n : again) walks_.push_back({path, n});
    if (removed && applyEdits(batch, path, edits)) return listSoon ? Reread::ListSoon : Reread::Done;
    if (watch >= 0) unfinished_[watch] = std::move(edits);
    return Reread::Full;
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
    if (reread(batch, id, path, w, {}, PendingChanges::Names(), /*byName=*/false) == Reread::Full && w >= 0)
        makeDue(w, /*whole=*/false);  // the rest of its edits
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
    c.rereading = due_.size() + walks_.size() + postponed_.size();
    // A node of the unordered containers: the value, the link, and the allocator's own header.
    constexpr size_t kNode = 2 * sizeof(void*) + 16;
    c.bytes = folderOfWatch_.capacity() * sizeof(int64_t) + watchOfFolder_.bucket_count() * sizeof(void*) +
              watchOfFolder_.size() * (kNode + 16) + unwatched_.bucket_count() * sizeof(void*) +
              unwatched_.size() * (kNode + 8) + dueSet_.bucket_count() * sizeof(void*) +
              dueSet_.size() * (kNode + 8) + due_.size() * sizeof(int) +
              knownBefore_.bucket_count() * sizeof(void*) + knownBefore_.size() * (kNode + 8) +
              rowPaths_.bucket_count() * sizeof(void*) + rowPaths_.size() * (kNode + 8);
    for (const Walk& w : walks_) c.bytes += sizeof(Walk) + w.parent.capacity() + w.name.capacity();
    c.bytes += postponed_.size() * (kNode + 3 * sizeof(void*) + 16) + lastRead_.size() * (kNode + 24);
    // Edits left: most names are short enough to be held in the entry itself.
    for (const auto& [w, edits] : unfinished_)
        c.bytes += kNode + sizeof(Unfinished) + edits.removes.capacity() * sizeof(IndexedEntry) +
                   edits.adds.capacity() * sizeof(FolderEntry);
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
