// The results model: cells, sorting names and folders by text and sizes and dates by value, both ways, and
// the model contract under a tester.
#include <QAbstractItemModelTester>
#include <QtTest>

#include "platform/WorkPool.h"
#include "results/CellText.h"
#include "results/ResultsModel.h"

using namespace trovander;

namespace {
// One test row for rowsOf; modified is read only for found files, so gone files and folder records
// pass an empty QDateTime.
struct Fact {
    const char* name;
    const char* folder;
    qint64 sizeBytes;  // -1: not found, -2: folder record
    QDateTime modified;
};

// Turns facts into ResultRows in the given order. A -2 row becomes a folder with no size or time,
// and a -1 row becomes a file that never gets setFound, so its size and date cells stay empty. Any
// other row becomes a file with its byte count and its time in whole seconds since the epoch.
ResultRows rowsOf(const std::vector<Fact>& facts) {
    ResultRows rows;
    for (const Fact& f : facts) {
        if (f.sizeBytes == -2) {
            rows.addFolder(f.name, f.folder);
            continue;
        }
        rows.addFile(f.name, f.folder);
        // rows.size() - 1 is the index of the file just added, so setFound has to follow its
        // addFile directly.
        if (f.sizeBytes >= 0) rows.setFound(rows.size() - 1, f.sizeBytes, f.modified.toSecsSinceEpoch());
    }
    return rows;
}

// Collects one column's display texts from top to bottom, so each order check is a single list
// comparison.
QStringList column(const ResultsModel& model, int col) {
    QStringList out;
    for (int r = 0; r < model.count(); ++r) out << model.cellText(r, col);
    return out;
}
}  // namespace

