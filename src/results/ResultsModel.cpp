#include "results/ResultsModel.h"

#include <QMimeData>
#include <QSet>
#include <algorithm>
#include <numeric>
#include <string_view>

#include "platform/Launcher.h"
#include "platform/WorkPool.h"
#include "results/CellText.h"
#include "results/Opener.h"
#include "store/KeptOrders.h"
#include "store/NameArena.h"

namespace trovander {

namespace {
const QString& folderText() {
    static const QString text = QStringLiteral("Folder");
    return text;
}
QString fromBytes(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
}  // namespace

int compareCellTexts(const QString& a, const QString& b) {
    const int folded = QString::compare(a.toCaseFolded(), b.toCaseFolded(), Qt::CaseSensitive);
    return folded != 0 ? folded : QString::compare(a, b, Qt::CaseSensitive);
}

ResultsModel::ResultsModel(QObject* parent) : QAbstractTableModel(parent) {}

void ResultsModel::clear() {
    beginResetModel();
    rows_ = std::make_shared<ResultRows>();
    looked_ = std::make_shared<LookedCells>();
    pending_ = 0;
    ++generation_;
    order_.clear();
    order_.shrink_to_fit();
    endResetModel();
}

void ResultsModel::append(ResultRows&& rows) {
    if (rows.empty()) return;
    const bool sorted = isSorted();
    const int first = count();
    if (sorted) {
        beginResetModel();
    } else {
        beginInsertRows(QModelIndex(), first, first + static_cast<int>(rows.size()) - 1);
    }
    // Rows that a look-up or a sort still reads are never changed: those get a copy.
    if (rows_.use_count() > 1) rows_ = std::make_shared<ResultRows>(*rows_);
    if (looked_.use_count() > 1) looked_ = std::make_shared<LookedCells>(*looked_);
    const size_t before = rows_->size();
    rows_->append(std::move(rows));
    looked_->reserve(rows_->size());
    for (size_t i = before; i < rows_->size(); ++i) {
        const bool found = rows_->kind(i) == ResultRows::Kind::File;
        looked_->push_back({found ? rows_->sizeBytes(i) + 1 : kGone, found ? rows_->modifiedSecs(i) : 0});
    }
    ++generation_;
    if (sorted) {
        order_ = orderWork(sortColumn_, sortOrder_)(nullptr);
        endResetModel();
    } else {
        endInsertRows();
    }
}

void ResultsModel::showRows(ResultRows&& rows, std::vector<uint32_t> order) {
    beginResetModel();
    rows_ = std::make_shared<ResultRows>(std::move(rows));
    // Every cell pending (kPending is the zero new memory has), a folder's too until its row comes back
    // from the look-ups: nothing here walks the rows.
    looked_ = std::make_shared<LookedCells>(rows_->size());
    pending_ = rows_->size();
    ++generation_;
    order_ = order.size() == rows_->size() ? std::move(order) : std::vector<uint32_t>();
    endResetModel();
}

void ResultsModel::applyLookUps(const std::vector<RowLookUp>& found) {
    if (found.empty()) return;
    LookedCells& looked = *looked_;
    for (const RowLookUp& r : found) {
        if (r.row >= looked.size() || looked[r.row].state != kPending) continue;
        looked[r.row] = r.found ? Looked{r.sizeBytes + 1, r.modifiedSecs} : Looked{kGone, 0};
        --pending_;
    }
    // One update for the whole slice: the view repaints the cells it shows, whichever rows they are.
    Q_EMIT dataChanged(index(0, SizeColumn), index(count() - 1, DateColumn), {Qt::DisplayRole});
}

ResultRows::Kind ResultsModel::storedKind(size_t stored) const {
    if (rows_->kind(stored) == ResultRows::Kind::Folder) return ResultRows::Kind::Folder;
    return (*looked_)[stored].found() ? ResultRows::Kind::File : ResultRows::Kind::FileNotFound;
}

QString ResultsModel::storedText(size_t stored, int column) const {
    const ResultRows::Kind kind = storedKind(stored);
    switch (column) {
        case NameColumn:
            return fromBytes(rows_->name(stored));
        case FolderColumn:
            return fromBytes(rows_->folder(stored));
        case SizeColumn:
            if (kind == ResultRows::Kind::File)
                return advFileLen(static_cast<double>((*looked_)[stored].sizeBytes()));
            if (kind == ResultRows::Kind::Folder) return folderText();
            return {};
        case DateColumn:
            if (kind == ResultRows::Kind::File) return DateText().formatSecs((*looked_)[stored].modifiedSecs);
            return {};
        default:
            return {};
    }
}

QString ResultsModel::cellText(int row, int column) const {
    if (row < 0 || row >= rowCount()) return {};
    return storedText(storedRow(row), column);
}

ResultRows::Kind ResultsModel::kind(int row) const {
    if (row < 0 || row >= rowCount()) return ResultRows::Kind::FileNotFound;
    return storedKind(storedRow(row));
}

QByteArray ResultsModel::nameBytes(int row) const {
    if (row < 0 || row >= rowCount()) return {};
    const std::string_view name = rows_->name(storedRow(row));
    return QByteArray(name.data(), static_cast<qsizetype>(name.size()));
}

QByteArray ResultsModel::folderBytes(int row) const {
    if (row < 0 || row >= rowCount()) return {};
    const std::string_view folder = rows_->folder(storedRow(row));
    return QByteArray(folder.data(), static_cast<qsizetype>(folder.size()));
}

namespace {

// Sort keys of many texts, folded once: each text's case-folded UTF-16 units and, where folding changed
// them, its own units, all in one buffer. Comparing units as unsigned numbers is QString::compare's
// case-sensitive order, so the order is compareCellTexts' without a QString per comparison.
class SortKeys {
  public:
    void reserve(size_t texts, size_t units) {
        keys_.reserve(texts);
        units_.reserve(units);
    }
    // UTF-8 bytes (stored names and folders); ASCII is folded here without a QString.
    void addBytes(std::string_view bytes) {
        const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; });
        if (!ascii) {
            addText(fromBytes(bytes));
            return;
        }
        Key k{};
        k.folded = static_cast<uint32_t>(units_.size());
        k.length = static_cast<uint32_t>(bytes.size());
        bool changed = false;
        for (char c : bytes) {
            const auto u = static_cast<char16_t>(static_cast<unsigned char>(c));
            const char16_t f = (u >= 'A' && u <= 'Z') ? static_cast<char16_t>(u + 32) : u;
            changed |= f != u;
            units_.push_back(f);
        }
        k.own = k.folded;
        if (changed) {
            k.own = static_cast<uint32_t>(units_.size());
            for (char c : bytes) units_.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
        }
        push(k);
    }
    void addText(const QString& text) {
        const QString folded = text.toCaseFolded();
        Key k{};
        k.folded = static_cast<uint32_t>(units_.size());
        k.length = static_cast<uint32_t>(folded.size());
        k.ownLength = static_cast<uint32_t>(text.size());
        units_.insert(units_.end(), folded.utf16(), folded.utf16() + folded.size());
        k.own = k.folded;
        if (folded != text) {
            k.own = static_cast<uint32_t>(units_.size());
            units_.insert(units_.end(), text.utf16(), text.utf16() + text.size());
        }
        keys_.push_back(k);
        setPrefix(keys_.back());
    }
    size_t size() const { return keys_.size(); }

