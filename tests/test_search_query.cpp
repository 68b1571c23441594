// A search over a temporary index and tree: patterns, the look-up of each file, failing queries.
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryFile>
#include <QtTest>
#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/WorkPool.h"
#include "results/CellText.h"
#include "results/ResultsModel.h"
#include "search/Search.h"
#include "service/IndexService.h"
#include "store/IndexStore.h"
#include "store/StoreTesting.h"
#include "support/Fixtures.h"
#include "support/PatternTable.h"

using namespace trovander;
using trovander::testing::TempIndex;
using trovander::testing::TempTree;
using namespace trovander::testing;

namespace {

// A search as the search window asks the index service for it: the query, then the list emptied and the
// waiting window shown (opened), then the looked-up rows into the list. A query that fails leaves the list
// as it was, and its StoreError comes out of here. The service splits its work over pool, when given.
int searchInto(IndexStore* store, const QString& text, ResultsModel& list,
               const std::function<void()>& opened = {}, WorkPool* pool = nullptr) {
    std::optional<SearchAnswer> answer;
    {
        IndexService service(*store, pool);
        QObject asker;
        service.search(
            text, &asker,
            [&] {
                list.clear();
                if (opened) opened();
            },
            [&](SearchAnswer given) { answer = std::move(given); });
        if (!QTest::qWaitFor([&] { return answer.has_value(); }, 60000))
            throw std::runtime_error("the search was not answered");
    }
    if (answer->outcome == SearchAnswer::Outcome::Failed) throw *answer->error;
    list.append(std::move(answer->rows));
    return list.count();
}
QStringList names(const ResultsModel& model) {
    QStringList out;
    for (int r = 0; r < model.count(); ++r) out << model.cellText(r, ResultsModel::NameColumn);
    out.sort();
    return out;
}
}  // namespace

class TestSearchQuery : public QObject {
    Q_OBJECT

    std::unique_ptr<TempTree> tree_;
    std::unique_ptr<TempIndex> index_;

  private Q_SLOTS:
    void initTestCase() {
        tree_ = std::make_unique<TempTree>();
        index_ = std::make_unique<TempIndex>();
        fillPatternFixture(*tree_, index_->store());
    }

    // The search box's rules, from the table the command-line search's test reads as well.
    void pattern_data() {
        addPatternColumns();
        addPatternRows();
    }
    void pattern() {
        QFETCH(QString, text);
        QFETCH(QString, pattern);
        QFETCH(QStringList, listed);
        QCOMPARE(QString::fromStdString(namePattern(text.toStdString())), pattern);
        ResultsModel model;
        bool opened = false;
        const int rows = searchInto(&index_->store(), text, model, [&] {
            QCOMPARE(model.count(), 0);  // emptied before the waiting window shows
            opened = true;
        });
        QVERIFY(opened);
        QCOMPARE(rows, model.count());
        QCOMPARE(names(model), listed);
    }

    void secondSearchReplacesFirst() {
        ResultsModel model;
        QCOMPARE(searchInto(&index_->store(), "", model), kPatternRecords);
        QCOMPARE(searchInto(&index_->store(), "setup", model), 2);
        QCOMPARE(names(model), QStringList({"setup.exe", "setup.exe.bak"}));
    }

