// Statement 6 answered from the names in memory: the same rows in the same order as the stored view, for
// every pattern and every name, and never a stale answer after the index has changed.
#include <sqlcipher/sqlite3.h>

#include <QRandomGenerator>
#include <QtTest>
#include <algorithm>
#include <tuple>
#include <unordered_map>

#include "platform/WorkPool.h"
#include "results/ResultsModel.h"
#include "search/Search.h"
#include "store/IndexRebuild.h"
#include "store/IndexStore.h"
#include "store/LikeFunction.h"
#include "store/LiveBatch.h"
#include "store/Sqlite.h"
#include "store/StoreTesting.h"
#include "support/Fixtures.h"

using namespace trovander;
using trovander::testing::TempIndex;

namespace {

using Rows = std::vector<std::tuple<std::string, std::string, std::string>>;

// Names the folding must get right, and names no file system would give but an index may hold.
const std::vector<std::string> kHostileNames = {
    "README.md", "readme.txt", "über.txt", "ÜBER.TXT", "Straße.doc", "STRASSE", "ẞ", "ß", "\u212Aelvin",
    "kelvin", "don't \"panic\".txt", "a_c.txt", "abc.txt", "100%.txt", "percent%under_score", "tab\there",
    "line\nbreak", "e\u0301", "ǅ", "İstanbul", "ΟΔΟΣ", "οδος", "日本語.txt", "\xff\xfe raw bytes",
    "half \xc3", "\xc3\x28 invalid", "\xe2\x82 cut", "", ".profile", "setup.exe", "setup.exe.bak",
    "x.executable",
    // Trigrams across multi-byte letters and bytes that are
    // not UTF-8, in both cases.
    "Überblick ÜBER über", "日本語日本語.txt", "\xff\xfe\xff\xfe.raw", "KK\u212A\u212Ak",
    "STRASSE straße STRAẞE",
    "ab\xc3\x28"
    "cd\xe2\x82"
    "ef"};

// Folders of the fuzz: plain ones, the root (whose path ends in its separator) and folding traps.
const std::vector<std::string> kHostileFolders = {"/f0", "/f1",   "/f2",        "/f3",   "/f4",
                                                  "/",   "/Über", "/a_c/ß dir", "/\xff", "/x/100%"};

// A plain SQLCipher client of the file with the key and the store's LIKE, as any other program could
// open it: the oracle for what the stored view holds, and a writer of rows the store never writes.
class PlainClient {
  public:
    explicit PlainClient(const std::string& path) {
        sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_key(db_, kDatabasePassword.data(), int(kDatabasePassword.size()));
        exec("PRAGMA cipher_page_size = 4096");
        sqlite3_busy_timeout(db_, 5000);
        registerFoldingLike(db_);
    }
    ~PlainClient() { sqlite3_close_v2(db_); }
    PlainClient(const PlainClient&) = delete;
    PlainClient& operator=(const PlainClient&) = delete;

    bool exec(const std::string& sqlText) {
        return sqlite3_exec(db_, sqlText.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // Every row of the query as texts, the pattern bound to ?1 when given.
    std::vector<std::vector<std::string>> rows(const std::string& sqlText,
                                               const std::string* like = nullptr) {
        std::vector<std::vector<std::string>> out;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sqlText.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return out;
        if (like) sqlite3_bind_text(stmt, 1, like->data(), int(like->size()), SQLITE_TRANSIENT);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                row.emplace_back(text ? text : "", size_t(sqlite3_column_bytes(stmt, c)));
            }
            out.push_back(std::move(row));
        }
        sqlite3_finalize(stmt);
        return out;
    }

