// The results list's cells as the user can read them: a path too long for its column loses its middle, not
// its end (where the folder that holds the entry is named), and any cell cut short shows whole as its
// tooltip.
#pragma once

#include <QStyledItemDelegate>

namespace trovander {

class CutCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    // Cells of middleColumn are cut in the middle; the others at their end, as the list cuts them.
    CutCellDelegate(int middleColumn, QObject* parent);

    // Whether the cell's text, drawn in option's rectangle, is cut short.
    bool isCut(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

  private:
    int middleColumn_;
};

}  // namespace trovander