class TestSearchModel : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // Runs before each test function, because the size and date texts below are en_US formats: 5
    // March 2024 13:05:09 shows as "3/5/24 1:05:09 PM".
    void init() { QLocale::setDefault(QLocale(QStringLiteral("en_US"))); }
    // Sets the default locale back to C after each test function, so no test's choice outlives it.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void cellsOfEachKind() {
        ResultsModel model;
        // While it lives, the tester watches every signal the model sends and reports any broken
        // model rule as a QtTest failure.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QDateTime when(QDate(2024, 3, 5), QTime(13, 5, 9));
        // Holds one row of each kind: a found file, a gone file, a folder record and a found file
        // in the root folder.
        model.append(rowsOf({{"a.txt", "/data", 1280, when},
                             {"gone.txt", "/data", -1, {}},
                             {"docs", "/data", -2, {}},
                             {"b.bin", "/", 1572864, when}}));
        QCOMPARE(model.count(), 4);
        QCOMPARE(model.columnCount(), 4);
        const QStringList headers = {"File Name", "File Path", "Size", "Date Modified"};
        for (int c = 0; c < 4; ++c)
            QCOMPARE(model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), headers[c]);
        QCOMPARE(column(model, ResultsModel::NameColumn),
                 QStringList({"a.txt", "gone.txt", "docs", "b.bin"}));
        QCOMPARE(column(model, ResultsModel::FolderColumn), QStringList({"/data", "/data", "/data", "/"}));
        // Sizes scale by 1024: 1280 bytes is 1.25 KB, shown as "1.2 KB(s)", and 1572864 bytes is
        // exactly 1.5 MB.
        QCOMPARE(column(model, ResultsModel::SizeColumn),
                 QStringList({"1.2 KB(s)", "", "Folder", "1.5 MB(s)"}));
        // Only found files carry a time, so the gone file and the folder have empty date cells.
        QCOMPARE(column(model, ResultsModel::DateColumn),
                 QStringList({"3/5/24 1:05:09 PM", "", "", "3/5/24 1:05:09 PM"}));
        // data() with DisplayRole must give the same text as cellText for the same cell.
        QCOMPARE(model.data(model.index(3, 2), Qt::DisplayRole).toString(), QStringLiteral("1.5 MB(s)"));
        QCOMPARE(model.folderBytes(3), QByteArray("/"));
    }

    void namesKeepTheirBytes() {
        ResultsModel model;
        // Passing the length makes the string hold exactly these 8 bytes.
        const std::string raw("caf\xe9.txt", 8);  // Latin-1 é: not UTF-8
        ResultRows rows;
        rows.addFile(raw, "/tmp/\xff");
        model.append(std::move(rows));
        // The raw bytes come back unchanged, even though they are not valid UTF-8.
        QCOMPARE(model.nameBytes(0), QByteArray(raw.data(), 8));
        QCOMPARE(model.folderBytes(0), QByteArray("/tmp/\xff"));
        // Only the shown text differs: each byte that is not valid UTF-8 appears as U+FFFD.
        QCOMPARE(model.cellText(0, ResultsModel::NameColumn), QString::fromUtf8("caf\xEF\xBF\xBD.txt"));
        QCOMPARE(model.cellText(0, ResultsModel::FolderColumn), QString::fromUtf8("/tmp/\xEF\xBF\xBD"));
    }

    // Kept-order positions sort without comparing texts: stable, over both halves of the key, and turned
    // round by complementing the keys.
    void orderByKeptPositions_data() {
        QTest::addColumn<std::vector<uint32_t>>("keys");
        QTest::addColumn<std::vector<uint32_t>>("order");
        // Keys 0, 1 and 3 sit at indexes 3, 1 and 4, and the two 5s at indexes 0 and 2 follow in
        // that order.
        QTest::newRow("ties keep their arrival order")
            << std::vector<uint32_t>{5, 1, 5, 0, 3} << std::vector<uint32_t>{3, 1, 4, 0, 2};
        // The keys differ above and below the low 16 bits: 2 < 0x10001 < 0x10002 < 0x20001 <
        // 0xFFFFFFFF gives indexes 3, 2, 1, 0, 4.
        QTest::newRow("keys past 16 bits") << std::vector<uint32_t>{0x20001, 0x10002, 0x10001, 2, 0xFFFFFFFF}
                                           << std::vector<uint32_t>{3, 2, 1, 0, 4};
        // ~0x20001 is the smallest complement because 0x20001 is the largest key, so ascending
        // complements give the keys in descending order.
        QTest::newRow("descending as complements")
            << std::vector<uint32_t>{~0x20001u, ~0x10002u, ~0x10001u, ~2u}
            << std::vector<uint32_t>{0, 1, 2, 3};
        QTest::newRow("none") << std::vector<uint32_t>{} << std::vector<uint32_t>{};
    }
    void orderByKeptPositions() {
        QFETCH(std::vector<uint32_t>, keys);
        QFETCH(std::vector<uint32_t>, order);
        // orderByKeys gives, for each position, the index of the key that belongs there in
        // ascending order.
        QCOMPARE(orderByKeys(keys), order);
    }

    void sortsByText_data() {
        QTest::addColumn<int>("col");
        QTest::addColumn<QStringList>("sorted");
        // Letters compare without case first: "b.txt" comes before "C.txt", while "A.txt" before
        // "a.txt" shows the tie-break. The folder record "docs" sorts among the files by its text.
        QTest::newRow("names, case only breaks ties")
            << int(ResultsModel::NameColumn) << QStringList({"A.txt", "a.txt", "b.txt", "C.txt", "docs"});
        // "/b" comes before "/B/c" because, without case, it is a prefix of it and shorter.
        QTest::newRow("folders") << int(ResultsModel::FolderColumn)
                                 << QStringList({"/a", "/a", "/b", "/B/c", "/z"});
    }
    void sortsByText() {
        QFETCH(int, col);
        QFETCH(QStringList, sorted);
        ResultsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QDate jan2(2024, 1, 2), mar5(2023, 3, 5);
        // Neither the name order nor the folder order follows the order of arrival here.
        model.append(rowsOf({{"b.txt", "/z", 10240, QDateTime(mar5, QTime(9, 0))},
                             {"C.txt", "/a", 9728, QDateTime(jan2, QTime(8, 0))},
                             {"docs", "/b", -2, {}},
                             {"a.txt", "/a", 2097152, QDateTime(mar5, QTime(8, 0))},
                             {"A.txt", "/B/c", -1, {}}}));
        // Keep a selection-like handle on one row: it must follow its row through the sort.
        const QPersistentModelIndex docs(model.index(2, 0));
        // With no order given, the sort is ascending, as the checks below expect.
        model.sortByColumn(col);
        QVERIFY(model.isSorted());
        QCOMPARE(model.sortColumn(), col);
        QCOMPARE(model.sortOrder(), Qt::AscendingOrder);
        QCOMPARE(column(model, col), sorted);
        // The persistent index moved with its row, so it still reads "docs".
        QCOMPARE(docs.data().toString(), QStringLiteral("docs"));
        // Rows stay whole: every name still sits beside its own folder.
        for (int r = 0; r < model.count(); ++r) {
            const QString name = model.cellText(r, 0);
            // Column 2 is the size column, so a folder that kept its own cells shows "Folder"
            // there.
            if (name == "docs") QCOMPARE(model.cellText(r, 2), QStringLiteral("Folder"));
            if (name == "b.txt") QCOMPARE(model.cellText(r, 1), QStringLiteral("/z"));
        }
        // The same direction again keeps the order; the other direction turns it round.
        model.sortByColumn(col);
        QCOMPARE(column(model, col), sorted);
        model.sort(col, Qt::DescendingOrder);
        QCOMPARE(model.sortOrder(), Qt::DescendingOrder);
        QStringList reversed(sorted.rbegin(), sorted.rend());
        QCOMPARE(column(model, col), reversed);
        QCOMPARE(docs.data().toString(), QStringLiteral("docs"));
    }

    // Sizes by byte count and dates by time, whatever their texts: folders first and gone files last in
    // both directions, equal values in the order they came. Each row: name, bytes (-1 gone, -2 folder),
    // the time of last change; then the names in ascending and in descending order.
    void sortsByValue_data() {
        QTest::addColumn<int>("col");
        QTest::addColumn<QStringList>("rows");  // "name|bytes|yyyy-MM-dd HH:mm:ss"
        QTest::addColumn<QStringList>("ascending");
        QTest::addColumn<QStringList>("descending");
        // Every found row shares this time, so in the size cases only the byte counts decide the
        // order.
        const QString t = QStringLiteral("|2024-01-01 00:00:00");
        // The sizes cross from bytes into KB, so sorting their texts would fail: "16k" would land
        // before "9.2k".
        QTest::newRow("sizes across units")
            << int(ResultsModel::SizeColumn)
            << QStringList({"16k|16384" + t, "1.1k|1126" + t, "425b|425" + t, "24.1k|24678" + t,
                            "1k|1024" + t, "9.2k|9421" + t, "765b|765" + t, "2.2k|2253" + t, "6k|6144" + t})
            << QStringList({"425b", "765b", "1k", "1.1k", "2.2k", "6k", "9.2k", "16k", "24.1k"})
            << QStringList({"24.1k", "16k", "9.2k", "6k", "2.2k", "1.1k", "1k", "765b", "425b"});
        // 5368709120 is 5 × 2^30, past 32 bits; the found empty file "0b" still sorts first going
        // up.
        QTest::newRow("megabytes against gigabytes")
            << int(ResultsModel::SizeColumn)
            << QStringList({"5g|5368709120" + t, "900m|943718400" + t, "1.5g|1610612736" + t, "0b|0" + t})
            << QStringList({"0b", "900m", "1.5g", "5g"}) << QStringList({"5g", "1.5g", "900m", "0b"});
        // Ties keep arrival order going down too: a, c, e come before b, d, so the descending list
        // is not the ascending one reversed.
        QTest::newRow("equal sizes keep arrival order")
            << int(ResultsModel::SizeColumn)
            << QStringList({"a|100" + t, "b|50" + t, "c|100" + t, "d|50" + t, "e|100" + t})
            << QStringList({"b", "d", "a", "c", "e"}) << QStringList({"a", "c", "e", "b", "d"});
        // Only small and big swap between the directions; folders stay first and gone files last.
        QTest::newRow("folders at one end, gone files at the other")
            << int(ResultsModel::SizeColumn)
            << QStringList({"gone1|-1|", "big|2048" + t, "dir1|-2|", "small|1" + t, "gone2|-1|", "dir2|-2|"})
            << QStringList({"dir1", "dir2", "small", "big", "gone1", "gone2"})
            << QStringList({"dir1", "dir2", "big", "small", "gone1", "gone2"});
        QTest::newRow("dates across years")
            << int(ResultsModel::DateColumn)
            << QStringList({"dec1|1|2026-12-01 10:00:00", "dec11|1|2026-12-11 10:00:00",
                            "mar2|1|2019-03-02 10:00:00", "nov25|1|2024-11-25 10:00:00",
                            "oct30|1|2025-10-30 10:00:00", "feb9|1|2026-02-09 10:00:00"})
            << QStringList({"mar2", "nov25", "oct30", "feb9", "dec1", "dec11"})
            << QStringList({"dec11", "dec1", "feb9", "oct30", "nov25", "mar2"});
        // pm and pm-too share 13:00:00 and keep that order both ways; their different byte counts
        // play no part in a date sort.
        QTest::newRow("dates on one day, folders and gone files")
            << int(ResultsModel::DateColumn)
            << QStringList({"pm|1|2024-03-05 13:00:00", "gone|-1|", "am|1|2024-03-05 09:59:59",
                            "midnight|1|2024-03-05 00:00:00", "dir|-2|", "pm-too|5|2024-03-05 13:00:00",
                            "am-second|1|2024-03-05 10:00:00"})
            << QStringList({"dir", "midnight", "am", "am-second", "pm", "pm-too", "gone"})
            << QStringList({"dir", "pm", "pm-too", "am-second", "am", "midnight", "gone"});
    }
    void sortsByValue() {
        QFETCH(int, col);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, ascending);
        QFETCH(QStringList, descending);
        ResultRows facts;
        // Each row needs three '|'-separated parts, which is why folder and gone rows end with an
        // empty one.
        for (const QString& row : rows) {
            const QStringList parts = row.split('|');
            const std::string name = parts[0].toStdString();
            // toLongLong keeps counts past 32 bits, such as 5368709120.
            const qint64 bytes = parts[1].toLongLong();
            if (bytes == -2) {
                facts.addFolder(name, "/f");
                continue;
            }
            facts.addFile(name, "/f");
            // For a gone row the empty text parses to an invalid QDateTime, which is unused
            // because setFound is skipped.
            const QDateTime when = QDateTime::fromString(parts[2], QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            if (bytes >= 0) facts.setFound(facts.size() - 1, bytes, when.toSecsSinceEpoch());
        }
        ResultsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.append(std::move(facts));
        model.sortByColumn(col, Qt::AscendingOrder);
        QCOMPARE(column(model, ResultsModel::NameColumn), ascending);
        model.sortByColumn(col, Qt::DescendingOrder);
        QCOMPARE(column(model, ResultsModel::NameColumn), descending);
        QCOMPARE(model.sortOrder(), Qt::DescendingOrder);
    }

    // The rows named "same", in folders /1, /2 and /4, must keep that order after "a" in /3.
    void equalTextsKeepArrivalOrder() {
        ResultsModel model;
        model.append(rowsOf(
            {{"same", "/1", -1, {}}, {"same", "/2", -1, {}}, {"a", "/3", -1, {}}, {"same", "/4", -1, {}}}));
        model.sortByColumn(ResultsModel::NameColumn);
        QCOMPARE(column(model, ResultsModel::FolderColumn), QStringList({"/3", "/1", "/2", "/4"}));
    }

    // The folded keys give compareCellTexts' order for every kind of name: shared prefixes, case ties,
    // letters beyond ASCII, units above the surrogates, bytes that are not UTF-8; enough rows that the sort
    // splits its work (over a pool's threads, or on the caller's alone without one), each name many times so
    // that equal texts keep their arrival order.
    void sortMatchesTextOrder_data() {
        QTest::addColumn<int>("copies");
        QTest::addColumn<bool>("pooled");
        QTest::newRow("few") << 1 << true;
        QTest::newRow("split across threads") << 9000 << true;
        QTest::newRow("split without a pool") << 9000 << false;
    }
    void sortMatchesTextOrder() {
        QFETCH(int, copies);
        QFETCH(bool, pooled);
        // The pool is built in every case but is given to the model only when pooled is true.
        WorkPool pool(2);
        const std::vector<std::string> names = {"report",
                                                "Report",
                                                "REPORT",
                                                "repo",
                                                "reports",
                                                "repOrt.txt",
                                                "\xc3\x9c"
                                                "ber",
                                                "\xc3\xbc"
                                                "ber",
                                                "uber",
                                                "Stra\xc3\x9f"
                                                "e",
                                                "STRASSE",
                                                "\xef\xbd\x81",
                                                "\xf0\x9f\x98\x80",
                                                "caf\xe9",
                                                "caf\xef\xbf\xbd",
                                                "",
                                                "_x",
                                                "Zz",
                                                "zZ",
                                                "a b",
                                                "a\tb",
                                                "\xe1\xba\x9e",
                                                "\xc3\x9f"};
        ResultRows rows;
        for (int c = 0; c < copies; ++c)
            for (size_t i = 0; i < names.size(); ++i) rows.addFile(names[i], "/" + std::to_string(c));
        ResultsModel model;
        if (pooled) model.useWorkPool(&pool);
        model.append(std::move(rows));
        model.sortByColumn(ResultsModel::NameColumn);
        // With 9000 copies, the 23 names make 207000 rows.
        QCOMPARE(model.count(), int(names.size()) * copies);
        for (int r = 1; r < model.count(); ++r) {
            // Adjacent rows must never compare greater, which checks the whole column in one pass.
            const int order = compareCellTexts(model.cellText(r - 1, 0), model.cellText(r, 0));
            QVERIFY2(order <= 0, qPrintable(QString("row %1: %2 after %3")
                                                .arg(r)
                                                .arg(model.cellText(r, 0), model.cellText(r - 1, 0))));
            // Only rows whose bytes are identical are held to arrival order; equal texts with
            // different bytes may stand either way.
            if (order == 0 && model.nameBytes(r - 1) == model.nameBytes(r))
                QVERIFY(model.cellText(r - 1, 1).mid(1).toInt() < model.cellText(r, 1).mid(1).toInt());
        }
    }

    void sortColumnSurvivesNewRows() {
        ResultsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.append(rowsOf({{"m", "/", -1, {}}, {"c", "/", -1, {}}}));
        // This sort sets NameColumn, ascending, as the model's chosen order.
        model.sortByColumn(ResultsModel::NameColumn);
        // A new search: emptied, then filled in index order; it shows in the chosen column's order.
        model.clear();
        // clear removes the rows but keeps the chosen sort.
        QVERIFY(model.isSorted());
        model.append(rowsOf({{"zeta", "/", -1, {}}, {"alpha", "/", -1, {}}, {"mid", "/", -1, {}}}));
        QCOMPARE(column(model, 0), QStringList({"alpha", "mid", "zeta"}));
        // Rows added one at a time land in place too, after equal texts.
        model.append(rowsOf({{"beta", "/x", 1075, {}}}));
        // This second "mid" lands after the first, so row 4 holds folder "/y".
        model.append(rowsOf({{"mid", "/y", -1, {}}}));
        model.append(rowsOf({{"aaa", "/z", -1, {}}}));
        QCOMPARE(column(model, 0), QStringList({"aaa", "alpha", "beta", "mid", "mid", "zeta"}));
        QCOMPARE(model.cellText(4, ResultsModel::FolderColumn), QStringLiteral("/y"));
        // Row 2 is beta; its 1075 bytes are about 1.05 KB, shown as "1 KB(s)".
        QCOMPARE(model.cellText(2, ResultsModel::SizeColumn), QStringLiteral("1 KB(s)"));
    }

    // With no sort chosen, rows show in the order they were appended, whatever their kind.
    void mixedAdditionsUnsorted() {
        ResultsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.append(rowsOf({{"first", "/f", -2, {}}}));
        model.append(rowsOf({{"second", "/s", 5, QDateTime(QDate(2024, 3, 5), QTime(0, 0))}}));
        model.append(rowsOf({{"third", "/t", -1, {}}}));
        model.append(rowsOf({{"fourth", "/s", -2, {}}}));
        QCOMPARE(column(model, 0), QStringList({"first", "second", "third", "fourth"}));
        QCOMPARE(column(model, 1), QStringList({"/f", "/s", "/t", "/s"}));
        QCOMPARE(column(model, 2), QStringList({"Folder", "5 Bytes(s)", "", "Folder"}));
        // The found file's time is midnight, and its expected date cell is just "3/5/24".
        QCOMPARE(column(model, 3), QStringList({"", "3/5/24", "", ""}));
        model.sortByColumn(ResultsModel::FolderColumn);
        // Sorting the folders "/f", "/s", "/t", "/s" puts second before fourth, in arrival order,
        // with third last.
        QCOMPARE(column(model, 0), QStringList({"first", "second", "fourth", "third"}));
        model.clear();
        QCOMPARE(model.count(), 0);
        // After clear, asking for row 0 gives an empty text and empty bytes rather than failing.
        QCOMPARE(model.cellText(0, 0), QString());
        QCOMPARE(model.nameBytes(0), QByteArray());
    }
};

// Runs the tests on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestSearchModel)
#include "test_search_model.moc"
