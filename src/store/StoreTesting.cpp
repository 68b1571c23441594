// Records, stamps and damage put straight into an index, for tests and tools that need no walk.
#include "store/IndexStore.h"

namespace trovander {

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

}  // namespace trovander
