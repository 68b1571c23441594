#include "store/NameTable.h"

#include <sqlcipher/sqlite3.h>

#include <atomic>
#include <vector>

#include "platform/FolderSeparator.h"
#include "store/IndexStore.h"
#include "store/LiveOverlay.h"
#include "store/NameArena.h"
#include "store/NameLoader.h"
#include "store/NameMatch.h"
#include "store/Sqlite.h"

namespace trovander {

// What the table's connections share with the store: the names, and how often they answered.
struct NameTable::State {
    explicit State(std::string path) : names(std::move(path)) {}

    NameLoader names;
    std::atomic<uint64_t> answered{0};
    std::atomic<WorkPool*> pool{nullptr};  // where a match runs its parts; none: on the store's thread
};

namespace {

using StatePtr = std::shared_ptr<NameTable::State>;

struct Table : sqlite3_vtab {
    StatePtr state;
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
    table->state = *static_cast<StatePtr*>(aux);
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
    try {
        CurrentNames names = table->state->names.current(table->db);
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
                                                        on, table->state->pool.load());
                cursor->hits = std::move(matches.entries);
                cursor->added = std::move(matches.added);
            } else {
                cursor->all = true;
                applyOverlay(*cursor->arena, cursor->overlay.get(), nullptr, on, cursor->all, cursor->hits,
                             cursor->added);
            }
            table->state->answered.fetch_add(1);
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

NameTable::NameTable(std::string path) : state_(std::make_shared<State>(std::move(path))) {}

// The connection may keep the table's state a little longer: no read is started for it from now on.
NameTable::~NameTable() { state_->names.stop(); }

bool NameTable::attach(Connection& conn) noexcept {
    state_->names.setFile(conn.identity());
    auto* aux = new (std::nothrow) StatePtr(state_);
    if (!aux) return false;
    const int rc = sqlite3_create_module_v2(handleOf(conn), "trovander_names", &kModule, aux,
                                            [](void* p) { delete static_cast<StatePtr*>(p); });
    if (rc != SQLITE_OK) return false;
    return conn.tryExecute(sql::kCreateNameTable);
}

void NameTable::changed() noexcept { state_->names.changed(); }

CurrentNames NameTable::current(Connection& conn) { return state_->names.current(handleOf(conn)); }

void NameTable::committedLive(const std::vector<LiveEdit>& edits) { state_->names.committedLive(edits); }

void NameTable::useWorkPool(WorkPool* pool) noexcept { state_->pool.store(pool); }

WorkPool* NameTable::workPool() const noexcept { return state_->pool.load(); }

void NameTable::load(Connection& conn) { state_->names.load(handleOf(conn)); }

void NameTable::reloadIfWanted(Connection& conn) { state_->names.reloadIfWanted(handleOf(conn)); }

bool NameTable::loaded() const { return state_->names.loaded(); }
bool NameTable::settled() const { return state_->names.settled(); }

size_t NameTable::bytes() const { return state_->names.bytes(); }

uint64_t NameTable::answered() const { return state_->answered.load(); }

void NameTable::countAnswer() noexcept { state_->answered.fetch_add(1); }

}  // namespace trovander
