// The names of an index file read into memory in the background, for the table that answers searches
// from them (NameTable.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;

namespace trovander {

class Connection;
class KeptOrders;
class LiveOverlay;
class NameArena;
struct FileIdentity;
struct LiveEdit;

// The names in memory as a search reads them: the arena and what live changes did to it since, and the
// arena's kept orders once they are built (none until then).
struct CurrentNames {
    std::shared_ptr<const NameArena> arena;
    std::shared_ptr<const LiveOverlay> overlay;
    std::shared_ptr<const KeptOrders> orders;
    explicit operator bool() const { return arena != nullptr; }
};

// Reads the names on a thread of its own over a connection of its own, so no window waits for them; the
// file itself is never changed, and nothing decrypted leaves the process's memory. What was read stands
// for the file while no other connection has committed since (the file's data version), the store's
// connection has written nothing since (changed()) and has no transaction open.
class NameLoader {
  public:
    explicit NameLoader(std::string path);
    // Stops a read that runs and waits for its thread.
    ~NameLoader();
    NameLoader(const NameLoader&) = delete;
    NameLoader& operator=(const NameLoader&) = delete;

    // The file the store's connection has open: the names are read from that one, never from another file
    // that the path may name by the time a read starts.
    void setFile(const FileIdentity& file);
    // The names when they stand for what db (the store's connection) reads now; else none, and a read is
    // started when one is due. Throws when no thread can be had for the read.
    CurrentNames current(sqlite3* db);
    // The store wrote through its own connection: what is in memory may no longer be what it reads.
    void changed() noexcept;
    // The store committed these rows through its own connection as live changes: the names in memory take
    // them, and so does a read that runs now, once it is done. Only the store's owner calls this, and
    // only the owner changes an overlay once it is published (a new read makes a new one).
    void committedLive(const std::vector<LiveEdit>& edits);
    // Has the names read from now on, starting a read now unless one runs. The file's data version is
    // taken from db, which must be free of transactions and of other threads' use.
    void load(sqlite3* db);
    // Reads the names again when load was ever asked for: after a rebuild, say.
    void reloadIfWanted(sqlite3* db);
    // Ends a read that runs and starts none from now on.
    void stop();

    // A read that load started has ended, with names in memory or without.
    bool loaded() const;
    // Nothing runs in the background: the names are read and their kept orders built (or given up). For
    // measurements that must not count that work.
    bool settled() const;
    // Bytes the names in memory take; 0 when there are none.
    size_t bytes() const;

  private:
    static sqlite3* handleOf(Connection& conn);

    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace trovander
