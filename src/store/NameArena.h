// Every entry of the index in memory, case-folded, for searches that answer in milliseconds.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/NameTrigrams.h"

namespace trovander {

class Connection;
class LikePattern;
class WorkPool;

// The rows of tblFiles (FilePath, FileName, FileType) in the order the view gives them, read once from
// the store. Names are kept folded as the store's LIKE folds them, so that a pattern's longest literal
// piece is found by a plain byte search over all folded names at once; a name that folding changes is kept
// as stored too, apart (most names are their own folding, and are not kept twice). Beside them, trigram
// lists of the folded names (NameTrigrams.h). Immutable once loaded, so any number of searches may read it
// at a time.
class NameArena {
  public:
    // Reads tblEntries and tblFolders through conn, a slice of rows in each read transaction so that no
    // writer waits long; whoever reads must find out about commits that came in between (NameLoader
    // does). Null when cancel was set, or when the tables hold something the arena cannot stand for exactly
    // (a value that is not text or an integer where the schema says so, a type other than "0" and "1", a name
    // or path with a NUL, more than 4 GiB of names or paths): searches then go to the tables themselves.
    // Throws StoreError as reads do.
    static std::shared_ptr<const NameArena> load(Connection& conn, const std::atomic<bool>& cancel);

    size_t size() const { return folder_.size(); }
    std::string_view name(size_t entry) const;
    std::string_view folderPath(size_t entry) const;
    bool isFolder(size_t entry) const { return (folder_[entry] & kFolderBit) != 0; }

    // What live changes need to find an entry again in the tables: its rowid, its folder's FolderId, and the
    // entry of a rowid (none when the arena does not hold it).
    int64_t rowid(size_t entry) const { return rowids_.empty() ? int64_t(entry) + 1 : rowids_[entry]; }
    int64_t folderId(size_t entry) const;
    std::optional<size_t> entryOfRowid(int64_t rowid) const;
    // The folders the arena holds, by place; the place of a FolderId (none when it holds no such folder).
    size_t folderCount() const { return pathStart_.size() - 1; }
    std::optional<size_t> placeOfFolderId(int64_t id) const;
    size_t folderPlace(size_t entry) const { return folder_[entry] & ~(kFolderBit | kStoredApartBit); }
    std::string_view pathOfPlace(size_t place) const {
        return std::string_view(paths_).substr(pathStart_[place],
                                               pathStart_[place + 1] - pathStart_[place] - 1);
    }

    // The entries whose name matches pattern as the store's LIKE matches it, in order. Where the pattern's
    // literal pieces give a trigram, only the names the trigram lists hold are checked; otherwise the names
    // are scanned, a large arena in parts on pool's threads (without a pool, on the caller's alone).
    std::vector<uint32_t> match(std::string_view pattern, WorkPool* pool = nullptr) const;
    // The same by a scan of every name, whatever the pattern: what match did before the trigram lists, for
    // the benchmark and the tests that hold the two equal.
    std::vector<uint32_t> matchByScan(std::string_view pattern, WorkPool* pool = nullptr) const;
    // The entries among candidates (ascending) whose name matches pattern: match's answer where the
    // candidates hold every entry that matches, as the hits of a pattern that pattern narrows do.
    std::vector<uint32_t> matchAmong(std::string_view pattern, std::vector<uint32_t> candidates,
                                     WorkPool* pool = nullptr) const;
    // The same over each entry's full path (fullPathOf), for a text that holds a folder separator.
    std::vector<uint32_t> matchFullPaths(std::string_view pattern, WorkPool* pool = nullptr) const;

    // The entries named exactly name (bytes as stored), ascending, found through the trigram lists; none
    // (nullopt) when the name is too short for them, so that only a scan can tell.
    std::optional<std::vector<uint32_t>> entriesNamed(std::string_view name) const;
    // Bytes held, capacity included; of them, the trigram lists'.
    size_t bytes() const;
    size_t trigramBytes() const { return trigrams_.bytes(); }

  private:
    static constexpr uint32_t kFolderBit = 0x80000000u;
    static constexpr uint32_t kStoredApartBit = 0x40000000u;  // the name as stored is in names_

    template <typename Take>
    static bool readSliced(Connection& conn, std::string_view select, const std::atomic<bool>& cancel,
                           Take take);
    struct Plan;
    static Plan planFor(std::string_view pattern);
    void matchRange(const Plan& plan, const LikePattern& like, size_t from, size_t to,
                    std::vector<uint32_t>& out) const;
    void matchFullPathRange(const Plan& plan, const LikePattern& like, size_t from, size_t to,
                            std::vector<uint32_t>& out) const;
    std::string_view foldedName(size_t entry) const;
    // Whether the folded full path (the folded folder part, ending in its separator, then the folded name)
    // holds piece.
    static bool pieceInFullPath(std::string_view piece, std::string_view foldedFolder,
                                std::string_view foldedName);
    // The candidates that match, in order, checked in parts on pool's threads when there are many.
    std::vector<uint32_t> checkCandidates(const Plan& plan, const LikePattern& like,
                                          std::vector<uint32_t> candidates, bool exact, WorkPool* pool) const;
    template <typename MatchRange>
    std::vector<uint32_t> matchInParts(WorkPool* pool, const MatchRange& matchRange) const;
    size_t entryAt(size_t offset, size_t hint) const;

    std::string folded_;  // folded names, each slot padded with NULs
    // The names as stored of the entries marked kStoredApartBit, each ended by a NUL, back to back: the
    // entries in order, and the start of each name and one past the last.
    std::string names_;
    std::vector<uint32_t> apartEntries_, apartStart_;
    std::vector<uint32_t> start_;      // slot of each entry, and one past the last
    std::vector<uint32_t> folder_;     // folder place of each entry, with kFolderBit and kStoredApartBit
    std::string paths_;                // folder paths back to back
    std::vector<uint32_t> pathStart_;  // start of each path, and one past the last
    // Kept only where they are not 1, 2, 3... (a file written by one rebuild has them so; live changes leave
    // gaps): the FolderId of each folder place, the rowid of each entry, both ascending.
    std::vector<int64_t> folderIds_;
    std::vector<int64_t> rowids_;
    NameTrigrams trigrams_;  // of the folded names
};

}  // namespace trovander
