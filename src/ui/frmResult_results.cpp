// The results window's own actions: the rows of a search shown before their look-ups end, the search box,
// sorting by a column off the window thread, New Search and End.
#include <QHeaderView>
#include <QScrollBar>
#include <algorithm>
#include <new>

#include "WindowSet.h"
#include "frmMain.h"
#include "frmResult.h"
#include "platform/ProgramEnd.h"
#include "results/CellText.h"
#include "service/IndexService.h"

namespace trovander {

void frmResult::lstResult_ColumnClick(int columnIndexFrom1) {
    // SortKey is the column's sub-item index; Sorted stays on from here. A new column sorts ascending, the
    // same column again turns the order round, as every list of files on the desktop does.
    const int column = columnIndexFrom1 - 1;
    if (column < 0 || column >= ResultsModel::ColumnCount) return;
    const Qt::SortOrder order = results_.sortColumn() == column && results_.sortOrder() == Qt::AscendingOrder
                                    ? Qt::DescendingOrder
                                    : Qt::AscendingOrder;
    // The column and direction are the list's from now on; the rows follow when their order is made.
    results_.applyOrder(results_.generation(), column, order, {});
    QHeaderView* header = lstResult->header();
    header->setSortIndicator(column, order);
    header->setSortIndicatorShown(true);
    sortWhenReady();
}

void frmResult::sortWhenReady() {
    if (sort_) sort_->cancel();
    sort_.reset();
    sortWaits_ = false;
    const int column = results_.sortColumn();
    if (column < 0 || results_.count() == 0) {
        showListState();
        return;
    }
    const bool byValue = column == ResultsModel::SizeColumn || column == ResultsModel::DateColumn;
    if (byValue && results_.lookUpsPending() > 0) {
        // Sizes and dates are read from the disk for this search: the sort takes them all, so it waits.
        sortWaits_ = true;
        showListState();
        return;
    }
    const uint64_t generation = results_.generation();
    const Qt::SortOrder order = results_.sortOrder();
    auto work = results_.orderWork(column, order);
    sort_ = services_.index->compute(
        this,
        [this, work = std::move(work), generation, column,
         order](const IndexService::Job& job) -> std::function<void()> {
            std::shared_ptr<std::vector<uint32_t>> viewOrder;
            try {
                viewOrder = std::make_shared<std::vector<uint32_t>>(work(job.flag()));
            } catch (const std::bad_alloc&) {
                // No memory for the order: the list stays as it is, and stops saying it sorts.
                return [this] { sortEnded(); };
            }
            return [this, viewOrder, generation, column, order] {
                results_.applyOrder(generation, column, order, std::move(*viewOrder));
                sortEnded();
            };
        });
    showListState();
}

void frmResult::sortEnded() {
    sort_.reset();
    showListState();
}

void frmResult::showListState() {
    QString state;
    if (!failure_.isEmpty()) {
        state = failure_;
    } else if (sortWaits_) {
        const bool sizes = results_.sortColumn() == ResultsModel::SizeColumn;
        state = QStringLiteral("Reading %1 to sort: %2 left")
                    .arg(sizes ? QStringLiteral("sizes") : QStringLiteral("dates"))
                    .arg(results_.lookUpsPending());
    } else if (sort_) {
        state = QStringLiteral("Sorting...");
    }
    if (lblListState->text() != state) lblListState->setText(state);
    lstResult->viewport()->setCursor(sortWaits_ || sort_ ? Qt::BusyCursor : Qt::ArrowCursor);
}

std::function<std::vector<uint32_t>(const ResultRows&)> frmResult::arrangement() const {
    return results_.arrangeFor(results_.sortColumn(), results_.sortOrder());
}

void frmResult::stopWork() {
    ++typedSerial_;
    for (IndexService::Job* job :
         {typed_.get(), static_cast<IndexService::Job*>(lookUps_.get()), sort_.get()})
        if (job) job->cancel();
    typed_.reset();
    lookUps_.reset();
    sort_.reset();
    sortWaits_ = false;
}

void frmResult::showAnswer(SearchAnswer&& answer, const QString& text) {
    stopWork();
    failure_.clear();
    lblListState->setToolTip(QString());
    if (txtSearch->text() != text) txtSearch->setText(text);
    if (answer.outcome == SearchAnswer::Outcome::Rows) {
        // In the sort column's order when the search made it; else as they came, until the sort below.
        const bool arranged = !answer.order.empty() || answer.rows.empty();
        results_.showRows(std::move(answer.rows), std::move(answer.order));
        lstResult->horizontalScrollBar()->setValue(0);
        startLookUps();
        if (results_.isSorted() && !arranged) sortWhenReady();
    } else {
        // Out of memory: nothing to show, and the count says so.
        results_.showRows(ResultRows());
    }
    lblSearchResult->setText(countCaption(results_.count()));
    if (!columnsFitted_ && isVisible() && results_.count() > 0) fitColumns();
    showListState();
}

std::vector<uint32_t> frmResult::rowsOnScreen() const {
    // From the first row in view (the top, after a new search) for the list's height in rows, and a few
    // more; the row height is the list's one height for every row.
    const int rowHeight = std::max(1, lstResult->verticalHeader()->defaultSectionSize());
    const int first = std::max(0, lstResult->rowAt(0));
    const int last = std::min(results_.count(), first + lstResult->viewport()->height() / rowHeight + 4);
    std::vector<uint32_t> stored;
    stored.reserve(static_cast<size_t>(std::max(last - first, 0)));
    for (int row = first; row < last; ++row) stored.push_back(results_.storedRowOf(row));
    return stored;
}

void frmResult::hurryLookUps() {
    if (lookUps_) lookUps_->hurry(rowsOnScreen());
}

void frmResult::startLookUps() {
    if (results_.lookUpsPending() == 0) return;
    const uint64_t generation = results_.generation();
    lookUps_ = services_.index->lookUp(
        results_.sharedRows(), rowsOnScreen(), this,
        [this, generation](std::vector<RowLookUp> found) {
            if (generation != results_.generation()) return;
            results_.applyLookUps(found);
            if (sortWaits_) showListState();
        },
        [this, generation](bool complete) { lookUpsEnded(generation, complete); });
}

void frmResult::lookUpsEnded(uint64_t generation, bool complete) {
    if (generation != results_.generation()) return;
    lookUps_.reset();
    if (complete && sortWaits_) sortWhenReady();
}

void frmResult::txtSearch_Change() { startTypedSearch(txtSearch->text()); }

void frmResult::txtSearch_KeyUp(int key) {
    // Enter, on the main keyboard or the keypad, searches whatever modifiers are held; no other key does.
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return;
    startTypedSearch(txtSearch->text());
}

void frmResult::startTypedSearch(const QString& text) {
    // The newer text wins: the search that runs is stopped, and its answer dropped if it comes anyway.
    stopWork();
    const uint64_t serial = typedSerial_;
    typed_ = services_.index->searchRows(
        text, this, {}, arrangement(),
        [this, serial, text](SearchAnswer answer) { typedAnswered(serial, text, std::move(answer)); });
    // New Search shows the search window with the text the list answers.
    windows_.main().txtSearch->setText(text);
}

void frmResult::typedAnswered(uint64_t serial, const QString& text, SearchAnswer answer) {
    if (serial != typedSerial_) return;
    typed_.reset();
    switch (answer.outcome) {
        case SearchAnswer::Outcome::Cancelled:
            return;
        case SearchAnswer::Outcome::Failed:
            // Never taken for a search without hits: the list goes, and the count says it could not be run.
            stopWork();
            results_.showRows(ResultRows());
            lblSearchResult->setText(QStringLiteral("The search could not be run"));
            failure_ = QString::fromStdString(answer.error->what());
            lblListState->setToolTip(failure_);
            showListState();
            return;
        case SearchAnswer::Outcome::Rows:
        case SearchAnswer::Outcome::OutOfMemory:
            showAnswer(std::move(answer), text);
            return;
    }
}

void frmResult::cmdNewSearch_Click() {
    // Only hidden: rows, count, selection and sort column stay until the next search replaces the rows.
    hide();
    windows_.main().show();
}

void frmResult::cmdClose_Click() { services_.end->endNow(); }

}  // namespace trovander
