// Faults of the index file as a file: who may read it, what a rebuild does to its mode, owner and links,
// a copy of the program whose file another process replaces or moves, damage on any page, leftovers of a
// killed rebuild, and a search text with a NUL in it.
#include <sqlcipher/sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>
#include <optional>

#include "search/Search.h"
#include "store/IndexStore.h"
#include "store/NameMatch.h"
#include "store/StoreTesting.h"
#include "support/Fixtures.h"
#include "ui/StartUp.h"

using namespace trovander;
using trovander::testing::TempIndex;
using trovander::testing::TempTree;

namespace {

constexpr int kPageBytes = 4096;

mode_t modeOf(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : mode_t(0);
}

struct stat statOf(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info;
}

// A plain SQLCipher client of the file the path names now: what any other program would read there.
std::string plainValue(const std::string& path, const char* sqlText) {
    sqlite3* db = nullptr;
    std::string out = "<failed>";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_key(db, kDatabasePassword.data(), int(kDatabasePassword.size())) == SQLITE_OK &&
        sqlite3_exec(db, "PRAGMA cipher_page_size = 4096", nullptr, nullptr, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sqlText, -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        sqlite3_finalize(stmt);
    }
    sqlite3_close_v2(db);
    return out;
}

bool plainExec(const std::string& path, const char* sqlText) {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
              sqlite3_key(db, kDatabasePassword.data(), int(kDatabasePassword.size())) == SQLITE_OK &&
              sqlite3_exec(db, "PRAGMA cipher_page_size = 4096", nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_exec(db, sqlText, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close_v2(db);
    return ok;
}

// An index built by the tool over a tree of `files` files named "<stem> N.txt".
void buildWithTool(const std::string& db, TempTree& tree, const std::string& stem, int files) {
    for (int i = 0; i < files; ++i) tree.file("t/" + stem + " " + std::to_string(i) + ".txt");
    std::string out;
    if (testing::runTool("trovander-index", {db, tree.root()}, &out) != 0)
        throw std::runtime_error("trovander-index failed: " + out);
}

size_t hits(IndexStore& store, const std::string& text) {
    return testing::searchRows(store, namePattern(text)).size();
}

// Waits until the store's names are in memory and have answered a search of text.
bool namesAnswer(IndexStore& store, const std::string& text) {
    for (int i = 0; i < 400; ++i) {
        const uint64_t before = IndexStoreTesting::namesAnswered(store);
        hits(store, text);
        if (IndexStoreTesting::namesAnswered(store) > before) return true;
        QTest::qWait(25);
    }
    return false;
}

}  // namespace

class TestFaultsIndex : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // Whatever the umask, the index and its folder are the user's alone: the password is a constant of the
    // program, so the file's mode is all that keeps another local user from reading every file name.
    void indexIsPrivate_data() {
        QTest::addColumn<QString>("maker");
        QTest::newRow("the store") << "store";
        QTest::newRow("trovander-mkdb") << "mkdb";
        QTest::newRow("a rebuild") << "rebuild";
        QTest::newRow("first start in the data folder") << "start";
        QTest::newRow("a data folder an earlier version left open") << "open folder";
    }
    void indexIsPrivate() {
        QFETCH(QString, maker);
        const mode_t umaskBefore = ::umask(022);
        QTemporaryDir dir;
        std::string db = dir.filePath("Main.mdb").toStdString();
        if (maker == "store") {
            IndexStore::createEmpty(db);
        } else if (maker == "mkdb") {
            QCOMPARE(testing::runTool("trovander-mkdb", {db}), 0);
        } else if (maker == "rebuild") {
            IndexStore::createEmpty(db);
            QVERIFY(::chmod(db.c_str(), 0600) == 0);
            TempTree tree;
            buildWithTool(db, tree, "file", 3);
        } else {
            const QString data = dir.filePath("data");
            if (maker == "open folder") QVERIFY(QDir().mkpath(data + "/trovander"));
            db = (data + "/trovander/Main.mdb").toStdString();
            QStringList said;
            auto store = openIndexOrExplain(IndexLocation{db, true}, [&](const QString& t) { said << t; });
            QVERIFY2(store, qPrintable(said.join("\n")));
            QCOMPARE(modeOf((data + "/trovander").toStdString()), mode_t(0700));
        }
        ::umask(umaskBefore);
        QCOMPARE(modeOf(db), mode_t(0600));
        // Nothing else the program made beside it is left open to others either.
        for (const QFileInfo& beside : QFileInfo(QString::fromStdString(db)).dir().entryInfoList(QDir::Files))
            QVERIFY2((modeOf(beside.filePath().toStdString()) & 077) == 0, qPrintable(beside.fileName()));
    }

    // A rebuild leaves nothing of the names it removed in the file: no free pages where they were.
    void removedNamesLeaveNoTrace() {
        QTemporaryDir dir;
        const std::string db = dir.filePath("Main.mdb").toStdString();
        IndexStore::createEmpty(db);
        TempTree secret;
        secret.file("plans/secret merger plan.txt");
        QCOMPARE(testing::runTool("trovander-index", {db, secret.root()}), 0);
        TempTree other;
        buildWithTool(db, other, "ordinary", 200);
        QCOMPARE(plainValue(db, "SELECT count(*) FROM tblFiles WHERE FileName LIKE '%secret%'"),
                 std::string("0"));
        QCOMPARE(plainValue(db, "PRAGMA freelist_count"), std::string("0"));
    }

    // A rebuild of a damaged index keeps what the user set on the file: its owner, its owner's rights, and
    // a link stays a link to the file it mends.
    void rebuildKeepsOwnerModeAndLinks_data() {
        QTest::addColumn<QString>("setup");
        QTest::newRow("0600 stays 0600") << "0600";
        QTest::newRow("0644 of an earlier version is closed to others") << "0644";
        QTest::newRow("another user's index rebuilt by root") << "owner";
        QTest::newRow("a symbolic link to the index") << "symlink";
        QTest::newRow("a second hard link to the index") << "hardlink";
    }
    void rebuildKeepsOwnerModeAndLinks() {
        QFETCH(QString, setup);
        if (setup == "owner" && ::geteuid() != 0) QSKIP("giving a file to another user needs root");
        QTemporaryDir dir;
        const std::string real = dir.filePath("store/real.mdb").toStdString();
        QVERIFY(QDir().mkpath(dir.filePath("store")));
        IndexStore::createEmpty(real);
        TempTree oldTree;
        buildWithTool(real, oldTree, "old", 3000);  // pages enough for a damaged one in the middle
        std::string db = real;
        mode_t expectedMode = 0600;
        if (setup == "0644") QVERIFY(::chmod(real.c_str(), 0644) == 0);
        if (setup == "owner") QVERIFY(::chown(real.c_str(), 65534, 65534) == 0);
        if (setup == "symlink") {
            db = dir.filePath("Main.mdb").toStdString();
            QVERIFY(::symlink(real.c_str(), db.c_str()) == 0);
        }
        const std::string second = dir.filePath("second.mdb").toStdString();
        if (setup == "hardlink") QVERIFY(::link(real.c_str(), second.c_str()) == 0);
        testing::damageMiddle(real);

        TempTree tree;
        tree.file("fresh/new.txt");
        std::string out;
        QVERIFY2(testing::runTool("trovander-index", {db, tree.root()}, &out) == 0, out.c_str());

        QCOMPARE(modeOf(real), expectedMode);
        if (setup == "owner") {
            QCOMPARE(int(statOf(real).st_uid), 65534);
            QCOMPARE(int(statOf(real).st_gid), 65534);
        }
        if (setup == "symlink") {
            QVERIFY(QFileInfo(QString::fromStdString(db)).isSymLink());
            QCOMPARE(QFileInfo(QString::fromStdString(db)).symLinkTarget(), QString::fromStdString(real));
        }
        if (setup == "hardlink") {
            QCOMPARE(statOf(second).st_ino, statOf(real).st_ino);
            QCOMPARE(plainValue(second, "SELECT count(*) FROM tblFiles WHERE FileName = 'new.txt'"),
                     std::string("1"));
        }
        auto store = IndexStore::open(real);
        QCOMPARE(IndexStoreTesting::integrityCheck(*store), std::string("ok"));
        QCOMPARE(hits(*store, "new.txt"), size_t(1));
        QCOMPARE(hits(*store, "old"), size_t(0));
        QCOMPARE(QDir(dir.filePath("store")).entryList(QDir::Files), QStringList{"real.mdb"});
    }

    // A running copy goes on with the file the path names, whoever put it there: another copy's rebuild, a
    // backup put back, the file moved away. Its names in memory follow too.
    void copyFollowsTheFile_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("another copy rebuilds") << "rebuild";
        QTest::newRow("a backup is put back") << "restore";
        QTest::newRow("the file is moved away") << "move";
    }
    void copyFollowsTheFile() {
        QFETCH(QString, change);
        QTemporaryDir dir;
        const std::string db = dir.filePath("Main.mdb").toStdString();
        IndexStore::createEmpty(db);
        TempTree ten;
        buildWithTool(db, ten, "quasar", 10);
        auto store = IndexStore::open(db);
        store->loadNames();
        QVERIFY(namesAnswer(*store, "quasar"));
        QCOMPARE(hits(*store, "quasar"), size_t(10));
        const int stampsBefore = int(store->selectStamps().rowCount());

        TempTree hundred;
        if (change == "rebuild") {
            buildWithTool(db, hundred, "quasar", 100);
        } else if (change == "restore") {
            const std::string backup = dir.filePath("backup.mdb").toStdString();
            IndexStore::createEmpty(backup);
            buildWithTool(backup, hundred, "quasar", 100);
            QVERIFY(QFile::rename(QString::fromStdString(db), dir.filePath("moved.mdb")));
            QVERIFY(::rename(backup.c_str(), db.c_str()) == 0);
        } else {
            QVERIFY(QFile::rename(QString::fromStdString(db), dir.filePath("elsewhere.mdb")));
            try {
                hits(*store, "quasar");
                QFAIL("a search answered from a file that is no longer there");
            } catch (const StoreError& e) {
                QCOMPARE(e.fault(), StoreFault::Moved);
                QVERIFY2(QString::fromStdString(e.what()).contains("moved or deleted"), e.what());
                QVERIFY(QString::fromStdString(e.what()).contains(QString::fromStdString(db)));
            }
            // Put back, it is found again.
            QVERIFY(QFile::rename(dir.filePath("elsewhere.mdb"), QString::fromStdString(db)));
            QCOMPARE(hits(*store, "quasar"), size_t(10));
            return;
        }
        QCOMPARE(hits(*store, "quasar"), size_t(100));
        QCOMPARE(int(store->selectStamps().rowCount()), change == "rebuild" ? stampsBefore + 1 : 1);
        // The names are read again from the new file and answer with the same rows.
        QVERIFY(namesAnswer(*store, "quasar"));
        QCOMPARE(hits(*store, "quasar"), size_t(100));
        // And this copy's own Scan works on it.
        TempTree mine;
        mine.file("mine/only mine.txt");
        testing::rebuildOver(*store, {mine.root()});
        QCOMPARE(hits(*store, "only mine"), size_t(1));
        QCOMPARE(hits(*store, "quasar"), size_t(0));
    }

