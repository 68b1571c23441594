// The results window's own actions: sorting by a column, New Search and End.
#include <QHeaderView>

#include "WindowSet.h"
#include "frmMain.h"
#include "frmResult.h"
#include "platform/ProgramEnd.h"

namespace trovander {

void frmResult::lstResult_ColumnClick(int columnIndexFrom1) {
    // SortKey is the column's sub-item index; Sorted stays on from here. A new column sorts ascending, the
    // same column again turns the order round, as every list of files on the desktop does.
    const int column = columnIndexFrom1 - 1;
    const Qt::SortOrder order = results_.sortColumn() == column && results_.sortOrder() == Qt::AscendingOrder
                                    ? Qt::DescendingOrder
                                    : Qt::AscendingOrder;
    results_.sortByColumn(column, order);
    QHeaderView* header = lstResult->header();
    header->setSortIndicator(column, order);
    header->setSortIndicatorShown(true);
}

void frmResult::cmdNewSearch_Click() {
    // Only hidden: rows, count, selection and sort column stay until the next search replaces the rows.
    hide();
    windows_.main().show();
}

void frmResult::cmdClose_Click() { services_.end->endNow(); }

}  // namespace trovander