    bool less(uint32_t a, uint32_t b) const {
        const Key &ka = keys_[a], &kb = keys_[b];
        if (ka.prefix != kb.prefix) return ka.prefix < kb.prefix;
        const int byFolded = std::u16string_view(units_.data() + ka.folded, ka.length)
                                 .compare(std::u16string_view(units_.data() + kb.folded, kb.length));
        if (byFolded != 0) return byFolded < 0;
        return std::u16string_view(units_.data() + ka.own, ka.ownLength)
                   .compare(std::u16string_view(units_.data() + kb.own, kb.ownLength)) < 0;
    }

  private:
    struct Key {
        uint64_t prefix;  // the first four folded units, so that most comparisons touch no buffer
        uint32_t folded, length, own, ownLength;
    };
    void push(Key k) {
        k.ownLength = k.length;
        keys_.push_back(k);
        setPrefix(keys_.back());
    }
    void setPrefix(Key& k) const {
        uint64_t p = 0;
        for (uint32_t i = 0; i < 4; ++i) p = (p << 16) | (i < k.length ? units_[k.folded + i] : 0);
        k.prefix = p;
    }
    std::vector<Key> keys_;
    std::vector<char16_t> units_;
};

// Thrown out of a sort that was stopped; it never leaves textOrder.
struct SortStopped {};

// The keys' order; every 4096th comparison looks whether the sort was stopped, so that a sort nobody waits
// for any more gives its threads back within a millisecond or so.
class StoppableLess {
  public:
    StoppableLess(const SortKeys& keys, const std::atomic<bool>* stop) : keys_(&keys), stop_(stop) {}
    bool operator()(uint32_t a, uint32_t b) {
        if (stop_ && (++count_ & 4095) == 0 && stop_->load(std::memory_order_relaxed)) throw SortStopped{};
        return keys_->less(a, b);
    }

