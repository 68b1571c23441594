// The search's own engine: every name of the index in memory, its matching, and what live changes did since
// the names were read, answering statement 6 in milliseconds.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "search/NameLoader.h"
#include "store/NamesInMemory.h"

namespace trovander {

class IndexStore;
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

// One engine serves one store, on the store's owner thread (the index service's, which owns the engine; a
// test or tool that uses a store alone makes one beside it). The seam with the store (NamesInMemory.h):
//
// - The store gives out values: after each commit of a live batch, the rows it added (rowid, folder, name,
//   kind) and took out (rowid); where it wrote what it gives no edits for, only that it did (changed()).
//   The engine takes them into its live overlay and never reads the tables for them; it reads the file
//   only to load the names, on a connection and a thread of its own.
// - A search calls match() directly and gets the engine's rows, not the engine's SQL.
// - The fallback: match() answers none when the names are not loaded yet, or do not stand for what the
//   store's connection reads now (its read point: another connection committed, a transaction of its own
//   is open, it wrote without edits, the path names another file); nor when the tables hold something the
//   names cannot stand for exactly (NameArena::load). The caller then sends statement 6, which the stored
//   view answers with the store's LIKE: the same rows in the same order.
//
// Statement 6 is the system's own query text, and any caller of it gets the engine's answer too: the engine
// puts a table of the connection's own temporary schema on the store's connection, named tblFiles, which
// comes before the stored view of that name. It takes the LIKE of a query itself and answers from the names
// while they stand for the file, and otherwise reads the stored view by its full name. The file itself
// never changes for it.
class NameEngine final : public NamesInMemory {
  public:
    // Serves store from now on (IndexStore::useNames). Call it from the store's owner.
    explicit NameEngine(IndexStore& store);
    // The store no longer uses it; a read that runs is ended.
    ~NameEngine() override;
    NameEngine(const NameEngine&) = delete;
    NameEngine& operator=(const NameEngine&) = delete;

    // Has every name read into memory in the background, from now on and after every change, so that
    // statement 6 is answered from there. Until a read has got through, and whenever the file has changed
    // since, the stored view answers. From the store's owner.
    void load();
    // The threads a search of the names splits its scan over, from now on (null: the owner's thread
    // alone). The pool must stay until another (or null) is given.
    void useWorkPool(WorkPool* pool) noexcept;

    // The names in memory when they stand for what the index holds now, as statement 6 would read them
    // (following the file a rebuild put in place first); none while they load, after a change the store
    // gave no edits for, or when they could not be read: the stored view answers then. From the owner.
    CurrentNames current();
    // Statement 6 answered by the names themselves, without the engine's rows, when they stand for the
    // index now: the names, and which of their rows match pattern (as IndexStore::searchFilesEach matches
    // it). None when the stored view has to answer. A pattern that holds the last one over names as its
    // start (the same text typed further) checks only that one's hits, when the names are the same.
    struct Answer {
        CurrentNames names;
        std::vector<uint32_t> entries;  // the arena's, in order
        std::vector<uint32_t> added;    // places in names.overlay->added(), in order
    };
    std::optional<Answer> match(std::string_view pattern, MatchOn on);

    // The read load started has ended (with the names in memory, or failed and left to the view). From
    // any thread, as are the others below.
    bool loaded() const;
    // The names are read and nothing of them runs in the background (their kept orders are built).
    bool settled() const;
    // Bytes the names take, 0 when there are none.
    size_t bytes() const;
    // How many queries the names have answered (through match or the table), and how many of those
    // checked only the hits of the pattern before: for tests that must know which way a search went.
    uint64_t answered() const;
    uint64_t narrowed() const;

    // NamesInMemory: what the store calls.
    bool attach(Connection& conn) noexcept override;
    void changed() noexcept override;
    void committed(CommittedEdits edits) override;
    EntriesOf committedEntries(const ReadPoint& at) override;
    void storeClosing() noexcept override;

    // What the engine's handles on the table share with it; defined where the table is.
    struct State;

  private:
    IndexStore* store_;  // null once the store has gone
    std::shared_ptr<State> state_;
    // The last pattern the names answered over names, and its hits: a pattern that narrows it over the
    // same names checks only those (the next letter typed). A committed live batch changes the names in
    // place, and drops it.
    struct LastMatch {
        std::string like;
        std::weak_ptr<const NameArena> arena;
        std::weak_ptr<const LiveOverlay> overlay;
        NameMatches matches;
    };
    std::optional<LastMatch> lastMatch_;
    uint64_t narrowed_ = 0;
};

}  // namespace trovander
