// The results window at the speed of typing, on real widgets: the search box above the list, a newer
// search superseding an older one, rows on screen before their sizes and dates, a sort by Size that waits
// for the look-ups, and look-ups stopped by the next search.
#include <QHeaderView>
#include <QLineEdit>
#include <QtTest>
#include <future>
#include <thread>

#include "platform/ProgramEnd.h"
#include "store/IndexStore.h"
#include "store/StoreTesting.h"
#include "support/Fixtures.h"
#include "support/UiFakes.h"
#include "ui/ClickLabel.h"
#include "ui/WindowSet.h"
#include "ui/frmMain.h"
#include "ui/frmResult.h"
#include "ui/frmSearching.h"

using namespace trovander;
using trovander::testing::TempIndex;
using trovander::testing::TempTree;

namespace {

// Holds the index service's thread from its construction until release: the jobs asked meanwhile wait
// behind it, and every job asked before it has run (its answer on the way to the window thread).
class ServiceHold {
  public:
    explicit ServiceHold(IndexService& service) {
        thread_ = std::thread([this, &service] {
            service.runAndWait([this](IndexStore&) {
                entered_.set_value();
                held_.wait();
            });
        });
        entered_.get_future().wait();
    }
    ~ServiceHold() { release(); }
    ServiceHold(const ServiceHold&) = delete;
    ServiceHold& operator=(const ServiceHold&) = delete;
    void release() {
        if (!thread_.joinable()) return;
        release_.set_value();
        thread_.join();
    }

  private:
    std::promise<void> entered_, release_;
    std::shared_future<void> held_ = release_.get_future().share();
    std::thread thread_;
};

// Counts the waiting window's showings.
class ShowCounter : public QObject {
  public:
    explicit ShowCounter(QWidget& window) { window.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) ++shown;
        return false;
    }
    int shown = 0;
};

}  // namespace

class TestResultsTyping : public QObject {
    Q_OBJECT

    std::unique_ptr<TempTree> tree_;
    std::unique_ptr<TempIndex> index_;
    std::unique_ptr<testing::TestServices> fixture_;
    std::unique_ptr<ProgramEnd> end_;
    std::unique_ptr<Windows> windows_;

    frmMain& main() { return windows_->main(); }
    frmResult& result() { return windows_->result(); }
    IndexService& service() { return *fixture_->services.index; }

    QStringList column(int col) {
        QStringList out;
        for (int r = 0; r < result().results().count(); ++r) out << result().results().cellText(r, col);
        return out;
    }
    // Nothing of the window's is still to come: search, look-ups, sort.
    bool settled() {
        return QTest::qWaitFor(
            [this] {
                return !main().searchRunning() && !result().typedSearchRunning() &&
                       !result().lookUpsRunning() && !result().sortRunning();
            },
            20000);
    }
    // A search from the search window, to the results window with every size looked up.
    void searchFromMain(const QString& text) {
        main().txtSearch->setText(text);
        QTest::mouseClick(main().cmdSearch, Qt::LeftButton);
        QVERIFY(settled());
        QVERIFY(result().isVisible());
    }
    // The box's text replaced by typing text, a key at a time, as the user types.
    void typeInBox(const QString& text) {
        QLineEdit* box = result().txtSearch;
        box->setFocus(Qt::OtherFocusReason);
        box->selectAll();
        if (text.isEmpty())
            QTest::keyClick(box, Qt::Key_Backspace);
        else
            QTest::keyClicks(box, text);
    }
    void clickHeader(int col) {
        QHeaderView* header = result().lstResult->header();
        const QPoint at(header->sectionViewportPosition(col) + header->sectionSize(col) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }

  private Q_SLOTS:
    void init() {
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        tree_ = std::make_unique<TempTree>();
        index_ = std::make_unique<TempIndex>();
        // Index order is not name or size order, so a sort shows.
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
        end_ = std::make_unique<ProgramEnd>([](int) {});
        fixture_->services.end = end_.get();
        windows_ = std::make_unique<Windows>(fixture_->services);
        main().show();
    }
    void cleanup() {
        windows_.reset();
        end_.reset();
        fixture_.reset();
        index_.reset();
        QLocale::setDefault(QLocale::c());
    }

    // The box holds the text the list answers; typing there searches again at each key, without the
    // waiting window, and Enter there searches as Enter in the search window does. New Search brings the
    // search window back with the text typed last.
    void boxSearchesAsTyped_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("a narrower text") << "m-rep" << QStringList({"m-report.txt"});
        QTest::newRow("another text") << "notes" << QStringList({"notes.doc"});
        QTest::newRow("empty: every entry")
            << "" << QStringList({"m-report.txt", "b-report.txt", "z-report.txt", "notes.doc", "a-reports"});
        QTest::newRow("nothing found") << "zzz" << QStringList();
        QTest::newRow("a folder separator: the full path") << "d/notes" << QStringList({"notes.doc"});
    }
    void boxSearchesAsTyped() {
        QFETCH(QString, typed);
        QFETCH(QStringList, names);
        searchFromMain(QStringLiteral("report"));
        QCOMPARE(result().txtSearch->text(), QStringLiteral("report"));
        ShowCounter waiting(windows_->searching());

        typeInBox(typed);
        QVERIFY(settled());
        QCOMPARE(result().txtSearch->text(), typed);
        QCOMPARE(column(ResultsModel::NameColumn), names);
        QCOMPARE(result().lblSearchResult->text(), QStringLiteral("%1 item(s) found").arg(names.size()));
        QVERIFY(result().isVisible());
        QVERIFY(!main().isVisible());

        QTest::keyClick(result().txtSearch, Qt::Key_Return);
        QVERIFY(settled());
        QCOMPARE(column(ResultsModel::NameColumn), names);
        QCOMPARE(waiting.shown, 0);

        QTest::mouseClick(result().cmdNewSearch, Qt::LeftButton);
        QVERIFY(main().isVisible());
        QCOMPARE(main().txtSearch->text(), typed);
    }

