// The search: the text of txtSearch becomes a name pattern, the hits become the rows of the results list.
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <exception>
#include <memory>

#include "MessagePlacement.h"
#include "WindowSet.h"
#include "frmMain.h"
#include "frmResult.h"
#include "frmSearching.h"
#include "frmStart.h"
#include "results/CellText.h"
#include "store/StoreError.h"

namespace trovander {

namespace {
const QString kProgramTitle = QStringLiteral("Trovander");

// While a search runs, Escape in any window of the program stops it: the search window may still hold the
// keyboard while the query runs, before the waiting window is up.
class EscapeStopsSearch : public QObject {
  public:
    explicit EscapeStopsSearch(std::shared_ptr<IndexService::Job> search) : search_(std::move(search)) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Escape || key->isAutoRepeat()) return false;
        search_->cancel();
        return true;
    }

  private:
    std::shared_ptr<IndexService::Job> search_;
};
}  // namespace

void frmMain::txtSearch_KeyUp(int key) {
    // Enter, on the main keyboard or the keypad, searches whatever modifiers are held; no other key does.
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return;
    cmdSearch_Click();
}

void frmMain::cmdSearch_Click() {
    // One search at a time: an Enter while one runs starts nothing.
    if (search_) return;
    frmSearching& searching = windows_.searching();
    // The rows come as soon as the match ends, in the list's sort order where the search can make it; their
    // files are looked up after, by the results window.
    search_ = services_.index->searchRows(
        txtSearch->text(), this, [&searching] { searching.show(); }, windows_.result().arrangement(),
        [this, text = txtSearch->text()](SearchAnswer answer) { searchAnswered(std::move(answer), text); });
    escapeStopsSearch_ = std::make_unique<EscapeStopsSearch>(search_);
    connect(&searching, &frmSearching::cancelRequested, this, [this] {
        if (search_) search_->cancel();
    });
}

void frmMain::searchAnswered(SearchAnswer answer, const QString& text) {
    search_.reset();
    escapeStopsSearch_.reset();
    frmSearching& searching = windows_.searching();
    disconnect(&searching, &frmSearching::cancelRequested, this, nullptr);
    frmResult& result = windows_.result();
    ResultsModel& list = result.results();
    switch (answer.outcome) {
        case SearchAnswer::Outcome::Failed:
            // A query the index cannot answer (locked, damaged) is said, and the search window stays for
            // another try: a failed search must not look like one without hits.
            searching.hide();
            explainSearchFailure(*answer.error);
            return;
        case SearchAnswer::Outcome::Cancelled:
            searching.hide();
            // Back where the user left off: the search window with its text, ready for another try.
            activateWindow();
            txtSearch->setFocus(Qt::OtherFocusReason);
            return;
        case SearchAnswer::Outcome::OutOfMemory:
        case SearchAnswer::Outcome::Rows:
            // The list and its count stayed as they were until the new rows were all there, so that a
            // search the user stops leaves the last results whole.
            try {
                result.showAnswer(std::move(answer), text);
            } catch (const std::exception&) {
                // Out of memory while showing: nothing to show, and the count says so.
                list.clear();
                result.lblSearchResult->setText(countCaption(list.count()));
            }
            break;
    }
    result.show();
    searching.hide();
    hide();
}

void frmMain::explainSearchFailure(const StoreError& e) {
    PlacedMessageBox box(QMessageBox::Warning, kProgramTitle,
                         QStringLiteral("The search could not be run: ") + QString::fromStdString(e.what()),
                         QMessageBox::Ok, this);
    // The start window, where Scan is, was left for good by Continue: the box takes the user there.
    QPushButton* scan = e.fault() == StoreFault::Corrupt
                            ? box.addButton(QStringLiteral("Scan Now"), QMessageBox::AcceptRole)
                            : nullptr;
    box.setWindowModality(Qt::ApplicationModal);
    runMessageBox(box);
    if (!scan || box.clickedButton() != scan) return;
    hide();
    frmStart& start = windows_.start();
    start.show();
    start.cmdScan_Click();
}

void frmMain::focusSearchText() {
    activateWindow();
    txtSearch->setFocus(Qt::ShortcutFocusReason);
    txtSearch->selectAll();
}

bool isFindKey(const QKeyEvent* event) {
    if (event->matches(QKeySequence::Find)) return true;
    return event->key() == Qt::Key_L && (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
}

}  // namespace trovander
