// Small owners of the SQLCipher C API handles. Values only ever reach SQL as bound parameters.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/FileAccess.h"
#include "store/StoreError.h"

// The engine's handles stay opaque here: only the store's own sources include its header.
struct sqlite3;
struct sqlite3_stmt;

namespace trovander {

// How long a statement waits for another connection's lock: waiting a little beats failing a search, a
// start-up or a rebuild's batch commit at once.
constexpr int kBusyWaitMs = 3000;

// Maps an engine result code to the fault a user can act on.
StoreFault faultFromCode(int code);

struct DatabaseCloser {
    void operator()(sqlite3* db) const;
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* stmt) const;
};

class Statement {
  public:
    Statement() = default;
    Statement(sqlite3* db, std::string_view sql, const std::string& path);

    void bindText(int index, std::string_view value);  // index counts from 1
    void bindInt64(int index, int64_t value);
    // Returns true while a row is available; throws StoreError on failure.
    bool step();
    void reset();
    int columnCount() const;
    std::string_view columnName(int col) const;
    std::string_view columnText(int col) const;
    bool columnIsInteger(int col) const;
    bool columnIsText(int col) const;
    int64_t columnInt64(int col) const;

  private:
    sqlite3* db_ = nullptr;
    std::string path_;
    std::unique_ptr<sqlite3_stmt, StatementFinalizer> stmt_;
};

// A page cache that holds a whole index of a million entries: each search then scans decrypted pages
// instead of decrypting the file again.
constexpr int kSearchCacheKiB = 384 * 1024;
// A rebuild only appends: a small cache keeps its memory to the batch, whatever the length of its paths.
constexpr int kRebuildCacheKiB = 8 * 1024;
// Live changes go through the index's own connection, and a burst of them (a tree of thousands of folders
// made and removed) passes far more pages through its cache than searches need kept: once it holds more
// than the first, it is brought down to the second after a batch.
constexpr int kLiveCacheShedOverKiB = 64 * 1024;
constexpr int kLiveCacheKeepKiB = 16 * 1024;
// Once a burst has ended, the cache keeps no more than this: searches are answered from the names in
// memory, and the next batch reads the few pages it needs again.
constexpr int kIdleCacheKeepKiB = 2 * 1024;

class IndexStore;

// The one connection to an index file. Only the index store sends statements on it: every SQL text lives
// beside the six statements in IndexStore.h, the tests' own in StoreTesting.cpp.
class Connection {
  public:
    // ReadOnly: an existing file, opened so that the engine cannot write it (no journal removed, no lock
    // for writing taken), for a reader that must leave the file's bytes as they are.
    enum class Mode { OpenExisting, CreateNew, ReadOnly };
    // Opens (never creates, with OpenExisting or ReadOnly) the encrypted file, applies the key at once and
    // proves it with a read. Throws StoreError naming the file and the cause. Its statements, the read
    // that proves the key too, wait busyWaitMs for another connection's lock.
    static Connection open(const std::string& path, std::string_view key, Mode mode,
                           int busyWaitMs = kBusyWaitMs);

    // True while a transaction is open (the engine ends one by itself on some failures).
    bool inTransaction() const;
    // How long a statement waits for another connection's lock before it fails with Locked.
    void setBusyTimeout(int milliseconds);
    // Takes the write lock at once (a lock that cannot be had fails here, not half-way), ends the
    // transaction with its changes, or without them. rollback() is for clean-up paths: it never throws,
    // does nothing when no transaction is open, and says whether the transaction is gone.
    void beginImmediate();
    void commit();
    bool rollback() noexcept;
    // The most decrypted pages the engine keeps, in KiB.
    void setCacheKiB(int kib);
    // Where the page cache holds more than overKiB, drops its least used pages down to keepKiB (the limit
    // stays limitKiB). True when it dropped any.
    bool shedCache(int keepKiB, int overKiB, int limitKiB);
    const std::string& path() const { return path_; }
    // The file this connection has open: the path may name another one later (a rebuild of another copy
    // put a new file there, the user moved it or restored a backup).
    const FileIdentity& identity() const { return identity_; }

  private:
    // The store and the names it keeps in memory are the only senders of SQL.
    friend class IndexStore;
    friend class IndexRebuild;
    friend class LiveBatch;
    friend class NameArena;
    friend class NameLoader;
    friend class NameTable;
    friend class IndexStoreTesting;
    void execute(std::string_view sql);  // no values; for schema and pragmas
    // As execute, for clean-up paths that must not throw: false when the statement failed.
    bool tryExecute(std::string_view sql) noexcept;
    Statement prepare(std::string_view sql) { return Statement(db_.get(), sql, path_); }
    // The rowid the last INSERT on this connection gave its row.
    int64_t lastInsertRowid() const;
    [[noreturn]] void fail(int code) const;
    void removeStaleJournal();

    static Connection openOnce(const std::string& path, std::string_view key, Mode mode, int busyWaitMs);
    // key: the password, or the raw key text derived from it.
    static Connection openKeyed(const std::string& path, std::string_view key, Mode mode, int busyWaitMs);

    std::unique_ptr<sqlite3, DatabaseCloser> db_;
    std::string path_;
    FileIdentity identity_;
};

}  // namespace trovander
