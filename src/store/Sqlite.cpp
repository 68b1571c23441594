#include "store/Sqlite.h"

#include <sqlcipher/sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/FileAccess.h"
#include "store/DerivedKeys.h"
#include "store/IndexStore.h"
#include "store/LikeFunction.h"

namespace trovander {

StoreFault faultFromCode(int code) {
    // A file shorter than its own header says it is has lost pages: damaged, not a failing disk.
    if (code == SQLITE_IOERR_SHORT_READ) return StoreFault::Corrupt;
    switch (code & 0xff) {
        case SQLITE_NOTADB:
            return StoreFault::WrongKey;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return StoreFault::Locked;
        case SQLITE_READONLY:
        case SQLITE_PERM:
            return StoreFault::ReadOnly;
        case SQLITE_FULL:
            return StoreFault::DiskFull;
        case SQLITE_CORRUPT:
            return StoreFault::Corrupt;
        case SQLITE_IOERR:
            return StoreFault::Io;
        case SQLITE_CANTOPEN:
            return StoreFault::NotReadable;
        default:
            return StoreFault::Sql;
    }
}

Statement::Statement(sqlite3* db, std::string_view sql, const std::string& path) : db_(db), path_(path) {
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
    stmt_.reset(raw);
    if (rc != SQLITE_OK) throw StoreError(faultFromCode(rc), path_, sqlite3_errmsg(db));
}

void Statement::bindText(int index, std::string_view value) {
    // SQLITE_TRANSIENT: the engine copies, so a caller's temporary is safe. Bytes are kept as they are,
    // valid UTF-8 or not.
    const int rc =
        sqlite3_bind_text(stmt_.get(), index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) throw StoreError(faultFromCode(rc), path_, sqlite3_errmsg(db_));
}

bool Statement::step() {
    const int rc = sqlite3_step(stmt_.get());
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    const std::string message = sqlite3_errmsg(db_);
    sqlite3_reset(stmt_.get());
    throw StoreError(faultFromCode(rc), path_, message);
}

void Statement::bindInt64(int index, int64_t value) {
    const int rc = sqlite3_bind_int64(stmt_.get(), index, value);
    if (rc != SQLITE_OK) throw StoreError(faultFromCode(rc), path_, sqlite3_errmsg(db_));
}

void Statement::reset() {
    sqlite3_reset(stmt_.get());
    sqlite3_clear_bindings(stmt_.get());
}

void DatabaseCloser::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

void StatementFinalizer::operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }

int Statement::columnCount() const { return sqlite3_column_count(stmt_.get()); }

bool Statement::columnIsInteger(int col) const {
    return sqlite3_column_type(stmt_.get(), col) == SQLITE_INTEGER;
}

bool Statement::columnIsText(int col) const { return sqlite3_column_type(stmt_.get(), col) == SQLITE_TEXT; }

int64_t Statement::columnInt64(int col) const { return sqlite3_column_int64(stmt_.get(), col); }

std::string_view Statement::columnName(int col) const {
    const char* name = sqlite3_column_name(stmt_.get(), col);
    return name ? std::string_view(name) : std::string_view();
}

std::string_view Statement::columnText(int col) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), col));
    if (!text) return {};
    return {text, static_cast<size_t>(sqlite3_column_bytes(stmt_.get(), col))};
}

bool Connection::inTransaction() const { return !sqlite3_get_autocommit(db_.get()); }

void Connection::setBusyTimeout(int milliseconds) { sqlite3_busy_timeout(db_.get(), milliseconds); }

void Connection::setCacheKiB(int kib) { execute(std::string(sql::kCacheSizeKiB) + std::to_string(kib)); }

bool Connection::shedCache(int keepKiB, int overKiB, int limitKiB) {
    int used = 0, highest = 0;
    if (sqlite3_db_status(db_.get(), SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0) != SQLITE_OK)
        return false;
    if (int64_t(used) <= int64_t(overKiB) * 1024) return false;
    // A smaller limit frees the unused pages past it at once; the larger one given back allocates nothing.
    setCacheKiB(keepKiB);
    setCacheKiB(limitKiB);
    return true;
}

void Connection::beginImmediate() { execute(sql::kBeginImmediate); }

void Connection::commit() { execute(sql::kCommit); }

bool Connection::rollback() noexcept {
    // The engine may have rolled back already (a full disk does that); then there is nothing to end.
    if (!inTransaction()) return true;
    return tryExecute(sql::kRollback) || !inTransaction();
}

void Connection::fail(int code) const {
    throw StoreError(faultFromCode(code), path_, db_ ? sqlite3_errmsg(db_.get()) : sqlite3_errstr(code));
}

void Connection::execute(std::string_view sql) {
    Statement stmt = prepare(sql);
    while (stmt.step()) {
    }
}

bool Connection::tryExecute(std::string_view sql) noexcept {
    try {
        execute(sql);
        return true;
    } catch (const StoreError&) {
        return false;
    }
}

void Connection::removeStaleJournal() {
    const std::string journal = path_ + "-journal";
    if (!pathExists(journal)) return;
    // The read that proved the key has already rolled back a hot journal. One that is still there was cut
    // off before its header was written (a kill at the very start of a transaction) and means nothing; it
    // is safe to remove only while we hold the write lock, so that no other writer can own it.
    // A journal beside a writer that is at work is the usual case: try once and never wait for it.
    setBusyTimeout(0);
    if (tryExecute(sql::kBeginImmediate)) {
        if (pathExists(journal)) removeFile(journal);
        rollback();
    }
    setBusyTimeout(kBusyWaitMs);
}

