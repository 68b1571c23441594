// The search window: the search box, Search Now and Close faces, the site link and the title-bar pictures.
#pragma once

#include <QLineEdit>
#include <QMessageBox>
#include <functional>
#include <memory>

#include "BorderlessWindow.h"
#include "ClickLabel.h"
#include "PictureBox.h"
#include "service/IndexService.h"
#include "store/StoreError.h"
#include "ui/Services.h"

class QKeyEvent;

namespace trovander {

class Windows;

// Ctrl+F or Ctrl+L: to the search text, on whichever window of the search it is pressed.
bool isFindKey(const QKeyEvent* event);

class frmMain : public BorderlessWindow {
    Q_OBJECT
  public:
    frmMain(Windows& windows, Services& services);
    ~frmMain() override;

    PictureBox* About;
    PictureBox* MinBtn;
    // Timer1 (the drag timer) is BorderlessWindow's.
    PictureBox* CrossBtn;
    QLineEdit* txtSearch;
    ClickLabel* cmdClose;      // over the painted "Close" face
    ClickLabel* lblVisitSite;  // the host name of the maker's web site
    ClickLabel* cmdSearch;     // over the painted "Search Now" face

    // Shows the About window, then the About Programmer window in front of it.
    void About_Click();
    // Opens the maker's web page; the window stays as it is.
    void lblVisitSite_Click();
    // Opens the maker's web page, then ends the program at once.
    void cmdClose_Click();
    // The window system asks the window to close: the same as cmdClose. Neither value is looked at.
    void Form_QueryUnload(int& cancel, int unloadMode);

    // Key release in txtSearch; key is a Qt::Key.
    void txtSearch_KeyUp(int key);
    // Starts the search and returns; the rows come later (searchAnswered), and the window thread goes on
    // meanwhile. While it runs, Escape or the waiting window's Cancel stops it: the search window stays with
    // its text, and the results list and its count stay as they were.
    void cmdSearch_Click();
    // A search asked for is still to be answered.
    bool searchRunning() const { return search_ != nullptr; }
    // Ctrl+F and Ctrl+L: the keyboard in the search text, all of it selected.
    void focusSearchText();

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    // The web page goes through the desktop's opener, asked on behalf of this window.
    void openSitePage();

    Windows& windows_;
    Services& services_;

  public:
    // Search (frmMain_search.cpp):
    // How a message box is run; a test replaces it to read the box instead of waiting on it.
    std::function<void(QMessageBox&)> runMessageBox = [](QMessageBox& box) { box.exec(); };
    // Whether the names of the index have been read into memory since the window was made.
    bool indexWarm() const { return !services_.warmUpNames || services_.index->namesLoaded(); }

  private:
    // Search (frmMain_search.cpp):
    void searchAnswered(SearchAnswer answer, const QString& text);
    // The search that runs, until its answer comes; with it, the Escape that stops it.
    std::shared_ptr<IndexService::Job> search_;
    std::unique_ptr<QObject> escapeStopsSearch_;
    // Says why a search could not run; for a damaged index it offers the Scan that rebuilds it, which
    // the start window runs.
    void explainSearchFailure(const StoreError& e);
};

}  // namespace trovander