    // An older search never shows its rows once a newer one was asked: neither one still waiting behind
    // other work, nor one whose answer is already on its way to the window.
    void newerSearchSupersedes_data() {
        QTest::addColumn<bool>("olderAnswered");
        QTest::newRow("older search still waiting") << false;
        QTest::newRow("older answer on its way") << true;
    }
    void newerSearchSupersedes() {
        QFETCH(bool, olderAnswered);
        searchFromMain(QStringLiteral("notes"));
        QStringList shown;  // the first name of every list the window showed from here on
        connect(&result().results(), &QAbstractItemModel::modelReset, this, [&] {
            shown << (result().results().count() ? result().results().cellText(0, 0)
                                                 : QStringLiteral("(none)"));
        });
        auto hold = std::make_unique<ServiceHold>(service());
        if (olderAnswered) {
            // The older search runs to its end while the window thread is busy: its answer waits there.
            hold->release();
            typeInBox(QStringLiteral("report"));
            hold = std::make_unique<ServiceHold>(service());
        } else {
            typeInBox(QStringLiteral("report"));
        }
        QTest::keyClick(result().txtSearch, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(result().txtSearch, QStringLiteral("notes"));
        hold->release();
        QVERIFY(settled());
        QCOMPARE(column(ResultsModel::NameColumn), QStringList({"notes.doc"}));
        QCOMPARE(result().txtSearch->text(), QStringLiteral("notes"));
        QVERIFY2(!shown.contains(QStringLiteral("m-report.txt")), qPrintable(shown.join(", ")));
        QCOMPARE(shown.last(), QStringLiteral("notes.doc"));
    }

    // The rows and their count are on screen before any size or date is read; the cells fill in when the
    // look-ups end.
    void cellsFillInAfterTheRows() {
        searchFromMain(QStringLiteral("notes"));
        typeInBox(QStringLiteral("report"));
        ServiceHold hold(service());  // the search has run; its look-ups wait behind this
        QVERIFY(QTest::qWaitFor([this] { return !result().typedSearchRunning(); }, 20000));
        QCOMPARE(column(ResultsModel::NameColumn),
                 QStringList({"m-report.txt", "b-report.txt", "z-report.txt", "a-reports"}));
        QCOMPARE(result().lblSearchResult->text(), QStringLiteral("4 item(s) found"));
        QCOMPARE(column(ResultsModel::SizeColumn), QStringList({"", "", "", "Folder"}));
        QCOMPARE(column(ResultsModel::DateColumn), QStringList({"", "", "", ""}));
        QVERIFY(result().lookUpsRunning());
        hold.release();
        QVERIFY(settled());
        QCOMPARE(column(ResultsModel::SizeColumn),
                 QStringList({"10 KB(s)", "9.5 KB(s)", "1 Bytes(s)", "Folder"}));
        for (int row = 0; row < 3; ++row)
            QVERIFY(!result().results().cellText(row, ResultsModel::DateColumn).isEmpty());
    }

    // A sort by Size before the sizes are read waits for them and says so; then it sorts. A sort by name
    // does not wait for them.
    void sortBySizeWaitsForTheLookUps() {
        searchFromMain(QStringLiteral("notes"));
        typeInBox(QStringLiteral("report"));
        ServiceHold hold(service());
        QVERIFY(QTest::qWaitFor([this] { return !result().typedSearchRunning(); }, 20000));
        clickHeader(ResultsModel::SizeColumn);
        QVERIFY(result().sortRunning());
        QCOMPARE(result().lblListState->text(), QStringLiteral("Reading sizes to sort: 4 left"));
        QCOMPARE(column(ResultsModel::NameColumn),
                 QStringList({"m-report.txt", "b-report.txt", "z-report.txt", "a-reports"}));
        hold.release();
        QVERIFY(settled());
        QCOMPARE(column(ResultsModel::SizeColumn),
                 QStringList({"Folder", "1 Bytes(s)", "9.5 KB(s)", "10 KB(s)"}));
        QCOMPARE(result().lblListState->text(), QString());

        // The next search's rows come sorted by size once their sizes are in.
        typeInBox(QStringLiteral("."));
        QVERIFY(settled());
        QCOMPARE(column(ResultsModel::SizeColumn),
                 QStringList({"1 Bytes(s)", "9.5 KB(s)", "10 KB(s)", "2 MB(s)"}));
        clickHeader(ResultsModel::NameColumn);
        QVERIFY(settled());
        QCOMPARE(column(ResultsModel::NameColumn),
                 QStringList({"b-report.txt", "m-report.txt", "notes.doc", "z-report.txt"}));
        // Rows without kept orders show as they come; their text sort follows off the window thread.
        typeInBox(QStringLiteral("report"));
        QVERIFY(settled());
        QCOMPARE(column(ResultsModel::NameColumn),
                 QStringList({"a-reports", "b-report.txt", "m-report.txt", "z-report.txt"}));
    }

    // The next search stops the look-ups of the rows before it: what they would have found never lands on
    // the new rows.
    void nextSearchStopsTheLookUps_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("typed in the box") << "typed";
        QTest::newRow("from the search window") << "main";
    }
    void nextSearchStopsTheLookUps() {
        QFETCH(QString, how);
        searchFromMain(QStringLiteral("notes"));
        QStringList sizes;  // the new first row's size text at every update of the cells
        connect(&result().results(), &QAbstractItemModel::dataChanged, this, [&] {
            if (result().results().cellText(0, ResultsModel::NameColumn) == QStringLiteral("notes.doc"))
                sizes << result().results().cellText(0, ResultsModel::SizeColumn);
        });
        typeInBox(QStringLiteral("report"));
        {
            ServiceHold hold(service());  // the look-ups of "report" wait behind this
            QVERIFY(QTest::qWaitFor([this] { return !result().typedSearchRunning(); }, 20000));
            QVERIFY(result().lookUpsRunning());
            if (how == "typed") {
                typeInBox(QStringLiteral("notes"));
            } else {
                QTest::mouseClick(result().cmdNewSearch, Qt::LeftButton);
                main().txtSearch->setText(QStringLiteral("notes"));
                QTest::mouseClick(main().cmdSearch, Qt::LeftButton);
            }
            // A typed search stops them at once; one from the search window when its rows come.
            if (how == "typed") QVERIFY(!result().lookUpsRunning());
        }
        QVERIFY(settled());
        QVERIFY(result().isVisible());
        QCOMPARE(column(ResultsModel::NameColumn), QStringList({"notes.doc"}));
        QCOMPARE(column(ResultsModel::SizeColumn), QStringList({"2 MB(s)"}));
        QVERIFY2(!sizes.contains(QStringLiteral("10 KB(s)")), qPrintable(sizes.join(", ")));
    }
};

QTEST_MAIN(TestResultsTyping)
#include "test_results_typing.moc"
