#include "search/NameEngine.h"

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/FolderSeparator.h"
#include "search/LiveOverlay.h"
#include "search/NameArena.h"
#include "search/NameLoader.h"
#include "store/IndexStore.h"
#include "store/NameMatch.h"
#include "store/Sqlite.h"

namespace trovander {

// What the table's connections share with the engine: the names, and how often they answered.
struct NameEngine::State {
    explicit State(std::string path) : names(std::move(path)) {}

    NameLoader names;
    std::atomic<uint64_t> answered{0};
    std::atomic<uint64_t> narrowed{0};
    std::atomic<WorkPool*> pool{nullptr};  // where a match runs its parts; none: on the store's thread
};

namespace {

using StatePtr = std::shared_ptr<NameEngine::State>;

// The engine a connection's table answers from. The table stays on the connection as long as the
// connection does, and the engine may not (an index service that ends and another that starts over the
// same store): the next engine takes the slot over, since a table once made cannot be made again there.
struct Slot {
    sqlite3* db = nullptr;
    mutable std::mutex mutex;
    StatePtr state;

    StatePtr get() const {
        std::lock_guard<std::mutex> lock(mutex);
        return state;
    }
    void set(StatePtr s) {
        std::lock_guard<std::mutex> lock(mutex);
        state = std::move(s);
    }
};
using SlotPtr = std::shared_ptr<Slot>;

// The slot of each connection that has the table; an entry goes when its connection closes.
std::mutex slotsMutex;
std::unordered_map<sqlite3*, std::weak_ptr<Slot>>& slots() {
    static std::unordered_map<sqlite3*, std::weak_ptr<Slot>> bySlot;
    return bySlot;
}

// Where the store's connection stands, seen from inside one of its statements (the table's filter): the
// store's own readPoint() would follow the path to another file, which must never happen mid-statement.
ReadPoint readPointOf(sqlite3* db) {
    ReadPoint at;
    at.inTransaction = sqlite3_get_autocommit(db) == 0;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql::kDataVersion.data(), static_cast<int>(sql::kDataVersion.size()), &stmt,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        at.dataVersion = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return at;
}

struct Table : sqlite3_vtab {
    SlotPtr slot;
    sqlite3* db = nullptr;
};

struct Cursor : sqlite3_vtab_cursor {
    std::shared_ptr<const NameArena> arena;
    std::shared_ptr<const LiveOverlay> overlay;
    std::vector<uint32_t> hits;
    bool all = false;  // every entry, without a LIKE to take
    // The rows live changes added that match, after the arena's: places in the overlay's added rows, which
    // stay as they are while the query runs (only the store's owner changes them, between two queries).
    std::vector<uint32_t> added;
    size_t pos = 0;
    sqlite3_stmt* stored = nullptr;  // the stored view, when the arena does not answer
    bool storedRow = false;

