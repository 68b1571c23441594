/*
 * Draws the results list's cells so that one chosen column loses the middle of a text too long for
 * it, and shows a cell's whole text as a tooltip only when its drawn text does not fit.
 * initStyleOption sets the elide mode by column. isCut runs that same setup on a copy of the
 * view's option and compares the text's width with the room the style gives it. helpEvent asks
 * isCut on each tooltip request.
 */
#include "CutCellDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QStyle>
#include <QToolTip>

namespace trovander {

CutCellDelegate::CutCellDelegate(int middleColumn, QObject* parent)
    : QStyledItemDelegate(parent), middleColumn_(middleColumn) {}

void CutCellDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.column() == middleColumn_) option->textElideMode = Qt::ElideMiddle;
}

bool CutCellDelegate::isCut(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // Works on a copy so the caller's option is left as it was; once filled, the copy carries the
    // text, font and widget.
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    if (cell.text.isEmpty()) return false;
    const QWidget* widget = cell.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    // The rectangle the style draws the text in, less the margins it keeps on either side.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, widget);
    const int room = textRect.width() - 2 * margin;
    // For example, a 300-pixel text rectangle with a margin of 3 leaves 294 pixels of room.
    return cell.fontMetrics.horizontalAdvance(cell.text) > room;
}

bool CutCellDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event == nullptr || event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    if (isCut(option, index)) {
        QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(), view->viewport(),
                           option.rect);
    } else {
        QToolTip::hideText();
    }
    // Handled either way: a cell that fits gets no tooltip, and one still up from another cell is
    // hidden.
    return true;
}

}  // namespace trovander
