// The results window: the list of hits, their count, Open, New Search and End, and the title-bar pictures,
// which show a pressed picture while a mouse button is held on them.
#pragma once

#include <QLineEdit>
#include <memory>

#include "BorderlessWindow.h"
#include "ClickLabel.h"
#include "ImageList.h"
#include "PictureBox.h"
#include "ResultList.h"
#include "results/ResultsModel.h"
#include "service/IndexService.h"
#include "ui/Services.h"

// Results includes: frmResult_results.cpp
// Opening includes: frmResult_open.cpp
#include <QMenu>
#include <QMessageBox>
#include <functional>

namespace trovander {

class Windows;

class frmResult : public BorderlessWindow {
    Q_OBJECT
  public:
    frmResult(Windows& windows, Services& services);
    ~frmResult() override;

    // Timer1 (the drag timer) is BorderlessWindow's.
    PictureBox* MinBtn;
    PictureBox* About;
    PictureBox* CrossBtn;
    ResultList* lstResult;
    // Close raised, close pressed, About raised, About pressed, minimise raised, minimise pressed.
    ImageList* CrossL;
    ClickLabel* cmdOpen;          // over the painted "Open" face
    ClickLabel* cmdClose;         // over the painted "End" face
    ClickLabel* cmdNewSearch;     // over the painted "New Search" face
    ClickLabel* lblSearchResult;  // the count of hits
    // The text the list answers; each change searches the whole index again.
    QLineEdit* txtSearch;
    // What the list waits for: the sizes or dates a sort needs, the sort itself; empty when nothing.
    ClickLabel* lblListState;

    // The rows of lstResult.
    ResultsModel& results() { return results_; }
    // Each column as wide as its header and the cells in view; the folder column gives or takes what the
    // list has over or lacks, down to its design width. Done by the first show with rows.
    void fitColumns();

    // Positions of CrossL.
    enum Picture {
        CloseRaised = 1,
        ClosePressed,
        AboutRaised,
        AboutPressed,
        MinimiseRaised,
        MinimisePressed
    };