    void clear() {
        arena.reset();
        overlay.reset();
        hits.clear();
        added.clear();
        all = false;
        pos = 0;
        sqlite3_finalize(stored);
        stored = nullptr;
        storedRow = false;
    }
    size_t arenaCount() const { return all ? arena->size() : hits.size(); }
    size_t count() const { return arenaCount() + added.size(); }
    bool inArena() const { return pos < arenaCount(); }
    size_t entry() const { return all ? pos : hits[pos]; }
    const LiveOverlay::Added& addedRow() const { return overlay->added()[added[pos - arenaCount()]]; }
};

// What live changes did since the names were read: rows taken out are dropped from the hits (all of them
// then, without a LIKE), and the rows added that match come after.
void applyOverlay(const NameArena& arena, const LiveOverlay* overlay, const LikePattern* like, MatchOn on,
                  bool& all, std::vector<uint32_t>& hits, std::vector<uint32_t>& addedHits) {
    if (!overlay) return;
    if (overlay->removedCount() != 0) {
        if (all) {
            all = false;
            hits.reserve(arena.size() - overlay->removedCount());
            for (size_t e = 0; e < arena.size(); ++e)
                if (!overlay->removed(e)) hits.push_back(static_cast<uint32_t>(e));
        } else {
            std::erase_if(hits, [&](uint32_t e) { return overlay->removed(e); });
        }
    }
    const auto& added = overlay->added();
    std::string path;
    for (size_t i = 0; i < added.size(); ++i) {
        bool take = !like;
        if (like && on == MatchOn::Name) {
            take = like->matches(added[i].name);
        } else if (like) {
            fullPathOf(added[i].folderPath(), added[i].name, path);
            take = like->matches(path);
        }
        if (take) addedHits.push_back(static_cast<uint32_t>(i));
    }
}

constexpr int kColumnPath = 0, kColumnName = 1, kColumnType = 2, kColumnFullPath = 3;
// idxNum: the LIKE on FileName (or on the hidden FullPath) is ours, its pattern in argv[0]
constexpr int kByName = 1, kByFullPath = 2;

int setError(sqlite3_vtab* vtab, sqlite3* db, int rc) {
    sqlite3_free(vtab->zErrMsg);
    vtab->zErrMsg = sqlite3_mprintf("%s", sqlite3_errmsg(db));
    return rc;
}

int xConnect(sqlite3* db, void* aux, int, const char* const*, sqlite3_vtab** out, char**) {
    const int rc = sqlite3_declare_vtab(
        db, "CREATE TABLE x(FilePath TEXT, FileName TEXT, FileType TEXT, FullPath TEXT HIDDEN)");
    if (rc != SQLITE_OK) return rc;
    auto* table = new (std::nothrow) Table();
    if (!table) return SQLITE_NOMEM;
    table->slot = *static_cast<SlotPtr*>(aux);
    table->db = db;
    *out = table;
    return SQLITE_OK;
}

int xDisconnect(sqlite3_vtab* vtab) {
    delete static_cast<Table*>(vtab);
    return SQLITE_OK;
}

int xBestIndex(sqlite3_vtab*, sqlite3_index_info* info) {
    info->idxNum = 0;
    info->estimatedCost = 1e7;
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& c = info->aConstraint[i];
        if (!c.usable || c.op != SQLITE_INDEX_CONSTRAINT_LIKE ||
            (c.iColumn != kColumnName && c.iColumn != kColumnFullPath))
            continue;
        info->aConstraintUsage[i].argvIndex = 1;
        info->aConstraintUsage[i].omit = 1;
        info->idxNum = c.iColumn == kColumnName ? kByName : kByFullPath;
        info->estimatedCost = 1e4;
        break;
    }
    return SQLITE_OK;
}

int xOpen(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
    auto* cursor = new (std::nothrow) Cursor();
    if (!cursor) return SQLITE_NOMEM;
    *out = cursor;
    return SQLITE_OK;
}

int xClose(sqlite3_vtab_cursor* cur) {
    auto* cursor = static_cast<Cursor*>(cur);
    cursor->clear();
    delete cursor;
    return SQLITE_OK;
}

int stepStored(Cursor* cursor, Table* table) {
    const int rc = sqlite3_step(cursor->stored);
    cursor->storedRow = rc == SQLITE_ROW;
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) return SQLITE_OK;
    return setError(table, table->db, rc);
}

