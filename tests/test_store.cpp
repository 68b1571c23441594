// The index store: opening and its failures, the six statements, the LIKE that ignores case for all letters.
#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "store/DerivedKeys.h"
#include "store/IndexRebuild.h"
#include "store/IndexStore.h"
#include "store/NameMatch.h"
#include "store/StoreTesting.h"
#include "support/Fixtures.h"

using namespace trovander;
using trovander::testing::TempIndex;

// Registers StoreFault with Qt's meta-type system so it can be a QTest data column and be compared
// by QCOMPARE in the data-driven open test below.
Q_DECLARE_METATYPE(trovander::StoreFault)

class TestStore : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void openFailures_data() {
        QTest::addColumn<QByteArray>("content");  // "<none>": no file at all
        QTest::addColumn<StoreFault>("fault");
        QTest::newRow("missing") << QByteArray("<none>") << StoreFault::Missing;
        // A file of one repeated byte is reported as WrongKey, the same fault as a file made with
        // another password, not as MissingTables.
        QTest::newRow("random bytes") << QByteArray(8192, '\x5a') << StoreFault::WrongKey;
        // A zero-byte file gets past the key and then lacks the tables, so it is MissingTables;
        // set it against the random-bytes row above.
        QTest::newRow("empty file") << QByteArray() << StoreFault::MissingTables;
        QTest::newRow("plain text") << QByteArray("name,size\nsetup.exe,1\n") << StoreFault::WrongKey;
    }
    // Opens each prepared file and expects a StoreError carrying the row's fault and a message
    // that names the path; afterwards the file must be byte for byte as written, or still absent.
    void openFailures() {
        QFETCH(QByteArray, content);
        QFETCH(StoreFault, fault);
        QTemporaryDir dir;
        const QString path = dir.filePath("Main.mdb");
        if (content != "<none>") testing::writeFileBytes(path.toStdString(), content);
        try {
            IndexStore::open(path.toStdString());
            // Reached only if open returned instead of throwing; the returned store is dropped
            // unused.
            QFAIL("opened a database that is not there or not ours");
        } catch (const StoreError& e) {
            QCOMPARE(e.fault(), fault);
            QVERIFY2(QString::fromStdString(e.what()).contains(path), e.what());
        }
        // Nothing made, nothing written.
        if (content == "<none>")
            QVERIFY(!QFile::exists(path));
        else
            QCOMPARE(testing::fileBytes(path.toStdString()), content);
        // Counting plain files in the temporary folder catches any file open might leave beside
        // the index: 0 when nothing was written, otherwise only Main.mdb itself.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), content == "<none>" ? 0 : 1);
    }

    // A file made with another password must be refused as WrongKey, and the failed open must
    // leave it exactly as the snapshot taken before the attempt.
    void wrongPasswordLeavesFileAlone() {
        QTemporaryDir dir;
        const std::string path = dir.filePath("Main.mdb").toStdString();
        { IndexStore::createEmpty(path, "another password"); }
        const QByteArray before = testing::fileBytes(path);
        try {
            IndexStore::open(path);
            QFAIL("opened with the wrong password");
        } catch (const StoreError& e) {
            QCOMPARE(e.fault(), StoreFault::WrongKey);
        }
        QCOMPARE(testing::fileBytes(path), before);
    }

    // createEmpty over an existing index must throw AlreadyThere with the "left as it is" wording
    // rather than replacing the file.
    void createRefusesToOverwrite() {
        TempIndex index;
        // The record is committed before the attempt, so the count of one at the end proves the
        // file was not swapped for an empty index.
        IndexStoreTesting::insertRecord(index.store(), "/data", "keep.txt", EntryType::File);
        IndexStoreTesting::commitBatch(index.store());
        try {
            IndexStore::createEmpty(index.path());
            QFAIL("made a new index over an existing file");
        } catch (const StoreError& e) {
            QCOMPARE(e.fault(), StoreFault::AlreadyThere);
            QVERIFY2(QString::fromStdString(e.what()).contains("is already there; it is left as it is"),
                     e.what());
        }
        QCOMPARE(index.records().size(), size_t(1));
    }

    // A fresh index has no stamps, yet the zero-row RecordSet still resolves columns: DATED gives
    // an index of 0 or more, an unknown name gives -1, and value(0, 0) past the last row gives an
    // empty view instead of throwing.
    void emptyStampsCountZero() {
        TempIndex index;
        RecordSet rs = index.store().selectStamps();
        QCOMPARE(rs.rowCount(), size_t(0));
        QVERIFY(rs.columnIndex("DATED") >= 0);
        QCOMPARE(rs.columnIndex("NoSuchColumn"), -1);
        QCOMPARE(rs.value(0, 0), std::string_view());
    }

    // Two full rebuilds in turn: each replaces the records wholly, while stamps accumulate, one
    // per finished rebuild.
    void twoRebuildsKeepTwoStampsAndTheSecondRecords() {
        TempIndex index;
        IndexStore& s = index.store();
        for (const char* run : {"first", "second"}) {
            const std::unique_ptr<IndexRebuild> rebuild = s.beginRebuild();
            rebuild->addFolder(1, "/data");
            rebuild->addEntry(1, std::string(run) + ".txt", EntryType::File);
            rebuild->addEntry(1, std::string(run) + " folder", EntryType::Folder);
            // run[0] is 'f' only for "first", so the first run gets day digit 1 and the second day
            // digit 2, giving two distinct stamps in run order.
            rebuild->finish(std::string("2026-12-0") + (run[0] == 'f' ? "1" : "2") + "T10:00:00");
        }
        // Records and stamps are read after reopening, so they reflect what reached the file, not
        // what the first store held.
        index.reopen();
        using Record = std::tuple<std::string, std::string, std::string>;
        // Records compare as (folder, name, type) strings, with "0" for a file and "1" for a
        // folder; only the second run's two entries may remain.
        const std::vector<Record> expected = {{"/data", "second.txt", "0"}, {"/data", "second folder", "1"}};
        QVERIFY(index.records() == expected);
        // Newest first: the age of the index is the age of the last rebuild.
        QVERIFY((index.stamps() == std::vector<std::string>{"2026-12-02T10:00:00", "2026-12-01T10:00:00"}));
    }

    // The apostrophe sits both in the stored name and in the pattern, so the search must carry a
    // quote through to the statement and still return folder, name and file flag.
    void columnsByNameInAnyCase() {
        TempIndex index;
        IndexStoreTesting::insertRecord(index.store(), "/home/ann", "it's mine.txt", EntryType::File);
        IndexStoreTesting::commitBatch(index.store());
        const ResultRows rows = testing::searchRows(index.store(), "it's");
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows.folder(0), std::string_view("/home/ann"));
        QCOMPARE(rows.name(0), std::string_view("it's mine.txt"));
        QVERIFY(rows.isFile(0));
    }

    // Statement 6 over stored names: case ignored for every letter, '%' and '_' keep their meaning, bytes
    // that are not UTF-8 still match themselves.
    void searchMatches_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("pattern");
        QTest::addColumn<bool>("found");
        // The first group checks case folding in both directions, for ASCII letters and for
        // letters above ASCII.
        QTest::newRow("capitals found by small letters")
            << QByteArray("README.TXT") << QByteArray("readme") << true;
        QTest::newRow("small letters found by capitals")
            << QByteArray("readme.txt") << QByteArray("README") << true;
        QTest::newRow("umlaut, capital pattern") << QByteArray("über.txt") << QByteArray("ÜBER") << true;
        QTest::newRow("umlaut, small pattern") << QByteArray("ÜBER.TXT") << QByteArray("über") << true;
        QTest::newRow("e acute") << QByteArray("Café.doc") << QByteArray("CAFÉ") << true;
        QTest::newRow("sharp s and capital sharp s") << QByteArray("Straße") << QByteArray("STRAẞE") << true;
        // The name ends in a capital sigma while the pattern ends in a small, non-final one; they
        // must still match.
        QTest::newRow("greek final sigma") << QByteArray("ΟΔΟΣ") << QByteArray("οδος") << true;
        // The name starts with the Kelvin sign, three UTF-8 bytes, which folds to k, so the
        // three-byte character and the one-byte "k" match.
        QTest::newRow("kelvin sign folds to k") << QByteArray(
                                                       "\xe2\x84\xaa"
                                                       "elvin")
                                                << QByteArray("kel") << true;
        // Folding changes case only: "e" and "é" stay different letters.
        QTest::newRow("accent is not ignored") << QByteArray("cafe.doc") << QByteArray("café") << false;
        QTest::newRow("apostrophe") << QByteArray("don't.txt") << QByteArray("don't") << true;
        QTest::newRow("percent between pieces")
            << QByteArray("my_big_file.doc") << QByteArray("my%file") << true;
        // '%' lets pieces be apart, but they must appear in pattern order; "file" before "my"
        // fails.
        QTest::newRow("pieces in order only") << QByteArray("file my.doc") << QByteArray("my%file") << false;
        QTest::newRow("underscore one char") << QByteArray("abc.txt") << QByteArray("a_c") << true;
        QTest::newRow("underscore not zero chars") << QByteArray("ac.txt") << QByteArray("a_c") << false;
        // '_' stands for one character, and here that character, ü, is two bytes long.
        QTest::newRow("underscore one non-ascii char") << QByteArray("aüc") << QByteArray("a_c") << true;
        // Brackets and backslash are plain characters: LIKE here has neither sets nor an escape.
        QTest::newRow("brackets are literal") << QByteArray("[a].txt") << QByteArray("[a]") << true;
        QTest::newRow("brackets are not a set") << QByteArray("a.txt") << QByteArray("[ab]") << false;
        QTest::newRow("backslash literal") << QByteArray("a\\b") << QByteArray("a\\b") << true;
        // 0xff is not valid UTF-8, yet a pattern holding the same byte still matches it byte for
        // byte.
        QTest::newRow("invalid utf-8 byte") << QByteArray("bad\xff name") << QByteArray("\xff na") << true;
        // Two different invalid bytes do not fold into each other.
        QTest::newRow("invalid byte is not a letter")
            << QByteArray("bad\xff") << QByteArray("bad\xfe") << false;
        QTest::newRow("empty pattern finds all") << QByteArray("anything") << QByteArray("") << true;
        // The engine's LIKE first looks for the pattern's longest ASCII run in a name of ASCII alone.
        QTest::newRow("run in capitals") << QByteArray("XQUASAR") << QByteArray("quasar") << true;
        // "abcdefghijklm" is 13 bytes, so NOPQR sits at bytes 13 to 17 and crosses the boundary
        // after byte 16.
        QTest::newRow("run across sixteen bytes")
            << QByteArray("abcdefghijklmNOPQRstu") << QByteArray("nopqr") << true;
        // 63 'x' and a 'Q' make 64 bytes; the only match is the last byte, index 63.
        QTest::newRow("run at the very end") << QByteArray(63, 'x') + "Q" << QByteArray("q") << true;
        // 100 'x' plus "Quasar" is 106 bytes, and the match starts past byte 100.
        QTest::newRow("name past the quick look")
            << QByteArray(100, 'x') + "Quasar" << QByteArray("quasar") << true;
        // One space inside the run must defeat it.
        QTest::newRow("near miss") << QByteArray("quasa r") << QByteArray("quasar") << false;
        QTest::newRow("name shorter than the run") << QByteArray("ab") << QByteArray("abc") << false;
        QTest::newRow("long s folds to s") << QByteArray(
                                                  "\xc5\xbf"
                                                  "ample")
                                           << QByteArray("SAM") << true;
        // The name holds é and a Kelvin sign, so it is not ASCII alone; "MAKER" must still be
        // found through the folded Kelvin sign.
        QTest::newRow("kelvin sign within a run") << QByteArray(
                                                         "caf\xc3\xa9 ma\xe2\x84\xaa"
                                                         "er")
                                                  << QByteArray("MAKER") << true;
        // An é inside "quasar" splits the run, so no match.
        QTest::newRow("run split by a letter above ASCII")
            << QByteArray("qua\xc3\xa9sar") << QByteArray("quasar") << false;
        // Letters above ASCII ahead of the run do not stop it being found.
        QTest::newRow("run beside letters above ASCII") << QByteArray(
                                                               "\xc3\x9c"
                                                               "ber QUASAR")
                                                        << QByteArray("quasar") << true;
        // Digits and punctuation compare exactly; only F against f differs by case.
        QTest::newRow("digits and punctuation") << QByteArray("v1.2-final") << QByteArray("1.2-F") << true;
        // '@' and '`' differ by the same 0x20 bit as a letter's two cases, yet they are not
        // letters and must not match.
        QTest::newRow("punctuation is not a letter") << QByteArray("a@b") << QByteArray("a`b") << false;
        // The '_' splits the pattern into two ASCII runs, "port" and "20", with one character
        // between them.
        QTest::newRow("runs around an underscore")
            << QByteArray("report_2024") << QByteArray("port_20") << true;
    }
    // Inserts the name beside "unrelated" and judges a hit by exact name equality, so other rows
    // the search returns cannot fake a match.
    void searchMatches() {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, pattern);
        QFETCH(bool, found);
        TempIndex index;
        IndexStoreTesting::insertRecord(index.store(), "/d", name.toStdString(), EntryType::File);
        IndexStoreTesting::insertRecord(index.store(), "/d", "unrelated", EntryType::File);
        IndexStoreTesting::commitBatch(index.store());
        const ResultRows rows = testing::searchRows(index.store(), pattern.toStdString());
        bool hit = false;
        for (size_t i = 0; i < rows.size(); ++i) hit |= rows.name(i) == name.toStdString();
        QCOMPARE(hit, found);
    }

    // The pattern engine on its own, including anchoring where no '%' stands at an end.
    void likePattern_data() {
        QTest::addColumn<QByteArray>("pattern");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("match");
        QTest::newRow("exact") << QByteArray("abc") << QByteArray("ABC") << true;
        // With no '%' at either end, the pattern is anchored at both ends of the text.
        QTest::newRow("exact is anchored") << QByteArray("abc") << QByteArray("xabc") << false;
        QTest::newRow("prefix") << QByteArray("ab%") << QByteArray("abz") << true;
        QTest::newRow("suffix") << QByteArray("%yz") << QByteArray("xyz") << true;
        QTest::newRow("suffix anchored") << QByteArray("%yz") << QByteArray("xyza") << false;
        // "a%a" needs two a's; a single "a" cannot serve both pieces.
        QTest::newRow("repeated piece needs two") << QByteArray("a%a") << QByteArray("a") << false;
        QTest::newRow("repeated piece") << QByteArray("%a%a%") << QByteArray("banana") << true;
        // Only '%' matches anything, even empty text.
        QTest::newRow("only percent") << QByteArray("%%%") << QByteArray("") << true;
        QTest::newRow("empty matches empty only") << QByteArray("") << QByteArray("x") << false;
        // Two underscores match "üß", two characters of two bytes each: underscores count
        // characters, not bytes.
        QTest::newRow("underscores count characters") << QByteArray("__") << QByteArray("üß") << true;
        QTest::newRow("long text") << QByteArray("%needle%") << QByteArray(2000, 'x') + "NEEDLE" << true;
        // In "aaab" a try at index 0 fails at the third byte; "aab" is found at index 1, so the
        // scan must resume one byte on.
        QTest::newRow("piece after a false start") << QByteArray("%aab%") << QByteArray("aaab") << true;
        // After "x", the piece "ab" is found only in the last two bytes and only by folding case.
        QTest::newRow("piece at the very end") << QByteArray("x%ab%") << QByteArray("xzzAB") << true;
        // In "aab" the 'b' sits at the last index, where "ba" would run past the end, so there is
        // no match.
        QTest::newRow("first byte only where the piece cannot fit")
            << QByteArray("%ba%") << QByteArray("aab") << false;
        QTest::newRow("one-byte piece") << QByteArray("%b%") << QByteArray("aaB") << true;
    }
    // Calls LikePattern directly, with no store, on the row's pattern and text.
    void likePattern() {
        QFETCH(QByteArray, pattern);
        QFETCH(QByteArray, text);
        QFETCH(bool, match);
        QCOMPARE(LikePattern(pattern.toStdString()).matches(text.toStdString()), match);
    }

    // Until a rebuild has got through, every other connection sees the index as it was, even after the
    // rebuild's batches have committed; a second rebuild is refused at once.
    void rebuildUnseenUntilFinished() {
        TempIndex index;
        IndexStoreTesting::insertRecord(index.store(), "/d", "old.txt", EntryType::File);
        IndexStoreTesting::insertStamp(index.store(), "2026-12-01T10:00:00");
        const std::unique_ptr<IndexRebuild> rebuild = index.store().beginRebuild();
        rebuild->addFolder(1, "/d");
        // kBatchRows + 10 entries force at least one full batch to commit before finish, so the
        // other connection's view shows that committed batches stay hidden.
        for (int i = 0; i < int(IndexStore::kBatchRows) + 10; ++i)
            rebuild->addEntry(1, "new " + std::to_string(i), EntryType::File);
        {
            // The other connection lives in a nested scope and is closed before finish.
            auto other = IndexStore::open(index.path());
            // An empty search returns every row: one means only the old record is visible.
            QCOMPARE(int(testing::searchRows(*other, "").size()), 1);
            QCOMPARE(int(testing::searchRows(*other, "old").size()), 1);
            QCOMPARE(int(other->selectStamps().rowCount()), 1);
            try {
                // The refusal comes through a separate connection, so the rebuild lock holds
                // across connections to the same file.
                other->beginRebuild();
                QFAIL("a second rebuild started");
            } catch (const StoreError& e) {
                QCOMPARE(e.fault(), StoreFault::Rebuilding);
                QVERIFY(QString::fromStdString(e.what()).contains("Another copy of Trovander is rebuilding"));
                QVERIFY(QString::fromStdString(e.what()).contains(QString::fromStdString(index.path())));
            }
        }
        rebuild->finish("2026-12-02T10:00:00");
        auto other = IndexStore::open(index.path());
        // After finish the new rows replace the old ones and the stamps grow to two.
        QCOMPARE(int(testing::searchRows(*other, "").size()), int(IndexStore::kBatchRows) + 10);
        QCOMPARE(int(testing::searchRows(*other, "old").size()), 0);
        QCOMPARE(int(other->selectStamps().rowCount()), 2);
    }

    // A rebuild dropped half-way (its object destroyed, or its store closed before it) leaves the old index
    // and its stamps, no new file and no tables of its own; while it runs, the store refuses a second one.
    void abandonedRebuildLeavesTheIndex_data() {
        QTest::addColumn<bool>("closeInstead");
        QTest::newRow("rebuild destroyed") << false;
        QTest::newRow("store closed") << true;
    }
    void abandonedRebuildLeavesTheIndex() {
        QFETCH(bool, closeInstead);
        TempIndex index;
        IndexStoreTesting::insertRecord(index.store(), "/d", "old.txt", EntryType::File);
        IndexStoreTesting::insertStamp(index.store(), "2026-12-01T10:00:00");
        const auto before = index.records();
        // freshPath is taken before the rebuild starts so the test can watch that file appear
        // while it runs and vanish when it is dropped.
        const std::string fresh = index.store().freshPath();
        std::unique_ptr<IndexRebuild> rebuild = index.store().beginRebuild();
        rebuild->addFolder(1, "/e");
        // Twice kBatchRows entries leave committed batches behind, so the rollback covers more
        // than one uncommitted batch.
        for (int i = 0; i < int(IndexStore::kBatchRows) * 2; ++i)
            rebuild->addEntry(1, "new " + std::to_string(i), EntryType::File);
        QVERIFY(index.store().rebuilding());
        QVERIFY(QFile::exists(QString::fromStdString(fresh)));
        try {
            index.store().beginRebuild();
            QFAIL("a second rebuild started beside the first");
        } catch (const StoreError& e) {
            QCOMPARE(e.fault(), StoreFault::Rebuilding);
        }
        if (closeInstead) {
            // Reopening closes the store while the rebuild object still lives.
            index.reopen();
            // What is left of the rebuild writes nothing and finishes nothing.
            QVERIFY_THROWS_EXCEPTION(StoreError, rebuild->addEntry(1, "late", EntryType::File));
            QVERIFY_THROWS_EXCEPTION(StoreError, rebuild->finish("2026-12-02T10:00:00"));
        } else {
            rebuild.reset();
        }
        QVERIFY(!index.store().rebuilding());
        QVERIFY(!QFile::exists(QString::fromStdString(fresh)));
        QVERIFY(index.records() == before);
        QCOMPARE(index.stamps(), std::vector<std::string>{"2026-12-01T10:00:00"});
        // Besides records and stamps, no rebuild tables may be left inside the index.
        QVERIFY(!index.store().hasRebuildTables());
        // The lock went with it: the next rebuild starts.
        index.store().beginRebuild()->finish("2026-12-02T10:00:00");
        QCOMPARE(index.records().size(), size_t(0));
        // What is left of a rebuild whose store was closed goes without touching the new index.
        rebuild.reset();
        QCOMPARE(index.stamps().size(), size_t(2));
    }

    // The key the engine derives from the password and a file's salt is derived once: the file opened
    // again, and a byte copy of it (as a Scan makes), take it raw; a file of another salt has its own. It is
    // kept per password: another password is refused as ever.
    void derivedKeyIsKeptPerPasswordAndSalt() {
        // DerivedKeys::shared is one object for the whole process, and its derivation count only
        // grows; the test works with differences from a baseline.
        DerivedKeys& keys = DerivedKeys::shared();
        QTemporaryDir dir;
        const std::string a = dir.filePath("a.mdb").toStdString();
        const std::string copy = dir.filePath("copy.mdb").toStdString();
        const std::string b = dir.filePath("b.mdb").toStdString();
        IndexStore::createEmpty(a);
        IndexStore::createEmpty(b);
        // The baseline is taken after both files exist, so only derivations done by opens are
        // counted.
        const uint64_t derived = keys.derivations();
        {
            auto store = IndexStore::open(a);
            IndexStoreTesting::insertRecord(*store, "/d", "kept.txt", EntryType::File);
            IndexStoreTesting::commitBatch(*store);
        }
        QCOMPARE(keys.derivations(), derived + 1);
        // The copy is made after the store is closed, so it holds the same salt as a.
        QVERIFY(QFile::copy(QString::fromStdString(a), QString::fromStdString(copy)));
        for (const std::string& path : {a, copy}) {
            auto store = IndexStore::open(path);
            QCOMPARE(IndexStoreTesting::integrityCheck(*store), std::string("ok"));
            QCOMPARE(testing::searchRows(*store, "%kept%").size(), size_t(1));
        }
        // Still one more than the baseline: reopening a and opening its copy both used the kept
        // key.
        QCOMPARE(keys.derivations(), derived + 1);
        { auto store = IndexStore::open(b); }
        // b has its own salt, so opening it costs one more derivation.
        QCOMPARE(keys.derivations(), derived + 2);
        try {
            // The key kept for a's salt belongs to the default password, so another password is
            // still refused as WrongKey.
            Connection::open(a, "another password", Connection::Mode::OpenExisting);
            QFAIL("opened with another password");
        } catch (const StoreError& e) {
            QCOMPARE(e.fault(), StoreFault::WrongKey);
        }
    }

    // A raw key the file refuses although the password opens it (an engine that derives otherwise): the
    // file opens with the password, and the engine derives every key itself from then on. Last here, as
    // it leaves the process so.
    void refusedRawKeyGivesWayToThePassword() {
        // spoil makes the kept key for this file and password one the file refuses, while the
        // password itself still opens it.
        DerivedKeys& keys = DerivedKeys::shared();
        TempIndex index;
        IndexStoreTesting::insertRecord(index.store(), "/d", "kept.txt", EntryType::File);
        IndexStoreTesting::commitBatch(index.store());
        index.close();
        keys.spoil(index.path(), kDatabasePassword);
        // The reopen succeeds through the password, and the committed record is still there.
        index.reopen();
        QCOMPARE(index.records().size(), size_t(1));
        const uint64_t derived = keys.derivations();
        index.reopen();
        TempIndex other;
        QCOMPARE(other.records().size(), size_t(0));
        // Neither the second reopen nor a brand-new index adds a derivation to the count.
        QCOMPARE(keys.derivations(), derived);
    }
};

// Runs under QCoreApplication, with no GUI, as nothing here needs widgets.
QTEST_GUILESS_MAIN(TestStore)
#include "test_store.moc"