    // A query that fails is said, never taken for a search without hits: the StoreError reaches the
    // caller before the list or the waiting window is touched.
    void failedQueryIsNotAnEmptyResult_data() {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<int>("fault");
        QTest::newRow("index file overwritten") << "overwrite" << int(StoreFault::WrongKey);
        // An emptied file reads as one without tables or as a short read, depending on what is cached.
        QTest::newRow("index file emptied") << "truncate" << -1;
    }
    void failedQueryIsNotAnEmptyResult() {
        QFETCH(QString, damage);
        QFETCH(int, fault);
        TempIndex broken;
        IndexStoreTesting::insertRecord(broken.store(), tree_->path("box"), "readme.txt", EntryType::File);
        IndexStoreTesting::commitBatch(broken.store());
        broken.reopen();  // an empty page cache: the next query reads the file
        QFile file(QString::fromStdString(broken.path()));
        if (damage == "overwrite") {
            QVERIFY(file.open(QIODevice::ReadWrite));
            file.write(QByteArray(int(file.size()), '\x5a'));
            file.close();
        } else {
            QVERIFY(file.resize(0));
        }
        ResultsModel model;
        const int before = searchInto(&index_->store(), "", model);
        bool opened = false;
        try {
            searchInto(&broken.store(), "readme", model, [&] { opened = true; });
            QFAIL("a search of a damaged index gave a result");
        } catch (const StoreError& e) {
            QVERIFY2(fault < 0 || int(e.fault()) == fault, e.what());
            QVERIFY(QString::fromStdString(e.what()).contains(QString::fromStdString(broken.path())));
        }
        QVERIFY(!opened);
        QCOMPARE(model.count(), before);
    }

    void filesAreLookedUpNow() {
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        TempTree tree;
        TempIndex index;
        const std::string here = tree.file("d/here.txt", std::string(1280, 'x'));
        tree.file("d/gone.txt", "soon gone");
        const std::string later = tree.file("d/later.txt", std::string(1025, 'y'));
        tree.folder("d/sub");
        for (const char* name : {"here.txt", "gone.txt", "sub", "later.txt"})
            IndexStoreTesting::insertRecord(
                index.store(), tree.path("d"), name,
                std::string_view(name) == "sub" ? EntryType::Folder : EntryType::File);
        // A file record whose path is a folder now: the look-up of a file fails on it.
        IndexStoreTesting::insertRecord(index.store(), tree.path("d"), "sub", EntryType::File);
        // A file in a folder that is gone.
        IndexStoreTesting::insertRecord(index.store(), tree.path("nowhere"), "here.txt", EntryType::File);
        IndexStoreTesting::commitBatch(index.store());
        QVERIFY(::unlink(tree.path("d/gone.txt").c_str()) == 0);
        const QDateTime midnight(QDate(2023, 7, 14), QTime(0, 0));
        QFile laterFile(QString::fromStdString(later));
        QVERIFY(laterFile.open(QIODevice::ReadWrite));
        QVERIFY(laterFile.setFileTime(midnight, QFileDevice::FileModificationTime));
        laterFile.close();

        ResultsModel model;
        QCOMPARE(searchInto(&index.store(), "", model), 6);
        const QDateTime hereTime = QFileInfo(QString::fromStdString(here)).lastModified();
        const QStringList expectSize = {"1.2 KB(s)", "", "Folder", "1 KB(s)", "", ""};
        const QStringList expectDate = {DateText().format(hereTime), "", "", "7/14/23", "", ""};
        for (int r = 0; r < model.count(); ++r) {
            QCOMPARE(model.cellText(r, ResultsModel::SizeColumn), expectSize[r]);
            QCOMPARE(model.cellText(r, ResultsModel::DateColumn), expectDate[r]);
        }
        QCOMPARE(model.cellText(1, ResultsModel::NameColumn), QStringLiteral("gone.txt"));
        QCOMPARE(model.cellText(1, ResultsModel::FolderColumn), QString::fromStdString(tree.path("d")));
        QLocale::setDefault(QLocale::c());
    }

