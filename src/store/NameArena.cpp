#include "store/NameArena.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/FolderSeparator.h"
#include "platform/WorkPool.h"
#include "store/CaseFolding.h"
#include "store/IndexStore.h"
#include "store/NameMatch.h"
#include "store/Sqlite.h"

namespace trovander {

namespace {

// Offsets are 32-bit: an index with more bytes of names or paths than this is searched in the tables.
constexpr size_t kMaxBytes = std::numeric_limits<uint32_t>::max() - 1;
// Below this many bytes of names a second thread costs more than it saves.
constexpr size_t kBytesPerThread = size_t(1) << 20;

}  // namespace

// What a pattern asks of the folded names: its longest literal piece, folded, which every matching name
// contains; and whether containing it is already the whole match ("%piece%" with an ASCII piece, where
// the folded bytes and the matcher's folding agree byte for byte).
struct NameArena::Plan {
    std::string piece;
    std::vector<std::string> pieces;  // every literal piece, folded: a matching name holds them all
    bool pieceIsMatch = false;
    bool matchesAll = false;  // only '%': every name matches
};

NameArena::Plan NameArena::planFor(std::string_view pattern) {
    Plan plan;
    std::string folded;
    size_t from = 0;
    for (size_t i = 0; i <= pattern.size(); ++i) {
        if (i < pattern.size() && pattern[i] != '%' && pattern[i] != '_') continue;
        foldUtf8Bytes(pattern.substr(from, i - from), folded);
        if (folded.size() > plan.piece.size()) plan.piece = folded;
        if (!folded.empty()) plan.pieces.push_back(folded);
        from = i + 1;
    }
    const size_t begin = pattern.find_first_not_of('%');
    plan.matchesAll = !pattern.empty() && begin == std::string_view::npos;
    if (begin != std::string_view::npos && begin > 0) {
        const size_t end = pattern.find_last_not_of('%');
        const std::string_view middle = pattern.substr(begin, end - begin + 1);
        plan.pieceIsMatch =
            end + 1 < pattern.size() && middle.find_first_of("%_") == std::string_view::npos &&
            std::all_of(plan.piece.begin(), plan.piece.end(),
                        [](char c) { return c != '\0' && (static_cast<unsigned char>(c) & 0x80) == 0; });
    }
    return plan;
}

namespace {

// Appends text and NULs up to size bytes.
void appendSlot(std::string& to, std::string_view text, size_t size) {
    to.append(text);
    to.append(size - text.size(), '\0');
}

// Rows of one read: each read is a transaction of its own, short enough that a writer waiting for it to end
// (a rebuild's batch, another copy of the program) never runs out of patience.
constexpr int64_t kSliceRows = 20000;

}  // namespace

// Reads a table a slice at a time in key order, each slice in a read transaction of its own, and gives
// every row to take; false when take refused a row, or when cancel was set. Commits may come between two
// slices: the loader's owner finds out about every commit but the store's own live ones (NameLoader.h),
// which it gives to the arena afterwards.
template <typename Take>
bool NameArena::readSliced(Connection& conn, std::string_view select, const std::atomic<bool>& cancel,
                           Take take) {
    Statement stmt = conn.prepare(select);
    int64_t from = std::numeric_limits<int64_t>::min();
    for (;;) {
        if (cancel.load(std::memory_order_relaxed)) return false;
        conn.execute(sql::kBegin);
        struct EndRead {
            Connection& conn;
            ~EndRead() { conn.rollback(); }
        } endRead{conn};
        stmt.reset();
        stmt.bindInt64(1, from);
        stmt.bindInt64(2, kSliceRows);
        int64_t rows = 0, last = from;
        while (stmt.step()) {
            ++rows;
            last = stmt.columnInt64(0);
            if (!take(stmt)) return false;
        }
        stmt.reset();
        if (rows < kSliceRows || last == std::numeric_limits<int64_t>::max()) return true;
        from = last + 1;
    }
}

std::shared_ptr<const NameArena> NameArena::load(Connection& conn, const std::atomic<bool>& cancel) {
    std::shared_ptr<NameArena> arena(new NameArena());
    std::vector<int64_t> ids;
    bool dense = true;  // folder ids 1, 2, 3...: the id says the place
    arena->pathStart_.push_back(0);
    const bool foldersRead = readSliced(conn, sql::kReadFolders, cancel, [&](const Statement& folders) {
        if (!folders.columnIsInteger(0) || !folders.columnIsText(1)) return false;
        const int64_t id = folders.columnInt64(0);
        dense = dense && id == static_cast<int64_t>(ids.size()) + 1;
        ids.push_back(id);
        const std::string_view path = folders.columnText(1);
        if (path.find('\0') != std::string_view::npos) return false;
        arena->paths_.append(path);
        // Ended by a NUL, as every name is: the engine takes such text as it is, without a copy.
        arena->paths_.push_back('\0');
        if (arena->paths_.size() > kMaxBytes || ids.size() >= kStoredApartBit) return false;
        arena->pathStart_.push_back(static_cast<uint32_t>(arena->paths_.size()));
        return true;
    });
    if (!foldersRead) return nullptr;
    if (!dense) arena->folderIds_ = std::move(ids);

    arena->start_.push_back(0);
    arena->apartStart_.push_back(0);
    std::string folded;
    const bool entriesRead = readSliced(conn, sql::kReadEntries, cancel, [&](const Statement& entries) {
        if (!entries.columnIsText(1) || !entries.columnIsText(2) || !entries.columnIsInteger(3)) return false;
        const int64_t rowid = entries.columnInt64(0);
        const std::string_view name = entries.columnText(1), type = entries.columnText(2);
        if (type != "0" && type != "1") return false;
        if (name.find('\0') != std::string_view::npos) return false;
        // The view joins every entry with its folder; an entry whose folder is not there is not a row.
        const int64_t id = entries.columnInt64(3);
        size_t place = 0;
        const std::optional<size_t> at = arena->placeOfFolderId(id);
        if (!at) return true;
        place = *at;
        foldUtf8Bytes(name, folded);
        // A NUL after every name: no piece found runs from one name into the next.
        appendSlot(arena->folded_, folded, folded.size() + 1);
        const bool apart = folded != name;
        if (apart) {
            arena->apartEntries_.push_back(static_cast<uint32_t>(arena->folder_.size()));
            appendSlot(arena->names_, name, name.size() + 1);
            arena->apartStart_.push_back(static_cast<uint32_t>(arena->names_.size()));
        }
        if (arena->folded_.size() > kMaxBytes || arena->names_.size() > kMaxBytes ||
            arena->folder_.size() >= kStoredApartBit)
            return false;
        arena->start_.push_back(static_cast<uint32_t>(arena->folded_.size()));
        arena->folder_.push_back(static_cast<uint32_t>(place) | (type == "1" ? kFolderBit : 0) |
                                 (apart ? kStoredApartBit : 0));
        // Rowids 1, 2, 3... need no copy; the first gap starts one.
        if (arena->rowids_.empty() && rowid != static_cast<int64_t>(arena->folder_.size())) {
            arena->rowids_.reserve(arena->folder_.size());
            for (size_t e = 0; e + 1 < arena->folder_.size(); ++e) arena->rowids_.push_back(int64_t(e) + 1);
        }
        if (!arena->rowids_.empty() || rowid != static_cast<int64_t>(arena->folder_.size()))
            arena->rowids_.push_back(rowid);
        return true;
    });
    if (!entriesRead || cancel.load()) return nullptr;
    arena->folded_.shrink_to_fit();
    arena->names_.shrink_to_fit();
    arena->apartEntries_.shrink_to_fit();
    arena->apartStart_.shrink_to_fit();
    arena->start_.shrink_to_fit();
    arena->folder_.shrink_to_fit();
    arena->paths_.shrink_to_fit();
    arena->pathStart_.shrink_to_fit();
    arena->rowids_.shrink_to_fit();
    if (cancel.load()) return nullptr;
    const NameArena& built = *arena;
    arena->trigrams_ =
        NameTrigrams::build(built.size(), [&built](size_t entry) { return built.foldedName(entry); });
    return arena;
}

std::string_view NameArena::name(size_t entry) const {
    if ((folder_[entry] & kStoredApartBit) == 0) return foldedName(entry);
    const size_t k = static_cast<size_t>(
        std::lower_bound(apartEntries_.begin(), apartEntries_.end(), static_cast<uint32_t>(entry)) -
        apartEntries_.begin());
    return std::string_view(names_.data() + apartStart_[k], apartStart_[k + 1] - apartStart_[k] - 1);
}

std::string_view NameArena::folderPath(size_t entry) const {
    const size_t place = folderPlace(entry);
    return std::string_view(paths_).substr(pathStart_[place], pathStart_[place + 1] - pathStart_[place] - 1);
}

size_t NameArena::bytes() const {
    return sizeof(*this) + folded_.capacity() + names_.capacity() + paths_.capacity() +
           (start_.capacity() + folder_.capacity() + pathStart_.capacity() + apartEntries_.capacity() +
            apartStart_.capacity()) *
               sizeof(uint32_t) +
           (folderIds_.capacity() + rowids_.capacity()) * sizeof(int64_t) + trigrams_.bytes();
}

int64_t NameArena::folderId(size_t entry) const {
    const size_t place = folderPlace(entry);
    return folderIds_.empty() ? int64_t(place) + 1 : folderIds_[place];
}

namespace {
// The place of value among ascending ids, or, where the ids are not kept (1, 2, 3... up to count), value - 1.
std::optional<size_t> placeAmong(const std::vector<int64_t>& ids, size_t count, int64_t value) {
    if (ids.empty()) {
        if (value < 1 || value > static_cast<int64_t>(count)) return std::nullopt;
        return static_cast<size_t>(value - 1);
    }
    const auto hit = std::lower_bound(ids.begin(), ids.end(), value);
    if (hit == ids.end() || *hit != value) return std::nullopt;
    return static_cast<size_t>(hit - ids.begin());
}
}  // namespace

std::optional<size_t> NameArena::placeOfFolderId(int64_t id) const {
    return placeAmong(folderIds_, folderCount(), id);
}

std::optional<size_t> NameArena::entryOfRowid(int64_t rowid) const {
    return placeAmong(rowids_, size(), rowid);
}

size_t NameArena::entryAt(size_t offset, size_t hint) const {
    // Hits come in order: the entry is at the hint or after it.
    const auto from = start_.begin() + static_cast<std::ptrdiff_t>(hint);
    return static_cast<size_t>(std::upper_bound(from, start_.end(), offset) - start_.begin()) - 1;
}

void NameArena::matchRange(const Plan& plan, const LikePattern& like, size_t from, size_t to,
                           std::vector<uint32_t>& out) const {
    if (plan.matchesAll) {
        for (size_t e = from; e < to; ++e) out.push_back(static_cast<uint32_t>(e));
        return;
    }
    if (plan.piece.empty()) {
        for (size_t e = from; e < to; ++e)
            if (like.matches(name(e))) out.push_back(static_cast<uint32_t>(e));
        return;
    }
    const char* base = folded_.data();
    const size_t end = start_[to];
    size_t pos = start_[from], entry = from;
    while (pos < end) {
        const size_t at = findBytes(std::string_view(base + pos, end - pos), plan.piece);
        if (at == std::string_view::npos) break;
        entry = entryAt(pos + at, entry);
        if (plan.pieceIsMatch || like.matches(name(entry))) out.push_back(static_cast<uint32_t>(entry));
        pos = start_[entry + 1];
        ++entry;
    }
}

void NameArena::matchFullPathRange(const Plan& plan, const LikePattern& like, size_t from, size_t to,
                                   std::vector<uint32_t>& out) const {
    // The entries of a folder come together: its path is written and folded once for all of them.
    std::string path, foldedFolder;
    size_t pathOf = SIZE_MAX, nameAt = 0;
    bool folderHasPiece = false;
    const std::string_view piece = plan.piece;
    for (size_t e = from; e < to; ++e) {
        if (folderPlace(e) != pathOf) {
            fullPathOf(folderPath(e), {}, path);
            pathOf = folderPlace(e);
            nameAt = path.size();
            foldUtf8Bytes(path, foldedFolder);
            folderHasPiece = piece.empty() || findBytes(foldedFolder, piece) != std::string_view::npos;
        }
        if (!folderHasPiece && !pieceInFullPath(piece, foldedFolder, foldedName(e))) continue;
        path.resize(nameAt);
        path.append(name(e));
        if (plan.matchesAll || like.matches(path)) out.push_back(static_cast<uint32_t>(e));
    }
}

std::string_view NameArena::foldedName(size_t entry) const {
    const char* slot = folded_.data() + start_[entry];
    return std::string_view(slot, ::strnlen(slot, start_[entry + 1] - start_[entry]));
}

bool NameArena::pieceInFullPath(std::string_view piece, std::string_view foldedFolder,
                                std::string_view foldedName) {
    // Folding goes character by character and the folder's part ends in a separator, a character of its
    // own: the folded path is the folded folder part, then the folded name. The piece lies in the one, in
    // the other, or across the two, where one of its separators is the folder part's last character.
    if (findBytes(foldedName, piece) != std::string_view::npos) return true;
    for (size_t k = piece.find(kFolderSeparator); k != std::string_view::npos;
         k = piece.find(kFolderSeparator, k + 1)) {
        const std::string_view before = piece.substr(0, k + 1), after = piece.substr(k + 1);
        if (foldedFolder.size() >= before.size() &&
            foldedFolder.substr(foldedFolder.size() - before.size()) == before &&
            foldedName.substr(0, after.size()) == after)
            return true;
    }
    return false;
}

template <typename MatchRange>
std::vector<uint32_t> NameArena::matchInParts(WorkPool* pool, const MatchRange& matchRange) const {
    const size_t n = size();
    const size_t threads = std::clamp<size_t>(folded_.size() / kBytesPerThread, 1, WorkPool::width(pool));
    std::vector<std::vector<uint32_t>> parts(threads);
    auto bound = [&](size_t t) { return n * t / threads; };
    WorkPool::run(pool, threads, [&](size_t t) { matchRange(bound(t), bound(t + 1), parts[t]); });
    if (threads == 1) return std::move(parts[0]);
    size_t total = 0;
    for (const auto& p : parts) total += p.size();
    std::vector<uint32_t> hits;
    hits.reserve(total);
    for (const auto& p : parts) hits.insert(hits.end(), p.begin(), p.end());
    return hits;
}

namespace {
// Below this many candidates a second thread costs more than it saves.
constexpr size_t kCandidatesPerThread = 16384;
}  // namespace

std::vector<uint32_t> NameArena::checkCandidates(const Plan& plan, const LikePattern& like,
                                                 std::vector<uint32_t> candidates, bool exact,
                                                 WorkPool* pool) const {
    // "%abc%" with an ASCII piece of three bytes: the one list is the answer.
    if (exact && plan.pieceIsMatch && plan.piece.size() == 3) return candidates;
    auto holds = [&](uint32_t e) {
        return plan.pieceIsMatch ? findBytes(foldedName(e), plan.piece) != std::string_view::npos
                                 : like.matches(name(e));
    };
    const size_t n = candidates.size();
    const size_t threads = std::clamp<size_t>(n / kCandidatesPerThread, 1, WorkPool::width(pool));
    std::vector<size_t> kept(threads);
    auto bound = [&](size_t t) { return n * t / threads; };
    // Each part keeps its hits at the front of its own range, in order; the ranges are then closed up.
    WorkPool::run(pool, threads, [&](size_t t) {
        size_t out = bound(t);
        for (size_t i = bound(t); i < bound(t + 1); ++i)
            if (holds(candidates[i])) candidates[out++] = candidates[i];
        kept[t] = out - bound(t);
    });
    size_t total = kept[0];
    for (size_t t = 1; t < threads; ++t) {
        std::copy_n(candidates.begin() + static_cast<std::ptrdiff_t>(bound(t)), kept[t],
                    candidates.begin() + static_cast<std::ptrdiff_t>(total));
        total += kept[t];
    }
    candidates.resize(total);
    return candidates;
}

std::vector<uint32_t> NameArena::match(std::string_view pattern, WorkPool* pool) const {
    const Plan plan = planFor(pattern);
    if (!plan.matchesAll) {
        bool exact = false;
        if (std::optional<std::vector<uint32_t>> candidates = trigrams_.candidates(plan.pieces, &exact)) {
            const LikePattern like(pattern);
            return checkCandidates(plan, like, std::move(*candidates), exact, pool);
        }
    }
    return matchByScan(pattern, pool);
}

std::optional<std::vector<uint32_t>> NameArena::entriesNamed(std::string_view name) const {
    std::string folded;
    foldUtf8Bytes(name, folded);
    std::optional<std::vector<uint32_t>> candidates = trigrams_.candidates({folded});
    if (!candidates) return std::nullopt;
    std::erase_if(*candidates, [&](uint32_t e) { return this->name(e) != name; });
    return candidates;
}

std::vector<uint32_t> NameArena::matchAmong(std::string_view pattern, std::vector<uint32_t> candidates,
                                            WorkPool* pool) const {
    const Plan plan = planFor(pattern);
    if (plan.matchesAll) return candidates;
    const LikePattern like(pattern);
    return checkCandidates(plan, like, std::move(candidates), /*exact=*/false, pool);
}

std::vector<uint32_t> NameArena::matchByScan(std::string_view pattern, WorkPool* pool) const {
    // Compiled once for every part: the matcher is only read while it matches.
    const Plan plan = planFor(pattern);
    const LikePattern like(pattern);
    return matchInParts(pool, [&](size_t from, size_t to, std::vector<uint32_t>& out) {
        matchRange(plan, like, from, to, out);
    });
}

std::vector<uint32_t> NameArena::matchFullPaths(std::string_view pattern, WorkPool* pool) const {
    const Plan plan = planFor(pattern);
    const LikePattern like(pattern);
    return matchInParts(pool, [&](size_t from, size_t to, std::vector<uint32_t>& out) {
        matchFullPathRange(plan, like, from, to, out);
    });
}

}  // namespace trovander
