// Batches: the rows written since the last commit, committed after a count of rows or bytes.
#include "store/IndexStore.h"
#include "store/NameTable.h"

namespace trovander {

void IndexStore::beginBatch() {
    if (inBatch_) return;
    writer().beginImmediate();
    // The rebuild's file is not the one the names in memory stand for.
    if (!rebuilding()) names_->changed();
    inBatch_ = true;
    batchRows_ = 0;
    batchBytes_ = 0;
}

void IndexStore::rollbackBatch() noexcept {
    if (!inBatch_) return;
    inBatch_ = false;
    batchRows_ = 0;
    writer().rollback();
}

void IndexStore::countInBatch(size_t bytes) {
    ++batchRows_;
    batchBytes_ += bytes;
    if (batchRows_ >= kBatchRows || batchBytes_ >= kBatchBytes) commitBatch();
}

void IndexStore::commitBatch() {
    if (!inBatch_) return;
    if (!writer().inTransaction()) {
        // The engine rolled the batch back itself (a full disk does that): what it held is lost.
        inBatch_ = false;
        throw StoreError(StoreFault::Io, path(), "the open batch was rolled back");
    }
    try {
        writer().commit();
    } catch (const StoreError&) {
        // A failed commit leaves the transaction open; roll it back so the file keeps its last commit.
        rollbackBatch();
        throw;
    }
    inBatch_ = false;
    batchRows_ = 0;
}

}  // namespace trovander
