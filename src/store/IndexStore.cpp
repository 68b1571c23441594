// Opening and making an index, statement 6 and the names in memory; the other jobs have files of their own.
#include "store/IndexStore.h"

#include <sqlcipher/sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <system_error>

#include "platform/FolderSeparator.h"
#include "store/IndexRebuild.h"
#include "store/NameTable.h"

namespace trovander {

namespace {
// Engine steps between two looks at a search's stop flag: about a tenth of a millisecond of scanning.
constexpr int kStopCheckSteps = 4096;
}  // namespace

// Without the table of names, statement 6 reads the stored view: slower, never different.
IndexStore::IndexStore(Connection conn)
    : conn_(std::move(conn)), names_(std::make_unique<NameTable>(conn_.path())) {
    namesAttached_ = names_->attach(conn_);
}

void IndexStore::checkOwner() const noexcept {
    if (owner_.load(std::memory_order_relaxed) == std::this_thread::get_id()) return;
    std::fprintf(stderr, "trovander: the index %s was used by a thread that does not own it\n",
                 path().c_str());
    std::abort();
}

IndexStore::~IndexStore() {
    checkOwner();
    // A rebuild must not outlive its store: one that still runs is dropped here, as its destructor would.
    if (rebuild_) {
        rebuild_->abandon();
        return;
    }
    try {
        commitBatch();
    } catch (const StoreError&) {
        // The batch is rolled back with the connection; the committed index stays whole.
    }
}

void IndexStore::checkTables(Connection& conn, const std::string& path) {
    auto tables = conn.prepare(sql::kCountTables);
    if (!tables.step() || tables.columnText(0) != sql::kTableCount)
        throw StoreError(StoreFault::MissingTables, path,
                         "tblFiles, tblFolders, tblEntries or tblDated is missing");
}

std::unique_ptr<IndexStore> IndexStore::open(const std::string& path) {
    Connection conn = Connection::open(path, kDatabasePassword, Connection::Mode::OpenExisting);
    checkTables(conn, path);
    std::unique_ptr<IndexStore> store(new IndexStore(std::move(conn)));
    store->dropLeftoverRebuild();
    return store;
}

std::unique_ptr<IndexStore> IndexStore::openReadOnly(const std::string& path, int busyWaitMs) {
    Connection conn = Connection::open(path, kDatabasePassword, Connection::Mode::ReadOnly, busyWaitMs);
    checkTables(conn, path);
    std::unique_ptr<IndexStore> store(new IndexStore(std::move(conn)));
    store->readOnly_ = true;
    return store;
}

void IndexStore::createEmpty(const std::string& path, std::string_view key) {
    try {
        Connection conn = Connection::open(path, key, Connection::Mode::CreateNew);
        conn.execute(sql::kBegin);
        for (std::string_view stmt : sql::kSchema) conn.execute(stmt);
        conn.commit();
    } catch (const StoreError& e) {
        // Half made (a full disk): no empty or torn file stays behind to be taken for an index.
        if (e.fault() != StoreFault::AlreadyThere) removeFile(path);
        throw;
    }
}

RecordSet IndexStore::OpenQuery(std::string_view sqlText, std::initializer_list<std::string_view> values) {
    checkOwner();
    Statement stmt = conn_.prepare(sqlText);
    int index = 1;
    for (std::string_view v : values) stmt.bindText(index++, v);
    return RecordSet::readAll(stmt);
}

namespace {
// Where statement 6 gives each field of a record, found by name once the statement is prepared: the
// statement selects "*", so the order is the view's (or the names table's), not the statement's own.
struct RecordColumns {
    int folder = -1, name = -1, type = -1;

    explicit RecordColumns(const Statement& stmt) {
        for (int c = 0; c < stmt.columnCount(); ++c) {
            const std::string_view column = stmt.columnName(c);
            if (sameColumnName(column, "FilePath"))
                folder = c;
            else if (sameColumnName(column, "FileName"))
                name = c;
            else if (sameColumnName(column, "FileType"))
                type = c;
        }
    }
    // A field the view lacks reads as empty, as a record set's would.
    static std::string_view text(const Statement& stmt, int column) {
        return column < 0 ? std::string_view() : stmt.columnText(column);
    }
    IndexRecord read(const Statement& stmt) const {
        const bool folderType = text(stmt, type) == std::string_view("1", 1);
        return {text(stmt, folder), text(stmt, name), folderType ? EntryType::Folder : EntryType::File};
    }
};
}  // namespace

void IndexStore::searchFilesEach(std::string_view pattern, const std::function<void(const IndexRecord&)>& row,
                                 const std::atomic<bool>* stop, MatchOn on) {
    checkOwner();
    std::string like;
    like.reserve(pattern.size() + 2);
    like.append("%").append(pattern).append("%");
    follow();
    const bool byName = on == MatchOn::Name;
    Statement stmt = conn_.prepare(byName           ? sql::kSearchFiles
                                   : namesAttached_ ? sql::kSearchFullPaths
                                                    : sql::kSearchFullPathsInView);
    stmt.bindText(1, like);
    if (!byName && !namesAttached_) stmt.bindText(2, std::string_view(&kFolderSeparator, 1));
    const RecordColumns columns(stmt);
    if (!stop) {
        while (stmt.step()) row(columns.read(stmt));
        return;
    }
    // A pattern that few names match scans the whole view between two rows: the engine asks about the stop
    // every few thousand of its steps as well.
    sqlite3* db = conn_.db_.get();
    sqlite3_progress_handler(
        db, kStopCheckSteps,
        [](void* flag) { return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0; },
        const_cast<std::atomic<bool>*>(stop));
    struct Unset {
        sqlite3* db;
        ~Unset() { sqlite3_progress_handler(db, 0, nullptr, nullptr); }
    } unset{db};
    try {
        while (stmt.step()) row(columns.read(stmt));
    } catch (const StoreError&) {
        // The engine's interruption: the stop, not a fault of the file.
        if (!stop->load()) throw;
    }
}

void IndexStore::loadNames() {
    checkOwner();
    names_->load(conn_);
}

void IndexStore::useWorkPool(WorkPool* pool) noexcept {
    checkOwner();
    names_->useWorkPool(pool);
}

CurrentNames IndexStore::currentNames() {
    checkOwner();
    follow();
    if (!namesAttached_) return {};
    return names_->current(conn_);
}

std::optional<IndexStore::NameAnswer> IndexStore::matchNames(std::string_view pattern, MatchOn on) {
    NameAnswer answer;
    try {
        answer.names = currentNames();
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
    NameMatches matches = narrows ? narrowNames(answer.names, like, last->matches, names_->workPool())
                                  : matchCurrentNames(answer.names, like, on, names_->workPool());
    if (narrows) ++narrowed_;
    last.reset();
    // Every name matches the empty text: a search that narrows it is no quicker for it.
    if (on == MatchOn::Name && !pattern.empty())
        lastMatch_ = LastMatch{like, answer.names.arena, answer.names.overlay, matches};
    answer.entries = std::move(matches.entries);
    answer.added = std::move(matches.added);
    names_->countAnswer();
    return answer;
}

bool IndexStore::namesLoaded() const { return names_->loaded(); }
bool IndexStore::namesSettled() const { return names_->settled(); }

size_t IndexStore::namesBytes() const { return names_->bytes(); }

}  // namespace trovander
