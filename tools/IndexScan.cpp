#include "IndexScan.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "search/Search.h"
#include "store/NameMatch.h"
#include "store/StoreError.h"

namespace trovander {

namespace {

// Folders looked up one by one before every folder is read at once instead (a few tens of milliseconds
// for a hundred thousand folders; a look-up is a few microseconds).
constexpr size_t kLookUpsBeforeReadingAll = 4096;

struct Text {
    std::string like;  // the pattern within '%', as statement 6 binds it
    LikePattern pattern;
    MatchOn on;
};

// Each text as statement 6 gets it, matched on what readSearch matches it on.
std::vector<Text> compile(const std::vector<std::string>& texts) {
    std::vector<Text> compiled;
    // No text at all is the empty text, which finds every entry.
    const std::vector<std::string> given = texts.empty() ? std::vector<std::string>{std::string()} : texts;
    for (const std::string& text : given) {
        std::string like = "%" + namePattern(text) + "%";
        LikePattern pattern(like);
        compiled.push_back({std::move(like), std::move(pattern), matchOnFor(text)});
    }
    return compiled;
}

}  // namespace

// The paths of the folders one store has met, kept where the hits point to them.
class FolderPaths {
  public:
    const std::string* find(int64_t folderId) const {
        const auto at = paths_.find(folderId);
        return at == paths_.end() ? nullptr : &at->second;
    }

    void readAll(IndexStore& store) {
        if (all_) return;
        // emplace keeps the paths already handed out where they are.
        store.readAllFolderPaths([this](int64_t id, std::string_view path) { paths_.emplace(id, path); });
        all_ = true;
    }

    // Finds the folders of these ids that are not known yet; an id without a folder stays unknown.
    void lookUp(IndexStore& store, const std::vector<int64_t>& ids) {
        if (all_) return;
        std::vector<int64_t> asked;
        for (const int64_t id : ids)
            if (!paths_.count(id) && !missing_.count(id)) asked.push_back(id);
        std::sort(asked.begin(), asked.end());
        asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
        if (asked.empty()) return;
        lookedUp_ += asked.size();
        if (lookedUp_ > kLookUpsBeforeReadingAll) {
            readAll(store);
            return;
        }
        store.readFolderPaths(asked, [this](int64_t id, std::string_view path) { paths_.emplace(id, path); });
        for (const int64_t id : asked)
            if (!paths_.count(id)) missing_.insert(id);
    }

  private:
    std::unordered_map<int64_t, std::string> paths_;  // nodes stay put: the hits point into them
    std::unordered_set<int64_t> missing_;
    size_t lookedUp_ = 0;
    bool all_ = false;
};

ScanResult::ScanResult() = default;
ScanResult::~ScanResult() = default;
ScanResult::ScanResult(ScanResult&&) noexcept = default;
ScanResult& ScanResult::operator=(ScanResult&&) noexcept = default;

namespace {

// The slices and what each store has made of them. Slices are taken in order, so those taken are always
// the first ones; a slice's hits are put in place, and it counts as done, only once it is whole.
class Slices {
  public:
    Slices(const SearchRequest& request, int64_t largestRowid, int64_t sliceRows)
        : texts_(compile(request.texts)),
          request_(request),
          byPath_(std::any_of(texts_.begin(), texts_.end(),
                              [](const Text& t) { return t.on == MatchOn::FullPath; })),
          byEngine_(static_cast<size_t>(std::find_if(texts_.begin(), texts_.end(),
                                                     [](const Text& t) { return t.on == MatchOn::Name; }) -
                                        texts_.begin())),
          sliceRows_(std::max<int64_t>(1, sliceRows)),
          count_(static_cast<size_t>(std::max<int64_t>(1, (largestRowid + sliceRows_ - 1) / sliceRows_))),
          hits_(count_),
          done_(count_) {
        for (auto& d : done_) d.store(false);
    }

    // Reads slices until there are none left, or the limit is met by those taken. Throws what the store
    // throws; the slice it was reading stays undone.
    void work(IndexStore& store, FolderPaths& folders) {
        for (;;) {
            if (request_.limit && found_.load() >= request_.limit) return;
            const size_t slice = next_.fetch_add(1);
            if (slice >= count_) return;
            read(store, folders, slice);
        }
    }

    // Reads, on this store, every slice that was taken but not done (another store gave up on it).
    void finish(IndexStore& store, FolderPaths& folders) {
        const size_t taken = std::min(next_.load(), count_);
        for (size_t slice = 0; slice < taken; ++slice)
            if (!done_[slice].load()) read(store, folders, slice);
    }

    std::vector<ScanHit> hits() {
        std::vector<ScanHit> all;
        size_t total = 0;
        for (const auto& h : hits_) total += h.size();
        all.reserve(total);
        for (auto& h : hits_)
            for (ScanHit& hit : h) all.push_back(std::move(hit));
        return all;
    }

