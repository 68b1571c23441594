// Records, stamps and damage put straight into an index, for tests and tools that need no walk.
#include "store/StoreTesting.h"

#include "store/IndexStore.h"
#include "store/NameTable.h"

namespace trovander {

namespace sql {
// The engine's own check answers in rows of text; only the first row's first column is read, so a
// sound file gives "ok".
constexpr std::string_view kIntegrityCheck = "PRAGMA integrity_check";
// Only the fault tests and the benchmark send these: an index that lost a table, and a row that another
// program's writer holds uncommitted.
constexpr std::string_view kDropEntries = "DROP TABLE tblEntries";
constexpr std::string_view kDropStamps = "DROP TABLE tblDated";
// IF EXISTS lets this drop succeed on an index that already has no folder-times table.
constexpr std::string_view kDropFolderTimes = "DROP TABLE IF EXISTS tblFolderTimes";
// Order matters: folders without entries go first, then the times of folders no longer present,
// then user_version is set back to 0, the mark that every folder has a row.
constexpr std::string_view kEarlierFolderRows[] = {
    "DELETE FROM tblFolders WHERE FolderId NOT IN (SELECT FolderId FROM tblEntries)",
    "DELETE FROM tblFolderTimes WHERE FolderId NOT IN (SELECT FolderId FROM tblFolders)",
    "PRAGMA user_version = 0",
};
// The table is rebuilt as a copy holding FolderId and Changed alone, the original is dropped, and
// the copy takes its name, so the times survive.
constexpr std::string_view kFolderTimesWithoutIdentities[] = {
    "CREATE TABLE tblFolderTimesEarlier(FolderId INTEGER PRIMARY KEY, Changed INTEGER NOT NULL)",
    "INSERT INTO tblFolderTimesEarlier SELECT FolderId, Changed FROM tblFolderTimes",
    "DROP TABLE tblFolderTimes",
    "ALTER TABLE tblFolderTimesEarlier RENAME TO tblFolderTimes",
};
// ?1 is the present path and ?2 the new one; a path with no row changes nothing.
constexpr std::string_view kRenameFolderRow = "UPDATE tblFolders SET FilePath = ?2 WHERE FilePath = ?1";
constexpr std::string_view kDropFolderRow = "DELETE FROM tblFolders WHERE FilePath = ?1";
// A row that needs no real folder: it exists only so that an uncommitted write gives the file a
// journal.
constexpr std::string_view kPendingEntry =
    "INSERT INTO tblEntries(FileName,FileType,FolderId) VALUES('pending','0',0)";
}  // namespace sql

// Nothing here commits, so the transaction and its lock last as long as the caller keeps the
// returned Connection.
Connection IndexStoreTesting::holdWriteLock(const std::string& path, bool exclusive) {
    Connection conn = Connection::open(path, kDatabasePassword, Connection::Mode::OpenExisting);
    if (exclusive) {
        conn.execute(sql::kBeginExclusive);
    } else {
        conn.beginImmediate();
        conn.execute(sql::kPendingEntry);
    }
    return conn;
}

std::string IndexStoreTesting::integrityCheck(IndexStore& store) {
    RecordSet check = store.OpenQuery(sql::kIntegrityCheck);
    return std::string(check.value(0, 0));
}

// std::stoll turns the engine's text answer into a number and throws if that text is not one.
int64_t IndexStoreTesting::freePages(IndexStore& store) {
    RecordSet free = store.OpenQuery(sql::kFreePageCount);
    return std::stoll(std::string(free.value(0, 0)));
}

// The open batch is committed first so the drop never runs inside it; any value other than Entries
// or Stamps drops the folder times.
void IndexStoreTesting::dropTable(IndexStore& store, Table table) {
    store.commitBatch();
    store.conn_.execute(table == Table::Entries  ? sql::kDropEntries
                        : table == Table::Stamps ? sql::kDropStamps
                                                 : sql::kDropFolderTimes);
}

void IndexStoreTesting::rowsOnlyForFoldersWithEntries(IndexStore& store) {
    store.commitBatch();
    // All three statements run in one transaction, in the order listed.
    store.conn_.execute(sql::kBegin);
    for (std::string_view stmt : sql::kEarlierFolderRows) store.conn_.execute(stmt);
    store.conn_.commit();
}

void IndexStoreTesting::folderTimesWithoutIdentities(IndexStore& store) {
    store.commitBatch();
    store.conn_.execute(sql::kBegin);
    for (std::string_view stmt : sql::kFolderTimesWithoutIdentities) store.conn_.execute(stmt);
    store.conn_.commit();
}

void IndexStoreTesting::renameFolderRow(IndexStore& store, std::string_view from, std::string_view to) {
    store.commitBatch();
    // Runs outside any batch: the open one was committed just above, so this update takes effect
    // at once.
    Statement rename = store.conn_.prepare(sql::kRenameFolderRow);
    rename.bindText(1, from);
    rename.bindText(2, to);
    rename.step();
}

void IndexStoreTesting::dropFolderRow(IndexStore& store, std::string_view path) {
    store.commitBatch();
    Statement drop = store.conn_.prepare(sql::kDropFolderRow);
    drop.bindText(1, path);
    drop.step();
}

// The record joins the open batch (beginBatch opens one only if none is open) and stays
// uncommitted until commitBatch.
void IndexStoreTesting::insertRecord(IndexStore& store, std::string_view folderPath, std::string_view name,
                                     EntryType type) {
    if (store.rebuilding()) throw StoreError(StoreFault::Sql, store.path(), "insertRecord during a rebuild");
    store.beginBatch();
    Connection& conn = store.conn_;
    Statement find = conn.prepare(sql::kFindFolder);
    find.bindText(1, folderPath);
    int64_t folder = 0;
    // A folder already indexed keeps its id; otherwise kNextFolderId supplies one and a live
    // folder row with this path is added before the entry.
    if (find.step()) {
        folder = find.columnInt64(0);
    } else {
        Statement max = conn.prepare(sql::kNextFolderId);
        max.step();
        folder = max.columnInt64(0);
        Statement add = conn.prepare(sql::kInsertLiveFolder);
        add.bindInt64(1, folder);
        add.bindText(2, folderPath);
        add.step();
    }
    Statement add = conn.prepare(sql::kInsertLiveEntry);
    // The type is stored as one character of text, the enum's value; the array has no terminator,
    // hence the view of length 1.
    const char typeText[1] = {static_cast<char>(type)};
    add.bindText(1, name);
    add.bindText(2, std::string_view(typeText, 1));
    add.bindInt64(3, folder);
    add.step();
}

void IndexStoreTesting::commitBatch(IndexStore& store) { store.commitBatch(); }

bool IndexStoreTesting::inBatch(const IndexStore& store) { return store.batch_.open(); }

// Commits any open batch first, so the stamp is written on its own and not inside a batch.
void IndexStoreTesting::insertStamp(IndexStore& store, std::string_view stamp) {
    store.commitBatch();
    Statement stmt = store.conn_.prepare(sql::kInsertStamp);
    stmt.bindText(1, stamp);
    stmt.step();
}

uint64_t IndexStoreTesting::namesAnswered(const IndexStore& store) { return store.names_->answered(); }

}  // namespace trovander
