// The index database: its schema and the six statements the program sends. Nobody else writes SQL.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "store/NameLoader.h"
#include "store/NameTable.h"
#include "store/RecordSet.h"
#include "store/Sqlite.h"
#include "store/WriteBatch.h"

namespace trovander {

constexpr std::string_view kDatabaseFileName = "Main.mdb";
constexpr std::string_view kDatabasePassword = "wr3m7xdb";

// The index records are the view tblFiles (FilePath, FileName, FileType). Underneath, each folder path is
// stored once in tblFolders and each entry in tblEntries with its name first: a search scans a quarter of
// the bytes a row with its whole path would take, and reads each name from the start of its row.
//
// A rebuild writes a new file of its own in batches while every reader goes on with the index; when it has
// got through, with the old stamps and its own, the new file takes the index's name in one rename. A
// rebuild that is killed, ended or failed leaves the index and its stamps exactly as they were. Every
// connection, in this process or another, finds out before its next search or rebuild that the path names
// a new file, and opens that one.
//
// The six statements, and every other text the store sends: the schema, the table check, the pragmas and
// the transaction statements. Values are bound, never spliced into the text.
namespace sql {
// An index opens only when all four are there (the answer is their count). tblFolderTimes is not counted:
// an index of an earlier version has none, and its next Scan reads every folder and adds it.
constexpr std::string_view kCountTables =
    "SELECT count(*) FROM sqlite_master WHERE (type='table' AND name IN "
    "('tblFolders','tblEntries','tblDated')) OR (type='view' AND name='tblFiles')";
constexpr std::string_view kTableCount = "4";

// Given on every open, in this order. 4 KiB cipher pages: a quarter of the per-page overhead of 1 KiB
// pages, and the page size SQLCipher 4 uses by default; it has to come before the first read, which
// proves the key.
constexpr std::string_view kCipherPageSize = "PRAGMA cipher_page_size = 4096";
constexpr std::string_view kProveKey = "SELECT count(*) FROM sqlite_master";
constexpr std::string_view kConnectionPragmas[] = {
    // Space freed by clearing the index need not be overwritten with zeros: the pages are encrypted
    // anyway, and overwriting them doubles the cost of a rebuild's first statement.
    "PRAGMA secure_delete = OFF",
    "PRAGMA temp_store = MEMORY",
};
// Followed by a number: a negative cache_size counts KiB rather than pages.
constexpr std::string_view kCacheSizeKiB = "PRAGMA cache_size = -";

constexpr std::string_view kBegin = "BEGIN";
// IMMEDIATE: a write lock that cannot be had fails at the start, not half-way through a batch.
constexpr std::string_view kBeginImmediate = "BEGIN IMMEDIATE";
constexpr std::string_view kBeginExclusive = "BEGIN EXCLUSIVE";
constexpr std::string_view kCommit = "COMMIT";
constexpr std::string_view kRollback = "ROLLBACK";

// A rebuild writes a new file beside the index (its name and ".rebuild") and puts it in place of the old one
// when it has got through. Nothing of the old file survives in the new one but its stamps and, for a Scan
// that starts from a copy, the entries of unchanged folders: the names a rebuild removed are gone from the
// index, not left behind in free pages (the copy deletes with kSecureDeleteOn).
// The new file is thrown away whenever the rebuild does not get through, so it needs no journal and no
// waits for the disk until its last commit, which makes it durable before it takes the index's name.
constexpr std::string_view kRebuildFilePragmas[] = {
    "PRAGMA journal_mode = OFF",
    "PRAGMA synchronous = OFF",
};
constexpr std::string_view kSyncFull = "PRAGMA synchronous = FULL";
// The file's own mark (its header's user_version) that every folder the walk could read has a row in
// tblFolders, an empty one too; files of earlier versions wrote rows for folders with entries only.
constexpr std::string_view kMarkEveryFolderRow = "PRAGMA user_version = 1";
constexpr std::string_view kReadFileMark = "PRAGMA user_version";
// Tables of a rebuild of earlier versions, which wrote into the index file itself: a killed one left them.
constexpr std::string_view kDropOldRebuildTables[] = {
    "DROP TABLE IF EXISTS tblEntries_new",
    "DROP TABLE IF EXISTS tblFolders_new",
};
constexpr std::string_view kCountNewTables =
    "SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN ('tblFolders_new','tblEntries_new')";
constexpr std::string_view kInsertFolder = "INSERT INTO tblFolders(FolderId,FilePath) VALUES(?1,?2)";  // 2, 3
constexpr std::string_view kInsertFile =
    "INSERT INTO tblEntries(FileName,FileType,FolderId) VALUES(?1,?2,?3)";  // 2, 3
// CROSS JOIN keeps the entries as the outer loop: a search scans names in the order they were written
// and looks up the folder of a hit only.
constexpr std::string_view kCreateView =
    "CREATE VIEW main.tblFiles AS SELECT tblFolders.FilePath AS FilePath, tblEntries.FileName AS FileName, "
    "tblEntries.FileType AS FileType FROM tblEntries CROSS JOIN tblFolders "
    "ON tblFolders.FolderId = tblEntries.FolderId";
// An empty index: the live tables and the view over them, made in one transaction.
constexpr std::string_view kSchema[] = {
    "CREATE TABLE tblFolders(FolderId INTEGER PRIMARY KEY, FilePath TEXT NOT NULL)",
    "CREATE TABLE tblEntries(FileName TEXT NOT NULL, FileType TEXT NOT NULL, FolderId INTEGER NOT NULL)",
    kCreateView,
    "CREATE TABLE tblDated(Dated TEXT NOT NULL)",
    // What the walk saw of each folder it read (FolderState), so that the next Scan reads again only the
    // folders that changed: no row, or a Changed of 0, is unknown.
    "CREATE TABLE tblFolderTimes(FolderId INTEGER PRIMARY KEY, Changed INTEGER NOT NULL, "
    "Device INTEGER NOT NULL DEFAULT 0, Inode INTEGER NOT NULL DEFAULT 0, Links INTEGER NOT NULL DEFAULT 0)",
};
// tblFolderTimes of an earlier version has FolderId and Changed alone: a Scan's copy of it gains the other
// columns (each row 0, unknown: every folder is read once more) before the walk.
constexpr std::string_view kFolderTimesColumns = "PRAGMA table_info(tblFolderTimes)";
constexpr std::string_view kFolderTimesLastColumn = "Links";
constexpr std::string_view kAddFolderTimesColumns[] = {
    "ALTER TABLE tblFolderTimes ADD COLUMN Device INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE tblFolderTimes ADD COLUMN Inode INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE tblFolderTimes ADD COLUMN Links INTEGER NOT NULL DEFAULT 0",
};
// A Scan that starts from a copy of the index: which folders had a known time (the table is optional).
constexpr std::string_view kCountFolderTimesTable =
    "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='tblFolderTimes'";
constexpr std::string_view kAnyFolderTime =
    "SELECT count(*) FROM (SELECT 1 FROM tblFolderTimes WHERE Changed <> 0 LIMIT 1)";
// The copy's folders with what the walk saw of them (a part of them, by id), and where its entries are.
constexpr std::string_view kReadPreviousFolders =
    "SELECT tblFolders.FolderId, tblFolders.FilePath, coalesce(tblFolderTimes.Changed, 0), "
    "coalesce(tblFolderTimes.Device, 0), coalesce(tblFolderTimes.Inode, 0), coalesce(tblFolderTimes.Links, "
    "0) "
    "FROM tblFolders "
    "LEFT JOIN tblFolderTimes ON tblFolderTimes.FolderId = tblFolders.FolderId "
    "WHERE tblFolders.FolderId BETWEEN ?1 AND ?2 ORDER BY tblFolders.FolderId";
constexpr std::string_view kReadPreviousEntries = "SELECT rowid, FolderId FROM tblEntries ORDER BY rowid";
constexpr std::string_view kInsertFolderTime =
    "INSERT OR REPLACE INTO tblFolderTimes(FolderId,Changed,Device,Inode,Links) VALUES(?1,?2,?3,?4,?5)";
// What goes of the copy: the entries of a folder read again or gone (by rowid: no index on FolderId, which
// every search would pay for; a folder's files lie in one run of rowids, taken out in one step), the
// folder's path and its time.
constexpr std::string_view kDeleteEntry = "DELETE FROM tblEntries WHERE rowid = ?1";
constexpr std::string_view kDeleteEntries = "DELETE FROM tblEntries WHERE rowid BETWEEN ?1 AND ?2";
constexpr std::string_view kDeleteFolder = "DELETE FROM tblFolders WHERE FolderId = ?1";
constexpr std::string_view kDeleteFolderTime = "DELETE FROM tblFolderTimes WHERE FolderId = ?1";
// The copy's stamps go: finish writes the old ones and the new one, as for an empty start.
constexpr std::string_view kClearStamps = "DELETE FROM tblDated";
// Rows a Scan deletes from the copy are overwritten with zeros, so that no removed name stays behind in
// free pages.
constexpr std::string_view kSecureDeleteOn = "PRAGMA secure_delete = ON";
// A copy carries every free page of the index it was copied from for ever, and a Scan's deletes add more:
// a copy that ends up with more than a quarter of its pages free is written out compact (only its rows,
// into a file of its own beside it, with the same key and salt) before it takes the index's place. The
// export writes each live page once and keeps no copy in memory; the engine's VACUUM would write the file
// twice, and with temp_store = FILE its temporary copy does not get this file's cipher page size.
constexpr std::string_view kPageCount = "PRAGMA page_count";
constexpr std::string_view kFreePageCount = "PRAGMA freelist_count";
constexpr std::string_view kAttachCompact = "ATTACH ?1 AS compact KEY ?2";
constexpr std::string_view kCompactPragmas[] = {
    "PRAGMA compact.cipher_page_size = 4096",
    "PRAGMA compact.journal_mode = OFF",
    "PRAGMA compact.synchronous = OFF",
};
constexpr std::string_view kExportCompact = "SELECT sqlcipher_export('compact')";
// The export copies no header values: the mark is given again (finish has just written it to the copy).
constexpr std::string_view kMarkCompactEveryFolderRow = "PRAGMA compact.user_version = 1";
constexpr std::string_view kDetachCompact = "DETACH compact";
constexpr std::string_view kReadStamps = "SELECT Dated FROM tblDated ORDER BY rowid";
// A record straight into the live index: its folder's id, or the next one after the largest.
constexpr std::string_view kFindFolder = "SELECT FolderId FROM tblFolders WHERE FilePath = ?1";
constexpr std::string_view kNextFolderId = "SELECT coalesce(max(FolderId), 0) + 1 FROM tblFolders";
constexpr std::string_view kInsertLiveFolder = kInsertFolder;
constexpr std::string_view kInsertLiveEntry = kInsertFile;
constexpr std::string_view kInsertStamp = "INSERT INTO [tblDated](Dated) VALUES(?1)";  // 4
// The newest stamp first: stamps accumulate, and the age of the index is the age of the last rebuild.
constexpr std::string_view kSelectStamps = "SELECT * FROM [tblDated] ORDER BY rowid DESC";           // 5
constexpr std::string_view kSearchFiles = "SELECT * FROM tblFiles WHERE tblFiles.FileName LIKE ?1";  // 6
// Statement 6 over each entry's full path instead of its name, for a text that holds a folder separator
// (which no name can hold): the folder, the separator (?2) unless the folder ends in one (a root), the name.
// The table of names in memory has the full path as a hidden column of its own; the stored view only
// has the expression, which the table falls back on too.
constexpr std::string_view kSearchFullPaths = "SELECT * FROM tblFiles WHERE tblFiles.FullPath LIKE ?1";
constexpr std::string_view kSearchFullPathsInView =
    "SELECT * FROM tblFiles WHERE (CASE WHEN substr(tblFiles.FilePath, -1) = ?2 "
    "THEN tblFiles.FilePath || tblFiles.FileName ELSE tblFiles.FilePath || ?2 || tblFiles.FileName END) LIKE "
    "?1";
// The names in memory are read in the order the view gives its rows: entries by rowid, each with its folder;
// a slice of rows at a time, from ?1 on, at most ?2 rows.
constexpr std::string_view kReadFolders =
    "SELECT FolderId, FilePath FROM tblFolders WHERE FolderId >= ?1 ORDER BY FolderId LIMIT ?2";
constexpr std::string_view kReadEntries =
    "SELECT rowid, FileName, FileType, FolderId FROM tblEntries WHERE rowid >= ?1 ORDER BY rowid LIMIT ?2";
// Statement 6 names tblFiles; once the names are in memory, a table of this connection's own answers it
// (see NameTable.h), which reads the stored view by its full name whenever the names are not current.
constexpr std::string_view kCreateNameTable = "CREATE VIRTUAL TABLE temp.tblFiles USING trovander_names";
constexpr std::string_view kReadStoredView = "SELECT FilePath, FileName, FileType FROM main.tblFiles";
constexpr std::string_view kSearchStoredView =
    "SELECT FilePath, FileName, FileType FROM main.tblFiles WHERE FileName LIKE ?1";
constexpr std::string_view kSearchStoredViewFullPaths =
    "SELECT FilePath, FileName, FileType FROM main.tblFiles WHERE (CASE WHEN substr(FilePath, -1) = ?2 "
    "THEN FilePath || FileName ELSE FilePath || ?2 || FileName END) LIKE ?1";
constexpr std::string_view kDataVersion = "PRAGMA main.data_version";
// Statement 6's rows as the tables hold them, for a reader that matches names itself (trovander-search's,
// without the program): the entries of a range of rowids in the view's order, and the folders they are in.
constexpr std::string_view kLargestEntryRowid = "SELECT coalesce(max(rowid), 0) FROM tblEntries";
constexpr std::string_view kReadEntryRange =
    "SELECT rowid, FileName, FileType, FolderId FROM tblEntries WHERE rowid BETWEEN ?1 AND ?2 ORDER BY rowid";
// The same with the names that a pattern finds alone: the engine then decodes no other field of the rest.
constexpr std::string_view kReadEntryRangeLike =
    "SELECT rowid, FileName, FileType, FolderId FROM tblEntries WHERE rowid BETWEEN ?1 AND ?2 AND FileName "
    "LIKE ?3 ORDER BY rowid";
constexpr std::string_view kReadFolderPath = "SELECT FilePath FROM tblFolders WHERE FolderId = ?1";
constexpr std::string_view kReadAllFolderPaths = "SELECT FolderId, FilePath FROM tblFolders";

// Live changes: rows put in and taken out one by one as the disk changes (LiveBatch.h), in one
// transaction a batch. Folder paths compare byte by byte, so the folders under "p" are the paths from
// "p/" up to "p0" ('0' follows '/').
constexpr std::string_view kLiveFolderPath = "SELECT FilePath FROM tblFolders WHERE FolderId = ?1";
constexpr std::string_view kLiveFoldersUnder =
    "SELECT FolderId, FilePath FROM tblFolders WHERE FilePath = ?1 OR (FilePath >= ?2 AND FilePath < ?3)";
constexpr std::string_view kLiveAllFolders = "SELECT FolderId, FilePath FROM tblFolders";
constexpr std::string_view kLiveCreateChosen =
    "CREATE TEMP TABLE IF NOT EXISTS trovanderChosen(FolderId INTEGER PRIMARY KEY)";
constexpr std::string_view kLiveChoose = "INSERT OR IGNORE INTO temp.trovanderChosen(FolderId) VALUES(?1)";
constexpr std::string_view kLiveUnchoose = "DELETE FROM temp.trovanderChosen";
constexpr std::string_view kLiveEntriesOfChosen =
    "SELECT rowid, FileName, FileType, FolderId FROM tblEntries "
    "WHERE FolderId IN (SELECT FolderId FROM temp.trovanderChosen)";
constexpr std::string_view kLiveDeleteEntry = kDeleteEntry;
constexpr std::string_view kLiveDeleteFolder = kDeleteFolder;
// The folders with rows (every folder the walk read; in an index of an earlier version, those that hold
// entries), and each folder entry with the path of the folder it is in, a slice at a time.
constexpr std::string_view kLiveReadFolders = kReadFolders;
// The same with what the walk saw of each folder, for the catch-up at start (an index whose tblFolderTimes
// has every column: hasFolderStates).
constexpr std::string_view kLiveReadFolderStates =
    "SELECT tblFolders.FolderId, tblFolders.FilePath, coalesce(tblFolderTimes.Changed, 0), "
    "coalesce(tblFolderTimes.Device, 0), coalesce(tblFolderTimes.Inode, 0), coalesce(tblFolderTimes.Links, "
    "0) "
    "FROM tblFolders LEFT JOIN tblFolderTimes ON tblFolderTimes.FolderId = tblFolders.FolderId "
    "WHERE tblFolders.FolderId >= ?1 ORDER BY tblFolders.FolderId LIMIT ?2";
constexpr std::string_view kLargestFolderId = "SELECT coalesce(max(FolderId), 0) FROM tblFolders";
constexpr std::string_view kLiveReadFolderEntries =
    "SELECT tblEntries.rowid, tblFolders.FilePath, tblEntries.FileName FROM tblEntries CROSS JOIN tblFolders "
    "ON tblFolders.FolderId = tblEntries.FolderId WHERE tblEntries.FileType = '1' AND tblEntries.rowid >= ?1 "
    "ORDER BY tblEntries.rowid LIMIT ?2";

}  // namespace sql

enum class EntryType : char { File = '0', Folder = '1' };

// What a walk saw of a folder it read, kept with its row for the next Scan (tblFolderTimes): that Scan takes
// the folder's entries from the index only when the same folder (device and inode) is at its path with the
// same change time and its links still point to what they did. Zeros are unknown: the folder is read.
struct FolderState {
    int64_t changedNs = 0;  // the later of its modification and status-change times
    uint64_t device = 0, inode = 0;
    // A digest of its links' names and their targets' kinds, never 0 when it has a link; 0 when it has none.
    // A link's target can change kind without its folder's time moving: a folder with links is listed by
    // every Scan and read again when the digest differs.
    int64_t links = 0;
};

// One record of statement 6 as a search receives it. The bytes are the stored ones and stay valid only
// until the callback that is given the record returns.
struct IndexRecord {
    std::string_view folder;  // FilePath
    std::string_view name;    // FileName
    EntryType type;           // a FileType of "1" is a folder; any other is a file
};

// What statement 6 matches its pattern against: the entry's name, or its full path (folder, separator, name).
enum class MatchOn { Name, FullPath };

class IndexRebuild;
class LiveBatch;
class NameTable;
class WorkPool;

class IndexStore {
  public:
    // A rebuild's batches commit after this many rows or bytes, whichever comes first: the tables it
    // writes are its own until it gets through, so a batch may end anywhere, and the engine's cache of
    // pages not yet written stays small whatever the tree.
    static constexpr size_t kBatchRows = 10000;
    static constexpr size_t kBatchBytes = size_t(16) << 20;