    // The names in memory are read from the file the store has open, never from another one that the path
    // names by the time the read starts: every answer is one file's.
    void namesAreReadFromTheStoresFile() {
        QTemporaryDir dir;
        const std::string db = dir.filePath("Main.mdb").toStdString();
        IndexStore::createEmpty(db);
        TempTree small, large;
        buildWithTool(db, small, "quasar", 20);
        auto store = IndexStore::open(db);
        const std::string next = dir.filePath("next.mdb").toStdString();
        IndexStore::createEmpty(next);
        buildWithTool(next, large, "quasar", 300);
        QVERIFY(::rename(next.c_str(), db.c_str()) == 0);
        // The path names the larger file now: the search follows it, before and after its names are read.
        QCOMPARE(hits(*store, "quasar"), size_t(300));
        store->loadNames();
        QTRY_VERIFY_WITH_TIMEOUT(store->namesLoaded(), 20000);
        QCOMPARE(hits(*store, "quasar"), size_t(300));
        QVERIFY(namesAnswer(*store, "quasar"));
        QCOMPARE(hits(*store, "quasar"), size_t(300));
    }

    // Damage on any page, a free one included, is mended by a Scan; a file that cannot be read as an index
    // at all is set aside, never overwritten, and a new index is built in its place.
    void anyDamagedPageIsMended() {
        QTemporaryDir dir;
        const std::string good = dir.filePath("good.mdb").toStdString();
        {
            IndexStore::createEmpty(good);
            auto store = IndexStore::open(good);
            for (int i = 0; i < 1500; ++i)
                IndexStoreTesting::insertRecord(*store, "/old/folder " + std::to_string(i % 40),
                                                "old " + std::to_string(i),
                                                i % 7 ? EntryType::File : EntryType::Folder);
            IndexStoreTesting::insertStamp(*store, "2026-12-01T10:00:00");
            IndexStoreTesting::commitBatch(*store);
        }
        // Free pages too: a free-list trunk and leaves, which only a write ever reads.
        QVERIFY(plainExec(good, "DELETE FROM tblEntries WHERE rowid > 300"));
        QVERIFY(std::stoi(plainValue(good, "PRAGMA freelist_count")) > 0);
        const QByteArray goodBytes = testing::fileBytes(good);
        const int pages = int(goodBytes.size() / kPageBytes);
        QVERIFY(pages >= 4);
        TempTree tree;
        tree.file("fresh/new.txt");
        int setAside = 0;
        for (int page = 0; page < pages; ++page) {
            const QString where = QString("page %1 of %2").arg(page + 1).arg(pages);
            QTemporaryDir each;
            const std::string db = each.filePath("Main.mdb").toStdString();
            QByteArray damaged = goodBytes;
            // Past the page's first 16 bytes (the first page's salt) and its reserve at the end.
            for (int b = 0; b < 8; ++b) damaged[page * kPageBytes + 1000 + b] = char(0xA5 ^ b);
            testing::writeFileBytes(db, damaged);
            QStringList said, offered;
            auto store = openIndexOrExplain(
                db, [&](const QString& t) { said << t; },
                [&](const QString& t) {
                    offered << t;
                    return true;
                });
            QVERIFY2(store, qPrintable(where + ": " + said.join("\n")));
            QVERIFY2(said.isEmpty(), qPrintable(where + ": " + said.join("\n")));
            if (!offered.isEmpty()) {
                // The damaged file is there beside, byte for byte.
                ++setAside;
                QVERIFY2(offered.front().contains("Main.mdb.unreadable"), qPrintable(offered.front()));
                QCOMPARE(testing::fileBytes(db + ".unreadable"), damaged);
                QCOMPARE(modeOf(db + ".unreadable") & 077, mode_t(0));
            }
            try {
                testing::rebuildOver(*store, {tree.root()});
            } catch (const std::exception& e) {
                QFAIL(qPrintable(where + ": " + e.what()));
            }
            QVERIFY2(IndexStoreTesting::integrityCheck(*store) == "ok", qPrintable(where));
            QVERIFY2(hits(*store, "new.txt") == 1, qPrintable(where));
            QVERIFY2(hits(*store, "old") == 0, qPrintable(where));
            QVERIFY2(!QFile::exists(QString::fromStdString(db + ".rebuild")), qPrintable(where));
        }
        QVERIFY(setAside >= 1);  // the first page at least: it holds the salt that proves the password
    }

