// The seam between the store and the names in memory that live above it (search/NameEngine.h): what the
// store gives out after a commit, and the little it asks of the names. The store includes no header of
// theirs; they are handed to it (IndexStore::useNames) by their owner, the index service's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace trovander {

class Connection;

// A FileType of "1" is a folder; any other is a file.
enum class EntryType : char { File = '0', Folder = '1' };

// One row a live batch put into tblEntries or took out of it.
struct LiveEdit {
    bool added = false;  // else removed
    int64_t rowid = 0;
    int64_t folderId = 0;
    std::string folderPath, name;  // of an added row
    bool isFolder = false;
};

// What one commit of the store's own connection did to tblEntries, in the order it was done: a value the
// names take as it is, so that they never read the tables to find out.
struct CommittedEdits {
    std::vector<LiveEdit> edits;
};

// Where the store's connection stands now: names read from the file stand for what it reads while no
// other connection has committed since (the file's data version) and it has no transaction of its own
// open (what it wrote and has not committed is in the tables alone).
struct ReadPoint {
    int64_t dataVersion = -1;  // -1: could not be read, nothing stands for the file
    bool inTransaction = false;
};

// An entry of the index as a live change finds it.
struct IndexedEntry {
    int64_t rowid = 0;
    int64_t folderId = 0;
    std::string name;
    EntryType type = EntryType::File;
};

// The names wanted of a folder whose changes came by name. Views: the names must outlive it.
struct WantedNames {
    std::unordered_set<std::string_view> names;
    uint64_t lengths = 0;  // a bit for each length modulo 64: most other names are passed over at once

    void add(std::string_view name) {
        names.insert(name);
        lengths |= uint64_t(1) << (name.size() % 64);
    }
    bool wants(std::string_view name) const {
        return ((lengths >> (name.size() % 64)) & 1) != 0 && names.count(name) != 0;
    }
};

// What the store asks of the names in memory. Every call comes from the store's owner thread.
//
// The fallback to the stored view is the store's to take and needs nothing of this: while no names are
// given, or they have not loaded, or they do not stand for the file (another connection committed, this
// connection wrote rows it gives no edits for, a transaction of its own is open, the path names another
// file now), statement 6 reads the stored view with the store's LIKE, the same rows in the same order.
class NamesInMemory {
  public:
    // The committed entries of these folders (of a folder in byName, only its names asked for), in no
    // particular order, as the names hold them.
    using EntriesOf = std::function<std::vector<IndexedEntry>(
        const std::vector<int64_t>& folderIds, const std::unordered_map<int64_t, WantedNames>& byName)>;

    virtual ~NamesInMemory() = default;

    // The store has a connection open on a file: its first, or one a rebuild put in place of the last. The
    // names put their table on it (statement 6 reaches them as it is written, NameEngine.h) and are read
    // again from that file when they were ever wanted. False when the engine refused the table: the stored
    // view then answers alone.
    virtual bool attach(Connection& conn) noexcept = 0;
    // The store wrote through its connection what it gives no edits for (records of the tests and tools, a
    // live batch rolled back, another file opened): the names no longer stand for what it reads.
    virtual void changed() noexcept = 0;
    // A live batch of the store's connection has committed: its rows, as a value.
    virtual void committed(CommittedEdits edits) = 0;
    // The entries of folders as the names hold them when they stand for the file at `at`, the store's
    // connection just before a live batch takes the write lock; empty when they do not (the tables
    // answer). The function keeps what it answers from: it stays right for the batch's whole life, which
    // gives its own rows to the names at its commit only.
    virtual EntriesOf committedEntries(const ReadPoint& at) = 0;
    // The store goes: nothing of it may be called from now on.
    virtual void storeClosing() noexcept = 0;
};

}  // namespace trovander