  private:
    struct Pending {
        int64_t folderId;
        std::string name;
        bool isFolder;
    };

    void read(IndexStore& store, FolderPaths& folders, size_t slice) {
        // A full path needs the folder of every entry, not only of those found.
        if (byPath_) folders.readAll(store);
        // The first and last slices reach past the rowids there are, whatever they are.
        const int64_t first =
            slice == 0 ? std::numeric_limits<int64_t>::min() : static_cast<int64_t>(slice) * sliceRows_ + 1;
        const int64_t last = slice + 1 == count_ ? std::numeric_limits<int64_t>::max()
                                                 : (static_cast<int64_t>(slice) + 1) * sliceRows_;
        std::vector<Pending> pending;
        std::string fullPath;
        const auto entry = [&](const IndexStore::EntryRow& row) {
            const bool isFolder = row.type == EntryType::Folder;
            if (!requestKeeps(request_, isFolder)) return true;
            for (size_t t = 0; t < texts_.size(); ++t) {
                const Text& text = texts_[t];
                if (t == byEngine_) continue;
                if (text.on == MatchOn::Name) {
                    if (!text.pattern.matches(row.name)) return true;
                    continue;
                }
                const std::string* folder = folders.find(row.folderId);
                if (!folder) return true;
                fullPathOf(*folder, row.name, fullPath);
                if (!text.pattern.matches(fullPath)) return true;
            }
            pending.push_back({row.folderId, std::string(row.name), isFolder});
            return true;
        };
        if (byEngine_ < texts_.size())
            store.readEntries(first, last, entry, texts_[byEngine_].like);
        else
            store.readEntries(first, last, entry);
        std::vector<int64_t> ids;
        ids.reserve(pending.size());
        for (const Pending& p : pending) ids.push_back(p.folderId);
        folders.lookUp(store, ids);
        std::vector<ScanHit> kept;
        kept.reserve(pending.size());
        // An entry whose folder has no row is not in the view.
        for (Pending& p : pending)
            if (const std::string* folder = folders.find(p.folderId))
                kept.push_back({*folder, std::move(p.name), p.isFolder});
        found_ += kept.size();
        hits_[slice] = std::move(kept);
        done_[slice].store(true);
    }

    const std::vector<Text> texts_;
    const SearchRequest& request_;
    const bool byPath_;
    // The first text matched on the name goes to the engine with the statement: the rows it does not find
    // are never decoded.
    const size_t byEngine_;  // its place in texts_; past the end when every text is matched on the path
    const int64_t sliceRows_;
    const size_t count_;
    std::vector<std::vector<ScanHit>> hits_;  // each slice's, written by the store that read it
    std::vector<std::atomic<bool>> done_;
    std::atomic<size_t> next_{0};
    std::atomic<uint64_t> found_{0};
};

}  // namespace

ScanResult scanIndex(IndexStore& store, const std::string& path, const SearchRequest& request,
                     int64_t sliceRows) {
    const int64_t largest = store.beginReading();
    const FileIdentity file = store.openFile();
    Slices slices(request, largest, sliceRows);
    ScanResult result;
    result.folders.push_back(std::make_unique<FolderPaths>());
    result.folders.push_back(std::make_unique<FolderPaths>());
    FolderPaths& own = *result.folders[0];
    FolderPaths& helpers = *result.folders[1];

    // The second store opens on its own thread, with the key this one derived, while this one reads. It
    // takes its share only when it reads the very rows this one does: the same file, begun while this
    // store holds the file's state. Anything else, and it leaves its slices to this one. It waits for no
    // lock: a writer that asked for the file after this store began waits for this store, and would keep
    // the second out until one of them gave up.
    std::thread helper;
    if (largest > sliceRows) {
        try {
            helper = std::thread([&slices, &helpers, path, largest, file] {
                try {
                    const auto second = IndexStore::openReadOnly(path, /*busyWaitMs=*/0);
                    if (second->beginReading() != largest || !(second->openFile() == file)) return;
                    slices.work(*second, helpers);
                } catch (const StoreError&) {
                } catch (const std::bad_alloc&) {
                }
            });
        } catch (const std::system_error&) {
        }
    }
    struct Joiner {
        std::thread& thread;
        ~Joiner() {
            if (thread.joinable()) thread.join();
        }
    } joiner{helper};
    slices.work(store, own);
    if (helper.joinable()) helper.join();
    slices.finish(store, own);
    result.hits = slices.hits();
    // The slices read end where a slice ends; the hits past the limit go.
    if (request.limit && result.hits.size() > request.limit) result.hits.resize(request.limit);
    return result;
}

}  // namespace trovander
