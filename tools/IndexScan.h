// trovander-search's search of the index itself, when no running program answers: statement 6's rows, with
// the search box's rules, read straight from the tables and matched here. The entries are read in slices
// of rowids by two stores on two threads (each slice's pages decrypted once, by one of them), and the hits
// put back in the view's order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bare/SearchWire.h"
#include "store/IndexStore.h"

namespace trovander {

struct ScanHit {
    std::string_view folder;  // into the scan's own table of folder paths
    std::string name;
    bool isFolder = false;
};

class FolderPaths;

// Rowids a slice covers: a sixteenth of a million entries, so that a thread that starts late (or not at
// all) leaves the other little to wait for, and a limit stops the read soon after it is met; each slice
// prepares its statement anew, which smaller slices would pay too often.
inline constexpr int64_t kScanSliceRows = 65536;

struct ScanResult {
    ScanResult();
    ~ScanResult();
    ScanResult(ScanResult&&) noexcept;
    ScanResult& operator=(ScanResult&&) noexcept;

    std::vector<ScanHit> hits;                          // in the view's order
    std::vector<std::unique_ptr<FolderPaths>> folders;  // what the hits' folders point into
};

// Every entry that each of request's texts finds (the first `limit` of them, where it has one; only the
// kinds it asks for), as readSearchTexts over statement 6 would give them. store: the index opened for
// reading alone, at path, on this thread. Throws StoreError when the index cannot be read; a second store
// that cannot be opened or reads another file only leaves its slices to this one.
ScanResult scanIndex(IndexStore& store, const std::string& path, const SearchRequest& request,
                     int64_t sliceRows = kScanSliceRows);

}  // namespace trovander
