// Following the file the path names: another copy's rebuild, a move or a restore puts a new one there.
#include <optional>

#include "platform/FileAccess.h"
#include "store/IndexStore.h"
#include "store/NameTable.h"

namespace trovander {

void IndexStore::follow() {
    checkOwner();
    if (rebuilding()) return;  // the file is held for the rebuild, which replaces it itself
    const std::optional<FileIdentity> now = fileIdentity(path());
    if (now && *now == conn_.identity()) return;
    if (!now) throw StoreError(StoreFault::Moved, path(), {});
    commitBatch();
    reopen();
}

void IndexStore::reopen() {
    Connection conn = Connection::open(
        path(), kDatabasePassword, readOnly_ ? Connection::Mode::ReadOnly : Connection::Mode::OpenExisting);
    checkTables(conn, path());
    conn_ = std::move(conn);
    ++fileNumber_;
    // The names in memory were read from the other file: what this connection reads is new to them.
    names_->changed();
    namesAttached_ = names_->attach(conn_);
    names_->reloadIfWanted(conn_);
}

}  // namespace trovander
