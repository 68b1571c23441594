/*
 * Maps each run of three folded bytes to the ascending entries whose folded name holds it, so a
 * search reads a few lists instead of every name. build reads every name twice: the first pass
 * counts each list's entries and encoded bytes, and the second writes the gaps into one shared
 * buffer at offsets fixed between the passes. The lists are then sorted by trigram so that find
 * can binary search them. candidates gathers the distinct trigrams of all pieces, decodes the
 * shortest list and narrows it with the longer ones.
 */
#include "store/NameTrigrams.h"

#include <algorithm>
#include <limits>

namespace trovander {

namespace {

constexpr uint32_t kNoList = std::numeric_limits<uint32_t>::max();
// A list this many times longer than the candidates (plus a little) is not read: checking the candidates
// that it would have taken out costs less than reading it.
constexpr size_t kLongerListFactor = 16;
constexpr size_t kLongerListSlack = 1024;

// Packs the three bytes into 24 bits, the first highest, so every trigram indexes build's
// 2^24-slot table directly; at + 2 must lie inside text.
uint32_t trigramAt(std::string_view text, size_t at) {
    return (uint32_t(uint8_t(text[at])) << 16) | (uint32_t(uint8_t(text[at + 1])) << 8) |
           uint32_t(uint8_t(text[at + 2]));
}

// The distinct trigrams of text, in out.
void trigramsOf(std::string_view text, std::vector<uint32_t>& out) {
    out.clear();
    for (size_t i = 0; i + 3 <= text.size(); ++i) out.push_back(trigramAt(text, i));
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

// Counts the 7-bit groups a gap takes: 127 takes one byte, 300 takes two.
size_t gapBytes(uint32_t gap) {
    size_t n = 1;
    while (gap >= 0x80) gap >>= 7, ++n;
    return n;
}

}  // namespace

NameTrigrams NameTrigrams::build(size_t count, const std::function<std::string_view(size_t)>& folded) {
    NameTrigrams index;
    // The list of each trigram by its value while the lists are counted: 64 MiB for the build alone, far
    // less than a table keyed by hashing would cost in time over hundreds of millions of look-ups.
    std::vector<uint32_t> listOf(size_t(1) << 24, kNoList);
    struct Tally {
        uint64_t bytes = 0;
        uint32_t last = kNoList;  // so that the first gap is the entry plus one
    };
    std::vector<Tally> tallies;
    std::vector<uint32_t> grams;
    for (size_t e = 0; e < count; ++e) {
        trigramsOf(folded(e), grams);
        for (uint32_t t : grams) {
            uint32_t& list = listOf[t];
            if (list == kNoList) {
                list = static_cast<uint32_t>(index.lists_.size());
                index.lists_.push_back({t, 0, 0});
                tallies.emplace_back();
            }
            Tally& tally = tallies[list];
            // Unsigned wrap from kNoList makes entry 5's first gap 6; later gaps are at least 1
            // because trigramsOf gives each trigram of an entry once.
            tally.bytes += gapBytes(static_cast<uint32_t>(e) - tally.last);
            tally.last = static_cast<uint32_t>(e);
            ++index.lists_[list].count;
        }
    }
    uint64_t total = 0;
    for (size_t l = 0; l < index.lists_.size(); ++l) {
        index.lists_[l].offset = total;
        total += tallies[l].bytes;
        tallies[l].bytes = index.lists_[l].offset;  // from here on: where the next gap goes
        tallies[l].last = kNoList;
    }
    index.data_.resize(total);
    // Relies on folded giving the same names as in the first pass, since the counted sizes fix
    // where each list ends.
    for (size_t e = 0; e < count; ++e) {
        trigramsOf(folded(e), grams);
        for (uint32_t t : grams) {
            Tally& tally = tallies[listOf[t]];
            uint32_t gap = static_cast<uint32_t>(e) - tally.last;
            tally.last = static_cast<uint32_t>(e);
            // Writes the low 7 bits first, with the high bit set on every byte but the last: 300
            // becomes 0xAC then 0x02.
            while (gap >= 0x80) {
                index.data_[tally.bytes++] = static_cast<uint8_t>(gap | 0x80);
                gap >>= 7;
            }
            index.data_[tally.bytes++] = static_cast<uint8_t>(gap);
        }
    }
    // Sorts only now, because listOf holds positions in first-appearance order until the second
    // pass is done.
    std::sort(index.lists_.begin(), index.lists_.end(),
              [](const List& a, const List& b) { return a.trigram < b.trigram; });
    index.lists_.shrink_to_fit();
    return index;
}

const NameTrigrams::List* NameTrigrams::find(uint32_t trigram) const {
    const auto at = std::lower_bound(lists_.begin(), lists_.end(), trigram,
                                     [](const List& l, uint32_t t) { return l.trigram < t; });
    return at != lists_.end() && at->trigram == trigram ? &*at : nullptr;
}

void NameTrigrams::decode(const List& list, std::vector<uint32_t>& out) const {
    out.resize(list.count);
    const uint8_t* p = data_.data() + list.offset;
    // Starts from kNoList so that the first gap, the entry plus one, wraps to the entry itself.
    uint32_t entry = kNoList;
    for (uint32_t i = 0; i < list.count; ++i) {
        uint32_t gap = 0;
        for (int shift = 0;; shift += 7) {
            const uint8_t b = *p++;
            gap |= uint32_t(b & 0x7f) << shift;
            if ((b & 0x80) == 0) break;
        }
        entry += gap;
        out[i] = entry;
    }
}

void NameTrigrams::intersect(const List& list, std::vector<uint32_t>& in) const {
    const uint8_t* p = data_.data() + list.offset;
    uint32_t entry = kNoList;
    size_t kept = 0, at = 0;
    // Both sides are ascending; in is compacted in place, and decoding stops once every entry of
    // in has been passed.
    for (uint32_t i = 0; i < list.count && at < in.size(); ++i) {
        uint32_t gap = 0;
        for (int shift = 0;; shift += 7) {
            const uint8_t b = *p++;
            gap |= uint32_t(b & 0x7f) << shift;
            if ((b & 0x80) == 0) break;
        }
        entry += gap;
        while (at < in.size() && in[at] < entry) ++at;
        if (at < in.size() && in[at] == entry) in[kept++] = in[at++];
    }
    in.resize(kept);
}

std::optional<std::vector<uint32_t>> NameTrigrams::candidates(const std::vector<std::string>& pieces,
                                                              bool* exact) const {
    if (exact) *exact = false;
    std::vector<uint32_t> grams, all;
    for (const std::string& piece : pieces) {
        trigramsOf(piece, grams);
        all.insert(all.end(), grams.begin(), grams.end());
    }
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    // With no piece of three bytes there is no trigram to look up, so nullopt leaves the answer to
    // a scan.
    if (all.empty()) return std::nullopt;
    std::vector<const List*> lists;
    for (uint32_t t : all) {
        const List* list = find(t);
        // A trigram no name holds: no name holds the piece.
        if (!list) return std::vector<uint32_t>();
        lists.push_back(list);
    }
    // Reading the shortest list first keeps the candidates few; with counts ascending, once one
    // list is past the limit every later one is too.
    std::sort(lists.begin(), lists.end(), [](const List* a, const List* b) { return a->count < b->count; });
    std::vector<uint32_t> out;
    decode(*lists.front(), out);
    for (size_t l = 1; l < lists.size() && !out.empty(); ++l) {
        // With 10 candidates the limit is 16*10+1024 = 1184 entries.
        if (lists[l]->count > kLongerListFactor * out.size() + kLongerListSlack) break;
        intersect(*lists[l], out);
    }
    // With only one trigram the decoded list was never narrowed, so it holds exactly the entries
    // with that trigram.
    if (exact) *exact = lists.size() == 1;
    return out;
}

// Counts capacity rather than size, since capacity is the memory held.
size_t NameTrigrams::bytes() const { return lists_.capacity() * sizeof(List) + data_.capacity(); }

}  // namespace trovander
