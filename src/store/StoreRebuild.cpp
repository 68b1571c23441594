// The rebuild: a new file beside the index, written in batches, that takes the index's place when done.
#include <sqlcipher/sqlite3.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileAccess.h"
#include "platform/RebuildLock.h"
#include "store/DerivedKeys.h"
#include "store/IndexRebuild.h"
#include "store/IndexStore.h"

namespace trovander {

namespace {
// How long a rebuild waits for another program's write lock on the index: long enough for a start-up's
// brief check of the journal, short enough that a held lock is reported at once.
constexpr int kRebuildStartWaitMs = 250;
// The salt a file of the engine begins with, which its key is derived from.
constexpr size_t kSaltBytes = 16;

StoreError rebuildLockError(const std::string& path, const RebuildLock::Attempt& attempt) {
    if (attempt.outcome == RebuildLock::Outcome::HeldElsewhere)
        return StoreError(StoreFault::Rebuilding, path, {});
    return StoreError(
        attempt.error == EROFS || attempt.error == EACCES ? StoreFault::ReadOnly : StoreFault::NotReadable,
        path, std::strerror(attempt.error));
}
}  // namespace

// Copies every page of one connection's file into another's, in one transaction of the target.
static int copyPages(sqlite3* from, sqlite3* to) {
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup) return sqlite3_errcode(to);
    const int stepped = sqlite3_backup_step(backup, -1);
    const int finished = sqlite3_backup_finish(backup);
    return stepped == SQLITE_DONE ? finished : stepped;
}

bool IndexStore::hasFolderTimes() {
    checkOwner();
    follow();
    Statement table = conn_.prepare(sql::kCountFolderTimesTable);
    if (!table.step() || table.columnInt64(0) == 0) return false;
    Statement any = conn_.prepare(sql::kAnyFolderTime);
    return any.step() && any.columnInt64(0) != 0;
}