  private:
    sqlite3* db_ = nullptr;
};

// A search reads a FileType of "1" as a folder and any other as a file.
std::string typeAsRead(std::string_view fileType) { return fileType == "1" ? "1" : "0"; }

// What the stored view gives for statement 6's pattern, in its order, read by a client of its own. Over
// full paths the client joins folder, "/" and name itself (a root's path ends in "/" already).
Rows viewRows(PlainClient& client, std::string_view pattern, MatchOn on = MatchOn::Name) {
    const std::string like = "%" + std::string(pattern) + "%";
    const std::string matched = on == MatchOn::Name
                                    ? "FileName"
                                    : "(CASE WHEN substr(FilePath, -1) = '/' THEN FilePath || "
                                      "FileName ELSE FilePath || '/' || FileName END)";
    Rows rows;
    for (const auto& r : client.rows(
             "SELECT FilePath, FileName, FileType FROM tblFiles WHERE " + matched + " LIKE ?1", &like))
        rows.emplace_back(r[0], r[1], typeAsRead(r[2]));
    return rows;
}

// Statement 6 through the store, as a search sends it.
Rows statement6(IndexStore& store, std::string_view pattern, MatchOn on = MatchOn::Name) {
    Rows rows;
    store.searchFilesEach(
        pattern,
        [&](const IndexRecord& row) {
            rows.emplace_back(row.folder, row.name, std::string(1, static_cast<char>(row.type)));
        },
        nullptr, on);
    return rows;
}

// How a search sends a pattern that holds a folder separator: over the full paths.
MatchOn matchOnOf(std::string_view pattern) { return matchOnFor(pattern); }

const char* matchOnName(MatchOn on) { return on == MatchOn::Name ? "names" : "full paths"; }

std::vector<std::string> names(const Rows& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(std::get<1>(r));
    return out;
}

// A search's rows as the tests compare them: folder, name, type.
Rows rowsOf(const ResultRows& rows) {
    Rows out;
    for (size_t r = 0; r < rows.size(); ++r)
        out.emplace_back(rows.folder(r), rows.name(r), rows.kind(r) == ResultRows::Kind::Folder ? "1" : "0");
    return out;
}

// What readSearch gives for a pattern, which the names in memory answer themselves when they can.
Rows searched(IndexStore& store, const std::string& pattern, MatchOn on, ResultRows* keep = nullptr) {
    ResultRows rows;
    readSearch(&store, pattern, rows, nullptr, on);
    Rows out = rowsOf(rows);
    if (keep) *keep = std::move(rows);
    return out;
}

bool waitForNames(IndexStore& store) {
    QElapsedTimer clock;
    clock.start();
    while (!store.namesLoaded() && clock.elapsed() < 20000) QTest::qWait(5);
    return store.namesLoaded();
}

// Random LIKE patterns over an alphabet of letters in both cases, wildcards, folding traps and raw bytes.
std::string randomPattern(QRandomGenerator& rng) {
    static const std::vector<std::string> pieces = {
        "a", "A", "b", "c", "e", "E", "r", "R", "t", "T", "x", ".", " ", "'", "\"", "%", "%", "_", "ü", "Ü",
        "ß", "ẞ", "ss", "k", "K", "\u212A", "é", "\u0301", "ο", "Σ", "日", "\xff", "\xc3", "\n", "\t", "me",
        "setup", "exe", "100", "_c", "/", "/", "f", "f1", "/f", "Ü/", "d/",
        // Pieces of three bytes and more, which the trigram lists answer.
        "über", "ÜBER", "日本語", "本語.", "\xff\xfe\xff",
        "\xc3\x28"
        "c",
        "\xe2\x82"
        "e",
        "k\u212Ak", "kkk", "straße", "STRASS", "sse", "ẞe", "readme", "setup.e", "rep", "ort 1"};
    std::string p = rng.bounded(3) == 0 ? "" : "%";
    const int length = int(rng.bounded(5));
    for (int i = 0; i < length; ++i) p += pieces[rng.bounded(quint32(pieces.size()))];
    if (rng.bounded(3) != 0) p += "%";
    return p;
}

}  // namespace

