// tblFiles answered from the names in memory, on one connection, without a change to the file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/NameLoader.h"
#include "store/Sqlite.h"

namespace trovander {

class WorkPool;
enum class MatchOn;

// The rows statement 6 gives for a LIKE pattern (with its "%" around the text's) from the names in memory:
// the arena's entries that match and that live changes did not take out, in order; then the rows live
// changes added that match, as places in the overlay's added rows, in their order.
struct NameMatches {
    std::vector<uint32_t> entries;
    std::vector<uint32_t> added;
};
NameMatches matchCurrentNames(const CurrentNames& names, std::string_view like, MatchOn on, WorkPool* pool);
// The same over names' names for a pattern whose hits are all among earlier's, the hits of another pattern
// over the same names (arena and overlay): only those are checked.
NameMatches narrowNames(const CurrentNames& names, std::string_view like, const NameMatches& earlier,
                        WorkPool* pool);

// A table of the connection's own temporary schema, named tblFiles: it comes before the stored view of
// that name, so statement 6 reaches it as it is written. It takes the LIKE of a query itself and answers
// from a NameArena while the arena stands for what the file holds now: no other connection has committed
// since it was read (the file's data version), this connection has written nothing since (its
// generation), and this connection has no transaction open. Otherwise it reads the stored view, with
// the same rows in the same order, and has the names read again in the background (NameLoader.h).
class NameTable {
  public:
    explicit NameTable(std::string path);
    ~NameTable();
    NameTable(const NameTable&) = delete;
    NameTable& operator=(const NameTable&) = delete;

    // Puts the table on conn. False when the engine refused it: the stored view then answers alone.
    bool attach(Connection& conn) noexcept;
    // This store wrote through its own connection: what the arena holds may no longer be what it reads.
    void changed() noexcept;
    // The names in memory when they stand for what conn reads now (as a search would take them).
    CurrentNames current(Connection& conn);
    // Live rows the store committed through its own connection (NameLoader::committedLive).
    void committedLive(const std::vector<LiveEdit>& edits);
    // The threads a search of the names in memory splits its scan over from now on; null: none but the
    // store's own. The pool must outlive its use here (until another is given).
    void useWorkPool(WorkPool* pool) noexcept;
    WorkPool* workPool() const noexcept;
    // Has the names read into memory from now on, starting a read now unless one runs. The file's data
    // version is taken from conn, which must be free of transactions and of other threads' use.
    void load(Connection& conn);
    // Reads the names again when load was ever asked for: after a rebuild, say.
    void reloadIfWanted(Connection& conn);

    // A read that load started has ended, with names in memory or without (what could not be read is
    // searched in the tables).
    bool loaded() const;
    // Nothing of the names runs in the background any more (NameLoader::settled).
    bool settled() const;
    // Bytes the names in memory take; 0 when there are none.
    size_t bytes() const;
    // How many queries the names in memory have answered: for tests that must know which way a search went.
    uint64_t answered() const;
    // A query the names in memory answered without the engine (IndexStore::matchNames).
    void countAnswer() noexcept;

    // What the engine's handles on the table share with it; defined where the table is.
    struct State;

  private:
    static sqlite3* handleOf(Connection& conn) { return conn.db_.get(); }

    std::shared_ptr<State> state_;
};

}  // namespace trovander
