// Batches: the rows written since the last commit, committed after a count of rows or bytes.
#include "store/IndexStore.h"
#include "store/NameTable.h"
#include "store/WriteBatch.h"

namespace trovander {

bool WriteBatch::begin(Connection& conn) {
    if (open_) return false;
    conn.beginImmediate();
    open_ = true;
    rows_ = 0;
    bytes_ = 0;
    return true;
}

bool WriteBatch::count(size_t bytes, size_t maxRows, size_t maxBytes) {
    ++rows_;
    bytes_ += bytes;
    return rows_ >= maxRows || bytes_ >= maxBytes;
}

void WriteBatch::rollback(Connection& conn) noexcept {
    if (!open_) return;
    open_ = false;
    rows_ = 0;
    conn.rollback();
}

void WriteBatch::commit(Connection& conn, const std::string& path) {
    if (!open_) return;
    if (!conn.inTransaction()) {
        // The engine rolled the batch back itself (a full disk does that): what it held is lost.
        open_ = false;
        throw StoreError(StoreFault::Io, path, "the open batch was rolled back");
    }
    try {
        conn.commit();
    } catch (const StoreError&) {
        // A failed commit leaves the transaction open; roll it back so the file keeps its last commit.
        rollback(conn);
        throw;
    }
    open_ = false;
    rows_ = 0;
}

void IndexStore::beginBatch() {
    checkOwner();
    // What this connection writes is new to the names in memory.
    if (batch_.begin(conn_)) names_->changed();
}

void IndexStore::commitBatch() {
    checkOwner();
    batch_.commit(conn_, path());
}

}  // namespace trovander