    // Opens an existing index (never creates one). Throws StoreError naming the file and the cause.
    static std::unique_ptr<IndexStore> open(const std::string& path);
    // Opens an existing index for reading alone: nothing of the file is ever written (no leftover of a
    // rebuild cleared, no journal removed), and no rebuild's lock is waited for. Throws as open does; a
    // store opened so refuses rebuilds and live batches (ReadOnly) through the engine.
    // busyWaitMs: how long its statements wait for another connection's lock.
    static std::unique_ptr<IndexStore> openReadOnly(const std::string& path, int busyWaitMs = kBusyWaitMs);
    // Makes an empty index (both tables) at path, readable by its owner alone; refuses when any file is there
    // (AlreadyThere). Only the tests give another key, to make a file this program cannot open.
    static void createEmpty(const std::string& path, std::string_view key = kDatabasePassword);
    // For a file that cannot be opened as an index at all (a damaged first page, a foreign file, lost
    // tables): renames it beside itself ("Main.mdb.unreadable", or with a number when that is taken) and
    // makes an empty index in its place, with the same owner. Returns the name it was given. Nothing is
    // overwritten; throws StoreError when the file cannot be renamed or the new one made.
    static std::string setAside(const std::string& path);

    ~IndexStore();
    IndexStore(const IndexStore&) = delete;
    IndexStore& operator=(const IndexStore&) = delete;