int xFilter(sqlite3_vtab_cursor* cur, int idxNum, const char*, int argc, sqlite3_value** argv) {
    auto* cursor = static_cast<Cursor*>(cur);
    auto* table = static_cast<Table*>(cur->pVtab);
    cursor->clear();
    const bool byName = (idxNum == kByName || idxNum == kByFullPath) && argc >= 1;
    const MatchOn on = idxNum == kByFullPath ? MatchOn::FullPath : MatchOn::Name;
    // NULL LIKE anything is not true: no rows, as the view gives.
    if (byName && sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        cursor->all = false;
        return SQLITE_OK;
    }
    const StatePtr state = table->slot->get();
    try {
        CurrentNames names = state->names.current(readPointOf(table->db));
        cursor->arena = std::move(names.arena);
        cursor->overlay = std::move(names.overlay);
    } catch (const std::exception&) {
        // No thread for a new read: the stored view answers.
        cursor->arena.reset();
        cursor->overlay.reset();
    }
    try {
        if (cursor->arena) {
            if (byName) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
                const std::string_view pattern(text ? text : "",
                                               static_cast<size_t>(sqlite3_value_bytes(argv[0])));
                NameMatches matches = matchCurrentNames({cursor->arena, cursor->overlay, nullptr}, pattern,
                                                        on, state->pool.load());
                cursor->hits = std::move(matches.entries);
                cursor->added = std::move(matches.added);
            } else {
                cursor->all = true;
                applyOverlay(*cursor->arena, cursor->overlay.get(), nullptr, on, cursor->all, cursor->hits,
                             cursor->added);
            }
            state->answered.fetch_add(1);
            return SQLITE_OK;
        }
    } catch (const std::bad_alloc&) {
        cursor->clear();
        return SQLITE_NOMEM;
    }
    const std::string_view sql = !byName               ? sql::kReadStoredView
                                 : on == MatchOn::Name ? sql::kSearchStoredView
                                                       : sql::kSearchStoredViewFullPaths;
    int rc =
        sqlite3_prepare_v2(table->db, sql.data(), static_cast<int>(sql.size()), &cursor->stored, nullptr);
    if (rc == SQLITE_OK && byName) rc = sqlite3_bind_value(cursor->stored, 1, argv[0]);
    if (rc == SQLITE_OK && byName && on == MatchOn::FullPath)
        rc = sqlite3_bind_text(cursor->stored, 2, &kFolderSeparator, 1, SQLITE_STATIC);
    if (rc != SQLITE_OK) return setError(table, table->db, rc);
    return stepStored(cursor, table);
}

int xNext(sqlite3_vtab_cursor* cur) {
    auto* cursor = static_cast<Cursor*>(cur);
    if (cursor->stored) return stepStored(cursor, static_cast<Table*>(cur->pVtab));
    ++cursor->pos;
    return SQLITE_OK;
}

int xEof(sqlite3_vtab_cursor* cur) {
    auto* cursor = static_cast<Cursor*>(cur);
    if (cursor->stored) return cursor->storedRow ? 0 : 1;
    return !cursor->arena || cursor->pos >= cursor->count();
}