    void manyRowsOnWorkerThreads() {
        // Enough file rows to split the look-ups, over a pool's threads and without one; every row keeps
        // its own result.
        WorkPool pool(3);
        TempTree tree;
        TempIndex index;
        constexpr int kRows = 12000;
        for (int i = 0; i < kRows; ++i) {
            const std::string folder = QStringLiteral("f%1").arg(i / 50).toStdString();
            const std::string name = QStringLiteral("n%1.dat").arg(i).toStdString();
            if (i % 3 == 0) tree.file(folder + "/" + name, std::string(static_cast<size_t>(i % 7), 'z'));
            IndexStoreTesting::insertRecord(index.store(), tree.path(folder), name, EntryType::File);
        }
        IndexStoreTesting::commitBatch(index.store());
        for (WorkPool* threads : {&pool, static_cast<WorkPool*>(nullptr)}) {
            ResultsModel model;
            QCOMPARE(searchInto(&index.store(), ".dat", model, {}, threads), kRows);
            for (int r = 0; r < kRows; ++r) {
                const int i = model.cellText(r, 0).mid(1).section('.', 0, 0).toInt();
                const QString size = model.cellText(r, ResultsModel::SizeColumn);
                QCOMPARE(size, i % 3 == 0 ? QString::number(i % 7) + " Bytes(s)" : QString());
            }
        }
    }

    // A stop ends a query that scans long between two rows, without a fault, and leaves the connection as
    // it was for the next search. The names between the two hits match nothing, so only the engine's own
    // look at the stop can end the scan before the second hit.
    void stopEndsAScanBetweenRows() {
        TempTree tree;
        TempIndex index;
        constexpr int kRows = 20000;
        for (int i = 0; i < kRows; ++i) {
            const bool hit = i == 0 || i == kRows - 1;
            IndexStoreTesting::insertRecord(index.store(), tree.path("d"),
                                            (hit ? "needle" : "hay") + std::to_string(i), EntryType::File);
        }
        IndexStoreTesting::commitBatch(index.store());
        std::atomic<bool> stop{false};
        int rows = 0;
        index.store().searchFilesEach(
            "needle",
            [&](const IndexRecord&) {
                ++rows;
                stop = true;
            },
            &stop);
        QCOMPARE(rows, 1);

        ResultRows gathered;
        readSearch(&index.store(), "needle", gathered, &stop);
        QCOMPARE(gathered.size(), size_t(0));
        ResultsModel model;
        QCOMPARE(searchInto(&index.store(), "needle", model), 2);
    }

    void nonUtf8NameIsLookedUpByItsBytes() {
        TempTree tree;
        TempIndex index;
        const std::string raw("caf\xe9 \"q\"\n.txt");
        tree.file("x/" + raw, "abc");
        IndexStoreTesting::insertRecord(index.store(), tree.path("x"), raw, EntryType::File);
        IndexStoreTesting::commitBatch(index.store());
        ResultsModel model;
        QCOMPARE(searchInto(&index.store(), "caf", model), 1);
        QCOMPARE(model.nameBytes(0), QByteArray::fromStdString(raw));
        QCOMPARE(model.cellText(0, ResultsModel::SizeColumn), QStringLiteral("3 Bytes(s)"));
        QVERIFY(model.cellText(0, 0).contains(QChar(0xFFFD)));
    }

    void rootFileThroughDoubledSeparator() {
        QTemporaryFile rootFile(QStringLiteral("/trovander-root-XXXXXX.txt"));
        if (!rootFile.open()) QSKIP("the root folder is not writable here");
        rootFile.write(QByteArray(2048, 'r'));
        rootFile.flush();
        const QString name = QFileInfo(rootFile.fileName()).fileName();
        QCOMPARE(QFileInfo(QStringLiteral("//") + name).size(), 2048);  // the doubled form names the file
        TempIndex index;
        IndexStoreTesting::insertRecord(index.store(), "/", name.toStdString(), EntryType::File);
        IndexStoreTesting::commitBatch(index.store());
        ResultsModel model;
        QCOMPARE(searchInto(&index.store(), name, model), 1);
        QCOMPARE(model.cellText(0, ResultsModel::FolderColumn), QStringLiteral("/"));
        QCOMPARE(model.cellText(0, ResultsModel::SizeColumn), QStringLiteral("2 KB(s)"));
        QVERIFY(!model.cellText(0, ResultsModel::DateColumn).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSearchQuery)
#include "test_search_query.moc"