class TestSearchNames : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // Many folders, hostile names among plain ones, enough bytes that the scan is split into parts: on a
    // pool's threads, and on the store's thread alone.
    void sameRowsAsTheStoredView() {
        WorkPool pool(3);
        TempIndex index;
        IndexStore& store = index.store();
        const std::unique_ptr<IndexRebuild> rebuild = store.beginRebuild();
        int64_t folder = 0;
        for (int i = 0; i < 130000; ++i) {
            if (i % 40 == 0) {
                ++folder;
                rebuild->addFolder(folder, "/data/" + std::to_string(folder) + "/sub'dir");
            }
            const std::string plain = (i % 7 ? "Report " : "notes_") + std::to_string(i) + ".txt";
            const std::string& name =
                i % 97 == 0 ? kHostileNames[size_t(i / 97) % kHostileNames.size()] : plain;
            rebuild->addEntry(folder, name, i % 11 == 0 ? EntryType::Folder : EntryType::File);
        }
        rebuild->finish("2026-12-10T10:00:00");
        store.loadNames();
        QVERIFY(waitForNames(store));
        QVERIFY(store.namesBytes() > 0);

        PlainClient plain(index.path());
        const quint32 seed = QRandomGenerator::system()->generate();
        QRandomGenerator rng(seed);
        // Statement 6 puts "%" around each; some hold "%" and "_" of their own.
        std::vector<std::string> patterns = {"",     "%",      "report", "REPORT 1", "_",    "\u212A",
                                             "k",    "ss",     "ß",      "ẞ",        "\xc3", "\xff\xfe",
                                             ".txt", "notes_", "t_t",    "\n",       "'dir", "r%t 1_.t"};
        // Texts with a folder separator go over the full paths: within the folder, across the separator
        // between folder and name, from the root.
        const std::vector<std::string> pathPatterns = {
            "/",        "data/1/", "sub'dir/report 1", "DIR/NOTES_",   "/data/%/s",        "/data/_3/",
            "a/1%/sub", "r/r",     "7/sub'dir",        "%dir/%.txt%/", "/data/12/sub'dir/"};
        patterns.insert(patterns.end(), pathPatterns.begin(), pathPatterns.end());
        for (int i = 0; i < 40; ++i) patterns.push_back(randomPattern(rng));
        for (WorkPool* threads : {&pool, static_cast<WorkPool*>(nullptr)}) {
            store.useWorkPool(threads);
            const uint64_t before = IndexStoreTesting::namesAnswered(store);
            for (const std::string& p : patterns) {
                const MatchOn on = matchOnOf(p);
                const Rows got = statement6(store, p, on), expected = viewRows(plain, p, on);
                QVERIFY2(
                    got == expected,
                    qPrintable(QString("%1 pool, seed %2, pattern \"%3\" over %4: %5 rows, the view has %6")
                                   .arg(threads ? "with a" : "without a")
                                   .arg(seed)
                                   .arg(QString::fromUtf8(p.c_str()))
                                   .arg(matchOnName(on))
                                   .arg(got.size())
                                   .arg(expected.size())));
            }
            QCOMPARE(IndexStoreTesting::namesAnswered(store) - before, uint64_t(patterns.size()));
            // A text over full paths that matches rows indeed: a fault that matched nothing would pass above.
            QCOMPARE(statement6(store, "/data/12/sub'dir/", MatchOn::FullPath).size(), size_t(40));
        }
    }

    // The hostile names alone, one folder each, under thousands of random patterns.
    void fuzzAgainstTheStoredView() {
        TempIndex index;
        IndexStore& store = index.store();
        for (size_t i = 0; i < kHostileNames.size(); ++i) {
            IndexStoreTesting::insertRecord(store, "/f" + std::to_string(i % 5), kHostileNames[i],
                                            i % 4 ? EntryType::File : EntryType::Folder);
            // The same names again under the other folders, for the patterns over full paths.
            IndexStoreTesting::insertRecord(store, kHostileFolders[5 + i % (kHostileFolders.size() - 5)],
                                            kHostileNames[i], i % 3 ? EntryType::File : EntryType::Folder);
        }
        IndexStoreTesting::commitBatch(store);
        store.loadNames();
        QVERIFY(waitForNames(store));
        PlainClient plain(index.path());
        const quint32 seed = QRandomGenerator::system()->generate();
        QRandomGenerator rng(seed);
        const uint64_t before = IndexStoreTesting::namesAnswered(store);
        for (int round = 0; round < 3000; ++round) {
            const std::string p = randomPattern(rng);
            for (MatchOn on : {MatchOn::Name, MatchOn::FullPath})
                QVERIFY2(statement6(store, p, on) == viewRows(plain, p, on),
                         qPrintable(QString("seed %1, pattern \"%2\" over %3")
                                        .arg(seed)
                                        .arg(QString::fromUtf8(p.c_str()))
                                        .arg(matchOnName(on))));
        }
        QCOMPARE(IndexStoreTesting::namesAnswered(store) - before, uint64_t(6000));
    }

    // Live batches that add and take out random rows, the names in memory taking them as they commit: a
    // search through the engine itself and statement 6 both give the stored view's rows after each.
    void liveEditsFuzz() {
        TempIndex index;
        IndexStore& store = index.store();
        for (size_t i = 0; i < kHostileNames.size(); ++i)
            IndexStoreTesting::insertRecord(store, kHostileFolders[i % kHostileFolders.size()],
                                            kHostileNames[i], i % 4 ? EntryType::File : EntryType::Folder);
        IndexStoreTesting::commitBatch(store);
        WorkPool pool(2);
        store.useWorkPool(&pool);
        store.loadNames();
        QVERIFY(waitForNames(store));
        PlainClient plain(index.path());
        const quint32 seed = QRandomGenerator::system()->generate();
        QRandomGenerator rng(seed);
        for (int batch = 0; batch < 30; ++batch) {
            {
                const std::unique_ptr<LiveBatch> live = store.beginLive(5000);
                const std::string folderPath = kHostileFolders[rng.bounded(quint32(kHostileFolders.size()))] +
                                               "/live" + std::to_string(batch);
                const int64_t folder = live->addFolder(folderPath);
                for (int k = int(rng.bounded(6)); k >= 0; --k) {
                    std::string name = kHostileNames[rng.bounded(quint32(kHostileNames.size()))] +
                                       randomPattern(rng) + std::to_string(k);
                    // No name holds a folder separator.
                    std::replace(name.begin(), name.end(), '/', '|');
                    live->addEntry(folder, folderPath, name,
                                   rng.bounded(3) ? EntryType::File : EntryType::Folder);
                }
                // Some rows of an earlier folder go again: rows the file was read with, and live ones.
                const std::vector<IndexedFolder> folders = live->foldersUnder({"/"});
                if (!folders.empty()) {
                    const IndexedFolder& f = folders[rng.bounded(quint32(folders.size()))];
                    const std::vector<IndexedEntry> all = live->entriesOf({f.folderId});
                    // Some of its names asked for alone (found through the trigram lists, or by a pass
                    // for names too short for them), a name in other case and a name it lacks beside.
                    std::vector<std::string> asked = {"NO SUCH NAME"};
                    if (batch % 2 == 1) asked.push_back("x");
                    for (const IndexedEntry& e : all) {
                        if (rng.bounded(3) == 0) asked.push_back(e.name);
                        if (rng.bounded(5) == 0)
                            asked.push_back(QString::fromStdString(e.name).toUpper().toStdString());
                    }
                    std::unordered_map<int64_t, WantedNames> wanted;
                    for (const std::string& n : asked) wanted[f.folderId].add(n);
                    const auto key = [](const IndexedEntry& e) {
                        return std::make_tuple(e.rowid, e.name, e.type);
                    };
                    std::vector<std::tuple<int64_t, std::string, EntryType>> expected, got;
                    for (const IndexedEntry& e : all)
                        if (wanted[f.folderId].wants(e.name)) expected.push_back(key(e));
                    for (const IndexedEntry& e : live->entriesOf({f.folderId}, wanted)) got.push_back(key(e));
                    std::sort(expected.begin(), expected.end());
                    std::sort(got.begin(), got.end());
                    QVERIFY2(got == expected,
                             qPrintable(QString("seed %1, batch %2: entries by name").arg(seed).arg(batch)));
                    for (const IndexedEntry& e : all)
                        if (rng.bounded(2) == 0) live->removeEntry(e);
                }
                // A row of this batch taken out again and another put in: the rowid freed last is given
                // again within the batch.
                const std::vector<IndexedEntry> own = live->entriesOf({folder});
                if (!own.empty() && rng.bounded(2) == 0) {
                    live->removeEntry(
                        *std::max_element(own.begin(), own.end(),
                                          [](const auto& a, const auto& b) { return a.rowid < b.rowid; }));
                    live->addEntry(folder, folderPath, "again" + std::to_string(batch), EntryType::File);
                }
                live->commit();
            }
            const uint64_t before = IndexStoreTesting::namesAnswered(store);
            for (int round = 0; round < 40; ++round) {
                const std::string p = randomPattern(rng);
                const MatchOn on = rng.bounded(2) ? MatchOn::Name : MatchOn::FullPath;
                const Rows expected = viewRows(plain, p, on);
                const QString where = QString("seed %1, batch %2, pattern \"%3\" over %4")
                                          .arg(seed)
                                          .arg(batch)
                                          .arg(QString::fromUtf8(p.c_str()))
                                          .arg(matchOnName(on));
                QVERIFY2(searched(store, p, on) == expected, qPrintable(where));
                QVERIFY2(statement6(store, p, on) == expected, qPrintable(where));
            }
            QCOMPARE(IndexStoreTesting::namesAnswered(store) - before, uint64_t(80));
        }
    }

    // Comparing the kept places of a search's rows gives the list's own order of their names and of their
    // folders (compareCellTexts), also for the rows live changes added after the names were read.
    void keptOrdersAreTheListsOrder() {
        TempIndex index;
        IndexStore& store = index.store();
        for (size_t i = 0; i < kHostileNames.size(); ++i) {
            IndexStoreTesting::insertRecord(store, kHostileFolders[i % kHostileFolders.size()],
                                            kHostileNames[i], EntryType::File);
            IndexStoreTesting::insertRecord(store, kHostileFolders[(i + 3) % kHostileFolders.size()],
                                            kHostileNames[i], EntryType::Folder);
        }
        IndexStoreTesting::commitBatch(store);
        store.loadNames();
        QVERIFY(waitForNames(store));
        QTRY_VERIFY_WITH_TIMEOUT(store.currentNames().orders != nullptr, 20000);
        ResultRows rows;
        searched(store, "", MatchOn::Name, &rows);
        QVERIFY(rows.hasKeptOrders());
        {
            // Names and folders before every other, after every other, equal to one there, and between.
            const std::unique_ptr<LiveBatch> live = store.beginLive(5000);
            for (const std::string path : {"/", "/Über", "/zzz", "/\x01", "/\xff\xff", "/über"}) {
                const int64_t folder = live->addFolder(path);
                for (const std::string name : {"", "\x01", "readme.TXT", "README.md", "ÿÿÿ", "\xff\xff\xff",
                                               "straße", "Straße.doc", "mid"})
                    live->addEntry(folder, path, name, EntryType::File);
            }
            live->commit();
        }
        rows = ResultRows();
        searched(store, "", MatchOn::Name, &rows);
        QVERIFY(rows.hasKeptOrders());
        QVERIFY(rows.size() > 2 * kHostileNames.size());
        auto text = [](std::string_view bytes) {
            return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
        };
        for (size_t a = 0; a < rows.size(); ++a)
            for (size_t b = 0; b < rows.size(); ++b) {
                const int byName = compareCellTexts(text(rows.name(a)), text(rows.name(b)));
                const int byKept =
                    rows.nameOrder(a) < rows.nameOrder(b) ? -1 : rows.nameOrder(a) > rows.nameOrder(b);
                QVERIFY2((byName > 0) - (byName < 0) == byKept,
                         qPrintable(text(rows.name(a)) + " / " + text(rows.name(b))));
                const int byFolder = compareCellTexts(text(rows.folder(a)), text(rows.folder(b)));
                const int byKeptPath =
                    rows.pathOrder(a) < rows.pathOrder(b) ? -1 : rows.pathOrder(a) > rows.pathOrder(b);
                QVERIFY2((byFolder > 0) - (byFolder < 0) == byKeptPath,
                         qPrintable(text(rows.folder(a)) + " / " + text(rows.folder(b))));
            }
        // Rows the stored view gives carry none: a store that has not read the names.
        const std::unique_ptr<IndexStore> other = IndexStore::open(index.path());
        ResultRows fromView;
        readSearch(other.get(), "", fromView);
        QCOMPARE(fromView.size(), rows.size());
        QVERIFY(!fromView.hasKeptOrders());
    }

    // A sort by name or folder of the rows the names in memory gave (a walk of a kept order, a count by its
    // places, or a sort of the places) puts them in the order a sort of their texts gives, equal texts in
    // the order the rows came, either way round.
    void keptOrderSortsAreTextSorts_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("liveRows");
        QTest::newRow("every entry") << QByteArray("") << false;
        QTest::newRow("most entries") << QByteArray("e") << false;
        QTest::newRow("a few entries") << QByteArray("report_1") << false;
        QTest::newRow("every entry and rows added live") << QByteArray("") << true;
    }
    void keptOrderSortsAreTextSorts() {
        QFETCH(QByteArray, text);
        QFETCH(bool, liveRows);
        TempIndex index;
        IndexStore& store = index.store();
        // Each name in several folders and each folder twice, so that equal texts abound.
        for (int copy = 0; copy < 3; ++copy)
            for (size_t i = 0; i < kHostileNames.size(); ++i)
                IndexStoreTesting::insertRecord(store, kHostileFolders[(i + copy) % kHostileFolders.size()],
                                                kHostileNames[i],
                                                i % 4 ? EntryType::File : EntryType::Folder);
        for (int i = 0; i < 300; ++i)
            IndexStoreTesting::insertRecord(store, "/data/" + std::to_string(i % 7) + "/sub'dir",
                                            (i % 3 ? "Report " : "report_") + std::to_string(i % 40),
                                            EntryType::File);
        IndexStoreTesting::commitBatch(store);
        store.loadNames();
        QVERIFY(waitForNames(store));
        QTRY_VERIFY_WITH_TIMEOUT(store.currentNames().orders != nullptr, 20000);
        if (liveRows) {
            const std::unique_ptr<LiveBatch> live = store.beginLive(5000);
            for (const std::string path : {"/live", "/Über", "/data/3/sub'dir"}) {
                const int64_t folder = live->addFolder(path);
                for (const std::string name : {"report_1", "README.md", "zzz", "ß"})
                    live->addEntry(folder, path, name, EntryType::File);
            }
            live->commit();
        }
        ResultRows kept;
        searched(store, namePattern(text.toStdString()), MatchOn::Name, &kept);
        QVERIFY(kept.hasKeptOrders());
        QCOMPARE(kept.arenaRowCount() < kept.size(), liveRows);
        // The same rows as texts alone, which the list sorts by comparing them.
        ResultRows texts;
        for (size_t r = 0; r < kept.size(); ++r) {
            if (kept.kind(r) == ResultRows::Kind::Folder)
                texts.addFolder(kept.name(r), kept.folder(r));
            else
                texts.addFile(kept.name(r), kept.folder(r));
        }
        QVERIFY(!texts.hasKeptOrders());
        ResultsModel byKept, byText;
        byKept.showRows(std::move(kept));
        byText.showRows(std::move(texts));
        auto rowsOfModel = [](const ResultsModel& model) {
            QStringList out;
            for (int r = 0; r < model.count(); ++r)
                out << model.cellText(r, ResultsModel::FolderColumn) + "|" +
                           model.cellText(r, ResultsModel::NameColumn);
            return out;
        };
        for (const int column : {int(ResultsModel::NameColumn), int(ResultsModel::FolderColumn)})
            for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
                byKept.sortByColumn(column, order);
                byText.sortByColumn(column, order);
                QCOMPARE(rowsOfModel(byKept), rowsOfModel(byText));
            }
    }

    // A text typed further checks only the hits of the text before it, when the names are still the same:
    // each text of a row, searched in turn, gives the stored view's rows; "!" between two texts is a live
    // batch that adds a hit of every later text.
    void typingNarrowsTheLastHits_data() {
        QTest::addColumn<QByteArrayList>("texts");
        QTest::addColumn<int>("narrowed");  // answers taken from the hits before
        QTest::newRow("the letters of a word") << QByteArrayList{"r", "re", "rep", "repo", "report"} << 4;
        QTest::newRow("wildcards typed")
            << QByteArrayList{"set", "set*", "set*e", "set*ex?", "set*ex?e"} << 4;
        QTest::newRow("'_' and '%' typed") << QByteArrayList{"a", "a_", "a_c", "100", "100%", "100%."} << 4;
        QTest::newRow("blanks typed") << QByteArrayList{"report", "report ", "report 1", "report 1 t"} << 3;
        QTest::newRow("letters that fold")
            << QByteArrayList{"stra", "straß", "straße", "ü", "üb", "übe", "K", "K\u212A"} << 5;
        QTest::newRow("a letter's bytes typed apart")
            << QByteArrayList{"\xe2\x82", "\xe2\x82 ", "\xc3", "\xc3\x28", "\xc3", "\xc3\x9f"} << 2;
        QTest::newRow("letters taken back") << QByteArrayList{"report", "repo", "rep", "repo", "report"} << 2;
        QTest::newRow("a separator typed") << QByteArrayList{"sub", "sub'dir", "sub'dir/", "sub'dir/r"} << 1;
        QTest::newRow("a live change between two letters")
            << QByteArrayList{"rep", "!", "repo", "repor", "!", "report"} << 1;
    }
    void typingNarrowsTheLastHits() {
        QFETCH(QByteArrayList, texts);
        QFETCH(int, narrowed);
        TempIndex index;
        IndexStore& store = index.store();
        for (size_t i = 0; i < kHostileNames.size(); ++i)
            IndexStoreTesting::insertRecord(store, kHostileFolders[i % kHostileFolders.size()],
                                            kHostileNames[i], i % 4 ? EntryType::File : EntryType::Folder);
        for (int i = 0; i < 300; ++i)
            IndexStoreTesting::insertRecord(store, "/data/" + std::to_string(i % 7) + "/sub'dir",
                                            (i % 3 ? "Report " : "report_") + std::to_string(i) + ".txt",
                                            EntryType::File);
        IndexStoreTesting::commitBatch(store);
        WorkPool pool(2);
        store.useWorkPool(&pool);
        store.loadNames();
        QVERIFY(waitForNames(store));
        PlainClient plain(index.path());
        const uint64_t before = IndexStoreTesting::namesNarrowed(store);
        int batch = 0;
        for (const QByteArray& typed : texts) {
            const std::string text = typed.toStdString();
            if (text == "!") {
                const std::unique_ptr<LiveBatch> live = store.beginLive(5000);
                const std::string path = "/live" + std::to_string(++batch);
                live->addEntry(live->addFolder(path), path, "Report live", EntryType::File);
                live->commit();
                continue;
            }
            const std::string pattern = namePattern(text);
            const MatchOn on = matchOnFor(text);
            const Rows expected = viewRows(plain, pattern, on);
            QVERIFY2(searched(store, pattern, on) == expected,
                     qPrintable(QString("text \"%1\": %2 rows expected")
                                    .arg(QString::fromUtf8(text.c_str()))
                                    .arg(expected.size())));
        }
        QCOMPARE(int(IndexStoreTesting::namesNarrowed(store) - before), narrowed);
    }

    // After every kind of change the answer is the index as it is now, and the names are read again.
    void changesAreSeenAtOnce_data() {
        QTest::addColumn<int>("change");
        QTest::newRow("this store adds a record") << 0;
        QTest::newRow("another store adds a record") << 1;
        QTest::newRow("this store holds an open batch") << 2;
        QTest::newRow("this store rebuilds") << 3;
        QTest::newRow("another store rebuilds") << 4;
    }
    void changesAreSeenAtOnce() {
        QFETCH(int, change);
        TempIndex index;
        IndexStore& store = index.store();
        IndexStoreTesting::insertRecord(store, "/old", "old quasar", EntryType::File);
        IndexStoreTesting::commitBatch(store);
        store.loadNames();
        QVERIFY(waitForNames(store));
        QCOMPARE(statement6(store, "quasar").size(), size_t(1));

        auto other = IndexStore::open(index.path());
        switch (change) {
            case 0:
                IndexStoreTesting::insertRecord(store, "/new", "new quasar", EntryType::File);
                IndexStoreTesting::commitBatch(store);
                break;
            case 1:
                IndexStoreTesting::insertRecord(*other, "/new", "new quasar", EntryType::File);
                IndexStoreTesting::commitBatch(*other);
                break;
            case 2:
                IndexStoreTesting::insertRecord(store, "/new", "new quasar", EntryType::File);
                break;
            case 3:
            case 4: {
                IndexStore& writer = change == 3 ? store : *other;
                const std::unique_ptr<IndexRebuild> rebuild = writer.beginRebuild();
                rebuild->addFolder(1, "/new");
                rebuild->addEntry(1, "new quasar", EntryType::File);
                rebuild->addEntry(1, "second quasar", EntryType::File);
                rebuild->finish("2026-12-10T11:00:00");
                break;
            }
        }
        // The open batch is this connection's own: the answer has it, other clients do not see it yet.
        const std::vector<std::string> expected =
            change >= 3 ? std::vector<std::string>{"new quasar", "second quasar"}
                        : std::vector<std::string>{"old quasar", "new quasar"};
        QCOMPARE(names(statement6(store, "quasar")), expected);
        IndexStoreTesting::commitBatch(store);
        // A client of the file the path names now (a rebuild puts a new file there).
        PlainClient plain(index.path());
        QCOMPARE(statement6(store, "quasar"), viewRows(plain, "quasar"));
        // The names are read again, and answer once more.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const uint64_t before = IndexStoreTesting::namesAnswered(store);
                return statement6(store, "quasar") == viewRows(plain, "quasar") &&
                       IndexStoreTesting::namesAnswered(store) > before;
            }(),
            20000);
    }

    // Live batches kept beside the names in memory: the rows they add and take out are matched over full
    // paths as the view matches them, without the names being read again.
    void liveEditsOverFullPaths() {
        TempIndex index;
        IndexStore& store = index.store();
        IndexStoreTesting::insertRecord(store, "/old", "old quasar", EntryType::File);
        IndexStoreTesting::insertRecord(store, "/old", "gone quasar", EntryType::File);
        IndexStoreTesting::commitBatch(store);
        store.loadNames();
        QVERIFY(waitForNames(store));
        {
            const std::unique_ptr<LiveBatch> live = store.beginLive(5000);
            const int64_t root = live->addFolder("/");
            live->addEntry(root, "/", "root quasar", EntryType::Folder);
            const int64_t deep = live->addFolder("/new/Über");
            live->addEntry(deep, "/new/Über", "new quasar", EntryType::File);
            const std::optional<IndexedFolder> old = [&]() -> std::optional<IndexedFolder> {
                for (const IndexedFolder& f : live->foldersUnder({"/old"}))
                    if (f.path == "/old") return f;
                return std::nullopt;
            }();
            QVERIFY(old.has_value());
            for (const IndexedEntry& e : live->entriesOf({old->folderId}))
                if (e.name == "gone quasar") live->removeEntry(e);
            live->commit();
        }
        PlainClient plain(index.path());
        const uint64_t before = IndexStoreTesting::namesAnswered(store);
        const std::vector<std::string> patterns = {"/",        "/root q", "über/new", "new/%/new q",
                                                   "old/gone", "d/old",   "/%quasar"};
        for (const std::string& p : patterns)
            QVERIFY2(statement6(store, p, MatchOn::FullPath) == viewRows(plain, p, MatchOn::FullPath),
                     p.c_str());
        QCOMPARE(IndexStoreTesting::namesAnswered(store) - before, uint64_t(patterns.size()));
        QCOMPARE(names(statement6(store, "über/new", MatchOn::FullPath)),
                 std::vector<std::string>{"new quasar"});
        QCOMPARE(names(statement6(store, "/root q", MatchOn::FullPath)),
                 std::vector<std::string>{"root quasar"});
        QVERIFY(statement6(store, "old/gone", MatchOn::FullPath).empty());
    }

    // Tables the names in memory cannot stand for exactly are left to the view; entries whose folder is
    // gone are no rows of the view and none of the names.
    void oddTablesAreLeftToTheView_data() {
        QTest::addColumn<QString>("insert");
        QTest::addColumn<bool>("answeredFromMemory");
        QTest::newRow("an entry whose folder is gone")
            << "INSERT INTO tblEntries(FileName,FileType,FolderId) VALUES('lost quasar','0',999)" << true;
        QTest::newRow("a type other than 0 and 1")
            << "INSERT INTO tblEntries(FileName,FileType,FolderId) VALUES('odd quasar','x',1)" << false;
        QTest::newRow("a name stored as bytes")
            << "INSERT INTO tblEntries(FileName,FileType,FolderId) VALUES(CAST('blob quasar' AS BLOB),'0',1)"
            << false;
        QTest::newRow("a name with a NUL") << "INSERT INTO tblEntries(FileName,FileType,FolderId) "
                                              "VALUES(CAST(x'6e756c00717561736172' AS TEXT),"
                                              "'0',1)"
                                           << false;
        QTest::newRow("a folder path with a NUL")
            << "INSERT INTO tblFolders(FolderId,FilePath) VALUES(7,CAST(x'2f6e756c002f78' AS TEXT));"
               "INSERT INTO tblEntries(FileName,FileType,FolderId) VALUES('nul path quasar','0',7)"
            << false;
        QTest::newRow("a folder id stored as text")
            << "INSERT INTO tblEntries(FileName,FileType,FolderId) VALUES('text quasar','0','one')" << false;
    }
    void oddTablesAreLeftToTheView() {
        QFETCH(QString, insert);
        QFETCH(bool, answeredFromMemory);
        TempIndex index;
        IndexStore& store = index.store();
        IndexStoreTesting::insertRecord(store, "/f", "plain quasar", EntryType::File);
        IndexStoreTesting::commitBatch(store);
        PlainClient plain(index.path());
        QVERIFY(plain.exec(insert.toStdString()));
        store.loadNames();
        QVERIFY(waitForNames(store));
        const uint64_t before = IndexStoreTesting::namesAnswered(store);
        for (const char* p : {"quasar", "", "q_asar", "%", "f/plain", "/"})
            for (MatchOn on : {MatchOn::Name, MatchOn::FullPath})
                QCOMPARE(statement6(store, p, on), viewRows(plain, p, on));
        QCOMPARE(IndexStoreTesting::namesAnswered(store) > before, answeredFromMemory);
    }

    // The table of names lives on the connection alone: the file keeps the schema any client with the key
    // reads, before and after a rebuild that ran beside it.
    void fileKeepsItsOwnSchema() {
        TempIndex index;
        IndexStore& store = index.store();
        store.loadNames();
        QVERIFY(waitForNames(store));
        const std::unique_ptr<IndexRebuild> rebuild = store.beginRebuild();
        rebuild->addFolder(1, "/x");
        rebuild->addEntry(1, "kept quasar", EntryType::File);
        rebuild->finish("2026-12-10T12:00:00");
        index.close();

        PlainClient plain(index.path());
        const auto schema = plain.rows("SELECT group_concat(sql, ';') FROM sqlite_master");
        QCOMPARE(schema.size(), size_t(1));
        const std::string& text = schema[0][0];
        QVERIFY2(text.find("CREATE VIEW tblFiles AS") != std::string::npos, text.c_str());
        QVERIFY2(text.find("trovander_names") == std::string::npos && text.find("main.") == std::string::npos,
                 text.c_str());
        const auto rows = plain.rows("SELECT FilePath, FileName FROM tblFiles");
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0][1], std::string("kept quasar"));
    }
};

QTEST_GUILESS_MAIN(TestSearchNames)
#include "test_search_names.moc"