int xColumn(sqlite3_vtab_cursor* cur, sqlite3_context* ctx, int column) {
    auto* cursor = static_cast<Cursor*>(cur);
    if (column == kColumnFullPath) {
        // Only asked for where a query names the column outside a LIKE the table takes.
        std::string path;
        if (cursor->stored) {
            const auto text = [&](int c) {
                const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(cursor->stored, c));
                return std::string_view(t ? t : "",
                                        static_cast<size_t>(sqlite3_column_bytes(cursor->stored, c)));
            };
            fullPathOf(text(kColumnPath), text(kColumnName), path);
        } else if (!cursor->inArena()) {
            fullPathOf(cursor->addedRow().folderPath(), cursor->addedRow().name, path);
        } else {
            fullPathOf(cursor->arena->folderPath(cursor->entry()), cursor->arena->name(cursor->entry()),
                       path);
        }
        sqlite3_result_text(ctx, path.data(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
        return SQLITE_OK;
    }
    if (cursor->stored) {
        sqlite3_result_value(ctx, sqlite3_column_value(cursor->stored, column));
        return SQLITE_OK;
    }
    if (!cursor->inArena()) {
        // Live rows may hold any byte: given with their lengths, copied by the engine.
        const LiveOverlay::Added& row = cursor->addedRow();
        const std::string_view text = column == kColumnPath   ? row.folderPath()
                                      : column == kColumnName ? std::string_view(row.name)
                                      : column == kColumnType ? std::string_view(row.isFolder ? "1" : "0")
                                                              : std::string_view();
        sqlite3_result_text(ctx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return SQLITE_OK;
    }
    const NameArena& arena = *cursor->arena;
    const size_t e = cursor->entry();
    // The arena outlives the cursor's rows: the engine may point at its bytes. Every text there is ended
    // by a NUL and holds none (the arena refuses such names), so it is given as NUL-ended (-1): the engine
    // then hands it on without copying it to add a NUL of its own.
    const char* text = "";
    if (column == kColumnPath)
        text = arena.folderPath(e).data();
    else if (column == kColumnName)
        text = arena.name(e).data();
    else if (column == kColumnType)
        text = arena.isFolder(e) ? "1" : "0";
    sqlite3_result_text(ctx, text, -1, SQLITE_STATIC);
    return SQLITE_OK;
}

int xRowid(sqlite3_vtab_cursor* cur, sqlite3_int64* rowid) {
    auto* cursor = static_cast<Cursor*>(cur);
    *rowid = cursor->stored ? 0 : static_cast<sqlite3_int64>(cursor->pos) + 1;
    return SQLITE_OK;
}

// Read-only: without xUpdate every write to the table is refused by the engine.
sqlite3_module makeModule() {
    sqlite3_module m{};
    m.iVersion = 0;
    m.xCreate = xConnect;
    m.xConnect = xConnect;
    m.xBestIndex = xBestIndex;
    m.xDisconnect = xDisconnect;
    m.xDestroy = xDisconnect;
    m.xOpen = xOpen;
    m.xClose = xClose;
    m.xFilter = xFilter;
    m.xNext = xNext;
    m.xEof = xEof;
    m.xColumn = xColumn;
    m.xRowid = xRowid;
    return m;
}
const sqlite3_module kModule = makeModule();

}  // namespace

NameMatches matchCurrentNames(const CurrentNames& names, std::string_view like, MatchOn on, WorkPool* pool) {
    NameMatches out;
    out.entries =
        on == MatchOn::Name ? names.arena->match(like, pool) : names.arena->matchFullPaths(like, pool);
    const LikePattern pattern(like);
    bool all = false;
    applyOverlay(*names.arena, names.overlay.get(), &pattern, on, all, out.entries, out.added);
    return out;
}

NameMatches narrowNames(const CurrentNames& names, std::string_view like, const NameMatches& earlier,
                        WorkPool* pool) {
    NameMatches out;
    out.entries = names.arena->matchAmong(like, earlier.entries, pool);
    if (!earlier.added.empty()) {
        const LikePattern pattern(like);
        const auto& added = names.overlay->added();
        for (const uint32_t a : earlier.added)
            if (pattern.matches(added[a].name)) out.added.push_back(a);
    }
    return out;
}

NameEngine::NameEngine(IndexStore& store) : store_(&store), state_(std::make_shared<State>(store.path())) {
    store.useNames(this);
}

// The connection may keep the table's state a little longer: no read is started for it from now on.
NameEngine::~NameEngine() {
    state_->names.stop();
    if (store_) store_->useNames(nullptr);
}

bool NameEngine::attach(Connection& conn) noexcept {
    state_->names.setFile(conn.identity());
    sqlite3* db = conn.db_.get();
    bool attached = false;
    {
        std::lock_guard<std::mutex> lock(slotsMutex);
        const auto found = slots().find(db);
        if (found != slots().end()) {
            if (const SlotPtr slot = found->second.lock()) {
                slot->set(state_);
                attached = true;
            }
        }
    }
    if (!attached) {
        SlotPtr slot;
        try {
            slot = std::make_shared<Slot>();
            slot->db = db;
            slot->state = state_;
            std::lock_guard<std::mutex> lock(slotsMutex);
            slots()[db] = slot;
        } catch (const std::bad_alloc&) {
            return false;
        }
        auto* aux = new (std::nothrow) SlotPtr(slot);
        if (!aux) return false;
        const int rc = sqlite3_create_module_v2(db, "trovander_names", &kModule, aux, [](void* p) {
            auto* held = static_cast<SlotPtr*>(p);
            {
                std::lock_guard<std::mutex> lock(slotsMutex);
                const auto found = slots().find((*held)->db);
                if (found != slots().end() && found->second.lock() == *held) slots().erase(found);
            }
            delete held;
        });
        if (rc != SQLITE_OK) return false;
        attached = conn.tryExecute(sql::kCreateNameTable);
        if (!attached) {
            // No table to take over: the next engine finds the module taken and leaves it to the view.
            std::lock_guard<std::mutex> lock(slotsMutex);
            slots().erase(db);
        }
    }
    // A file opened after a rebuild: the names are read again from it when they were ever wanted.
    try {
        state_->names.reloadIfWanted(readPointOf(db).dataVersion);
    } catch (const std::exception&) {
        // No thread for the read: the stored view answers, and the next search asks again.
    }
    return attached;
}

void NameEngine::changed() noexcept { state_->names.changed(); }

void NameEngine::committed(CommittedEdits edits) {
    state_->names.committedLive(edits.edits);
    // The overlay took the batch in place: the last search's hits no longer stand for its names.
    if (!edits.edits.empty()) lastMatch_.reset();
}

NamesInMemory::EntriesOf NameEngine::committedEntries(const ReadPoint& point) {
    CurrentNames names = state_->names.current(point);
    if (!names) return {};
    return [names = std::move(names)](const std::vector<int64_t>& folderIds,
                                      const std::unordered_map<int64_t, WantedNames>& byName) {
        // Whether an entry of a folder asked for is wanted: all of a folder read whole, those of its names
        // of a folder read by name.
        const auto keep = [&byName](int64_t folderId, std::string_view name) {
            if (byName.empty()) return true;
            const auto wanted = byName.find(folderId);
            return wanted == byName.end() || wanted->second.wants(name);
        };
        std::vector<IndexedEntry> out;
        // One pass over the names in memory.
        const NameArena& arena = *names.arena;
        const LiveOverlay& overlay = *names.overlay;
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
        return out;
    };
}

void NameEngine::storeClosing() noexcept {
    store_ = nullptr;
    state_->names.stop();
}

void NameEngine::load() {
    if (!store_) return;
    state_->names.load(store_->readPoint().dataVersion);
}

void NameEngine::useWorkPool(WorkPool* pool) noexcept { state_->pool.store(pool); }

CurrentNames NameEngine::current() {
    if (!store_) return {};
    const ReadPoint at = store_->readPoint();
    if (!store_->namesAttached()) return {};
    return state_->names.current(at);
}

std::optional<NameEngine::Answer> NameEngine::match(std::string_view pattern, MatchOn on) {
    Answer answer;
    try {
        answer.names = current();
    } catch (const StoreError&) {
        throw;
    } catch (const std::system_error&) {
        // No thread for a new read: the stored view answers.
        return std::nullopt;
    }
    if (!answer.names) return std::nullopt;
    std::string like;
    like.reserve(pattern.size() + 2);
    like.append("%").append(pattern).append("%");
    // "%P%" holds every hit of "%PS%": a name that holds a run matching P then S holds one matching P. The
    // earlier pattern must end where a character of the new one ends, so that its last character is the
    // same one in both.
    std::optional<LastMatch> last = std::exchange(lastMatch_, std::nullopt);
    const std::string_view lastPattern =
        last ? std::string_view(last->like).substr(1, last->like.size() - 2) : std::string_view();
    const bool narrows = last && on == MatchOn::Name && pattern.size() > lastPattern.size() &&
                         pattern.substr(0, lastPattern.size()) == lastPattern &&
                         (static_cast<unsigned char>(pattern[lastPattern.size()]) & 0xC0) != 0x80 &&
                         last->arena.lock() == answer.names.arena &&
                         last->overlay.lock() == answer.names.overlay;
    WorkPool* pool = state_->pool.load();
    NameMatches matches = narrows ? narrowNames(answer.names, like, last->matches, pool)
                                  : matchCurrentNames(answer.names, like, on, pool);
    if (narrows) state_->narrowed.fetch_add(1);
    last.reset();
    // Every name matches the empty text: a search that narrows it is no quicker for it.
    if (on == MatchOn::Name && !pattern.empty())
        lastMatch_ = LastMatch{like, answer.names.arena, answer.names.overlay, matches};
    answer.entries = std::move(matches.entries);
    answer.added = std::move(matches.added);
    state_->answered.fetch_add(1);
    return answer;
}

bool NameEngine::loaded() const { return state_->names.loaded(); }
bool NameEngine::settled() const { return state_->names.settled(); }

size_t NameEngine::bytes() const { return state_->names.bytes(); }

uint64_t NameEngine::answered() const { return state_->answered.load(); }
uint64_t NameEngine::narrowed() const { return state_->narrowed.load(); }

}  // namespace trovander
