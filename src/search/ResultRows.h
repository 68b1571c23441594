// The rows a search gathers: name, folder, and for a file what the look-up found. Compact: names in one
// byte arena, each distinct folder once, size and time as numbers; the results list formats them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trovander {

// The rows of one search as they are gathered, before they go into the model in one step.
class ResultRows {
  public:
    // What a row stands for: a folder, a file the look-up found (size and time known), or a file it has not
    // found (not looked up yet, or no longer there).
    enum class Kind : uint8_t { Folder, File, FileNotFound };

    void reserve(size_t rows, size_t bytes);
    // A file record; its size and date stay empty until setFound.
    void addFile(std::string_view name, std::string_view folder);
    // A folder record: "Folder" in the size cell, no date.
    void addFolder(std::string_view name, std::string_view folder);
    // The rows of another search after these, in their order; `more` is left empty.
    void append(ResultRows&& more);

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    Kind kind(size_t row) const {
        const int64_t size = entries_[row].sizeBytes;
        return size >= 0 ? Kind::File : size == kFolder ? Kind::Folder : Kind::FileNotFound;
    }
    bool isFile(size_t row) const { return kind(row) != Kind::Folder; }
    // A file found: its size in bytes and its time of last change in seconds since the epoch; 0 otherwise.
    int64_t sizeBytes(size_t row) const { return std::max<int64_t>(entries_[row].sizeBytes, 0); }
    int64_t modifiedSecs(size_t row) const { return entries_[row].modifiedSecs; }
    std::string_view name(size_t row) const;
    std::string_view folder(size_t row) const { return folderAt(entries_[row].folder); }
    // Each distinct folder once: rows that share a folder index share the folder.
    uint32_t folderIndex(size_t row) const { return entries_[row].folder; }
    size_t folderCount() const { return folders_.size(); }
    std::string_view folderAt(uint32_t index) const {
        const Span& f = folders_[index];
        return std::string_view(bytes_).substr(f.offset, f.length);
    }
    // Bytes of every name and folder together.
    size_t byteCount() const { return bytes_.size(); }
    // The look-up found the file: its size in bytes and its time of last change. Rows are independent,
    // so look-ups of different rows may run on different threads.
    void setFound(size_t row, int64_t sizeBytes, int64_t modifiedSecs);

    // Each row's place in the engine's kept orders: comparing nameOrder of two rows of one search gives the
    // list's File Name order, pathOrder its File Path order. Only when every row got them; rows from the
    // stored view get none.
    bool hasKeptOrders() const { return false; }
    uint32_t nameOrder(size_t row) const { return static_cast<uint32_t>(row); }
    uint32_t pathOrder(size_t row) const { return static_cast<uint32_t>(row); }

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
    uint32_t folderFor(std::string_view folder);
    void rehashFolders(size_t slots);
    void add(std::string_view name, std::string_view folder, int64_t sizeBytes, int64_t modifiedSecs);

    std::string bytes_;                  // every name and folder, back to back
    std::vector<Span> folders_;          // each distinct folder once
    std::vector<uint32_t> folderSlots_;  // open-addressing table of folder indices, a power of two long
    std::vector<Entry> entries_;
};

}  // namespace trovander
