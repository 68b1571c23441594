/*
 * Holds a search's result rows: first, optionally, rows that point into a shared NameArena by
 * entry number, then the class's own rows, whose names and folder texts share one byte buffer.
 * Folders are stored once each, found through an open-addressing table, and folder indices given
 * out count the arena's folders before the own ones. Kept sort orders give each row a name and
 * path value: arena rows read them from KeptOrders, own rows from plain vectors. Adding a row
 * drops those orders, and appending another result first copies both results into own rows.
 */
#include "search/ResultRows.h"

#include <algorithm>
#include <functional>

#include "store/KeptOrders.h"

namespace trovander {

void ResultRows::reserve(size_t rows, size_t bytes) {
    entries_.reserve(rows);
    bytes_.reserve(bytes);
}

// Arena rows must come first, so they are taken only while no row is held. Without an arena, the
// entries are dropped too.
void ResultRows::setArenaRows(std::shared_ptr<const NameArena> arena, std::vector<uint32_t> entries) {
    if (!empty()) return;
    arena_ = std::move(arena);
    arenaEntries_ = arena_ ? std::move(entries) : std::vector<uint32_t>();
}

uint32_t ResultRows::arenaFolders() const {
    return arena_ ? static_cast<uint32_t>(arena_->folderCount()) : 0;
}

void ResultRows::rehashFolders(size_t slots) {
    folderSlots_.assign(slots, kNoFolder);
    for (uint32_t i = 0; i < folders_.size(); ++i) {
        // Linear probing: each folder goes to the first free slot at or after its hash's slot.
        size_t at = std::hash<std::string_view>()(ownFolderAt(i)) & (slots - 1);
        while (folderSlots_[at] != kNoFolder) at = (at + 1) & (slots - 1);
        folderSlots_[at] = i;
    }
}

uint32_t ResultRows::folderFor(std::string_view folder) {
    // Records come folder by folder, so the last folder is the likely one; the table catches a folder whose
    // subfolders came in between, so each folder is stored once.
    if (!folders_.empty() && ownFolderAt(static_cast<uint32_t>(folders_.size() - 1)) == folder)
        return static_cast<uint32_t>(folders_.size() - 1);
    // At most half full, so probe runs stay short.
    if (folderSlots_.size() < 2 * (folders_.size() + 1))
        rehashFolders(std::max<size_t>(64, 4 * folders_.size()));
    const size_t mask = folderSlots_.size() - 1;
    size_t at = std::hash<std::string_view>()(folder) & mask;
    // Stops at the first empty slot. Either the folder is already there, or that empty slot is
    // where the new one goes.
    for (; folderSlots_[at] != kNoFolder; at = (at + 1) & mask) {
        if (ownFolderAt(folderSlots_[at]) == folder) return folderSlots_[at];
    }
    const auto index = static_cast<uint32_t>(folders_.size());
    // The folder's text lives in the same buffer as the names, as an offset and length.
    folders_.push_back({bytes_.size(), static_cast<uint32_t>(folder.size())});
    bytes_.append(folder);
    folderSlots_[at] = index;
    return index;
}

void ResultRows::dropKeptOrders() {
    keptSet_ = false;
    orders_.reset();
    ownNameOrders_.clear();
    ownPathOrders_.clear();
}

void ResultRows::add(std::string_view name, std::string_view folder, int64_t sizeBytes,
                     int64_t modifiedSecs) {
    // Kept orders hold one value per row held when they were set, so any new row makes them stale.
    dropKeptOrders();
    const uint32_t folderIndex = folderFor(folder);
    const uint64_t nameOffset = bytes_.size();
    bytes_.append(name);
    entries_.push_back(
        {nameOffset, static_cast<uint32_t>(name.size()), folderIndex, sizeBytes, modifiedSecs});
}

void ResultRows::addAt(std::string_view name, uint32_t folderIndex, int64_t sizeBytes) {
    dropKeptOrders();
    const uint64_t nameOffset = bytes_.size();
    bytes_.append(name);
    // Folder indices given out count the arena's folders first.
    entries_.push_back(
        {nameOffset, static_cast<uint32_t>(name.size()), folderIndex - arenaFolders(), sizeBytes, 0});
}

void ResultRows::addFile(std::string_view name, std::string_view folder) { add(name, folder, kNotFound, 0); }

void ResultRows::addFolder(std::string_view name, std::string_view folder) { add(name, folder, kFolder, 0); }

std::string_view ResultRows::name(size_t row) const {
    if (row < arenaEntries_.size()) return arena_->name(arenaEntries_[row]);
    const Entry& e = own(row);
    return std::string_view(bytes_).substr(e.nameOffset, e.nameLength);
}

uint32_t ResultRows::folderIndex(size_t row) const {
    if (row < arenaEntries_.size()) return static_cast<uint32_t>(arena_->folderPlace(arenaEntries_[row]));
    return arenaFolders() + own(row).folder;
}

std::string_view ResultRows::folderAt(uint32_t index) const {
    const uint32_t inArena = arenaFolders();
    return index < inArena ? arena_->pathOfPlace(index) : ownFolderAt(index - inArena);
}

uint32_t ResultRows::nameOrder(size_t row) const {
    // Only while kept orders are set. Own rows are indexed after the arena rows.
    if (row < arenaEntries_.size()) return orders_->nameValue(arenaEntries_[row]);
    return ownNameOrders_[row - arenaEntries_.size()];
}

uint32_t ResultRows::pathOrder(size_t row) const {
    if (row < arenaEntries_.size()) return orders_->pathValue(arena_->folderPlace(arenaEntries_[row]));
    return ownPathOrders_[row - arenaEntries_.size()];
}

void ResultRows::setKeptOrders(std::shared_ptr<const KeptOrders> orders, std::vector<uint32_t> ownNameOrders,
                               std::vector<uint32_t> ownPathOrders) {
    dropKeptOrders();
    // Refused, leaving no orders, unless there is one value per own row and the arena rows have
    // orders to read from.
    if ((!arenaEntries_.empty() && !orders) || ownNameOrders.size() != entries_.size() ||
        ownPathOrders.size() != entries_.size())
        return;
    keptSet_ = true;
    // With no arena rows, no KeptOrders handle is held.
    orders_ = arenaEntries_.empty() ? nullptr : std::move(orders);
    ownNameOrders_ = std::move(ownNameOrders);
    ownPathOrders_ = std::move(ownPathOrders);
}

// Turns arena rows into own copies, so the rows no longer depend on the arena. Arena rows become
// folders or unfound files with time 0. Kept orders are read out as plain values before this
// object is replaced.
void ResultRows::ownRows() {
    if (arenaEntries_.empty()) return;
    ResultRows held;
    held.reserve(size(), 0);
    for (size_t row = 0; row < size(); ++row) {
        if (row < arenaEntries_.size())
            held.add(name(row), folder(row), kind(row) == Kind::Folder ? kFolder : kNotFound, 0);
        else
            held.add(name(row), folder(row), own(row).sizeBytes, own(row).modifiedSecs);
    }
    if (hasKeptOrders()) {
        std::vector<uint32_t> names(size()), paths(size());
        for (size_t row = 0; row < size(); ++row) names[row] = nameOrder(row), paths[row] = pathOrder(row);
        held.setKeptOrders(nullptr, std::move(names), std::move(paths));
    }
    *this = std::move(held);
}

void ResultRows::append(ResultRows&& more) {
    // An empty result takes the other whole, arena rows and kept orders included.
    if (empty()) {
        *this = std::move(more);
        more = ResultRows();
        return;
    }
    // Rows of two searches: their places need not come from the same kept orders.
    ownRows();
    more.ownRows();
    dropKeptOrders();
    const uint64_t byteBase = bytes_.size();
    const auto folderBase = static_cast<uint32_t>(folders_.size());
    bytes_.append(more.bytes_);
    // A folder both hold is kept twice: the list compares folders by their text, never by their index.
    for (const Span& f : more.folders_) folders_.push_back({f.offset + byteBase, f.length});
    // An empty table is rebuilt by folderFor, since 0 slots is always fewer than twice the
    // folders.
    folderSlots_.clear();  // rebuilt when the next row is added
    entries_.reserve(entries_.size() + more.entries_.size());
    for (Entry e : more.entries_) {
        e.nameOffset += byteBase;
        e.folder += folderBase;
        entries_.push_back(e);
    }
    more = ResultRows();
}

void ResultRows::setFound(size_t row, int64_t sizeBytes, int64_t modifiedSecs) {
    // Arena rows carry no size or time to set, so they are left unchanged. A negative size is
    // stored as 0.
    if (row < arenaEntries_.size()) return;
    Entry& e = entries_[row - arenaEntries_.size()];
    e.sizeBytes = sizeBytes < 0 ? 0 : sizeBytes;
    e.modifiedSecs = modifiedSecs;
}

}  // namespace trovander