Connection Connection::open(const std::string& path, std::string_view key, Mode mode, int busyWaitMs) {
    // The identity is taken before and after the open: equal, it is the file the engine opened. Another
    // program that puts a new file at the path in between makes them differ, and the open is tried again.
    constexpr int kTries = 3;
    for (int attempt = 1;; ++attempt) {
        Connection conn = openOnce(path, key, mode, busyWaitMs);
        const std::optional<FileIdentity> after = fileIdentity(path);
        if (after && *after == conn.identity_) return conn;
        if (attempt == kTries || mode == Mode::CreateNew)
            throw StoreError(after ? StoreFault::Locked : StoreFault::Moved, path,
                             "another program kept replacing the file while it was opened");
    }
}

Connection Connection::openOnce(const std::string& path, std::string_view key, Mode mode, int busyWaitMs) {
    // A new file gets its salt from the engine, which derives its key then.
    const std::string rawKey =
        mode != Mode::CreateNew ? DerivedKeys::shared().rawKeyFor(path, key) : std::string();
    if (!rawKey.empty()) {
        try {
            return openKeyed(path, rawKey, mode, busyWaitMs);
        } catch (const StoreError& e) {
            if (e.fault() != StoreFault::WrongKey) throw;
        }
        // Whether the password proves says what the refusal meant; the raw key is not given again.
        try {
            Connection conn = openKeyed(path, key, mode, busyWaitMs);
            DerivedKeys::shared().refused(rawKey, path, /*opened=*/true);
            return conn;
        } catch (const StoreError&) {
            DerivedKeys::shared().refused(rawKey, path, /*opened=*/false);
            throw;
        }
    }
    return openKeyed(path, key, mode, busyWaitMs);
}

Connection Connection::openKeyed(const std::string& path, std::string_view key, Mode mode, int busyWaitMs) {
    Connection conn;
    conn.path_ = path;
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (mode != Mode::CreateNew) {
        if (!exists) throw StoreError(StoreFault::Missing, path, std::strerror(errno));
        if (!S_ISREG(st.st_mode)) throw StoreError(StoreFault::NotAFile, path, {});
        if (!pathReadable(path)) throw StoreError(StoreFault::NotReadable, path, std::strerror(errno));
    } else {
        if (exists) throw StoreError(StoreFault::AlreadyThere, path, {});
        // Made here, readable by its owner alone whatever the umask: the engine would make it 0644, and
        // its journals take the mode of the file they belong to.
        const int made = createPrivateFile(path);
        if (made == EEXIST) throw StoreError(StoreFault::AlreadyThere, path, {});
        if (made != 0)
            throw StoreError(
                made == EACCES || made == EROFS || made == EPERM ? StoreFault::ReadOnly : StoreFault::Io,
                path, std::strerror(made));
    }
    const std::optional<FileIdentity> before = fileIdentity(path);
    if (!before) throw StoreError(StoreFault::Moved, path, std::strerror(errno));
    conn.identity_ = *before;

    const int flags =
        SQLITE_OPEN_NOMUTEX | (mode == Mode::ReadOnly    ? SQLITE_OPEN_READONLY
                               : mode == Mode::CreateNew ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                                                         : SQLITE_OPEN_READWRITE);
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    conn.db_.reset(raw);
    if (rc != SQLITE_OK) conn.fail(rc);
    sqlite3_extended_result_codes(raw, 1);

    // The key (the password, or the key derived from it given raw) goes in through the API right after
    // opening, never through SQL text.
    rc = sqlite3_key(raw, key.data(), static_cast<int>(key.size()));
    if (rc != SQLITE_OK) conn.fail(rc);
    // 4 KiB cipher pages: a quarter of the per-page overhead of 1 KiB pages, and the page size SQLCipher 4
    // uses by default. It has to be given on every open, before the first read.
    conn.execute(sql::kCipherPageSize);
    conn.setBusyTimeout(busyWaitMs);

    // Prove the key with a read: a wrong password or a foreign file fails here, before anything is written.
    try {
        conn.execute(sql::kProveKey);
    } catch (const StoreError& e) {
        if (e.fault() == StoreFault::Sql) throw StoreError(StoreFault::WrongKey, path, e.detail());
        throw;
    }
    if (mode == Mode::OpenExisting && sqlite3_db_readonly(raw, "main") == 1)
        throw StoreError(StoreFault::ReadOnly, path, "opened read-only");
    if (mode != Mode::ReadOnly) conn.removeStaleJournal();

    // Without it the engine's own LIKE would match A to Z only, and a search for "é" would miss "É":
    // a connection that cannot have it is not opened.
    rc = registerFoldingLike(raw);
    if (rc != SQLITE_OK)
        throw StoreError(
            faultFromCode(rc), path,
            std::string("the case-folding LIKE could not be registered: ") + sqlite3_errmsg(raw));
    for (std::string_view pragma : sql::kConnectionPragmas) conn.execute(pragma);
    conn.setCacheKiB(kSearchCacheKiB);
    return conn;
}

int64_t Connection::lastInsertRowid() const { return sqlite3_last_insert_rowid(db_.get()); }

}  // namespace trovander
