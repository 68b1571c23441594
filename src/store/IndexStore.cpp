#include "store/IndexStore.h"

#include <sqlcipher/sqlite3.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/FileAccess.h"
#include "platform/RebuildLock.h"
#include "store/NameTable.h"

namespace trovander {

namespace {
// Engine steps between two looks at a search's stop flag: about a tenth of a millisecond of scanning.
constexpr int kStopCheckSteps = 4096;

// How long a rebuild waits for another program's write lock on the index: long enough for a start-up's
// brief check of the journal, short enough that a held lock is reported at once.
constexpr int kRebuildStartWaitMs = 250;

StoreError rebuildLockError(const std::string& path, const RebuildLock::Attempt& attempt) {
    if (attempt.outcome == RebuildLock::Outcome::HeldElsewhere)
        return StoreError(StoreFault::Rebuilding, path, {});
    return StoreError(
        attempt.error == EROFS || attempt.error == EACCES ? StoreFault::ReadOnly : StoreFault::NotReadable,
        path, std::strerror(attempt.error));
}
}  // namespace

// The insert statements are prepared by beginRebuild, once the tables they write exist. Without the
// table of names, statement 6 reads the stored view: slower, never different.
IndexStore::IndexStore(Connection conn)
    : conn_(std::move(conn)), names_(std::make_unique<NameTable>(conn_.path())) {
    names_->attach(conn_);
}

IndexStore::~IndexStore() {
    if (rebuilding()) {
        abandonRebuild();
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

std::string IndexStore::setAside(const std::string& path) {
    const std::string target = resolvedPath(path);
    std::string aside = target + ".unreadable";
    int renamed = renameNoReplace(target, aside);
    for (int n = 2; renamed == EEXIST && n < 100; ++n)
        renamed = renameNoReplace(target, aside = target + ".unreadable-" + std::to_string(n));
    if (renamed != 0)
        throw StoreError(
            renamed == EACCES || renamed == EROFS || renamed == EPERM ? StoreFault::ReadOnly : StoreFault::Io,
            path, "it could not be set aside: " + std::string(std::strerror(renamed)));
    // The journal of the unreadable file belongs to it: a new index must not take it for its own.
    for (const char* journal : {"-journal", "-wal", "-shm"}) {
        const std::string from = target + journal;
        if (pathExists(from)) renameNoReplace(from, aside + journal);
    }
    // What is set aside may still hold every name of the machine: it is closed to others as the index is.
    keepOwnerPrivately(aside, aside);
    createEmpty(target);
    keepOwnerPrivately(aside, target);
    return aside;
}

Connection IndexStore::holdWriteLock(const std::string& path, bool exclusive) {
    Connection conn = Connection::open(path, kDatabasePassword, Connection::Mode::OpenExisting);
    if (exclusive) {
        conn.execute(sql::kBeginExclusive);
    } else {
        conn.beginImmediate();
        conn.execute(sql::kPendingEntry);
    }
    return conn;
}

std::string IndexStore::integrityCheck() {
    RecordSet check = OpenQuery(sql::kIntegrityCheck);
    return std::string(check.value(0, 0));
}

void IndexStore::dropTable(Table table) {
    commitBatch();
    conn_.execute(table == Table::Entries ? sql::kDropEntries : sql::kDropStamps);
}

RecordSet IndexStore::OpenQuery(std::string_view sqlText, std::initializer_list<std::string_view> values) {
    Statement stmt = conn_.prepare(sqlText);
    int index = 1;
    for (std::string_view v : values) stmt.bindText(index++, v);
    return RecordSet::readAll(stmt);
}

void IndexStore::beginBatch() {
    if (inBatch_) return;
    writer().beginImmediate();
    // The rebuild's file is not the one the names in memory stand for.
    if (!rebuilding()) names_->changed();
    inBatch_ = true;
    batchRows_ = 0;
    batchBytes_ = 0;
}

void IndexStore::rollbackBatch() noexcept {
    if (!inBatch_) return;
    inBatch_ = false;
    batchRows_ = 0;
    writer().rollback();
}

void IndexStore::commitBatch() {
    if (!inBatch_) return;
    if (!writer().inTransaction()) {
        // The engine rolled the batch back itself (a full disk does that): what it held is lost.
        inBatch_ = false;
        throw StoreError(StoreFault::Io, path(), "the open batch was rolled back");
    }
    try {
        writer().commit();
    } catch (const StoreError&) {
        // A failed commit leaves the transaction open; roll it back so the file keeps its last commit.
        rollbackBatch();
        throw;
    }
    inBatch_ = false;
    batchRows_ = 0;
}

void IndexStore::beginRebuild() {
    if (rebuilding()) throw StoreError(StoreFault::Rebuilding, path(), "a rebuild is already running here");
    commitBatch();
    // The lock must be on the file this store has open, which the path must still name: another copy may
    // have put a new file there since, or do so between the look and the lock.
    constexpr int kTries = 3;
    for (int attempt = 1; !rebuildLock_; ++attempt) {
        follow();
        RebuildLock::Attempt lock = RebuildLock::tryAcquire(path());
        if (!lock.lock) throw rebuildLockError(path(), lock);
        if (lock.locked == conn_.identity() && fileIdentity(path()) == conn_.identity())
            rebuildLock_ = std::move(lock.lock);
        else if (attempt == kTries)
            throw StoreError(StoreFault::Locked, path(), "another program kept replacing the file");
    }
    try {
        // Another program in the middle of writing the index would lose its commit to the new file: the
        // rebuild is refused at once rather than after a whole walk.
        holdIndexWriteLock(kRebuildStartWaitMs);
        conn_.rollback();
        startFreshFile();
    } catch (const StoreError&) {
        abandonRebuild();
        throw;
    }
}

void IndexStore::holdIndexWriteLock(int waitMs) {
    conn_.setBusyTimeout(waitMs);
    try {
        conn_.beginImmediate();
    } catch (const StoreError&) {
        conn_.setBusyTimeout(kBusyWaitMs);
        throw;
    }
    conn_.setBusyTimeout(kBusyWaitMs);
}

void IndexStore::startFreshFile() {
    target_ = resolvedPath(path());
    const std::string fresh = freshPath();
    // The new file is made beside the one it replaces, so that one rename puts it in place.
    const size_t slash = target_.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "." : target_.substr(0, slash == 0 ? 1 : slash);
    if (!pathWritable(folder))
        throw StoreError(StoreFault::ReadOnly, path(), "its folder " + folder + " cannot be written");
    dropFreshFile();  // what a killed rebuild left; the lock is ours
    fresh_ = Connection::open(fresh, kDatabasePassword, Connection::Mode::CreateNew);
    if (const int kept = keepOwnerPrivately(target_, fresh))
        throw StoreError(
            StoreFault::ReadOnly, path(),
            "the new file could not be given the old one's owner (" + std::string(std::strerror(kept)) + ")");
    for (std::string_view pragma : sql::kRebuildFilePragmas) fresh_.execute(pragma);
    fresh_.setCacheKiB(kRebuildCacheKiB);
    fresh_.execute(sql::kBegin);
    for (std::string_view stmt : sql::kSchema) fresh_.execute(stmt);
    fresh_.commit();
    insert_ = fresh_.prepare(sql::kInsertFile);
    insertFolder_ = fresh_.prepare(sql::kInsertFolder);
}

void IndexStore::addFolder(int64_t folderId, std::string_view folderPath) {
    beginBatch();
    insertFolder_.reset();
    insertFolder_.bindInt64(1, folderId);
    insertFolder_.bindText(2, folderPath);
    insertFolder_.step();
    countInBatch(folderPath.size());
}

void IndexStore::addEntry(int64_t folderId, std::string_view name, EntryType type) {
    beginBatch();
    const char typeText[1] = {static_cast<char>(type)};
    insert_.reset();
    insert_.bindText(1, name);
    insert_.bindText(2, std::string_view(typeText, 1));
    insert_.bindInt64(3, folderId);
    insert_.step();
    countInBatch(name.size());
}

void IndexStore::countInBatch(size_t bytes) {
    ++batchRows_;
    batchBytes_ += bytes;
    if (batchRows_ >= kBatchRows || batchBytes_ >= kBatchBytes) commitBatch();
}

void IndexStore::finishRebuild(std::string_view stamp) {
    if (!rebuilding()) throw StoreError(StoreFault::Sql, path(), "no rebuild is running");
    try {
        commitBatch();
        // Stamps accumulate. Those a damaged page of the old file hides are lost with it; the new one says
        // the index is current.
        std::vector<std::string> stamps;
        try {
            Statement read = conn_.prepare(sql::kReadStamps);
            while (read.step()) stamps.emplace_back(read.columnText(0));
        } catch (const StoreError&) {
        }
        stamps.emplace_back(stamp);
        fresh_.execute(sql::kSyncFull);
        fresh_.beginImmediate();
        Statement add = fresh_.prepare(sql::kInsertStamp);
        for (const std::string& dated : stamps) {
            add.reset();
            add.bindText(1, dated);
            add.step();
        }
        add = Statement();
        fresh_.commit();
        putFreshFileInPlace();
    } catch (const StoreError&) {
        abandonRebuild();
        throw;
    }
    rebuildLock_.reset();
    try {
        reopen();
    } catch (const StoreError&) {
        // The new index is in place; this store goes on with the old file until its next search follows.
    }
}

// Copies every page of one connection's file into another's, in one transaction of the target.
static int copyPages(sqlite3* from, sqlite3* to) {
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup) return sqlite3_errcode(to);
    const int stepped = sqlite3_backup_step(backup, -1);
    const int finished = sqlite3_backup_finish(backup);
    return stepped == SQLITE_DONE ? finished : stepped;
}

void IndexStore::putFreshFileInPlace() {
    const std::string fresh = freshPath();
    insert_ = Statement();
    insertFolder_ = Statement();
    const std::optional<FileIdentity> old = fileIdentity(target_);
    // A rename would give the new index to this name alone and leave the old one under the others.
    if (!old || old->links <= 1) {
        { Connection closing = std::move(fresh_); }
        if (const int synced = syncFile(fresh))
            throw StoreError(
                StoreFault::Io, path(),
                std::string("the new index could not be written out (") + std::strerror(synced) + ")");
        // No other program may be writing the old file while it is replaced: its commit would be lost.
        holdIndexWriteLock(kBusyWaitMs);
        const int replaced = replaceFile(fresh, target_);
        conn_.rollback();
        if (replaced == 0) return;
        // Where an open file cannot be replaced (Windows, while any copy has it open), it is written in
        // place instead.
        fresh_ = Connection::open(fresh, kDatabasePassword, Connection::Mode::OpenExisting);
    }
    // Every page into the index file itself, in one transaction of its own journal: readers see the old
    // index or the new one, and a kill leaves the old one.
    const int rc = copyPages(fresh_.db_.get(), conn_.db_.get());
    if (rc != SQLITE_OK) conn_.fail(rc);
    { Connection closing = std::move(fresh_); }
    dropFreshFile();
}

void IndexStore::dropFreshFile() noexcept {
    const std::string fresh = freshPath();
    removeFile(fresh);
    // An earlier version's rebuild wrote a journal beside it.
    removeFile(fresh + "-journal");
}

void IndexStore::follow() {
    if (rebuilding()) return;  // the file is held for the rebuild, which replaces it itself
    const std::optional<FileIdentity> now = fileIdentity(path());
    if (now && *now == conn_.identity()) return;
    if (!now) throw StoreError(StoreFault::Moved, path(), {});
    commitBatch();
    reopen();
}

void IndexStore::reopen() {
    Connection conn = Connection::open(path(), kDatabasePassword, Connection::Mode::OpenExisting);
    checkTables(conn, path());
    insert_ = Statement();
    insertFolder_ = Statement();
    conn_ = std::move(conn);
    // The names in memory were read from the other file: what this connection reads is new to them.
    names_->changed();
    names_->attach(conn_);
    names_->reloadIfWanted(conn_);
}

void IndexStore::abandonRebuild() noexcept {
    rollbackBatch();
    insert_ = Statement();
    insertFolder_ = Statement();
    if (rebuilding()) {
        { Connection closing = std::move(fresh_); }
        dropFreshFile();
    }
    rebuildLock_.reset();
}

void IndexStore::dropLeftoverRebuild() noexcept {
    // A rebuild that was killed left its new file, or (an earlier version) tables in the index itself.
    // They go only while no rebuild runs, and never wait for one: a start-up is not held up by this.
    const std::string fresh = freshPath();
    const bool leftFile = pathExists(fresh) || pathExists(fresh + "-journal");
    const bool leftTables = hasRebuildTables();
    if (!leftFile && !leftTables) return;
    RebuildLock::Attempt attempt = RebuildLock::tryAcquire(path());
    if (!attempt.lock || !(attempt.locked == conn_.identity())) return;
    dropFreshFile();
    if (leftTables && conn_.tryExecute(sql::kBeginImmediate)) {
        bool dropped = true;
        for (std::string_view drop : sql::kDropOldRebuildTables) dropped = dropped && conn_.tryExecute(drop);
        if (!(dropped && conn_.tryExecute(sql::kCommit))) conn_.rollback();
    }
}

bool IndexStore::hasRebuildTables() noexcept {
    try {
        RecordSet left = OpenQuery(sql::kCountNewTables);
        return left.rowCount() == 1 && left.value(0, 0) != "0";
    } catch (const StoreError&) {
        return false;
    }
}

void IndexStore::insertRecord(std::string_view folderPath, std::string_view name, EntryType type) {
    if (rebuilding()) throw StoreError(StoreFault::Sql, path(), "insertRecord during a rebuild");
    beginBatch();
    Statement find = conn_.prepare(sql::kFindFolder);
    find.bindText(1, folderPath);
    int64_t folder = 0;
    if (find.step()) {
        folder = find.columnInt64(0);
    } else {
        Statement max = conn_.prepare(sql::kNextFolderId);
        max.step();
        folder = max.columnInt64(0);
        Statement add = conn_.prepare(sql::kInsertLiveFolder);
        add.bindInt64(1, folder);
        add.bindText(2, folderPath);
        add.step();
    }
    Statement add = conn_.prepare(sql::kInsertLiveEntry);
    const char typeText[1] = {static_cast<char>(type)};
    add.bindText(1, name);
    add.bindText(2, std::string_view(typeText, 1));
    add.bindInt64(3, folder);
    add.step();
}

void IndexStore::insertStamp(std::string_view stamp) {
    commitBatch();
    Statement stmt = conn_.prepare(sql::kInsertStamp);
    stmt.bindText(1, stamp);
    stmt.step();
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
                                 const std::atomic<bool>* stop) {
    std::string like;
    like.reserve(pattern.size() + 2);
    like.append("%").append(pattern).append("%");
    follow();
    Statement stmt = conn_.prepare(sql::kSearchFiles);
    stmt.bindText(1, like);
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

void IndexStore::loadNames() { names_->load(conn_); }

bool IndexStore::namesLoaded() const { return names_->loaded(); }

size_t IndexStore::namesBytes() const { return names_->bytes(); }

uint64_t IndexStore::namesAnswered() const { return names_->answered(); }

}  // namespace trovander