  private:
    const SortKeys* keys_;
    const std::atomic<bool>* stop_;
    uint32_t count_ = 0;
};

// The distinct texts in order, on as many of pool's threads as pay: two sorted halves, then one merge.
std::vector<uint32_t> orderOf(const SortKeys& keys, WorkPool* pool, const std::atomic<bool>* stop) {
    std::vector<uint32_t> byText(keys.size());
    std::iota(byText.begin(), byText.end(), 0u);
    const StoppableLess less(keys, stop);
    constexpr size_t kTextsPerThread = 65536;
    if (byText.size() < 2 * kTextsPerThread || WorkPool::width(pool) < 2) {
        std::sort(byText.begin(), byText.end(), less);
        return byText;
    }
    const auto middle = byText.begin() + static_cast<std::ptrdiff_t>(byText.size() / 2);
    WorkPool::run(pool, 2, [&](size_t half) {
        if (half == 0)
            std::sort(byText.begin(), middle, less);
        else
            std::sort(middle, byText.end(), less);
    });
    std::inplace_merge(byText.begin(), middle, byText.end(), less);
    return byText;
}

}  // namespace

namespace {

// The view order by name or folder text, for rows without kept orders: each row gets the id of its cell
// text; rows with the same folder share one text, so only the distinct texts are made and compared.
std::vector<uint32_t> textOrder(const ResultRows& rows, bool byName, bool descending, WorkPool* pool,
                                const std::atomic<bool>* stop) {
    const size_t n = rows.size();
    SortKeys keys;
    std::vector<uint32_t> textOf(n);
    if (byName) {
        // About the bytes of a name a row; rows of the names in memory hold theirs elsewhere.
        constexpr size_t kNameBytes = 24;
        keys.reserve(n, std::max(rows.byteCount(), n * kNameBytes));
        for (size_t i = 0; i < n; ++i) {
            if (stop && (i & 0xffff) == 0 && stop->load(std::memory_order_relaxed)) return {};
            keys.addBytes(rows.name(i));
            textOf[i] = static_cast<uint32_t>(i);
        }
    } else {
        // Only the folders the rows are in: rows of the names in memory index every folder of the index.
        std::vector<uint32_t> keyOf(rows.folderCount(), UINT32_MAX);
        for (size_t i = 0; i < n; ++i) {
            uint32_t& key = keyOf[rows.folderIndex(i)];
            if (key == UINT32_MAX) {
                key = static_cast<uint32_t>(keys.size());
                keys.addBytes(rows.folderAt(rows.folderIndex(i)));
            }
            textOf[i] = key;
        }
    }

    // Rank the distinct texts; equal texts share a rank. Descending turns the ranks round.
    std::vector<uint32_t> byText;
    try {
        byText = orderOf(keys, pool, stop);
    } catch (const SortStopped&) {
        return {};
    }
    std::vector<uint32_t> rank(keys.size());
    uint32_t ranks = 0;
    for (size_t k = 0; k < byText.size(); ++k) {
        if (k > 0 && keys.less(byText[k - 1], byText[k])) ++ranks;
        rank[byText[k]] = ranks;
    }
    if (descending)
        for (uint32_t& r : rank) r = ranks - r;

    // A counting sort by rank is stable: rows with equal texts keep the order in which they came.
    std::vector<uint32_t> start(static_cast<size_t>(ranks) + 2, 0);
    for (size_t i = 0; i < n; ++i) ++start[rank[textOf[i]] + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<uint32_t> order(n);
    for (size_t i = 0; i < n; ++i) order[start[rank[textOf[i]]]++] = static_cast<uint32_t>(i);
    return order;
}

// The name order of rows that are all entries of the names in memory, in ascending entry order, and many:
// one walk of the kept name order picks the rows out. Equal names lie in entry order there, so that rows
// with equal names keep their order, as a stable sort keeps it, in either direction.
std::vector<uint32_t> walkNameOrder(const ResultRows& rows, const KeptOrders::Order& names, bool descending) {
    constexpr uint32_t kNoRow = UINT32_MAX;
    const std::vector<uint32_t>& entries = rows.arenaEntries();
    std::vector<uint32_t> rowOf(names.ranks.size(), kNoRow);
    for (size_t row = 0; row < entries.size(); ++row) rowOf[entries[row]] = static_cast<uint32_t>(row);
    std::vector<uint32_t> order;
    order.reserve(entries.size());
    const std::vector<uint32_t>& sorted = names.sorted;
    if (!descending) {
        for (const uint32_t e : sorted)
            if (rowOf[e] != kNoRow) order.push_back(rowOf[e]);
        return order;
    }
    // From the last name back, each run of equal names forwards.
    for (size_t end = sorted.size(); end > 0;) {
        size_t begin = end - 1;
        const uint32_t rank = names.ranks[sorted[begin]];
        while (begin > 0 && names.ranks[sorted[begin - 1]] == rank) --begin;
        for (size_t k = begin; k < end; ++k)
            if (rowOf[sorted[k]] != kNoRow) order.push_back(rowOf[sorted[k]]);
        end = begin;
    }
    return order;
}

// The path order of rows that are all entries of the names in memory: one counting pass over the ranks of
// their folders' paths, stable.
std::vector<uint32_t> countPathOrder(const ResultRows& rows, const KeptOrders::Order& paths,
                                     bool descending) {
    const NameArena& arena = *rows.arena();
    const std::vector<uint32_t>& entries = rows.arenaEntries();
    const size_t ranks = paths.sorted.empty() ? 0 : size_t(paths.ranks[paths.sorted.back()]) + 1;
    std::vector<uint32_t> start(ranks + 1, 0);
    auto bucket = [&](uint32_t entry) {
        const uint32_t rank = paths.ranks[arena.folderPlace(entry)];
        return descending ? static_cast<uint32_t>(ranks - 1 - rank) : rank;
    };
    for (const uint32_t e : entries) ++start[bucket(e) + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<uint32_t> order(entries.size());
    for (size_t row = 0; row < entries.size(); ++row)
        order[start[bucket(entries[row])]++] = static_cast<uint32_t>(row);
    return order;
}

// The view order by the engine's kept positions: no text is compared. Descending turns the keys round.
std::vector<uint32_t> keptOrder(const ResultRows& rows, bool byName, bool descending) {
    // Rows that are all the arena's walk its orders; a few rows (a tenth of the index or less) cost less
    // to sort by their places than a walk of every entry.
    const KeptOrders* kept = rows.keptOrders();
    if (kept && rows.arenaRowCount() == rows.size() && rows.size() * 10 >= kept->names().ranks.size()) {
        if (!byName) return countPathOrder(rows, kept->paths(), descending);
        const std::vector<uint32_t>& entries = rows.arenaEntries();
        if (std::is_sorted(entries.begin(), entries.end()))
            return walkNameOrder(rows, kept->names(), descending);
    }
    std::vector<uint32_t> keys(rows.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        const uint32_t key = byName ? rows.nameOrder(i) : rows.pathOrder(i);
        keys[i] = descending ? ~key : key;
    }
    return orderByKeys(keys);
}

// The rows ordered by a 64-bit key each, ties in the order given: a stable radix sort, 16 bits a pass,
// the passes where every key has the same digit left out.
void orderByWideKeys(std::vector<uint32_t>& rows, const std::vector<uint64_t>& keyOfRow) {
    uint64_t differ = 0;
    if (!rows.empty()) {
        const uint64_t first = keyOfRow[rows.front()];
        for (const uint32_t row : rows) differ |= keyOfRow[row] ^ first;
    }
    std::vector<uint32_t> next(rows.size());
    std::vector<uint32_t> start(65537);
    for (int shift = 0; shift < 64; shift += 16) {
        if (((differ >> shift) & 0xFFFF) == 0) continue;
        std::fill(start.begin(), start.end(), 0);
        for (const uint32_t row : rows) ++start[((keyOfRow[row] >> shift) & 0xFFFF) + 1];
        std::partial_sum(start.begin(), start.end(), start.begin());
        for (const uint32_t row : rows) next[start[(keyOfRow[row] >> shift) & 0xFFFF]++] = row;
        rows.swap(next);
    }
}

}  // namespace

std::vector<uint32_t> orderByKeys(const std::vector<uint32_t>& keys) {
    // Two stable passes of 16 bits each, the low half first.
    const size_t n = keys.size();
    std::vector<uint32_t> order(n), next(n);
    std::iota(order.begin(), order.end(), 0u);
    for (const int shift : {0, 16}) {
        std::vector<uint32_t> start(65537, 0);
        for (size_t i = 0; i < n; ++i) ++start[((keys[i] >> shift) & 0xFFFF) + 1];
        std::partial_sum(start.begin(), start.end(), start.begin());
        for (const uint32_t row : order) next[start[(keys[row] >> shift) & 0xFFFF]++] = row;
        order.swap(next);
    }
    return order;
}

std::function<std::vector<uint32_t>(const std::atomic<bool>*)> ResultsModel::orderWork(
    int column, Qt::SortOrder order) const {
    const bool descending = order == Qt::DescendingOrder;
    if (column == NameColumn || column == FolderColumn) {
        return [rows = std::shared_ptr<const ResultRows>(rows_), byName = column == NameColumn, descending,
                pool = pool_](const std::atomic<bool>* stop) {
            return rows->hasKeptOrders() ? keptOrder(*rows, byName, descending)
                                         : textOrder(*rows, byName, descending, pool, stop);
        };
    }
    return [rows = std::shared_ptr<const ResultRows>(rows_),
            looked = std::shared_ptr<const LookedCells>(looked_), size = column == SizeColumn,
            descending](const std::atomic<bool>*) {
        // Folders first, then the files found by their byte count or time of last change, then the files
        // that were gone (or not looked up), whichever way the values run: the two kinds without a value stay
        // at their own ends.
        const size_t n = rows->size();
        std::vector<uint32_t> out, found, gone;
        out.reserve(n);
        found.reserve(n);
        // Each found row's value as an unsigned key from the least value up (from the greatest down when
        // descending); ties keep their arrival order.
        std::vector<uint64_t> key(n);
        int64_t least = INT64_MAX, most = INT64_MIN;
        for (size_t i = 0; i < n; ++i) {
            const auto row = static_cast<uint32_t>(i);
            const Looked& l = (*looked)[i];
            if (rows->kind(i) == ResultRows::Kind::Folder) {
                out.push_back(row);
            } else if (l.found()) {
                const int64_t value = size ? l.sizeBytes() : l.modifiedSecs;
                least = std::min(least, value);
                most = std::max(most, value);
                found.push_back(row);
            } else {
                gone.push_back(row);
            }
        }
        for (const uint32_t row : found) {
            const Looked& l = (*looked)[row];
            const int64_t value = size ? l.sizeBytes() : l.modifiedSecs;
            key[row] = descending ? static_cast<uint64_t>(most) - static_cast<uint64_t>(value)
                                  : static_cast<uint64_t>(value) - static_cast<uint64_t>(least);
        }
        orderByWideKeys(found, key);
        out.insert(out.end(), found.begin(), found.end());
        out.insert(out.end(), gone.begin(), gone.end());
        return out;
    };
}

std::function<std::vector<uint32_t>(const ResultRows&)> ResultsModel::arrangeFor(int column,
                                                                                 Qt::SortOrder order) const {
    if (column != NameColumn && column != FolderColumn) return {};
    // Only a radix sort of kept positions is quick enough to hold the rows back for; a text sort follows
    // once the rows are on screen.
    return
        [byName = column == NameColumn, descending = order == Qt::DescendingOrder](const ResultRows& rows) {
            return rows.hasKeptOrders() ? keptOrder(rows, byName, descending) : std::vector<uint32_t>();
        };
}

void ResultsModel::sortByColumn(int column, Qt::SortOrder order) {
    if (column < 0 || column >= ColumnCount) return;
    applyOrder(generation_, column, order,
               rows_->empty() ? std::vector<uint32_t>() : orderWork(column, order)(nullptr));
}

void ResultsModel::applyOrder(uint64_t generation, int column, Qt::SortOrder order,
                              std::vector<uint32_t> viewOrder) {
    if (column < 0 || column >= ColumnCount) return;
    sortColumn_ = column;
    sortOrder_ = order;
    if (generation != generation_ || rows_->empty() || viewOrder.size() != rows_->size()) return;
    setOrder(std::move(viewOrder));
}

void ResultsModel::setOrder(std::vector<uint32_t> viewOrder) {
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<size_t> storedBefore;
    storedBefore.reserve(static_cast<size_t>(before.size()));
    for (const QModelIndex& index : before) storedBefore.push_back(storedRow(index.row()));

    order_ = std::move(viewOrder);

    if (!before.isEmpty()) {
        std::vector<uint32_t> viewOf(order_.size());
        for (size_t v = 0; v < order_.size(); ++v) viewOf[order_[v]] = static_cast<uint32_t>(v);
        QModelIndexList after;
        after.reserve(before.size());
        for (qsizetype k = 0; k < before.size(); ++k)
            after.push_back(
                index(static_cast<int>(viewOf[storedBefore[static_cast<size_t>(k)]]), before[k].column()));
        changePersistentIndexList(before, after);
    }
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ResultsModel::sort(int column, Qt::SortOrder order) { sortByColumn(column, order); }

int ResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_->size());
}

int ResultsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.model() != this || role != Qt::DisplayRole) return {};
    return cellText(index.row(), index.column());
}

Qt::ItemFlags ResultsModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid()) flags |= Qt::ItemIsDragEnabled;
    return flags;
}

QStringList ResultsModel::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

QList<QByteArray> ResultsModel::fullPaths(const QList<int>& rows) const {
    QList<QByteArray> paths;
    QSet<int> seen;
    for (const int row : rows) {
        if (row < 0 || row >= rowCount() || seen.contains(row)) continue;
        seen.insert(row);
        paths.append(fullPath(folderBytes(row), nameBytes(row)));
    }
    return paths;
}

QMimeData* ResultsModel::mimeData(const QModelIndexList& indexes) const {
    QList<int> rows;
    for (const QModelIndex& index : indexes) rows.append(index.row());
    const QList<QByteArray> paths = fullPaths(rows);
    if (paths.isEmpty()) return nullptr;
    // Written as bytes, not through QUrl, so that a name that is not UTF-8 keeps its bytes.
    QByteArray list;
    for (const QByteArray& path : paths) list += fileUrl(path) + "\r\n";
    auto* data = new QMimeData;
    data->setData(QStringLiteral("text/uri-list"), list);
    return data;
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* const headers[] = {"File Name", "File Path", "Size", "Date Modified"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(headers[section]) : QVariant();
}

}  // namespace trovander
