// Which names can hold a pattern's literal pieces, found without reading every name: for each run of three
// folded bytes, the entries whose folded name holds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trovander {

// Posting lists of the byte trigrams of folded names (CaseFolding.h), each list the ascending entries that
// hold the trigram, written as gaps in 7-bit groups: a trigram in every tenth name takes a byte an entry.
// A name whose folded bytes hold a piece holds each of the piece's trigrams, so the entries in every list
// of a piece's trigrams are a superset of the names that hold it; what they hold is checked afterwards.
// Immutable once built: any number of searches may read it at a time.
class NameTrigrams {
  public:
    NameTrigrams() = default;
    // Over entries [0, count): folded(entry) gives each folded name (no NUL in it).
    static NameTrigrams build(size_t count, const std::function<std::string_view(size_t)>& folded);

    // The entries that may hold every piece (folded bytes), ascending; none (nullopt) when no piece is
    // three bytes long, so that only a scan can tell. Not every list is read: a list far longer than the
    // candidates found so far costs more to read than the check it would save, and the caller checks each
    // candidate anyway. exact, given, is set when the candidates are exactly the entries holding the one
    // trigram asked for (a piece of three bytes alone).
    std::optional<std::vector<uint32_t>> candidates(const std::vector<std::string>& pieces,
                                                    bool* exact = nullptr) const;

    size_t bytes() const;

  private:
    struct List {
        uint32_t trigram;  // three bytes, the first the highest
        uint32_t count;    // entries in the list
        uint64_t offset;   // of its first byte in data_
    };
    const List* find(uint32_t trigram) const;
    void decode(const List& list, std::vector<uint32_t>& out) const;
    // Keeps of in the entries that list holds too.
    void intersect(const List& list, std::vector<uint32_t>& in) const;

    std::vector<List> lists_;  // by trigram
    std::vector<uint8_t> data_;
};

}  // namespace trovander