    const std::string& path() const { return conn_.path(); }

    // One thread at a time uses a store, its owner: the thread that opened it, until another takes it over
    // once the owner is done with it (the index service does, for the thread it runs jobs on, and gives it
    // back when it goes). Every entry point but the names' state checks it, and ends the program on a
    // call from another thread: a connection of the engine used by two threads at once corrupts memory.
    void handToThisThread() noexcept { owner_.store(std::this_thread::get_id()); }

    // A rebuild (see IndexRebuild.h). beginRebuild takes the file for this rebuild alone
    // (StoreFault::Rebuilding when another rebuild holds it, in this store or another) and starts the new
    // file beside it, with the owner of the old one and readable by that owner alone (statement 1). The
    // rebuild must not outlive this store: closing the store drops one that still runs, as destroying it
    // would.
    //
    // From CopyOfIndex the new file starts as a page copy of the index rather than empty: a Scan that reads
    // only the folders that changed takes the rest from there (IndexRebuild::readPrevious).
    enum class RebuildBase { Empty, CopyOfIndex };
    std::unique_ptr<IndexRebuild> beginRebuild(RebuildBase base = RebuildBase::Empty);
    // True when the index holds a known change time of a folder (tblFolderTimes, optional): a Scan then has
    // something to skip. False for an index of an earlier version.
    bool hasFolderTimes();
    bool rebuilding() const { return rebuild_ != nullptr; }