    // A rebuild killed or out of disk space leaves its new file (and an earlier version its journal): the
    // next opening takes both away, while no rebuild runs.
    void leftoversOfAKilledRebuildGo() {
        TempIndex index;
        index.close();
        for (const char* left : {".rebuild", ".rebuild-journal"})
            testing::writeFileBytes(index.path() + left, QByteArray(8192, 'x'));
        index.reopen();
        QVERIFY(!QFile::exists(QString::fromStdString(index.path() + ".rebuild")));
        QVERIFY(!QFile::exists(QString::fromStdString(index.path() + ".rebuild-journal")));
    }

    // No name holds a NUL byte, so a search text with one finds nothing, whichever way it is answered.
    void nulInTheSearchText() {
        TempIndex index;
        for (int i = 0; i < 200; ++i)
            IndexStoreTesting::insertRecord(index.store(), "/d", "a" + std::to_string(i) + "b",
                                            EntryType::File);
        IndexStoreTesting::commitBatch(index.store());
        // With a '_' beside it, or a letter beyond ASCII, the NUL takes the other matchers' paths.
        const std::string texts[] = {std::string("a\0b", 3), std::string(1, '\0'), std::string("1\0", 2),
                                     std::string("\0_", 2), std::string("1\0\xc3\xa9", 4)};
        for (const std::string& text : texts) {
            const std::string pattern = namePattern(text);
            QCOMPARE(testing::searchRows(index.store(), pattern).size(), size_t(0));  // the stored view
            QVERIFY(!LikePattern("%" + pattern + "%").matches("a1b"));
        }
        index.store().loadNames();
        QVERIFY(namesAnswer(index.store(), "a"));
        for (const std::string& text : texts) {
            const uint64_t before = IndexStoreTesting::namesAnswered(index.store());
            QCOMPARE(testing::searchRows(index.store(), namePattern(text)).size(), size_t(0));
            QVERIFY(IndexStoreTesting::namesAnswered(index.store()) >
                    before);  // the names in memory answered
        }
    }
};

QTEST_MAIN(TestFaultsIndex)
#include "test_faults_index.moc"
