#include "store/KeptOrders.h"

#include <QString>
#include <algorithm>
#include <numeric>
#include <string>

#include "store/NameArena.h"

namespace trovander {

namespace {

QString fromBytes(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

bool isAscii(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; });
}

// Every text's case-folded UTF-16 units and, where folding changed them, its own, in one buffer: comparing
// units as unsigned numbers is QString::compare's case-sensitive order, so the order is compareListTexts'
// without a QString per comparison. ASCII is folded here without a QString.
class Keys {
  public:
    void add(std::string_view bytes) {
        Key k{};
        k.folded = units_.size();
        if (isAscii(bytes)) {
            bool changed = false;
            for (char c : bytes) {
                const auto u = static_cast<char16_t>(static_cast<unsigned char>(c));
                const char16_t f = (u >= 'A' && u <= 'Z') ? static_cast<char16_t>(u + 32) : u;
                changed |= f != u;
                units_.push_back(f);
            }
            k.length = k.ownLength = static_cast<uint32_t>(bytes.size());
            k.own = k.folded;
            if (changed) {
                k.own = units_.size();
                for (char c : bytes) units_.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
            }
        } else {
            const QString text = fromBytes(bytes), folded = text.toCaseFolded();
            k.length = static_cast<uint32_t>(folded.size());
            k.ownLength = static_cast<uint32_t>(text.size());
            units_.insert(units_.end(), folded.utf16(), folded.utf16() + folded.size());
            k.own = k.folded;
            if (folded != text) {
                k.own = units_.size();
                units_.insert(units_.end(), text.utf16(), text.utf16() + text.size());
            }
        }
        uint64_t p = 0;
        for (uint32_t i = 0; i < 4; ++i) p = (p << 16) | (i < k.length ? units_[k.folded + i] : 0);
        k.prefix = p;
        keys_.push_back(k);
    }
    void reserve(size_t texts) { keys_.reserve(texts); }

    int compare(uint32_t a, uint32_t b) const {
        const Key &ka = keys_[a], &kb = keys_[b];
        if (ka.prefix != kb.prefix) return ka.prefix < kb.prefix ? -1 : 1;
        const int byFolded = view(ka.folded, ka.length).compare(view(kb.folded, kb.length));
        if (byFolded != 0) return byFolded;
        return view(ka.own, ka.ownLength).compare(view(kb.own, kb.ownLength));
    }

  private:
    struct Key {
        uint64_t prefix;  // the first four folded units, so that most comparisons touch no buffer
        size_t folded, own;
        uint32_t length, ownLength;
    };
    std::u16string_view view(size_t at, uint32_t length) const {
        return std::u16string_view(units_.data() + at, length);
    }
    std::vector<Key> keys_;
    std::vector<char16_t> units_;
};

// The place of each of count texts in their order, equal texts at one place; empty when cancel was set.
template <typename Text>
KeptOrders::Order orderOf(size_t count, Text text, const std::atomic<bool>& cancel) {
    Keys keys;
    keys.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        if ((i & 0xffff) == 0 && cancel.load(std::memory_order_relaxed)) return {};
        keys.add(text(i));
    }
    std::vector<uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0u);
    // A sort of millions of texts takes seconds: it ends early when the names are replaced meanwhile.
    struct Cancelled {};
    try {
        std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            if (cancel.load(std::memory_order_relaxed)) throw Cancelled{};
            // Equal texts in item order, so that a walk of the sorted items meets them as a stable sort
            // would.
            const int c = keys.compare(a, b);
            return c != 0 ? c < 0 : a < b;
        });
    } catch (const Cancelled&) {
        return {};
    }
    KeptOrders::Order out;
    out.ranks.resize(count);
    uint32_t rank = 0;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0 && keys.compare(order[i - 1], order[i]) != 0) ++rank;
        out.ranks[order[i]] = rank;
    }
    out.sorted = std::move(order);
    // Values (rank + 1) * spacing, the room before the first and after each kept for texts added later.
    out.spacing = static_cast<uint32_t>(UINT32_MAX / (uint64_t(rank) + 2));
    return out;
}

// Values in order for texts not among order's items (text(item) gives an item's): a text equal to an item
// takes its value; the texts that fall between two ranks (or before the first) take the values after the
// lower one's, one a distinct text, in their own order. None when a room is too small.
template <typename Text>
std::optional<std::vector<uint32_t>> valuesOf(const KeptOrders::Order& order, Text text,
                                              const std::vector<std::string_view>& texts) {
    struct Placed {
        uint32_t base;  // the value of the rank before, 0 before the first
        size_t index;
    };
    std::vector<uint32_t> values(texts.size());
    std::vector<Placed> between;
    for (size_t i = 0; i < texts.size(); ++i) {
        const auto at = std::partition_point(order.sorted.begin(), order.sorted.end(), [&](uint32_t item) {
            return compareListTexts(text(item), texts[i]) < 0;
        });
        if (at != order.sorted.end() && compareListTexts(text(*at), texts[i]) == 0) {
            values[i] = order.value(order.ranks[*at]);
            continue;
        }
        between.push_back({at == order.sorted.begin() ? 0 : order.value(order.ranks[*(at - 1)]), i});
    }
    std::sort(between.begin(), between.end(), [&](const Placed& a, const Placed& b) {
        if (a.base != b.base) return a.base < b.base;
        return compareListTexts(texts[a.index], texts[b.index]) < 0;
    });
    for (size_t i = 0, step = 0; i < between.size(); ++i) {
        const bool sameRoom = i > 0 && between[i - 1].base == between[i].base;
        if (!sameRoom)
            step = 1;
        else if (compareListTexts(texts[between[i - 1].index], texts[between[i].index]) != 0)
            ++step;
        if (step >= order.spacing) return std::nullopt;
        values[between[i].index] = between[i].base + static_cast<uint32_t>(step);
    }
    return values;
}

}  // namespace

int compareListTexts(std::string_view a, std::string_view b) {
    const QString qa = fromBytes(a), qb = fromBytes(b);
    const int folded = QString::compare(qa.toCaseFolded(), qb.toCaseFolded(), Qt::CaseSensitive);
    return folded != 0 ? folded : QString::compare(qa, qb, Qt::CaseSensitive);
}

std::shared_ptr<const KeptOrders> KeptOrders::build(const NameArena& arena, const std::atomic<bool>& cancel) {
    auto orders = std::make_shared<KeptOrders>();
    orders->paths_ = orderOf(
        arena.folderCount(), [&](size_t place) { return arena.pathOfPlace(place); }, cancel);
    if (cancel.load()) return nullptr;
    orders->names_ = orderOf(
        arena.size(), [&](size_t entry) { return arena.name(entry); }, cancel);
    if (cancel.load()) return nullptr;
    return orders;
}

std::optional<std::vector<uint32_t>> KeptOrders::nameValuesOf(
    const NameArena& arena, const std::vector<std::string_view>& texts) const {
    return valuesOf(
        names_, [&](uint32_t entry) { return arena.name(entry); }, texts);
}

std::optional<std::vector<uint32_t>> KeptOrders::pathValuesOf(
    const NameArena& arena, const std::vector<std::string_view>& texts) const {
    return valuesOf(
        paths_, [&](uint32_t place) { return arena.pathOfPlace(place); }, texts);
}

size_t KeptOrders::bytes() const {
    return sizeof(*this) + (names_.ranks.capacity() + names_.sorted.capacity() + paths_.ranks.capacity() +
                            paths_.sorted.capacity()) *
                               sizeof(uint32_t);
}

}  // namespace trovander
