// The names in memory in the results list's own orders, kept so that a sort by File Name or File Path
// compares no text.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace trovander {

class NameArena;

// The list's order of two texts (stored UTF-8 bytes): case-folded as a QString folds, ties by the
// case-sensitive compare; bytes that are not UTF-8 compare as the replacement character they show as.
// Negative, zero or positive.
int compareListTexts(std::string_view a, std::string_view b);

// For each entry of an arena the place of its name among all names, and for each of its folders the place
// of its path among all paths, in compareListTexts' order (equal texts share a place), given as values
// with room between them: a row that live changes added after the names were read gets a value in the
// room where its text goes, so that the rows of a search compare as their texts do, those rows too.
// Built in the background once the names are read; immutable once built, so any number of searches may
// read it at a time.
class KeptOrders {
  public:
    // Null when cancel was set.
    static std::shared_ptr<const KeptOrders> build(const NameArena& arena, const std::atomic<bool>& cancel);

    uint32_t nameValue(size_t entry) const { return names_.value(names_.ranks[entry]); }
    uint32_t pathValue(size_t folderPlace) const { return paths_.value(paths_.ranks[folderPlace]); }
    // Values for texts that are not the arena's (the names, or the folder paths, of rows live changes
    // added), in the same order as the arena's values; none when too many fall between two of the
    // arena's texts for the room there.
    std::optional<std::vector<uint32_t>> nameValuesOf(const NameArena& arena,
                                                      const std::vector<std::string_view>& texts) const;
    std::optional<std::vector<uint32_t>> pathValuesOf(const NameArena& arena,
                                                      const std::vector<std::string_view>& texts) const;
    size_t bytes() const;

    // One order: the rank of each item, the items by rank, and the room from one rank's value to the next.
    struct Order {
        std::vector<uint32_t> ranks;   // by item
        std::vector<uint32_t> sorted;  // items in order, equal texts by item
        uint32_t spacing = 1;
        uint32_t value(uint32_t rank) const { return (rank + 1) * spacing; }
    };

    // The orders themselves, for a walk in the list's order: the entries' names and the folder places' paths.
    const Order& names() const { return names_; }
    const Order& paths() const { return paths_; }

  private:
    Order names_;  // of the entries
    Order paths_;  // of the folder places
};

}  // namespace trovander
