#include "search/Search.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "platform/FileInfo.h"
#include "platform/FolderSeparator.h"
#include "platform/WorkPool.h"
#include "store/IndexStore.h"
#include "store/KeptOrders.h"
#include "store/LiveOverlay.h"
#include "store/NameArena.h"

namespace trovander {

namespace {

// Below this many file rows a second thread costs more than it saves (a look-up is a few microseconds).
constexpr size_t kRowsPerThread = 4096;

void replaceAll(std::string& text, char from, char to) { std::replace(text.begin(), text.end(), from, to); }

// Looks up the files of rows in turn. Rows of one folder come together, so each folder is opened once and
// its files are looked up relative to it; that skips walking the folder's path for every file. Reads the
// rows only: what it finds goes to the caller's sink.
class FolderLookup {
  public:
    explicit FolderLookup(const ResultRows& rows) : rows_(rows) {}
    FolderLookup(const FolderLookup&) = delete;
    FolderLookup& operator=(const FolderLookup&) = delete;

    // row is a file row; next is the file row looked up after it, if any. False when nothing is there.
    bool lookUp(size_t row, const size_t* next, FileFacts& facts) {
        const uint32_t folder = rows_.folderIndex(row);
        if (!haveFolder_ || folder != folder_) {
            // Entering the folder costs two calls more than one look-up by path: it pays only when the next
            // file is in the same folder.
            if (next && rows_.folderIndex(*next) == folder) {
                files_.enterFolder(rows_.folder(row));
                haveFolder_ = true;
                folder_ = folder;
            } else {
                files_.leaveFolder();
                haveFolder_ = false;
            }
        }
        return files_.lookUp(rows_.folder(row), rows_.name(row), facts);
    }