    // Statement 5, newest first.
    RecordSet selectStamps() {
        follow();
        return OpenQuery(sql::kSelectStamps);
    }
    // Statement 6 (name LIKE '%' + pattern + '%') row by row, for a caller that keeps its own compact copy
    // of the rows: `row` gets each record in turn. Throws StoreError as OpenQuery does, also part-way. Once
    // *stop turns true the statement ends soon after, also where it scans long between two rows, and the call
    // returns as if the rows were all read: the caller checks stop.
    // With MatchOn::FullPath the pattern is matched against each entry's full path instead.
    void searchFilesEach(std::string_view pattern, const std::function<void(const IndexRecord&)>& row,
                         const std::atomic<bool>* stop = nullptr, MatchOn on = MatchOn::Name);

    // Has every name read into memory in the background, from now on and after every change, so that
    // statement 6 is answered from there (see NameTable.h). Until a read has got through, and whenever the
    // file has changed since, the stored view answers. Call it from the thread that uses the store.
    void loadNames();
    // The threads a search of the names in memory splits its scan over, from now on (null: the owner's
    // thread alone). The pool must stay until another (or null) is given. Call it from the owner.
    void useWorkPool(WorkPool* pool) noexcept;
    // The names in memory when they stand for what the index holds now, as statement 6 would read them
    // (following the file a rebuild put in place first); none while they load, after a change this
    // connection has not committed, or when they could not be read: the stored view answers then. Call it
    // from the owner.
    CurrentNames currentNames();
    // Statement 6 answered by the names in memory themselves, without the engine's rows, when they stand
    // for the index now: the names, and which of their rows match pattern (as searchFilesEach matches it;
    // NameTable.h). None when the stored view has to answer.
    struct NameAnswer {
        CurrentNames names;
        std::vector<uint32_t> entries;  // the arena's, in order
        std::vector<uint32_t> added;    // places in names.overlay->added(), in order
    };
    // A pattern that holds the last one over names as its start (the same text typed further) checks only
    // that one's hits, when the names are the same.
    std::optional<NameAnswer> matchNames(std::string_view pattern, MatchOn on = MatchOn::Name);
    // The read loadNames started has ended (with the names in memory, or failed and left to the view).
    // From any thread.
    bool namesLoaded() const;
    // The names are read and nothing of them runs in the background (their kept orders are built).
    bool namesSettled() const;
    // Bytes the names in memory take, 0 when there are none (from any thread); how many queries they have
    // answered.
    size_t namesBytes() const;

