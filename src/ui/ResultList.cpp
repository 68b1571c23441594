#include "ResultList.h"

#include <QEvent>

namespace trovander {

ResultList::ResultList(QWidget* parent) : QTableView(parent) {
    setShowGrid(false);
    setWordWrap(false);
    // Tab leaves the list for the next control, as from any list; arrows move within it.
    setTabKeyNavigation(false);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    // One height for every row, never measured row by row.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    fitRowHeight();
}

void ResultList::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) fitRowHeight();
}

void ResultList::fitRowHeight() { verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 2); }

}  // namespace trovander