  private:
    const ResultRows& rows_;
    FileInfo files_;
    bool haveFolder_ = false;
    uint32_t folder_ = 0;
};

bool stopped(const std::atomic<bool>* stop) { return stop && stop->load(std::memory_order_relaxed); }

}  // namespace

std::string namePattern(std::string_view searchText) {
    std::string pattern(searchText);
    replaceAll(pattern, '*', '%');
    replaceAll(pattern, ' ', '%');
    replaceAll(pattern, '?', '%');
    return pattern;
}

MatchOn matchOnFor(std::string_view searchText) {
    return searchText.find(kFolderSeparator) == std::string_view::npos ? MatchOn::Name : MatchOn::FullPath;
}

void lookUpFiles(ResultRows& rows, const std::atomic<bool>* stop, WorkPool* pool) {
    // The rows are written from several threads: each must be held by the rows themselves first.
    rows.ownRows();
    const size_t n = rows.size();
    const size_t parts = std::clamp<size_t>(n / kRowsPerThread, 1, WorkPool::width(pool));
    const size_t chunk = (n + parts - 1) / parts;
    WorkPool::run(pool, parts, [&rows, stop, n, chunk](size_t part) {
        const size_t begin = std::min(n, part * chunk), end = std::min(n, begin + chunk);
        FolderLookup lookup(rows);
        for (size_t row = begin; row < end && !stopped(stop); ++row) {
            if (!rows.isFile(row)) continue;
            const size_t next = row + 1;
            const bool nextIsFile = next < end && rows.isFile(next);
            FileFacts facts;
            if (lookup.lookUp(row, nextIsFile ? &next : nullptr, facts))
                rows.setFound(row, facts.sizeBytes, facts.modifiedSecs);
        }
    });
}

void lookUpRows(const ResultRows& rows, const std::vector<uint32_t>& which, std::vector<RowLookUp>& found,
                const std::atomic<bool>* stop, WorkPool* pool) {
    const size_t n = which.size();
    const size_t parts = std::clamp<size_t>(n / kRowsPerThread, 1, WorkPool::width(pool));
    const size_t chunk = (n + parts - 1) / parts;
    std::vector<std::vector<RowLookUp>> slices(parts);
    WorkPool::run(pool, parts, [&](size_t part) {
        const size_t begin = std::min(n, part * chunk), end = std::min(n, begin + chunk);
        std::vector<RowLookUp>& out = slices[part];
        out.reserve(end - begin);
        FolderLookup lookup(rows);
        for (size_t at = begin; at < end && !stopped(stop); ++at) {
            const size_t row = which[at];
            if (rows.kind(row) == ResultRows::Kind::Folder) {
                // Nothing to look up: it comes back as not found, so that the caller can count it done.
                out.push_back({static_cast<uint32_t>(row), false, 0, 0});
                continue;
            }
            const size_t next = at + 1 < end ? which[at + 1] : 0;
            const bool nextIsFile = at + 1 < end && rows.kind(next) != ResultRows::Kind::Folder;
            FileFacts facts;
            RowLookUp r;
            r.row = static_cast<uint32_t>(row);
            r.found = lookup.lookUp(row, nextIsFile ? &next : nullptr, facts);
            if (r.found) {
                r.sizeBytes = std::max<int64_t>(facts.sizeBytes, 0);
                r.modifiedSecs = facts.modifiedSecs;
            }
            out.push_back(r);
        }
    });
    for (std::vector<RowLookUp>& slice : slices) found.insert(found.end(), slice.begin(), slice.end());
}

namespace {

// A record as one text: its folder and name, with a byte between them that neither can hold, and its kind.
std::string recordKey(const ResultRows& rows, size_t row) {
    std::string key;
    const std::string_view folder = rows.folder(row), name = rows.name(row);
    key.reserve(folder.size() + name.size() + 2);
    key.append(folder).append(1, '\0').append(name).append(
        1, rows.kind(row) == ResultRows::Kind::Folder ? '1' : '0');
    return key;
}

// Thrown out of the store's row loop when the search is stopped; it never leaves readSearch.
struct Stopped {};

// Gives the rows of a search answered by the names in memory their places in the kept orders, when those
// are built; the rows live changes added get theirs by their texts.
void giveKeptOrders(const IndexStore::NameAnswer& answer, ResultRows& rows) {
    if (!answer.names.orders) return;
    std::vector<uint32_t> nameOrders, pathOrders;
    if (!answer.added.empty()) {
        std::vector<std::string_view> names, paths;
        for (uint32_t a : answer.added) {
            const LiveOverlay::Added& added = answer.names.overlay->added()[a];
            names.push_back(added.name);
            paths.push_back(added.folderPath());
        }
        const NameArena& arena = *answer.names.arena;
        auto nameValues = answer.names.orders->nameValuesOf(arena, names);
        auto pathValues = answer.names.orders->pathValuesOf(arena, paths);
        // Too many added texts between two of the arena's: the list sorts these rows by their texts.
        if (!nameValues || !pathValues) return;
        nameOrders = std::move(*nameValues);
        pathOrders = std::move(*pathValues);
    }
    rows.setKeptOrders(answer.names.orders, std::move(nameOrders), std::move(pathOrders));
}

// Statement 6 answered by the engine's names in memory, without the stored view: the same rows in the
// same order. False when the names do not stand for the index now, and the store has to answer.
bool readFromNames(IndexStore& store, std::string_view pattern, ResultRows& rows,
                   const std::atomic<bool>* stop, MatchOn on) {
    std::optional<IndexStore::NameAnswer> answer = store.matchNames(pattern, on);
    if (!answer) return false;
    if (stop && stop->load(std::memory_order_relaxed)) throw Stopped{};
    // The arena's rows stay its entries: nothing of a name is copied.
    rows.setArenaRows(answer->names.arena, std::move(answer->entries));
    for (uint32_t a : answer->added) {
        const LiveOverlay::Added& added = answer->names.overlay->added()[a];
        if (added.isFolder)
            rows.addFolder(added.name, added.folderPath());
        else
            rows.addFile(added.name, added.folderPath());
    }
    giveKeptOrders(*answer, rows);
    return true;
}

}  // namespace

void readSearch(IndexStore* store, std::string_view pattern, ResultRows& rows, const std::atomic<bool>* stop,
                MatchOn on) {
    if (!store) return;
    try {
        if (readFromNames(*store, pattern, rows, stop, on)) {
            if (stop && stop->load(std::memory_order_relaxed)) rows = ResultRows();
            return;
        }
        store->searchFilesEach(
            pattern,
            [&](const IndexRecord& record) {
                if (stop && stop->load(std::memory_order_relaxed)) throw Stopped{};
                if (record.type == EntryType::Folder) {
                    rows.addFolder(record.name, record.folder);
                } else {
                    rows.addFile(record.name, record.folder);
                }
            },
            stop, on);
        if (stop && stop->load(std::memory_order_relaxed)) rows = ResultRows();
    } catch (const Stopped&) {
        rows = ResultRows();
    } catch (...) {
        // All or nothing, as with a record set that cannot be opened: the rows read so far go too.
        rows = ResultRows();
        throw;
    }
}

void readSearchTexts(IndexStore* store, const std::vector<std::string>& texts, ResultRows& rows,
                     const std::atomic<bool>* stop) {
    if (texts.empty()) {
        readSearch(store, namePattern({}), rows, stop);
        return;
    }
    readSearch(store, namePattern(texts.front()), rows, stop, matchOnFor(texts.front()));
    for (size_t t = 1; t < texts.size() && !rows.empty(); ++t) {
        // Each further text runs its own query, so that whatever that query matches on (the name today,
        // more another day) is matched here too; only what both found is kept, in the first one's order.
        ResultRows also;
        readSearch(store, namePattern(texts[t]), also, stop, matchOnFor(texts[t]));
        if (stop && stop->load(std::memory_order_relaxed)) {
            rows = ResultRows();
            return;
        }
        std::unordered_set<std::string> found;
        found.reserve(also.size());
        for (size_t r = 0; r < also.size(); ++r) found.insert(recordKey(also, r));
        ResultRows kept;
        for (size_t r = 0; r < rows.size(); ++r) {
            if (!found.count(recordKey(rows, r))) continue;
            if (rows.kind(r) == ResultRows::Kind::Folder)
                kept.addFolder(rows.name(r), rows.folder(r));
            else
                kept.addFile(rows.name(r), rows.folder(r));
        }
        rows = std::move(kept);
    }
}

}  // namespace trovander
