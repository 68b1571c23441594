// The results list as a model: one row per hit, four text cells (name, folder, size text or "Folder", date).
// Rows are stored compactly (names in one byte arena, each distinct folder once, size
// and time as numbers); cell texts are made when a cell is shown or sorted.
#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "search/ResultRows.h"
#include "search/Search.h"

namespace trovander {

class WorkPool;

class ResultsModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { NameColumn = 0, FolderColumn = 1, SizeColumn = 2, DateColumn = 3, ColumnCount = 4 };

    explicit ResultsModel(QObject* parent = nullptr);

    // ListItems: clear, add a row, count.
    void clear();
    // Adds rows at once (after the rows already there), their files looked up as far as the rows say. Names
    // and folders are the stored bytes: shown with replacement characters where they are not UTF-8, kept
    // as they are for opening. A sorted list sorts them in at once, on the calling thread.
    void append(ResultRows&& rows);
    // The rows of a new search in place of the old, with no file looked up yet: their size and date cells
    // stay empty until applyLookUps brings them. order, when not empty, is the view order of the sort
    // column (arrangeFor); otherwise the rows show as they came until the next applyOrder.
    void showRows(ResultRows&& rows, std::vector<uint32_t> order = {});
    int count() const { return rowCount(); }

    // The rows as they are now, for look-ups and sorts on other threads: nobody changes them.
    std::shared_ptr<const ResultRows> sharedRows() const { return rows_; }
    // Bumped by every change of the rows: an order or look-up made for older rows is dropped.
    uint64_t generation() const { return generation_; }
    // What a slice of look-ups of the current rows found; each filled cell is shown, in one update.
    void applyLookUps(const std::vector<RowLookUp>& found);
    // Rows whose look-up has not come yet (a folder's too, which has nothing to look up).
    size_t lookUpsPending() const { return pending_; }
    // The stored row behind a view row.
    uint32_t storedRowOf(int row) const { return static_cast<uint32_t>(storedRow(row)); }

    // Cells as the list shows and sorts them.
    QString cellText(int row, int column) const;
    // What the row stands for, whatever its cells say; FileNotFound off the rows, and for a file whose
    // look-up has not come yet.
    ResultRows::Kind kind(int row) const;
    // The stored bytes behind the name and folder cells.
    QByteArray nameBytes(int row) const;
    QByteArray folderBytes(int row) const;

    // SortKey = column, Sorted = true: orders the rows by that column in the given direction and keeps
    // later rows in that order. Nothing turns sorting off again. Names and folders order as texts; sizes
    // by their byte count and dates by the time of last change, with folders first and files that were
    // gone last in either direction. Rows that compare equal keep the order in which they came. On the
    // calling thread; a window uses orderWork and applyOrder instead.
    void sortByColumn(int column, Qt::SortOrder order = Qt::AscendingOrder);
    bool isSorted() const { return sortColumn_ >= 0; }
    int sortColumn() const { return sortColumn_; }
    Qt::SortOrder sortOrder() const { return sortOrder_; }
    // The view order of the current rows by column, as work for another thread: it holds what it reads,
    // so the model may change meanwhile. Sizes and dates are those looked up when it is made. When stop,
    // given, turns true, a text sort ends early with no order.
    std::function<std::vector<uint32_t>(const std::atomic<bool>* stop)> orderWork(int column,
                                                                                  Qt::SortOrder order) const;
    // The order orderWork made, shown, unless the rows changed since (generation): the sort column and
    // direction are set either way.
    void applyOrder(uint64_t generation, int column, Qt::SortOrder order, std::vector<uint32_t> viewOrder);
    // For a search's rows before they are shown (on the thread that gathers them): their view order by
    // the name or folder column where the rows have kept orders; nothing otherwise (a text sort, or the
    // values the look-ups bring, follow once the rows are on screen).
    std::function<std::vector<uint32_t>(const ResultRows&)> arrangeFor(int column, Qt::SortOrder order) const;
    // The threads a sort of many texts splits its work over from now on; null (the start): the caller's
    // alone. The pool must outlive the model, or be taken back first.
    void useWorkPool(WorkPool* pool) { pool_ = pool; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Rows can be dragged out as their files: text/uri-list with file: URLs that keep the names' bytes.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }
    // The full paths of the given view rows, in the order given, each row once.
    QList<QByteArray> fullPaths(const QList<int>& rows) const;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  private:
    // A row's look-up: 0 while it has not come (the zero the system gives new memory), kGone when the
    // file was not found, else its size in bytes plus one; and its time of last change. Left unset when
    // made, so that a million pending rows cost nothing to make.
    struct Looked {
        int64_t state;
        int64_t modifiedSecs;
        bool found() const { return state > 0; }
        int64_t sizeBytes() const { return state - 1; }
    };
    static constexpr int64_t kPending = 0;
    static constexpr int64_t kGone = -1;
    // Memory the system gives zeroed, its cells left as given: new rows are pending at no cost.
    template <class T>
    struct ZeroedAllocator {
        using value_type = T;
        ZeroedAllocator() = default;
        template <class U>
        ZeroedAllocator(const ZeroedAllocator<U>&) {}
        T* allocate(size_t n) {
            void* p = std::calloc(n, sizeof(T));
            if (!p) throw std::bad_alloc();
            return static_cast<T*>(p);
        }
        void deallocate(T* p, size_t) { std::free(p); }
        template <class U>
        void construct(U* p) noexcept {
            ::new (static_cast<void*>(p)) U;
        }
        template <class U, class... Args>
        void construct(U* p, Args&&... args) {
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
        }
        bool operator==(const ZeroedAllocator&) const { return true; }
    };
    using LookedCells = std::vector<Looked, ZeroedAllocator<Looked>>;

    size_t storedRow(int row) const { return order_.empty() ? static_cast<size_t>(row) : order_[row]; }
    QString storedText(size_t stored, int column) const;
    ResultRows::Kind storedKind(size_t stored) const;
    void setOrder(std::vector<uint32_t> viewOrder);

    std::shared_ptr<ResultRows> rows_ = std::make_shared<ResultRows>();
    // One per stored row; written on the model's thread alone, read by a sort only once every look-up is in.
    std::shared_ptr<LookedCells> looked_ = std::make_shared<LookedCells>();
    size_t pending_ = 0;
    uint64_t generation_ = 0;
    std::vector<uint32_t> order_;  // view row -> stored row while sorted
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    WorkPool* pool_ = nullptr;
};

// The list's text order: letter case counts only between texts that are otherwise equal.
int compareCellTexts(const QString& a, const QString& b);

// The rows ordered by a key each (kept-order positions): a stable radix sort of the keys, no text compared.
std::vector<uint32_t> orderByKeys(const std::vector<uint32_t>& keys);

}  // namespace trovander
