// Statement 6's rows as the tables hold them, for a reader that splits the scan over stores of its own.
#include "store/IndexStore.h"

namespace trovander {

namespace {
// Each page is read once: a cache of a few pages' worth spares the memory, and the time of asking the
// system for it, that the searches' large cache would take.
constexpr int kReadingCacheKiB = 2 * 1024;
}  // namespace

int64_t IndexStore::beginReading() {
    checkOwner();
    conn_.setCacheKiB(kReadingCacheKiB);
    // The transaction's first read takes the file's shared lock, which it keeps until the store closes.
    conn_.execute(sql::kBegin);
    Statement largest = conn_.prepare(sql::kLargestEntryRowid);
    return largest.step() ? largest.columnInt64(0) : 0;
}

FileIdentity IndexStore::openFile() const {
    checkOwner();
    return conn_.identity();
}

void IndexStore::readEntries(int64_t first, int64_t last, const std::function<bool(const EntryRow&)>& entry,
                             std::optional<std::string_view> namePattern) {
    checkOwner();
    Statement read = conn_.prepare(namePattern ? sql::kReadEntryRangeLike : sql::kReadEntryRange);
    read.bindInt64(1, first);
    read.bindInt64(2, last);
    if (namePattern) read.bindText(3, *namePattern);
    EntryRow row;
    while (read.step()) {
        row.rowid = read.columnInt64(0);
        row.name = read.columnText(1);
        row.type = read.columnText(2) == std::string_view("1", 1) ? EntryType::Folder : EntryType::File;
        row.folderId = read.columnInt64(3);
        if (!entry(row)) return;
    }
}

void IndexStore::readFolderPaths(const std::vector<int64_t>& folderIds,
                                 const std::function<void(int64_t folderId, std::string_view path)>& folder) {
    checkOwner();
    Statement read = conn_.prepare(sql::kReadFolderPath);
    for (const int64_t id : folderIds) {
        read.reset();
        read.bindInt64(1, id);
        if (read.step()) folder(id, read.columnText(0));
    }
}

void IndexStore::readAllFolderPaths(
    const std::function<void(int64_t folderId, std::string_view path)>& folder) {
    checkOwner();
    Statement read = conn_.prepare(sql::kReadAllFolderPaths);
    while (read.step()) folder(read.columnInt64(0), read.columnText(1));
}

}  // namespace trovander
