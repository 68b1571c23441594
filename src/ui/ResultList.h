// The results list: a table view over the results model, drawn as a plain list of rows (no grid, no row
// numbers). A table view, not a tree view: a tree view lays out an item for every row at each reset, sort
// and change of many cells, tens of milliseconds for a million rows; a table view only measures the rows
// it shows.
#pragma once

#include <QHeaderView>
#include <QTableView>

namespace trovander {

class ResultList : public QTableView {
    Q_OBJECT
  public:
    explicit ResultList(QWidget* parent = nullptr);

    // The column headers (the clickable, sortable ones).
    QHeaderView* header() const { return horizontalHeader(); }

  protected:
    // Row heights follow the font: every row is one line of text.
    void changeEvent(QEvent* event) override;

  private:
    void fitRowHeight();
};

}  // namespace trovander