    // A batch of live changes (LiveBatch.h): the index's write lock, waiting at most waitMs for another
    // writer (Locked after that), and every row it changes in one commit.
    std::unique_ptr<LiveBatch> beginLive(int waitMs);
    // Once a burst of writing (live batches, a rebuild) has ended: the pages it passed through the
    // connection's cache are dropped, and the memory freed meanwhile, by every thread, goes back to the
    // system. Tens of milliseconds at most; for when nothing else runs, never after every batch.
    void shedIdleMemory();
    // Counts the files the store has had open: a rebuild (this program's or another copy's) puts a new one
    // in place, with FolderIds of its own.
    uint64_t fileNumber() const { return fileNumber_; }
    // Slices of what a live watch needs to know of the index (LiveBatch.h), at most `limit` rows each: the
    // folders with their ids from FolderId `from` on, one at a time to `folder` in id order (nothing may use
    // the store meanwhile; their number is returned); the folder entries with the path of the folder each
    // is in, from rowid `from` on.
    int64_t readFolders(int64_t from, int64_t limit,
                        const std::function<void(int64_t folderId, std::string_view path)>& folder);
    // The same with what the walk saw of each folder (zeros: unknown); only where hasFolderStates().
    int64_t readFolderStates(
        int64_t from, int64_t limit,
        const std::function<void(int64_t folderId, std::string_view path, const FolderState& state)>& folder);
    // True when the index keeps what the walk saw of its folders (times and identities): a start can tell
    // which folders changed while the program was closed.
    bool hasFolderStates();
    struct FolderEntryRow {
        int64_t rowid = 0;
        std::string folderPath, name;
    };
    std::vector<FolderEntryRow> readFolderEntries(int64_t from, int64_t limit);
    // True when every folder the walk could read has a row, an empty one too (a rebuild of this version
    // wrote the index): the folder entries need not be looked through for folders without one.
    bool everyFolderHasRow();
    // The largest FolderId (0 for none): about how many folders an index of one walk has, at once.
    int64_t largestFolderId();

