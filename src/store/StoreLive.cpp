// Live changes: the rows of folders that changed on disk, put in and taken out one batch at a time.
#include <algorithm>

#include "platform/FreeMemory.h"
#include "store/LiveBatch.h"
#include "store/NameArena.h"
#include "store/NameTable.h"

namespace trovander {

namespace {
int64_t dataVersionOf(Statement& version) {
    version.reset();
    const int64_t v = version.step() ? version.columnInt64(0) : -1;
    version.reset();
    return v;
}
}  // namespace

std::unique_ptr<LiveBatch> IndexStore::beginLive(int waitMs) {
    checkOwner();
    if (rebuilding()) throw StoreError(StoreFault::Rebuilding, path(), "a rebuild of this index runs");
    follow();
    commitBatch();
    std::unique_ptr<LiveBatch> batch(new LiveBatch(*this));
    batch->begin(waitMs);
    return batch;
}

void IndexStore::shedIdleMemory() {
    checkOwner();
    try {
        conn_.shedCache(kIdleCacheKeepKiB, kIdleCacheKeepKiB, kSearchCacheKiB);
    } catch (const StoreError&) {
        // The cache stays as it was: nothing is lost but memory.
    }
    returnFreeMemory();
}

int64_t IndexStore::readFolders(int64_t from, int64_t limit,
                                const std::function<void(int64_t folderId, std::string_view path)>& folder) {
    checkOwner();
    follow();
    Statement read = conn_.prepare(sql::kLiveReadFolders);
    read.bindInt64(1, from);
    read.bindInt64(2, limit);
    int64_t count = 0;
    for (; read.step(); ++count) folder(read.columnInt64(0), read.columnText(1));
    return count;
}

int64_t IndexStore::readFolderStates(
    int64_t from, int64_t limit,
    const std::function<void(int64_t folderId, std::string_view path, const FolderState& state)>& folder) {
    checkOwner();
    follow();
    Statement read = conn_.prepare(sql::kLiveReadFolderStates);
    read.bindInt64(1, from);
    read.bindInt64(2, limit);
    int64_t count = 0;
    FolderState state;
    for (; read.step(); ++count) {
        state.changedNs = read.columnInt64(2);
        state.device = static_cast<uint64_t>(read.columnInt64(3));
        state.inode = static_cast<uint64_t>(read.columnInt64(4));
        state.links = read.columnInt64(5);
        folder(read.columnInt64(0), read.columnText(1), state);
    }
    return count;
}

bool IndexStore::hasFolderStates() {
    checkOwner();
    follow();
    Statement columns = conn_.prepare(sql::kFolderTimesColumns);
    while (columns.step())
        if (columns.columnText(1) == sql::kFolderTimesLastColumn) return true;
    return false;
}

int64_t IndexStore::largestFolderId() {
    checkOwner();
    follow();
    Statement read = conn_.prepare(sql::kLargestFolderId);
    return read.step() ? read.columnInt64(0) : 0;
}

bool IndexStore::everyFolderHasRow() {
    checkOwner();
    follow();
    Statement read = conn_.prepare(sql::kReadFileMark);
    return read.step() && read.columnInt64(0) >= 1;
}

std::vector<IndexStore::FolderEntryRow> IndexStore::readFolderEntries(int64_t from, int64_t limit) {
    checkOwner();
    follow();
    Statement read = conn_.prepare(sql::kLiveReadFolderEntries);
    read.bindInt64(1, from);
    read.bindInt64(2, limit);
    std::vector<FolderEntryRow> out;
    while (read.step())
        out.push_back(
            {read.columnInt64(0), std::string(read.columnText(1)), std::string(read.columnText(2))});
    return out;
}

LiveBatch::LiveBatch(IndexStore& store) : store_(store), conn_(store.conn_) {}

void LiveBatch::begin(int waitMs) {
    Statement version = conn_.prepare(sql::kDataVersion);
    const int64_t before = dataVersionOf(version);
    names_ = store_.names_->current(conn_);
    // What a batch takes out is overwritten with zeros: no removed name stays behind in free pages, which
    // a Scan's copy of the file would carry on.
    conn_.execute(sql::kSecureDeleteOn);
    store_.holdIndexWriteLock(waitMs);
    open_ = true;
    // Another connection committed between the look at the names and the lock: they are not the file's.
    if (before < 0 || dataVersionOf(version) != before) names_ = {};
    addEntry_ = conn_.prepare(sql::kInsertLiveEntry);
    removeEntry_ = conn_.prepare(sql::kLiveDeleteEntry);
    Statement times = conn_.prepare(sql::kCountFolderTimesTable);
    folderTimes_ = times.step() && times.columnInt64(0) != 0;
}

void LiveBatch::forgetFolderTime(int64_t folderId) {
    if (!folderTimes_) return;
    // A folder's time goes with its row: a new folder given the id of one gone must not inherit it.
    Statement forget = conn_.prepare(sql::kDeleteFolderTime);
    forget.bindInt64(1, folderId);
    forget.step();
}

LiveBatch::~LiveBatch() {
    if (open_) {
        conn_.rollback();
        // The names in memory took nothing of this batch, but the temporary table was written to.
        if (changes_ != 0) store_.names_->changed();
    }
    conn_.tryExecute(sql::kConnectionPragmas[0]);  // secure_delete back off, as the connection has it
}

std::optional<std::string> LiveBatch::folderPath(int64_t folderId) {
    Statement find = conn_.prepare(sql::kLiveFolderPath);
    find.bindInt64(1, folderId);
    if (!find.step()) return std::nullopt;
    return std::string(find.columnText(0));
}

std::vector<IndexedFolder> LiveBatch::foldersUnder(const std::vector<std::string>& paths) {
    std::vector<IndexedFolder> out;
    // Below the root "/" lies every path but itself.
    auto below = [](std::string_view path) {
        std::string prefix(path);
        if (prefix.empty() || prefix.back() != '/') prefix += '/';
        return prefix;
    };
    if (paths.size() == 1) {
        // One tree: a range of paths.
        std::string from = below(paths[0]), to = from;
        to.back() = '0';
        Statement find = conn_.prepare(sql::kLiveFoldersUnder);
        find.bindText(1, paths[0]);
        find.bindText(2, from);
        find.bindText(3, to);
        while (find.step()) out.push_back({find.columnInt64(0), std::string(find.columnText(1))});
        return out;
    }
    if (paths.empty()) return out;
    std::vector<std::string> prefixes;
    for (const std::string& p : paths) prefixes.push_back(below(p));
    std::sort(prefixes.begin(), prefixes.end());
    // A tree inside another is in it already; with none nested, the nearest prefix before a path is the
    // only one that can hold it.
    std::vector<std::string> outer;
    for (std::string& p : prefixes)
        if (outer.empty() || !std::string_view(p).starts_with(outer.back())) outer.push_back(std::move(p));
    prefixes = std::move(outer);
    Statement all = conn_.prepare(sql::kLiveAllFolders);
    while (all.step()) {
        const std::string_view path = all.columnText(1);
        std::string withSlash = below(path);
        auto at = std::upper_bound(prefixes.begin(), prefixes.end(), withSlash);
        if (at == prefixes.begin()) continue;
        --at;
        if (std::string_view(withSlash).starts_with(*at))
            out.push_back({all.columnInt64(0), std::string(path)});
    }
    return out;
}

std::vector<IndexedEntry> LiveBatch::entriesOf(const std::vector<int64_t>& folderIds,
                                               const std::unordered_map<int64_t, WantedNames>& byName) {
    // Whether an entry of a folder asked for is wanted: all of a folder read whole, those of its names of a
    // folder read by name.
    const auto keep = [&byName](int64_t folderId, std::string_view name) {
        if (byName.empty()) return true;
        const auto wanted = byName.find(folderId);
        return wanted == byName.end() || wanted->second.wants(name);
    };
    std::vector<IndexedEntry> out;
    if (folderIds.empty()) return out;
    if (names_) {
        // One pass over the names in memory: a few milliseconds for a million, where the table would be
        // read and decrypted whole.
        const NameArena& arena = *names_.arena;
        const LiveOverlay& overlay = *names_.overlay;
        const auto take = [&](size_t e) {
            if (!overlay.removed(e))
                out.push_back({arena.rowid(e), arena.folderId(e), std::string(arena.name(e)),
                               arena.isFolder(e) ? EntryType::Folder : EntryType::File});
        };
        // A folder read by name has its names found through the trigram lists, at the cost of those names
        // rather than of a pass over every entry; one with a name too short for them joins the pass.
        std::vector<bool> chosen(arena.folderCount(), false);
        bool any = false;
        std::vector<std::pair<size_t, const WantedNames*>> wantedAt;  // in the pass: a few at a time
        for (int64_t id : folderIds) {
            const auto place = arena.placeOfFolderId(id);
            if (!place) continue;
            const auto wanted = byName.find(id);
            if (wanted != byName.end()) {
                std::vector<uint32_t> found;
                bool named = true;
                for (std::string_view n : wanted->second.names) {
                    std::optional<std::vector<uint32_t>> entries = arena.entriesNamed(n);
                    if (!entries) {
                        named = false;
                        break;
                    }
                    for (uint32_t e : *entries)
                        if (arena.folderPlace(e) == *place) found.push_back(e);
                }
                if (named) {
                    std::sort(found.begin(), found.end());
                    for (uint32_t e : found) take(e);
                    continue;
                }
                wantedAt.emplace_back(*place, &wanted->second);
            }
            any = chosen[*place] = true;
        }
        const auto wantedEntry = [&](size_t e) {
            if (wantedAt.empty()) return true;
            const size_t place = arena.folderPlace(e);
            for (const auto& [at, wanted] : wantedAt)
                if (at == place) return wanted->wants(arena.name(e));
            return true;
        };
        if (any)
            for (size_t e = 0; e < arena.size(); ++e)
                if (chosen[arena.folderPlace(e)] && wantedEntry(e)) take(e);
        std::vector<int64_t> sorted(folderIds);
        std::sort(sorted.begin(), sorted.end());
        auto asked = [&](int64_t id) { return std::binary_search(sorted.begin(), sorted.end(), id); };
        for (const LiveOverlay::Added& row : overlay.added())
            if (asked(row.folderId) && keep(row.folderId, row.name))
                out.push_back(
                    {row.rowid, row.folderId, row.name, row.isFolder ? EntryType::Folder : EntryType::File});
        // And what this batch wrote, which the names in memory take only at its commit, in order: a rowid
        // freed may be given again to the next row.
        std::vector<const LiveEdit*> own;
        std::vector<int64_t> removed;
        for (const LiveEdit& edit : edits_) {
            if (edit.added) {
                own.push_back(&edit);
                continue;
            }
            const auto mine = std::find_if(own.begin(), own.end(),
                                           [&](const LiveEdit* e) { return e->rowid == edit.rowid; });
            if (mine != own.end())
                own.erase(mine);
            else
                removed.push_back(edit.rowid);
        }
        std::sort(removed.begin(), removed.end());
        std::erase_if(out, [&](const IndexedEntry& e) {
            return std::binary_search(removed.begin(), removed.end(), e.rowid);
        });
        for (const LiveEdit* edit : own)
            if (asked(edit->folderId) && keep(edit->folderId, edit->name))
                out.push_back({edit->rowid, edit->folderId, edit->name,
                               edit->isFolder ? EntryType::Folder : EntryType::File});
        return out;
    }
    // The tables, read once for all the folders asked for.
    conn_.execute(sql::kLiveCreateChosen);
    conn_.execute(sql::kLiveUnchoose);
    Statement choose = conn_.prepare(sql::kLiveChoose);
    for (int64_t id : folderIds) {
        choose.reset();
        choose.bindInt64(1, id);
        choose.step();
    }
    Statement read = conn_.prepare(sql::kLiveEntriesOfChosen);
    while (read.step()) {
        if (!keep(read.columnInt64(3), read.columnText(1))) continue;
        out.push_back({read.columnInt64(0), read.columnInt64(3), std::string(read.columnText(1)),
                       read.columnText(2) == "1" ? EntryType::Folder : EntryType::File});
    }
    read = Statement();
    conn_.execute(sql::kLiveUnchoose);
    return out;
}

int64_t LiveBatch::addFolder(std::string_view path) {
    Statement next = conn_.prepare(sql::kNextFolderId);
    if (!next.step()) throw StoreError(StoreFault::Sql, store_.path(), "no next FolderId");
    const int64_t id = next.columnInt64(0);
    Statement insert = conn_.prepare(sql::kInsertLiveFolder);
    insert.bindInt64(1, id);
    insert.bindText(2, path);
    insert.step();
    forgetFolderTime(id);
    ++changes_;
    return id;
}

void LiveBatch::removeFolder(int64_t folderId) {
    Statement remove = conn_.prepare(sql::kLiveDeleteFolder);
    remove.bindInt64(1, folderId);
    remove.step();
    forgetFolderTime(folderId);
    ++changes_;
}

void LiveBatch::addEntry(int64_t folderId, std::string_view folderPath, std::string_view name,
                         EntryType type) {
    addEntry_.reset();
    addEntry_.bindText(1, name);
    addEntry_.bindText(2, type == EntryType::Folder ? "1" : "0");
    addEntry_.bindInt64(3, folderId);
    addEntry_.step();
    addEntry_.reset();
    ++changes_;
    LiveEdit edit;
    edit.added = true;
    edit.rowid = conn_.lastInsertRowid();
    edit.folderId = folderId;
    edit.folderPath = folderPath;
    edit.name = name;
    edit.isFolder = type == EntryType::Folder;
    edits_.push_back(std::move(edit));
}

void LiveBatch::removeEntry(const IndexedEntry& entry) {
    removeEntry_.reset();
    removeEntry_.bindInt64(1, entry.rowid);
    removeEntry_.step();
    removeEntry_.reset();
    ++changes_;
    LiveEdit edit;
    edit.rowid = entry.rowid;
    edits_.push_back(std::move(edit));
}

void LiveBatch::addStamp(std::string_view stamp) {
    Statement insert = conn_.prepare(sql::kInsertStamp);
    insert.bindText(1, stamp);
    insert.step();
    ++changes_;
}

void LiveBatch::commit() {
    addEntry_ = Statement();
    removeEntry_ = Statement();
    if (!conn_.inTransaction()) {
        // The engine rolled the batch back itself (a full disk does that).
        open_ = false;
        if (changes_ != 0) store_.names_->changed();
        throw StoreError(StoreFault::Io, store_.path(), "the live batch was rolled back");
    }
    try {
        conn_.commit();
    } catch (const StoreError&) {
        conn_.rollback();
        open_ = false;
        if (changes_ != 0) store_.names_->changed();
        throw;
    }
    open_ = false;
    // The names in memory take the batch only where they stood for the file when it began; otherwise the
    // read that runs now (or the next) takes it.
    store_.names_->committedLive(edits_);
    // The overlay took the batch in place: the last search's hits no longer stand for its names.
    if (!edits_.empty()) store_.lastMatch_.reset();
    edits_.clear();
    if (edits_.capacity() > IndexStore::kBatchRows) edits_.shrink_to_fit();
    // After a burst, the pages it passed through the cache and the memory it freed go back to the system.
    if (conn_.shedCache(kLiveCacheKeepKiB, kLiveCacheShedOverKiB, kSearchCacheKiB)) returnFreeMemory();
}

}  // namespace trovander