    // Shows the About window only.
    void About_Click();
    // Each shows its pressed picture on the way down and its raised one on the way up.
    void CrossBtn_MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, double x, double y);
    void CrossBtn_MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, double x, double y);
    void About_MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, double x, double y);
    void About_MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, double x, double y);
    void MinBtn_MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, double x, double y);
    void MinBtn_MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, double x, double y);

    // A header click, with the column counted from 1 ("File Name" is 1). The rows are put in order off
    // the window thread; a sort by Size or Date first waits for the look-ups it needs, and says so.
    void lstResult_ColumnClick(int columnIndexFrom1);
    // The search box changed: a search of its text, in place of the one that runs. Never the waiting window.
    void txtSearch_Change();
    // Key release in txtSearch: Enter searches the text again, as Enter in the search window does.
    void txtSearch_KeyUp(int key);

    // The answer of a search of text, from this window's box or the search window: its rows shown at once
    // (in the sort column's order when the answer brings one), their files looked up after, the rows on
    // screen first. Any search or look-up of this window that runs is stopped first.
    void showAnswer(SearchAnswer&& answer, const QString& text);
    // The view order a search's rows should come in, made on the service's thread with the rows.
    std::function<std::vector<uint32_t>(const ResultRows&)> arrangement() const;
    // A search typed in the box runs (its answer is still to come).
    bool typedSearchRunning() const { return typed_ != nullptr; }
    // Look-ups or a sort of the list are still to end.
    bool lookUpsRunning() const { return lookUps_ != nullptr; }
    bool sortRunning() const { return sort_ != nullptr || sortWaits_; }
    // Stops this window's search, look-ups and sort; their answers, if they still come, are dropped.
    void stopWork();
    void cmdNewSearch_Click();
    void cmdClose_Click();
    // Escape does what New Search does; Ctrl+F and Ctrl+L also put the keyboard in the search text. True
    // when the key was taken.
    bool Form_KeyDown(QKeyEvent* event);
    // A double-click on the list, and Open, open the selected entry.
    void lstResult_DblClick();
    void cmdOpen_Click();

  protected:
    // The controls keep their corner as the window grows: the title-bar buttons the top right, the faces
    // the bottom right; the list takes the room between.
    void resizeEvent(QResizeEvent* event) override;
    // The columns fit their contents the first time the window shows rows.
    void showEvent(QShowEvent* event) override;
    // Closing the window through the window system ends the program as CrossBtn does; otherwise the process
    // would live on with every window hidden.
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    QObject* listViewport_ = nullptr;  // lstResult's viewport, watched for double-clicks

    Windows& windows_;
    Services& services_;

  public:
    // Opening (frmResult_open.cpp):
    // Runs the open action's message box (a status number, or a program that would not start) modally.
    // Tests replace it to read the box or answer it at once.
    std::function<void(QMessageBox&)> runMessageBox = [](QMessageBox& box) { box.exec(); };

    // The row's context menu: Open, Open Containing Folder, Copy Full Path, Copy Name. It acts on the
    // selected rows (a right-click selects the row under the pointer first).
    QMenu* mnuResult;
    QAction* mnuOpen;
    QMenu* mnuOpenWith;  // the programs that declare the file's type, the default first
    QAction* mnuOpenFolder;
    QAction* mnuCopyPath;
    QAction* mnuCopyName;
    // Shows mnuResult at a point of the list's viewport, when a row is selected.
    void lstResult_ContextMenu(const QPoint& viewportPoint);
    void mnuOpenFolder_Click();
    // Fills mnuOpenWith for the open row (a file): one action per program; where the system has its own
    // Open With dialog, an action for that.
    void mnuOpenWith_Fill();
    // The full paths (or names) of the selected rows, one per line, onto the clipboard.
    void mnuCopyPath_Click();
    void mnuCopyName_Click();
    // Enter opens as Open does, Ctrl+C copies the full paths, the Menu key opens the context menu. True
    // when the key was taken.
    bool lstResult_KeyDown(QKeyEvent* event);

  private:
    void startTypedSearch(const QString& text);
    void typedAnswered(uint64_t serial, const QString& text, SearchAnswer answer);
    void startLookUps();
    void lookUpsEnded(uint64_t generation, bool complete);
    // Orders the list by the model's sort column and direction, off the window thread, when what it needs
    // is in; until then says what it waits for.
    void sortWhenReady();
    void sortEnded();
    void showListState();
    // The stored rows on screen (from the top of the list after a new search), for the look-ups to take
    // first.
    std::vector<uint32_t> rowsOnScreen() const;
    // The list was scrolled or grew: the rows now on screen are looked up next.
    void hurryLookUps();

    std::shared_ptr<IndexService::Job> typed_;          // the search typed in the box, until answered
    uint64_t typedSerial_ = 0;                          // bumped by every search: older answers are dropped
    std::shared_ptr<IndexService::LookUpJob> lookUps_;  // the look-ups of the rows shown
    std::shared_ptr<IndexService::Job> sort_;           // the sort being made
    bool sortWaits_ = false;                            // a sort waits for the look-ups
    QString failure_;                                   // why the last typed search could not run

    // Makes the list's picture at a position the button's picture, unless it shows it already.
    void swapPicture(PictureBox* button, int positionFrom1);
    void layOutControls();
    bool columnsFitted_ = false;

    ResultsModel results_;

    // Opening (frmResult_open.cpp):
    void setUpOpening();
    // The row Open acts on: the current row when it is selected, else the first selected; -1 for none.
    int openRow() const;
    QList<int> selectedRows() const;
    void showMessage(const QString& text);
    // The "no program" message, with a button for each program that declares the file's type.
    void offerPrograms(const QString& text, const QByteArray& path);
};

}  // namespace trovander