    // For a reader that matches the names itself, split over stores of its own on threads of their own
    // (trovander-search-index): statement 6's rows as the tables hold them. None of these follows the path
    // to a new file: they read the file beginReading found.
    //
    // beginReading holds the index as it is now for this store until it closes: another program's change
    // waits to commit until then, so a second store that begins while this one holds it, on the same file
    // (sameFile), reads the same rows. The page cache is kept small, as each page is read once. Returns
    // the largest rowid of the entries (0 for none).
    int64_t beginReading();
    FileIdentity openFile() const;
    struct EntryRow {
        int64_t rowid = 0;
        std::string_view name;  // valid until `entry` returns
        EntryType type = EntryType::File;
        int64_t folderId = 0;
    };
    // The entries with rowids from first to last, in rowid order (the view's), each to `entry` until it
    // returns false; with a name pattern, only those whose name it finds (statement 6's LIKE, without the
    // '%' around it added).
    void readEntries(int64_t first, int64_t last, const std::function<bool(const EntryRow&)>& entry,
                     std::optional<std::string_view> namePattern = std::nullopt);
    // The path of each of these folders that there is (the view leaves out the entries of one that is not).
    void readFolderPaths(const std::vector<int64_t>& folderIds,
                         const std::function<void(int64_t folderId, std::string_view path)>& folder);
    // Every folder with its path, in no particular order.
    void readAllFolderPaths(const std::function<void(int64_t folderId, std::string_view path)>& folder);