std::unique_ptr<IndexRebuild> IndexStore::beginRebuild(RebuildBase base) {
    checkOwner();
    if (rebuilding()) throw StoreError(StoreFault::Rebuilding, path(), "a rebuild is already running here");
    if (readOnly_) throw StoreError(StoreFault::ReadOnly, path(), "opened for reading alone");
    commitBatch();
    // The lock must be on the file this store has open, which the path must still name: another copy may
    // have put a new file there since, or do so between the look and the lock.
    constexpr int kTries = 3;
    std::unique_ptr<RebuildLock> held;
    for (int attempt = 1; !held; ++attempt) {
        follow();
        RebuildLock::Attempt lock = RebuildLock::tryAcquire(path());
        if (!lock.lock) throw rebuildLockError(path(), lock);
        if (lock.locked == conn_.identity() && fileIdentity(path()) == conn_.identity())
            held = std::move(lock.lock);
        else if (attempt == kTries)
            throw StoreError(StoreFault::Locked, path(), "another program kept replacing the file");
    }
    // From here on a failure destroys the rebuild, which drops what it made and gives the lock up.
    std::unique_ptr<IndexRebuild> rebuild(new IndexRebuild(*this, std::move(held)));
    // Another program in the middle of writing the index would lose its commit to the new file: the
    // rebuild is refused at once rather than after a whole walk.
    holdIndexWriteLock(kRebuildStartWaitMs);
    // The write lock, held while the new file starts, keeps the index still for a copy of its bytes.
    try {
        rebuild->startFreshFile(base);
    } catch (...) {
        conn_.rollback();
        throw;
    }
    conn_.rollback();
    return rebuild;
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

IndexRebuild::IndexRebuild(IndexStore& store, std::unique_ptr<RebuildLock> lock)
    : store_(&store), path_(store.path()), fresh_(store.freshPath()), lock_(std::move(lock)) {
    store.rebuild_ = this;
}

IndexRebuild::~IndexRebuild() { abandon(); }

void IndexRebuild::startFreshFile(IndexStore::RebuildBase base) {
    target_ = resolvedPath(path_);
    // The new file is made beside the one it replaces, so that one rename puts it in place.
    const size_t slash = target_.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "." : target_.substr(0, slash == 0 ? 1 : slash);
    if (!pathWritable(folder))
        throw StoreError(StoreFault::ReadOnly, path_, "its folder " + folder + " cannot be written");
    if (base == IndexStore::RebuildBase::CopyOfIndex) {
        try {
            copyIndexIntoFreshFile();
        } catch (const StoreError&) {
            // An index that cannot be copied whole, or whose copy does not open: the rebuild starts empty
            // instead and reads every folder, which is how a damaged index gets whole again.
            { Connection closing = std::move(freshConn_); }
        }
    }
    if (!copied_) {
        openFreshFile();
        freshConn_.execute(sql::kBegin);
        for (std::string_view stmt : sql::kSchema) freshConn_.execute(stmt);
        freshConn_.commit();
    }
    insert_ = freshConn_.prepare(sql::kInsertFile);
    insertFolder_ = freshConn_.prepare(sql::kInsertFolder);
    insertTime_ = freshConn_.prepare(sql::kInsertFolderTime);
    deleteEntries_ = freshConn_.prepare(sql::kDeleteEntries);
    deleteFolder_ = freshConn_.prepare(sql::kDeleteFolder);
    deleteTime_ = freshConn_.prepare(sql::kDeleteFolderTime);
}

void IndexRebuild::copyIndexIntoFreshFile() {
    // The bytes as they are (the index's write lock is held, and a hot journal was rolled back on taking
    // it): the pages stay encrypted, and no row is read or inserted again.
    IndexStore::dropFreshFile(fresh_);
    const int made = createPrivateFile(fresh_);
    const int copied = made ? made : copyFileInto(target_, fresh_);
    if (copied != 0)
        throw StoreError(copied == ENOSPC ? StoreFault::DiskFull : StoreFault::Io, path_,
                         "the index could not be copied (" + std::string(std::strerror(copied)) + ")");
    openFresh(Connection::Mode::OpenExisting);
    freshConn_.execute(sql::kSecureDeleteOn);
    freshConn_.execute(sql::kBegin);
    freshConn_.execute(sql::kClearStamps);
    for (std::string_view stmt : sql::kDropOldRebuildTables) freshConn_.execute(stmt);
    addFolderTimesColumns();
    freshConn_.commit();
    copied_ = true;
}

void IndexRebuild::addFolderTimesColumns() {
    Statement columns = freshConn_.prepare(sql::kFolderTimesColumns);
    bool any = false;
    while (columns.step()) {
        any = true;
        if (columns.columnText(1) == sql::kFolderTimesLastColumn) return;
    }
    columns = Statement();
    // No table at all: the Scan starts empty (hasFolderTimes), and nothing reads it here.
    if (!any) return;
    for (std::string_view stmt : sql::kAddFolderTimesColumns) freshConn_.execute(stmt);
}

void IndexRebuild::openFreshFile() {
    IndexStore::dropFreshFile(fresh_);  // what a killed rebuild left; the lock is ours
    openFresh(Connection::Mode::CreateNew);
}

void IndexRebuild::openFresh(Connection::Mode mode) {
    freshConn_ = Connection::open(fresh_, kDatabasePassword, mode);
    if (const int kept = keepOwnerPrivately(target_, fresh_))
        throw StoreError(
            StoreFault::ReadOnly, path_,
            "the new file could not be given the old one's owner (" + std::string(std::strerror(kept)) + ")");
    for (std::string_view pragma : sql::kRebuildFilePragmas) freshConn_.execute(pragma);
    freshConn_.setCacheKiB(kRebuildCacheKiB);
}

void IndexRebuild::readPreviousFolders(int64_t fromId, int64_t toId,
                                       const std::function<void(int64_t folderId, std::string_view path,
                                                                const FolderState& seen)>& folder) const {
    checkRunning();
    Connection reading = Connection::open(fresh_, kDatabasePassword, Connection::Mode::OpenExisting);
    // Each page is read once: a cache of a rebuild's size keeps the memory it takes and gives back small.
    reading.setCacheKiB(kRebuildCacheKiB);
    Statement folders = reading.prepare(sql::kReadPreviousFolders);
    folders.bindInt64(1, fromId);
    folders.bindInt64(2, toId);
    while (folders.step()) {
        const FolderState seen{folders.columnInt64(2), static_cast<uint64_t>(folders.columnInt64(3)),
                               static_cast<uint64_t>(folders.columnInt64(4)), folders.columnInt64(5)};
        folder(folders.columnInt64(0), folders.columnText(1), seen);
    }
}

int64_t IndexRebuild::previousLargestFolderId() {
    checkRunning();
    Statement largest = freshConn_.prepare(sql::kLargestFolderId);
    return largest.step() ? largest.columnInt64(0) : 0;
}

void IndexRebuild::readPreviousEntries(const std::function<void(int64_t rowid, int64_t folderId)>& entry) {
    checkRunning();
    Statement entries = freshConn_.prepare(sql::kReadPreviousEntries);
    while (entries.step()) entry(entries.columnInt64(0), entries.columnInt64(1));
}

void IndexRebuild::removeEntries(int64_t first, int64_t last) {
    checkRunning();
    batch_.begin(freshConn_);
    deleteEntries_.reset();
    deleteEntries_.bindInt64(1, first);
    deleteEntries_.bindInt64(2, last);
    deleteEntries_.step();
    countInBatch(0);
}

void IndexRebuild::removeFolder(int64_t folderId) {
    checkRunning();
    batch_.begin(freshConn_);
    for (Statement* remove : {&deleteFolder_, &deleteTime_}) {
        remove->reset();
        remove->bindInt64(1, folderId);
        remove->step();
    }
    countInBatch(0);
}

void IndexRebuild::checkRunning() const {
    if (!store_) throw StoreError(StoreFault::Sql, path_, "no rebuild is running");
}

void IndexRebuild::countInBatch(size_t bytes) {
    if (batch_.count(bytes, IndexStore::kBatchRows, IndexStore::kBatchBytes))
        batch_.commit(freshConn_, path_);
}

void IndexRebuild::addFolder(int64_t folderId, std::string_view folderPath, const FolderState& seen) {
    checkRunning();
    batch_.begin(freshConn_);
    insertFolder_.reset();
    insertFolder_.bindInt64(1, folderId);
    insertFolder_.bindText(2, folderPath);
    insertFolder_.step();
    if (seen.changedNs != 0) {
        insertTime_.reset();
        insertTime_.bindInt64(1, folderId);
        insertTime_.bindInt64(2, seen.changedNs);
        insertTime_.bindInt64(3, static_cast<int64_t>(seen.device));
        insertTime_.bindInt64(4, static_cast<int64_t>(seen.inode));
        insertTime_.bindInt64(5, seen.links);
        insertTime_.step();
    }
    countInBatch(folderPath.size());
}

void IndexRebuild::addEntry(int64_t folderId, std::string_view name, EntryType type) {
    checkRunning();
    batch_.begin(freshConn_);
    const char typeText[1] = {static_cast<char>(type)};
    insert_.reset();
    insert_.bindText(1, name);
    insert_.bindText(2, std::string_view(typeText, 1));
    insert_.bindInt64(3, folderId);
    insert_.step();
    countInBatch(name.size());
}

void IndexRebuild::finish(std::string_view stamp) {
    checkRunning();
    IndexStore& store = *store_;
    store.checkOwner();
    try {
        batch_.commit(freshConn_, path_);
        // Stamps accumulate. Those a damaged page of the old file hides are lost with it; the new one says
        // the index is current.
        std::vector<std::string> stamps;
        try {
            Statement read = store.conn_.prepare(sql::kReadStamps);
            while (read.step()) stamps.emplace_back(read.columnText(0));
        } catch (const StoreError&) {
        }
        stamps.emplace_back(stamp);
        freshConn_.execute(sql::kSyncFull);
        freshConn_.beginImmediate();
        freshConn_.execute(sql::kMarkEveryFolderRow);
        Statement add = freshConn_.prepare(sql::kInsertStamp);
        for (const std::string& dated : stamps) {
            add.reset();
            add.bindText(1, dated);
            add.step();
        }
        add = Statement();
        freshConn_.commit();
        if (copied_) compactWhenLoose();
        putFreshFileInPlace();
    } catch (const StoreError&) {
        abandon();
        throw;
    }
    lock_.reset();
    leaveStore();
    try {
        store.reopen();
    } catch (const StoreError&) {
        // The new index is in place; the store goes on with the old file until its next search follows.
    }
}

std::string IndexRebuild::compactKey() {
    // The copy's own key and salt given raw: the compact file is keyed as the index is, and opening it
    // later derives nothing. Where the engine's derivation is not known here, the password (a new salt).
    std::string key = DerivedKeys::shared().rawKeyFor(fresh_, kDatabasePassword);
    const std::string salt = fileStart(fresh_, kSaltBytes);
    if (key.size() < 3 || key.back() != '\'' || salt.size() != kSaltBytes)
        return std::string(kDatabasePassword);
    static constexpr char kHex[] = "0123456789ABCDEF";
    key.pop_back();
    for (const char c : salt) {
        const auto byte = static_cast<unsigned char>(c);
        key.push_back(kHex[byte >> 4]);
        key.push_back(kHex[byte & 0xf]);
    }
    key.push_back('\'');
    return key;
}

void IndexRebuild::compactWhenLoose() {
    const auto number = [this](std::string_view pragma) {
        Statement read = freshConn_.prepare(pragma);
        return read.step() ? read.columnInt64(0) : 0;
    };
    const int64_t pages = number(sql::kPageCount);
    const int64_t free = number(sql::kFreePageCount);
    if (free * 4 <= pages) return;
    const std::string compact = IndexStore::compactPath(fresh_);
    removeFile(compact);
    // Made here, 0600, so that the engine never makes it with its own mode. The copy is whole and
    // committed: an export that cannot be made or written (no room for a second file, most often, which
    // the export reports as a plain error) leaves it to take the index's place as it is.
    if (createPrivateFile(compact) != 0) return;
    dropStatements();
    try {
        Statement attach = freshConn_.prepare(sql::kAttachCompact);
        attach.bindText(1, compact);
        attach.bindText(2, compactKey());
        attach.step();
        attach = Statement();
        for (std::string_view pragma : sql::kCompactPragmas) freshConn_.execute(pragma);
        freshConn_.execute(sql::kExportCompact);
        freshConn_.execute(sql::kMarkCompactEveryFolderRow);
        freshConn_.execute(sql::kDetachCompact);
    } catch (const StoreError&) {
        freshConn_.tryExecute(sql::kDetachCompact);
        removeFile(compact);
        return;
    }
    { Connection closing = std::move(freshConn_); }
    if (const int replaced = replaceFile(compact, fresh_)) {
        removeFile(compact);
        throw StoreError(
            StoreFault::Io, path_,
            "the compact index could not be put in place (" + std::string(std::strerror(replaced)) + ")");
    }
    openFresh(Connection::Mode::OpenExisting);
}

void IndexRebuild::dropStatements() noexcept {
    insert_ = Statement();
    insertFolder_ = Statement();
    insertTime_ = Statement();
    deleteEntries_ = Statement();
    deleteFolder_ = Statement();
    deleteTime_ = Statement();
}

void IndexRebuild::putFreshFileInPlace() {
    Connection& index = store_->conn_;
    dropStatements();
    const std::optional<FileIdentity> old = fileIdentity(target_);
    // A rename would give the new index to this name alone and leave the old one under the others.
    if (!old || old->links <= 1) {
        { Connection closing = std::move(freshConn_); }
        if (const int synced = syncFile(fresh_))
            throw StoreError(
                StoreFault::Io, path_,
                std::string("the new index could not be written out (") + std::strerror(synced) + ")");
        // No other program may be writing the old file while it is replaced: its commit would be lost.
        store_->holdIndexWriteLock(kBusyWaitMs);
        const int replaced = replaceFile(fresh_, target_);
        index.rollback();
        if (replaced == 0) return;
        // Where an open file cannot be replaced (Windows, while any copy has it open), it is written in
        // place instead.
        freshConn_ = Connection::open(fresh_, kDatabasePassword, Connection::Mode::OpenExisting);
    }
    // Every page into the index file itself, in one transaction of its own journal: readers see the old
    // index or the new one, and a kill leaves the old one.
    const int rc = copyPages(freshConn_.db_.get(), index.db_.get());
    if (rc != SQLITE_OK) index.fail(rc);
    { Connection closing = std::move(freshConn_); }
    IndexStore::dropFreshFile(fresh_);
}

void IndexStore::dropFreshFile(const std::string& fresh) noexcept {
    removeFile(fresh);
    // An earlier version's rebuild wrote a journal beside it.
    removeFile(fresh + "-journal");
    removeFile(compactPath(fresh));
}

void IndexRebuild::abandon() noexcept {
    batch_.rollback(freshConn_);
    dropStatements();
    if (lock_) {
        { Connection closing = std::move(freshConn_); }
        IndexStore::dropFreshFile(fresh_);
    }
    lock_.reset();
    leaveStore();
}

void IndexRebuild::leaveStore() noexcept {
    // The store's own connection is left alone here, but its state is the owning thread's.
    if (store_) store_->checkOwner();
    if (store_ && store_->rebuild_ == this) store_->rebuild_ = nullptr;
    store_ = nullptr;
}

}  // namespace trovander
