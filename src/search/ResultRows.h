// The rows a search gathers: name, folder, and for a file what the look-up found. Compact: the names in
// memory's own entries where they answered, else names in one byte arena, each distinct folder once, size
// and time as numbers; the results list formats them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/NameArena.h"

namespace trovander {

class KeptOrders;

// The rows of one search as they are gathered, before they go into the model in one step. Rows the names
// in memory answered come first and stay entries of that arena, which the rows keep alive: a million hits
// cost four bytes each and no copy of a name. Rows added one by one come after them, held here.
class ResultRows {
  public:
    // What a row stands for: a folder, a file the look-up found (size and time known), or a file it has not
    // found (not looked up yet, or no longer there).
    enum class Kind : uint8_t { Folder, File, FileNotFound };

    void reserve(size_t rows, size_t bytes);
    // The entries of arena as the first rows, in the order given; only on rows that are still empty.
    void setArenaRows(std::shared_ptr<const NameArena> arena, std::vector<uint32_t> entries);
    // A file record; its size and date stay empty until setFound.
    void addFile(std::string_view name, std::string_view folder);
    // A folder record: "Folder" in the size cell, no date.
    void addFolder(std::string_view name, std::string_view folder);
    // The same for a producer that knows its folders already: the index of a folder's text (each distinct
    // text once), then rows by that index.
    uint32_t folderIndexFor(std::string_view folder) { return arenaFolders() + folderFor(folder); }
    void addFile(std::string_view name, uint32_t folderIndex) { addAt(name, folderIndex, kNotFound); }
    void addFolder(std::string_view name, uint32_t folderIndex) { addAt(name, folderIndex, kFolder); }
    // The rows of another search after these, in their order; `more` is left empty.
    void append(ResultRows&& more);
    // Every row held here, the arena's copied: for writers of rows (setFound) that share them among threads.
    void ownRows();

    size_t size() const { return arenaEntries_.size() + entries_.size(); }
    bool empty() const { return size() == 0; }
    Kind kind(size_t row) const {
        if (row < arenaEntries_.size())
            return arena_->isFolder(arenaEntries_[row]) ? Kind::Folder : Kind::FileNotFound;
        const int64_t size = own(row).sizeBytes;
        return size >= 0 ? Kind::File : size == kFolder ? Kind::Folder : Kind::FileNotFound;
    }
    bool isFile(size_t row) const { return kind(row) != Kind::Folder; }
    // A file found: its size in bytes and its time of last change in seconds since the epoch; 0 otherwise.
    int64_t sizeBytes(size_t row) const {
        return row < arenaEntries_.size() ? 0 : std::max<int64_t>(own(row).sizeBytes, 0);
    }
    int64_t modifiedSecs(size_t row) const { return row < arenaEntries_.size() ? 0 : own(row).modifiedSecs; }
    std::string_view name(size_t row) const;
    std::string_view folder(size_t row) const { return folderAt(folderIndex(row)); }
    // Each distinct folder once: rows that share a folder index share the folder. Rows of the arena use
    // its folder places; a folder both the arena and a later row hold has two indices (the list compares
    // folders by their text, never by their index).
    uint32_t folderIndex(size_t row) const;
    size_t folderCount() const { return arenaFolders() + folders_.size(); }
    std::string_view folderAt(uint32_t index) const;
    // Bytes of every name and folder the rows hold themselves (the arena's rows hold none).
    size_t byteCount() const { return bytes_.size(); }
    // The look-up found the file: its size in bytes and its time of last change. Rows are independent,
    // so look-ups of different rows may run on different threads. Only rows held here (ownRows).
    void setFound(size_t row, int64_t sizeBytes, int64_t modifiedSecs);

    // The arena the first rows are entries of (null for none), those rows' count, and a row's entry.
    const std::shared_ptr<const NameArena>& arena() const { return arena_; }
    size_t arenaRowCount() const { return arenaEntries_.size(); }
    uint32_t arenaEntry(size_t row) const { return arenaEntries_[row]; }
    const std::vector<uint32_t>& arenaEntries() const { return arenaEntries_; }

    // Each row's place in the engine's kept orders: comparing nameOrder of two rows of one search gives the
    // list's File Name order, pathOrder its File Path order. Only when every row got them; rows from the
    // stored view get none.
    bool hasKeptOrders() const { return keptSet_ && !empty(); }
    uint32_t nameOrder(size_t row) const;
    uint32_t pathOrder(size_t row) const;
    // The kept orders the arena's rows take their places from (null when none).
    const KeptOrders* keptOrders() const { return orders_.get(); }
    // Gives every row its places: the arena's rows from orders (built over that arena), the rows after them
    // one of each a row in row order (the engine, once the rows are in). Without arena rows orders may be
    // null.
    void setKeptOrders(std::shared_ptr<const KeptOrders> orders, std::vector<uint32_t> ownNameOrders,
                       std::vector<uint32_t> ownPathOrders);

  private:
    static constexpr int64_t kNotFound = -1;
    static constexpr int64_t kFolder = -2;

    struct Span {
        uint64_t offset;
        uint32_t length;
    };
    struct Entry {
        uint64_t nameOffset;
        uint32_t nameLength;
        uint32_t folder;
        int64_t sizeBytes;     // >= 0 for a file found, else one of the markers above
        int64_t modifiedSecs;  // seconds since the epoch for a file found
    };

    static constexpr uint32_t kNoFolder = UINT32_MAX;
    uint32_t arenaFolders() const;
    const Entry& own(size_t row) const { return entries_[row - arenaEntries_.size()]; }
    std::string_view ownFolderAt(uint32_t index) const {
        const Span& f = folders_[index];
        return std::string_view(bytes_).substr(f.offset, f.length);
    }
    uint32_t folderFor(std::string_view folder);
    void rehashFolders(size_t slots);
    void add(std::string_view name, std::string_view folder, int64_t sizeBytes, int64_t modifiedSecs);
    void addAt(std::string_view name, uint32_t folderIndex, int64_t sizeBytes);
    void dropKeptOrders();

    std::shared_ptr<const NameArena> arena_;
    std::vector<uint32_t> arenaEntries_;  // the first rows
    std::string bytes_;                   // every name and folder held here, back to back
    std::vector<Span> folders_;           // each distinct folder held here once
    std::vector<uint32_t> folderSlots_;   // open-addressing table of folder indices, a power of two long
    std::vector<Entry> entries_;          // the rows after the arena's
    bool keptSet_ = false;
    std::shared_ptr<const KeptOrders> orders_;             // for the arena's rows
    std::vector<uint32_t> ownNameOrders_, ownPathOrders_;  // for the rows after them
};

}  // namespace trovander