    // True while tables that a rebuild of an earlier version left are in the file.
    bool hasRebuildTables() noexcept;
    // Where a rebuild writes its new file.
    std::string freshPath() const { return resolvedPath(path()) + ".rebuild"; }
    // Where a rebuild that began from a copy writes the copy out compact, beside its new file.
    static std::string compactPath(const std::string& fresh) { return fresh + "-compact"; }

  private:
    // Ends the program when the calling thread is not the owner.
    void checkOwner() const noexcept;

    // What the tests and the benchmark do to an index that a program never does (StoreTesting.h).
    friend class IndexStoreTesting;
    friend class IndexRebuild;
    friend class LiveBatch;
    // Runs one of the texts above with bound values; the row count is exact before the first row. Throws
    // on failure.
    RecordSet OpenQuery(std::string_view sqlText, std::initializer_list<std::string_view> values = {});
    explicit IndexStore(Connection conn);
    // An index opens only when its tables are all there.
    static void checkTables(Connection& conn, const std::string& path);
    // The batch that the tests' and tools' records put straight into the index write (StoreTesting.h).
    void beginBatch();
    // Commits it; safe to call with none open.
    void commitBatch();
    // Opens the file the path names now when it is no longer the one this store has open.
    void follow();
    void reopen();
    // Takes the index's write lock (BEGIN IMMEDIATE), waiting at most waitMs for another writer.
    void holdIndexWriteLock(int waitMs);
    // Removes a rebuild's new file at `fresh`, and what an earlier version wrote beside it.
    static void dropFreshFile(const std::string& fresh) noexcept;
    void dropLeftoverRebuild() noexcept;

    Connection conn_;
    bool readOnly_ = false;  // opened by openReadOnly: reopened the same way
    std::unique_ptr<NameTable> names_;
    // The table of names is on the connection: only it has the full path as a column.
    bool namesAttached_ = false;
    // The last pattern the names in memory answered over names, and its hits: a pattern that narrows it
    // over the same names checks only those (the next letter typed). A live batch this store commits
    // changes the names in place, and drops it.
    struct LastMatch {
        std::string like;
        std::weak_ptr<const NameArena> arena;
        std::weak_ptr<const LiveOverlay> overlay;
        NameMatches matches;
    };
    std::optional<LastMatch> lastMatch_;
    uint64_t narrowed_ = 0;  // answers given by narrowing, for the tests
    WriteBatch batch_;
    std::atomic<std::thread::id> owner_{std::this_thread::get_id()};
    // The rebuild that runs, while one does; it leaves itself here when it is over.
    IndexRebuild* rebuild_ = nullptr;
    uint64_t fileNumber_ = 1;
};

}  // namespace trovander
