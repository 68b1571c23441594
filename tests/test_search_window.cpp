// The search and results windows on real widgets: the search steps, keys, header clicks, New Search, End.
#include <QAbstractButton>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QTimer>
#include <QToolTip>
#include <QtTest>

#include "platform/ProgramEnd.h"
#include "store/IndexStore.h"
#include "store/StoreTesting.h"
#include "support/Fixtures.h"
#include "support/StartFakes.h"
#include "support/UiFakes.h"
#include "ui/ClickLabel.h"
#include "ui/WindowSet.h"
#include "ui/frmMain.h"
#include "ui/frmResult.h"
#include "ui/frmSearching.h"
#include "ui/frmStart.h"

using namespace trovander;
using trovander::testing::TempIndex;
using trovander::testing::TempTree;

namespace {
// Notes what the other windows look like at the moment the waiting window comes and goes.
class WaitingWatcher : public QObject {
  public:
    WaitingWatcher(Windows& windows) : windows_(windows) { windows.searching().installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            ++shown;
            rowsWhenShown = windows_.result().results().count();
            resultVisibleWhenShown = windows_.result().isVisible();
            mainVisibleWhenShown = windows_.main().isVisible();
        } else if (event->type() == QEvent::Hide) {
            resultVisibleWhenHidden = windows_.result().isVisible();
            mainVisibleWhenHidden = windows_.main().isVisible();
        }
        return false;
    }
    int shown = 0, rowsWhenShown = -1;
    bool resultVisibleWhenShown = true, mainVisibleWhenShown = false;
    bool resultVisibleWhenHidden = false, mainVisibleWhenHidden = false;

  private:
    Windows& windows_;
};

QStringList columnTexts(frmResult& result, int col) {
    QStringList out;
    for (int r = 0; r < result.results().count(); ++r) out << result.results().cellText(r, col);
    return out;
}
}  // namespace

// The windows ask another index, through a service of its own (on the same work pool), while this lives.
class OtherIndex {
  public:
    OtherIndex(Services& services, TempIndex& index)
        : services_(services), before_(services.index), served_(index.store(), &index, services.pool) {
        services_.index = &served_.service();
    }
    ~OtherIndex() { services_.index = before_; }
    OtherIndex(const OtherIndex&) = delete;
    OtherIndex& operator=(const OtherIndex&) = delete;

  private:
    Services& services_;
    IndexService* before_;
    testing::ServedIndex served_;
};

class TestSearchWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<TempTree> tree_;
    std::unique_ptr<TempIndex> index_;
    std::unique_ptr<testing::TestServices> fixture_;
    Services* services_ = nullptr;
    std::unique_ptr<ProgramEnd> end_;
    std::unique_ptr<Windows> windows_;
    QList<int> ends_;

    frmMain& main() { return windows_->main(); }
    frmResult& result() { return windows_->result(); }

    void search(const QString& text) {
        main().txtSearch->setText(text);
        QTest::mouseClick(main().cmdSearch, Qt::LeftButton);
        QVERIFY(answered());
    }
    // The search asked for has been answered and its answer shown, with every file looked up.
    bool answered() {
        return QTest::qWaitFor(
            [this] {
                return !main().searchRunning() && (!windows_->isLoadedResult() ||
                                                   (!result().lookUpsRunning() && !result().sortRunning()));
            },
            20000);
    }
    void clickHeader(int column) {
        QHeaderView* header = result().lstResult->header();
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
        // The rows are put in order off the window thread.
        QVERIFY(QTest::qWaitFor([this] { return !result().sortRunning(); }, 20000));
    }

    // Enough "report" rows that the file's middle holds some of them, then that middle damaged.
    void fillAndDamage(TempIndex& index) {
        for (int i = 0; i < 3000; ++i)
            IndexStoreTesting::insertRecord(index.store(), tree_->path("d"), "report " + std::to_string(i),
                                            EntryType::File);
        IndexStoreTesting::commitBatch(index.store());
        index.reopen();
        testing::damageMiddle(index.path());
    }

  private Q_SLOTS:
    void init() {
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        tree_ = std::make_unique<TempTree>();
        index_ = std::make_unique<TempIndex>();
        // Index order is not name order, so a sort shows.
        const std::pair<const char*, size_t> files[] = {
            {"m-report.txt", 10240}, {"b-report.txt", 9728}, {"z-report.txt", 1}, {"notes.doc", 2097152}};
        for (auto [name, bytes] : files) {
            tree_->file(std::string("d/") + name, std::string(bytes, 'x'));
            IndexStoreTesting::insertRecord(index_->store(), tree_->path("d"), name, EntryType::File);
        }
        tree_->folder("d/a-reports");
        IndexStoreTesting::insertRecord(index_->store(), tree_->path("d"), "a-reports", EntryType::Folder);
        IndexStoreTesting::commitBatch(index_->store());
        fixture_ = std::make_unique<testing::TestServices>(*index_);
        services_ = &fixture_->services;
        ends_.clear();
        end_ = std::make_unique<ProgramEnd>([this](int status) { ends_ << status; });
        services_->end = end_.get();
        windows_ = std::make_unique<Windows>(*services_);
        main().show();
    }
    void cleanup() {
        windows_.reset();
        end_.reset();
        // The service gives the store back before the index goes.
        fixture_.reset();
        index_.reset();
        QLocale::setDefault(QLocale::c());
    }

    void searchRunsItsStepsInOrder() {
        WaitingWatcher watcher(*windows_);
        search(QStringLiteral("report"));
        QCOMPARE(result().lblSearchResult->text(), QStringLiteral("4 item(s) found"));
        QCOMPARE(columnTexts(result(), 0),
                 QStringList({"m-report.txt", "b-report.txt", "z-report.txt", "a-reports"}));
        QCOMPARE(columnTexts(result(), 2), QStringList({"10 KB(s)", "9.5 KB(s)", "1 Bytes(s)", "Folder"}));
        QVERIFY(result().isVisible());
        QVERIFY(!windows_->searching().isVisible());
        QVERIFY(!main().isVisible());
        // The waiting window came after the list was emptied and went after the results window came.
        QCOMPARE(watcher.shown, 1);
        QCOMPARE(watcher.rowsWhenShown, 0);
        QVERIFY(!watcher.resultVisibleWhenShown);
        QVERIFY(watcher.mainVisibleWhenShown);
        QVERIFY(watcher.resultVisibleWhenHidden);
        QVERIFY(watcher.mainVisibleWhenHidden);
        // The box keeps its text for the next search.
        QCOMPARE(main().txtSearch->text(), QStringLiteral("report"));
        QVERIFY(fixture_->urls.opened.isEmpty() && ends_.isEmpty());
    }

    void secondSearchCountsOnlyItsOwn() {
        search(QString());
        QCOMPARE(result().lblSearchResult->text(), QStringLiteral("5 item(s) found"));
        QTest::mouseClick(result().cmdNewSearch, Qt::LeftButton);
        search(QStringLiteral("notes"));
        QCOMPARE(result().lblSearchResult->text(), QStringLiteral("1 item(s) found"));
        QCOMPARE(columnTexts(result(), 0), QStringList({"notes.doc"}));
    }

    void emptyEndings() {
        search(QStringLiteral("report"));  // rows that the next search must take away
        QTest::mouseClick(result().cmdNewSearch, Qt::LeftButton);
        search(QStringLiteral("nothing-like-this"));
        QCOMPARE(result().results().count(), 0);
        QCOMPARE(result().lstResult->model()->rowCount(), 0);
        QCOMPARE(result().lblSearchResult->text(), QStringLiteral("0 item(s) found"));
        QVERIFY(result().isVisible());
        QVERIFY(!main().isVisible());
        QVERIFY(!windows_->searching().isVisible());
    }

    // A search the index cannot answer says why in a message box over the search window, which stays for
    // another try; it never shows "0 item(s) found".
    void failedSearchIsSaid() {
        TempIndex damaged;
        fillAndDamage(damaged);
        auto other = std::make_unique<OtherIndex>(*services_, damaged);
        QStringList said;
        QStringList buttons;
        main().runMessageBox = [&](QMessageBox& box) {
            QVERIFY(box.isModal());
            said << box.text();
            for (QAbstractButton* b : box.buttons()) buttons << b->text();
        };
        search(QStringLiteral("report"));
        QCOMPARE(said.size(), 1);
        QVERIFY2(said[0].contains(QStringLiteral("is damaged; a Scan builds it anew")), qPrintable(said[0]));
        // The Scan it speaks of is at hand from here, not only on the start window Continue left.
        QVERIFY2(buttons.contains(QStringLiteral("Scan Now")), qPrintable(buttons.join(", ")));
        QVERIFY(said[0].contains(QString::fromStdString(damaged.path())));
        QVERIFY(main().isVisible());
        QVERIFY(!result().isVisible());
        QVERIFY(!windows_->searching().isVisible());
        other.reset();
        search(QStringLiteral("report"));  // the next search of a sound index goes on as ever
        QCOMPARE(result().lblSearchResult->text(), QStringLiteral("4 item(s) found"));
        QCOMPARE(said.size(), 1);
    }

    // A search typed in the results window that the index cannot answer is never shown as one without
    // hits: the list goes, the count says the search could not be run, and why is said below the list,
    // with no message box at each key. The next typed search of a sound index answers as ever.
    void failedTypedSearchIsSaid() {
        search(QStringLiteral("report"));
        TempIndex damaged;
        fillAndDamage(damaged);
        auto other = std::make_unique<OtherIndex>(*services_, damaged);
        int boxes = 0;
        main().runMessageBox = [&](QMessageBox&) { ++boxes; };
        QLineEdit* box = result().txtSearch;
        box->selectAll();
        QTest::keyClicks(box, QStringLiteral("report"));
        QVERIFY(QTest::qWaitFor([this] { return !result().typedSearchRunning(); }, 20000));
        QCOMPARE(result().results().count(), 0);
        QCOMPARE(result().lblSearchResult->text(), QStringLiteral("The search could not be run"));
        QVERIFY2(result().lblListState->text().contains(QStringLiteral("is damaged")),
                 qPrintable(result().lblListState->text()));
        QCOMPARE(boxes, 0);
        QVERIFY(result().isVisible());
        other.reset();
        QTest::keyClick(box, Qt::Key_Return);
        QVERIFY(answered());
        QVERIFY(QTest::qWaitFor([this] { return !result().typedSearchRunning(); }, 20000));
        QCOMPARE(result().lblSearchResult->text(), QStringLiteral("4 item(s) found"));
        QCOMPARE(result().lblListState->text(), QString());
    }

    // Scan Now on that message takes the user to the start window, whose Scan builds the index anew; the
    // search after it answers.
    void damagedIndexIsScannedFromTheMessage() {
        TempIndex damaged;
        fillAndDamage(damaged);
        OtherIndex other(*services_, damaged);
        testing::ListDriveProbe drives({tree_->root()});
        services_->drives = &drives;
        frmStart& start = windows_->start();
        start.runMessageBox = [](QMessageBox&) {};
        main().runMessageBox = [&](QMessageBox& box) {
            for (QAbstractButton* b : box.buttons())
                if (b->text() == QStringLiteral("Scan Now")) b->click();
        };
        main().show();
        search(QStringLiteral("report"));
        QVERIFY(testing::startSettled(start));
        QVERIFY(start.isVisible());
        QVERIFY(!main().isVisible());
        QVERIFY(!result().isVisible());
        QCOMPARE(start.Label1->text(), QStringLiteral("Done."));
        damaged.withStore([](IndexStore& store) {
            QCOMPARE(IndexStoreTesting::integrityCheck(store), std::string("ok"));
            QVERIFY(testing::searchRows(store, "report").size() > 0);
        });
        start.cmdStart_Click();
        QVERIFY(main().isVisible());
        services_->drives = fixture_->drives.get();
    }

    // While a search reads the index and looks its files up, the window thread's event loop goes on
    // (timers fire, windows paint), and an Enter that comes in meanwhile starts no second search.
    void eventLoopRunsDuringSearch() {
        TempIndex big;
        for (int i = 0; i < 30000; ++i)
            IndexStoreTesting::insertRecord(big.store(), tree_->path("d"), "report " + std::to_string(i),
                                            EntryType::File);
        IndexStoreTesting::commitBatch(big.store());
        auto other = std::make_unique<OtherIndex>(*services_, big);
        WaitingWatcher watcher(*windows_);
        bool inSearch = false;
        int ticks = 0;
        QTimer tick;
        tick.setInterval(0);
        connect(&tick, &QTimer::timeout, [&] {
            // Only while the search runs: once it is answered, an Enter may start the next one.
            if (!inSearch || !main().searchRunning()) return;
            ++ticks;
            main().txtSearch_KeyUp(Qt::Key_Return);
        });
        tick.start();
        inSearch = true;
        search(QStringLiteral("report"));
        inSearch = false;
        tick.stop();
        other.reset();
        QVERIFY(ticks > 0);
        QCOMPARE(watcher.shown, 1);
        QCOMPARE(result().lblSearchResult->text(), QStringLiteral("30000 item(s) found"));
        QVERIFY(!windows_->searching().isVisible());
        QVERIFY(!main().isVisible());
    }

    void keys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("searches");
        QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier) << true;
        QTest::newRow("Shift+Enter") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << true;
        QTest::newRow("Ctrl+Alt+Enter")
            << int(Qt::Key_Return) << int(Qt::ControlModifier | Qt::AltModifier) << true;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true;
        QTest::newRow("letter") << int(Qt::Key_R) << int(Qt::NoModifier) << false;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier) << false;
        QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier) << false;
        QTest::newRow("Shift alone") << int(Qt::Key_Shift) << int(Qt::ShiftModifier) << false;
    }
    void keys() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, searches);
        main().txtSearch->setText(QStringLiteral("notes"));
        QTest::keyClick(main().txtSearch, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(answered());
        QCOMPARE(result().isVisible(), searches);
        QCOMPARE(main().isVisible(), !searches);
        if (searches) QCOMPARE(result().lblSearchResult->text(), QStringLiteral("1 item(s) found"));
    }

    void keyUpSearchesOnlyOnEnter() {
        main().txtSearch->setText(QStringLiteral("zzz"));
        main().txtSearch_KeyUp(Qt::Key_A);
        QVERIFY(!windows_->isLoadedResult() || !result().isVisible());
        main().txtSearch_KeyUp(Qt::Key_Enter);
        QVERIFY(answered());
        QCOMPARE(result().lblSearchResult->text(), QStringLiteral("0 item(s) found"));
    }

    void headerClicksSort() {
        search(QStringLiteral("report"));
        QHeaderView* header = result().lstResult->header();
        QVERIFY(!header->isSortIndicatorShown());
        clickHeader(ResultsModel::NameColumn);
        const QStringList byName = {"a-reports", "b-report.txt", "m-report.txt", "z-report.txt"};
        QCOMPARE(columnTexts(result(), 0), byName);
        QVERIFY(header->isSortIndicatorShown());
        QCOMPARE(header->sortIndicatorSection(), int(ResultsModel::NameColumn));
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
        // The view shows the model's order.
        QCOMPARE(result().lstResult->model()->index(0, 0).data().toString(), QStringLiteral("a-reports"));
        // The same header again turns the order round, and its indicator with it.
        clickHeader(ResultsModel::NameColumn);
        QCOMPARE(columnTexts(result(), 0), QStringList(byName.rbegin(), byName.rend()));
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
        // Another header starts ascending; sizes by their byte count, the folder first.
        clickHeader(ResultsModel::SizeColumn);
        QCOMPARE(columnTexts(result(), 2), QStringList({"Folder", "1 Bytes(s)", "9.5 KB(s)", "10 KB(s)"}));
        QCOMPARE(columnTexts(result(), 0),
                 QStringList({"a-reports", "z-report.txt", "b-report.txt", "m-report.txt"}));
        QCOMPARE(header->sortIndicatorSection(), int(ResultsModel::SizeColumn));
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
        clickHeader(ResultsModel::SizeColumn);
        QCOMPARE(columnTexts(result(), 2), QStringList({"Folder", "10 KB(s)", "9.5 KB(s)", "1 Bytes(s)"}));
        clickHeader(ResultsModel::SizeColumn);

        // The sort column and direction survive New Search and the next search.
        QTest::mouseClick(result().cmdNewSearch, Qt::LeftButton);
        QVERIFY(!result().isVisible());
        QVERIFY(main().isVisible());
        QCOMPARE(main().txtSearch->text(), QStringLiteral("report"));
        search(QStringLiteral("."));
        QCOMPARE(columnTexts(result(), 2), QStringList({"1 Bytes(s)", "9.5 KB(s)", "10 KB(s)", "2 MB(s)"}));
        QCOMPARE(result().lblSearchResult->text(), QStringLiteral("4 item(s) found"));
        QCOMPARE(header->sortIndicatorSection(), int(ResultsModel::SizeColumn));
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    }

    // Escape (on the waiting window or the search window) or Cancel stops a search: the search window
    // stays with its text, the waiting window goes, and the list and count of the last search stay whole.
    void cancelKeepsTheLastResults_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Escape on the waiting window") << "escape-waiting";
        QTest::newRow("Escape on the search window") << "escape-main";
        QTest::newRow("Cancel clicked") << "cancel-click";
        QTest::newRow("Enter on the focused Cancel") << "cancel-enter";
    }
    void cancelKeepsTheLastResults() {
        QFETCH(QString, how);
        search(QStringLiteral("report"));
        const QStringList before = columnTexts(result(), 0);
        QTest::mouseClick(result().cmdNewSearch, Qt::LeftButton);

        // Stopped the moment the waiting window comes up: the look-ups have not started.
        frmSearching& searching = windows_->searching();
        struct StopOnShow : QObject {
            QString how;
            frmMain* main;
            frmSearching* searching;
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() != QEvent::Show) return false;
                if (how == "escape-waiting") QTest::keyClick(searching, Qt::Key_Escape);
                if (how == "escape-main") QTest::keyClick(main->txtSearch, Qt::Key_Escape);
                if (how == "cancel-click") QTest::mouseClick(searching->cmdCancel, Qt::LeftButton);
                if (how == "cancel-enter") {
                    searching->cmdCancel->setFocus(Qt::TabFocusReason);
                    QTest::keyClick(searching->cmdCancel, Qt::Key_Return);
                }
                return false;
            }
        } stop;
        stop.how = how;
        stop.main = &main();
        stop.searching = &searching;
        searching.installEventFilter(&stop);
        search(QStringLiteral("."));
        searching.removeEventFilter(&stop);

        QVERIFY(!searching.isVisible());
        QVERIFY(main().isVisible());
        QCOMPARE(main().txtSearch->text(), QStringLiteral("."));
        QVERIFY(!result().isVisible());
        QCOMPARE(columnTexts(result(), 0), before);
        QCOMPARE(result().lblSearchResult->text(), QStringLiteral("4 item(s) found"));
        QVERIFY(ends_.isEmpty());

        // The next search runs whole again.
        search(QStringLiteral("."));
        QVERIFY(result().isVisible());
        QCOMPARE(result().results().count(), 4);
        QCOMPARE(columnTexts(result(), 2), QStringList({"10 KB(s)", "9.5 KB(s)", "1 Bytes(s)", "2 MB(s)"}));
    }

    // A cell cut short shows whole as its tooltip; one that fits shows none. The user drags a divider, and
    // the width stays through the next search.
    void cutCellsAndDividers() {
        const std::string longName = std::string(90, 'n') + "-long.txt";
        tree_->file("d/" + longName, "x");
        index_->withStore([&](IndexStore& store) {
            IndexStoreTesting::insertRecord(store, tree_->path("d"), longName, EntryType::File);
            IndexStoreTesting::commitBatch(store);
        });
        search(QStringLiteral("-long"));
        QVERIFY(QTest::qWaitForWindowExposed(&result()));
        ResultList* list = result().lstResult;
        QCOMPARE(result().results().count(), 1);
        auto tipAt = [&](int column) {
            // A tip goes a moment after it is told to.
            QToolTip::hideText();
            if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }))
                return QStringLiteral("(a tip stayed)");
            const QRect cell = list->visualRect(result().results().index(0, column));
            QHelpEvent help(QEvent::ToolTip, cell.center(), list->viewport()->mapToGlobal(cell.center()));
            QApplication::sendEvent(list->viewport(), &help);
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        QCOMPARE(tipAt(ResultsModel::NameColumn), QString::fromStdString(longName));
        const QString folder = QString::fromStdString(tree_->path("d"));
        QCOMPARE(tipAt(ResultsModel::FolderColumn), QString());

        // Dragged narrower than the path, the folder cell is cut too.
        QHeaderView* header = list->header();
        const int before = header->sectionSize(ResultsModel::FolderColumn);
        const int divider = header->sectionViewportPosition(ResultsModel::FolderColumn) + before - 1;
        const int y = header->height() / 2;
        QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(divider, y));
        QTest::mouseMove(header->viewport(), QPoint(divider - 250, y));
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(divider - 250, y));
        QCOMPARE(header->sectionSize(ResultsModel::FolderColumn), before - 250);
        QCOMPARE(tipAt(ResultsModel::FolderColumn), folder);
        QToolTip::hideText();

        QTest::mouseClick(result().cmdNewSearch, Qt::LeftButton);
        search(QStringLiteral("report"));
        QCOMPARE(header->sectionSize(ResultsModel::FolderColumn), before - 250);
    }

    // A text with a folder separator is found in the full path, through the search window as any other;
    // without one, the name alone is matched as before.
    void textWithSeparatorFindsFullPaths_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("sizes");
        QTest::newRow("folder and part of a name")
            << "d/m-rep" << QStringList({"m-report.txt"}) << QStringList({"10 KB(s)"});
        // The folder's whole name, separators on both sides: the temporary root's own name may end in d.
        QTest::newRow("wildcards and letter case")
            << "/D/*-REPORT" << QStringList({"m-report.txt", "b-report.txt", "z-report.txt", "a-reports"})
            << QStringList({"10 KB(s)", "9.5 KB(s)", "1 Bytes(s)", "Folder"});
        QTest::newRow("the other folder only") << "e/m" << QStringList({"m-report.txt"}) << QStringList({""});
        QTest::newRow("no separator: names in both folders")
            << "m-report" << QStringList({"m-report.txt", "m-report.txt"}) << QStringList({"10 KB(s)", ""});
        QTest::newRow("a folder and no name under it") << "a-reports/" << QStringList() << QStringList();
    }
    void textWithSeparatorFindsFullPaths() {
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        QFETCH(QStringList, sizes);
        // A record of a folder e that is not on disk: found by its path, with no size.
        index_->withStore([&](IndexStore& store) {
            IndexStoreTesting::insertRecord(store, tree_->path("e"), "m-report.txt", EntryType::File);
            IndexStoreTesting::commitBatch(store);
        });
        search(text);
        QVERIFY(result().isVisible());
        QCOMPARE(result().lblSearchResult->text(), QStringLiteral("%1 item(s) found").arg(names.size()));
        QCOMPARE(columnTexts(result(), 0), names);
        QCOMPARE(columnTexts(result(), 2), sizes);
    }

    void newSearchKeepsTheList() {
        search(QStringLiteral("report"));
        result().lstResult->setCurrentIndex(result().results().index(2, 0));
        QTest::mouseClick(result().cmdNewSearch, Qt::LeftButton);
        QVERIFY(!result().isVisible());
        QVERIFY(main().isVisible());
        QCOMPARE(result().results().count(), 4);
        QCOMPARE(result().lblSearchResult->text(), QStringLiteral("4 item(s) found"));
        QCOMPARE(result().lstResult->currentIndex().row(), 2);
        QVERIFY(ends_.isEmpty());
    }

    void endLeavesAtOnce() {
        search(QStringLiteral("report"));
        QTest::mouseClick(result().cmdClose, Qt::LeftButton);
        QCOMPARE(ends_, QList<int>({0}));
        // Nothing a closing search window does happens: no web page.
        QVERIFY(fixture_->urls.opened.isEmpty());
        QCOMPARE(index_->records().size(), size_t(5));
    }
};

QTEST_MAIN(TestSearchWindow)
#include "test_search_window.moc"
