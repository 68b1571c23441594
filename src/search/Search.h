// One search: the name pattern, the query over the index, the look-up of every file found, the rows.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "search/ResultRows.h"
#include "store/IndexStore.h"

namespace trovander {

class WorkPool;

// The search text as a name pattern: every "*", then every " ", then every "?" becomes "%". Nothing else
// changes, so a typed "%" or "_" keeps its meaning in the pattern.
std::string namePattern(std::string_view searchText);

// What the search text is matched against: a text that holds a folder separator (which no name can hold)
// against each entry's full path, so that "doc/readme" finds readme.txt in a folder doc; any other text
// against the name alone.
MatchOn matchOnFor(std::string_view searchText);

// Statement 6 with the pattern bound, read to its end into compact rows (name, folder, file or folder).
// When the query cannot be run (the index is locked or damaged, the file fails part-way) the rows are
// emptied and the StoreError goes to the caller, so that a failed search is never taken for one without
// hits. Without a store there is nothing to read and no rows. When stop, given, turns true the read ends
// before the next row and the rows are emptied. The pattern is matched against what `on` names. While the
// names in memory stand for the index, they answer themselves (the same rows in the same order as the
// stored view), and the rows carry their places in the kept orders once those are built.
void readSearch(IndexStore* store, std::string_view pattern, ResultRows& rows,
                const std::atomic<bool>* stop = nullptr, MatchOn on = MatchOn::Name);

// Every record that each of the search texts finds (each text through namePattern and readSearch, as the
// search box's text goes), in the order the first text's query gives them: a record is kept when every
// text finds it. No text at all is the empty text, which finds every record. Fails, empties and stops as
// readSearch does.
void readSearchTexts(IndexStore* store, const std::vector<std::string>& texts, ResultRows& rows,
                     const std::atomic<bool>* stop = nullptr);

// The look-up of every file row: its size and time of last change as the disk has them now; a file that
// is not there keeps empty cells. Many rows are looked up in slices on pool's threads (without a pool, all
// on the caller's); all are done on return. When stop, given, turns true every slice ends before its next
// row, leaving the rest unlooked-up.
void lookUpFiles(ResultRows& rows, const std::atomic<bool>* stop = nullptr, WorkPool* pool = nullptr);

// What one row's look-up found: the file's size and time of last change, or that it is not there.
struct RowLookUp {
    uint32_t row = 0;
    bool found = false;
    int64_t sizeBytes = 0;
    int64_t modifiedSecs = 0;
};

// The look-up of the file rows among which, for a caller that keeps the rows unchanged while others read
// them: what each found is added to found, in the order of which; a folder row is not looked up and comes
// back as not found. Many
// rows are split in slices over pool's threads, as lookUpFiles does. When stop turns true every slice
// ends before its next row; what was found so far is kept.
void lookUpRows(const ResultRows& rows, const std::vector<uint32_t>& which, std::vector<RowLookUp>& found,
                const std::atomic<bool>* stop = nullptr, WorkPool* pool = nullptr);

}  // namespace trovander
