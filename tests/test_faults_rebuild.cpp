// Faults staged against a rebuild: SIGKILL at random moments, a disk that fills up, a second rebuild at
// once, a drive that cannot be read, too few file handles, a read-only mount. A rebuild that does not get
// through must leave Main.mdb exactly as it was before it began: the same records, the same stamps, whole.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "store/IndexStore.h"
#include "store/StoreTesting.h"
#include "support/Fixtures.h"

using namespace trovander;
using trovander::testing::TempIndex;
using trovander::testing::TempTree;
using Record = std::tuple<std::string, std::string, std::string>;

namespace {

// Folders of files, enough rows for several committed batches.
void fillTree(TempTree& tree, int folders, int filesPerFolder) {
    for (int f = 0; f < folders; ++f) {
        const std::string dir = "dir " + std::to_string(f / 10) + "/sub'" + std::to_string(f);
        tree.folder(dir);
        for (int i = 0; i < filesPerFolder; ++i) tree.file(dir + "/file " + std::to_string(i) + ".txt");
    }
}

std::vector<Record> recordsOf(IndexStore& store) {
    const ResultRows rows = testing::searchRows(store, "");
    std::vector<Record> out;
    for (size_t i = 0; i < rows.size(); ++i)
        out.emplace_back(rows.folder(i), rows.name(i), rows.isFile(i) ? "0" : "1");
    return out;
}

std::vector<Record> sortedRecords(std::vector<Record> records) {
    std::sort(records.begin(), records.end());
    return records;
}

std::vector<std::string> stampsOf(IndexStore& store) {
    RecordSet rs = store.selectStamps();
    std::vector<std::string> out;
    const int dated = rs.columnIndex("dated");
    for (size_t row = 0; dated >= 0 && row < rs.rowCount(); ++row)
        out.emplace_back(rs.value(row, static_cast<size_t>(dated)));
    return out;
}

std::string integrity(IndexStore& store) { return IndexStoreTesting::integrityCheck(store); }

QStringList filesBeside(const std::string& db) {
    return QDir(QFileInfo(QString::fromStdString(db)).absolutePath()).entryList(QDir::Files | QDir::Hidden);
}

// An index built by the tool over a small tree of its own, and what it held then: the index that a rebuild
// which does not get through must leave exactly as it was.
struct IndexOfAnotherTree {
    TempTree tree;
    TempIndex index;
    std::vector<Record> records;
    std::vector<std::string> stamps;

    // False when the tool could not build it.
    bool build() {
        tree.file("old/kept.txt");
        index.close();
        if (testing::runTool("trovander-index", {index.path(), tree.root()}) != 0) return false;
        index.reopen();
        records = index.records();
        stamps = index.stamps();
        return true;
    }
    bool unchanged() { return index.records() == records && index.stamps() == stamps; }
};

// Mounts a small tmpfs at dir for the test; false when this process may not mount.
bool mountTmpfs(const std::string& dir, const char* options) {
    return ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options) == 0;
}

}  // namespace

class TestFaultsRebuild : public QObject {
    Q_OBJECT
    int killsSurvived_ = 0, faultsStaged_ = 0;

  private Q_SLOTS:
    void cleanupTestCase() {
        std::printf("faults summary: kills survived=%d, store faults staged=%d\n", killsSurvived_,
                    faultsStaged_);
    }

    void killDuringRebuild() {
        // The index before: another tree, so that any record of the new walk that leaks in shows.
        TempTree oldTree;
        fillTree(oldTree, /*folders=*/20, /*filesPerFolder=*/5);
        TempTree tree;
        fillTree(tree, /*folders=*/300, /*filesPerFolder=*/150);  // 45,330 rows: several batches
        QTemporaryDir dir;
        const std::string db = dir.filePath("Main.mdb").toStdString();
        IndexStore::createEmpty(db);
        QCOMPARE(testing::runTool("trovander-index", {db, oldTree.root()}), 0);

        // A whole rebuild of the new tree elsewhere gives the walk's records and its duration.
        const std::string scratch = dir.filePath("scratch.mdb").toStdString();
        IndexStore::createEmpty(scratch);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(testing::runTool("trovander-index", {scratch, tree.root()}), 0);
        const qint64 fullMs = std::max<qint64>(timer.elapsed(), 50);
        std::vector<Record> reference, current;
        std::vector<std::string> stamps;
        {
            auto store = IndexStore::open(scratch);
            reference = recordsOf(*store);
        }
        QFile::remove(QString::fromStdString(scratch));
        QCOMPARE(reference.size(), size_t(300 * 150 + 300 + 30));
        {
            auto store = IndexStore::open(db);
            current = recordsOf(*store);
            stamps = stampsOf(*store);
        }
        QCOMPARE(current.size(), size_t(20 * 5 + 20 + 2));

        const quint32 seed = qEnvironmentVariableIsSet("TROVANDER_FAULT_SEED")
                                 ? quint32(qEnvironmentVariableIntValue("TROVANDER_FAULT_SEED"))
                                 : QRandomGenerator::system()->generate();
        std::printf("kill seed: %u (TROVANDER_FAULT_SEED=%u repeats it)\n", seed, seed);
        QRandomGenerator rng(seed);
        for (int kill = 0; kill < 50; ++kill) {
            QProcess child;
            child.start(QString::fromStdString(testing::toolPath("trovander-index")),
                        {QString::fromStdString(db), QString::fromStdString(tree.root())});
            QVERIFY(child.waitForStarted());
            const int delayMs = int(rng.bounded(quint32(fullMs * 12 / 10 + 1)));
            QThread::msleep(delayMs);
            if (child.state() != QProcess::NotRunning) ::kill(pid_t(child.processId()), SIGKILL);
            child.waitForFinished();

            auto store = IndexStore::open(db);
            const QString where = QString("kill %1 after %2 ms").arg(kill).arg(delayMs);
            QVERIFY2(integrity(*store) == "ok", qPrintable(where));
            const std::vector<Record> now = recordsOf(*store);
            const std::vector<std::string> nowStamps = stampsOf(*store);
            // Either the rebuild got through (its stamp and every record of it, a kill landing while the
            // process leaves included) or the index is exactly the one before.
            if (nowStamps.size() == stamps.size() + 1) {
                // A Scan that started from the index before keeps the entries of unchanged folders where
                // they were and adds those it read again after them: the same records, in another order.
                QVERIFY2(sortedRecords(now) == sortedRecords(reference), qPrintable(where));
                std::vector<std::string> kept = stamps, all = nowStamps;
                std::sort(kept.begin(), kept.end());
                std::sort(all.begin(), all.end());
                QVERIFY2(std::includes(all.begin(), all.end(), kept.begin(), kept.end()), qPrintable(where));
                current = now;
                stamps = nowStamps;
            } else {
                QVERIFY2(nowStamps == stamps, qPrintable(where));
                QVERIFY2(now == current,
                         qPrintable(where +
                                    QString(": %1 records, %2 before").arg(now.size()).arg(current.size())));
            }
            store.reset();
            QVERIFY2(filesBeside(db) == QStringList{"Main.mdb"},
                     qPrintable(where + " left " + filesBeside(db).join(", ")));
            ++killsSurvived_;
        }
    }

    // A kill while live changes are being written leaves an index that opens whole, and nothing beside it;
    // the copy started after it takes the changes up from there.
    void killDuringLiveUpdates() {
        TempTree tree;
        fillTree(tree, /*folders=*/40, /*filesPerFolder=*/20);
        QTemporaryDir dir;
        const std::string db = dir.filePath("Main.mdb").toStdString();
        IndexStore::createEmpty(db);
        // The tree changes all along: files made, renamed and removed, folders made and removed.
        std::atomic<bool> churning{true};
        std::thread churn([&] {
            for (unsigned n = 0; churning; ++n) {
                const std::string folder = tree.root() + "/churn" + std::to_string(n % 7);
                ::mkdir(folder.c_str(), 0700);
                const std::string file = folder + "/f" + std::to_string(n % 50);
                const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
                if (fd >= 0) ::close(fd);
                ::rename(file.c_str(), (file + ".moved").c_str());
                if (n % 3 == 0) ::unlink((file + ".moved").c_str());
                if (n % 97 == 0) QDir(QString::fromStdString(folder)).removeRecursively();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        struct StopChurn {
            std::atomic<bool>& churning;
            std::thread& churn;
            ~StopChurn() {
                churning = false;
                churn.join();
            }
        } stopChurn{churning, churn};

        const quint32 seed = QRandomGenerator::system()->generate();
        std::printf("live kill seed: %u\n", seed);
        QRandomGenerator rng(seed);
        for (int kill = 0; kill < 12; ++kill) {
            QProcess child;
            child.start(
                QString::fromStdString(testing::toolPath("trovander-index")),
                {"--live-for", "60000", QString::fromStdString(db), QString::fromStdString(tree.root())});
            QVERIFY(child.waitForStarted());
            // Killed once the changes are being written, at some moment of it.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return child.readAllStandardOutput().contains("live") ||
                           child.state() == QProcess::NotRunning;
                },
                60000));
            QCOMPARE(child.state(), QProcess::Running);
            const int delayMs = int(rng.bounded(400u));
            QThread::msleep(delayMs);
            ::kill(pid_t(child.processId()), SIGKILL);
            child.waitForFinished();

            auto store = IndexStore::open(db);
            const QString where = QString("kill %1 after %2 ms").arg(kill).arg(delayMs);
            QVERIFY2(integrity(*store) == "ok", qPrintable(where));
            QVERIFY2(recordsOf(*store).size() > 40 * 20, qPrintable(where));
            store.reset();
            QVERIFY2(filesBeside(db) == QStringList{"Main.mdb"},
                     qPrintable(where + " left " + filesBeside(db).join(", ")));
            ++killsSurvived_;
        }
    }

    // A Scan whose copy is mostly free space writes it out compact before it takes the index's place: a
    // kill while it does leaves the index before it, whole, and nothing beside it once opened again.
    void killDuringCompaction() {
        TempTree tree;
        fillTree(tree, /*folders=*/300, /*filesPerFolder=*/150);
        // Folder times within 3 s of the walk are not kept, and a Scan needs some.
        QThread::msleep(3500);
        QTemporaryDir dir, keep;
        const std::string db = dir.filePath("Main.mdb").toStdString();
        IndexStore::createEmpty(db);
        QCOMPARE(testing::runTool("trovander-index", {db, tree.root()}), 0);
        for (int d = 10; d < 30; ++d)  // 200 of the 300 folders
            QVERIFY(QDir(QString::fromStdString(tree.path("dir " + std::to_string(d)))).removeRecursively());
        std::vector<Record> before;
        std::vector<std::string> stampsBefore;
        {
            auto store = IndexStore::open(db);
            before = recordsOf(*store);
            stampsBefore = stampsOf(*store);
        }
        const std::string bloated = keep.filePath("Main.mdb").toStdString();
        QVERIFY(QFile::copy(QString::fromStdString(db), QString::fromStdString(bloated)));
        const std::string compact = IndexStore::compactPath(db + ".rebuild");

        const quint32 seed = QRandomGenerator::system()->generate();
        std::printf("compaction kill seed: %u\n", seed);
        QRandomGenerator rng(seed);
        int oldKept = 0;
        // A busy machine can hold the kill back past the compaction every time: then kills follow at once
        // until one lands in it.
        constexpr int kKills = 16, kKillsAtOnce = 32;
        for (int kill = 0; kill < kKills || (oldKept == 0 && kill < kKills + kKillsAtOnce); ++kill) {
            QFile::remove(QString::fromStdString(db));
            QVERIFY(QFile::copy(QString::fromStdString(bloated), QString::fromStdString(db)));
            // The system says when the compact file is made; a look now and then would miss it on a busy
            // machine.
            const int watch = ::inotify_init1(IN_CLOEXEC);
            QVERIFY(watch >= 0);
            QVERIFY(::inotify_add_watch(watch, dir.path().toLocal8Bit().constData(), IN_CREATE) >= 0);
            QProcess child;
            child.start(QString::fromStdString(testing::toolPath("trovander-index")),
                        {QString::fromStdString(db), QString::fromStdString(tree.root())});
            QVERIFY(child.waitForStarted());
            bool seen = false;
            while (!seen && !child.waitForFinished(0)) {
                pollfd ready{watch, POLLIN, 0};
                if (::poll(&ready, 1, 100) <= 0) continue;
                alignas(inotify_event) char events[4096];
                const ssize_t got = ::read(watch, events, sizeof events);
                for (ssize_t at = 0; at < got;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                    if (event->len && compact.ends_with(std::string("/") + event->name)) seen = true;
                    at += ssize_t(sizeof(inotify_event) + event->len);
                }
            }
            ::close(watch);
            QVERIFY2(seen, "the Scan wrote no compact file");
            const int delayUs = kill < kKills ? int(rng.bounded(1500u)) : 0;
            QThread::usleep(delayUs);
            ::kill(pid_t(child.processId()), SIGKILL);
            child.waitForFinished();

            const QString where = QString("kill %1, %2 us into the compaction").arg(kill).arg(delayUs);
            auto store = IndexStore::open(db);
            QVERIFY2(integrity(*store) == "ok", qPrintable(where));
            if (stampsOf(*store).size() == stampsBefore.size()) {
                QVERIFY2(recordsOf(*store) == before, qPrintable(where));
                ++oldKept;
            } else {
                // The kill came after the new index was in place: all of it, compact.
                QVERIFY2(stampsOf(*store).size() == stampsBefore.size() + 1, qPrintable(where));
                QVERIFY2(recordsOf(*store).size() == size_t(100 * 150 + 100 + 10), qPrintable(where));
            }
            store.reset();
            QVERIFY2(filesBeside(db) == QStringList{"Main.mdb"},
                     qPrintable(where + " left " + filesBeside(db).join(", ")));
            ++killsSurvived_;
        }
        // Some kill landed before the compact index was in place (the rest came after: the new one, whole).
        QVERIFY(oldKept > 0);
    }

    void diskFillsDuringRebuild() {
        if (::geteuid() != 0) QSKIP("mounting a small tmpfs needs root");
        QTemporaryDir dir;
        const std::string mnt = dir.path().toStdString();
        if (!mountTmpfs(mnt, "size=256k")) QSKIP("this machine refuses a tmpfs mount");
        const std::string db = mnt + "/Main.mdb";
        IndexStore::createEmpty(db);
        TempTree oldTree;
        fillTree(oldTree, /*folders=*/5, /*filesPerFolder=*/10);
        QCOMPARE(testing::runTool("trovander-index", {db, oldTree.root()}), 0);
        std::vector<Record> before;
        std::vector<std::string> stampsBefore;
        {
            auto store = IndexStore::open(db);
            before = recordsOf(*store);
            stampsBefore = stampsOf(*store);
        }
        TempTree tree;
        fillTree(tree, /*folders=*/200, /*filesPerFolder=*/100);  // far more than 256 KiB of records
        std::string out;
        const int status = testing::runTool("trovander-index", {db, tree.root()}, &out);
        ++faultsStaged_;
        QCOMPARE(status, 1);
        QVERIFY2(QString::fromStdString(out).contains("disk is full"), out.c_str());
        QVERIFY2(QString::fromStdString(out).contains(QString::fromStdString(db)), out.c_str());
        {
            auto store = IndexStore::open(db);
            QCOMPARE(integrity(*store), std::string("ok"));
            QVERIFY(recordsOf(*store) == before);
            QVERIFY(stampsOf(*store) == stampsBefore);
        }
        QCOMPARE(filesBeside(db), QStringList{"Main.mdb"});
        // The space the failed rebuild took is given back: the next rebuild of the old tree fits again.
        QCOMPARE(testing::runTool("trovander-index", {db, oldTree.root()}), 0);
        ::umount2(mnt.c_str(), MNT_DETACH);
    }

    // A disk with room for the Scan's copy but not for its compact export: the Scan still gets through,
    // with the copy as it is, and nothing is left beside the index.
    void diskFillsDuringCompaction() {
        if (::geteuid() != 0) QSKIP("mounting a small tmpfs needs root");
        QTemporaryDir dir;
        const std::string mnt = dir.path().toStdString();
        if (!mountTmpfs(mnt, "size=16m")) QSKIP("this machine refuses a tmpfs mount");
        struct Unmount {
            std::string mnt;
            ~Unmount() { ::umount2(mnt.c_str(), MNT_DETACH); }
        } unmount{mnt};
        TempTree tree;
        fillTree(tree, /*folders=*/100, /*filesPerFolder=*/100);
        QThread::msleep(3500);  // folder times within 3 s of the walk are not kept, and a Scan needs some
        const std::string db = mnt + "/Main.mdb";
        IndexStore::createEmpty(db);
        QCOMPARE(testing::runTool("trovander-index", {db, tree.root()}), 0);
        for (int d = 2; d < 10; ++d)  // 80 of the 100 folders
            QVERIFY(QDir(QString::fromStdString(tree.path("dir " + std::to_string(d)))).removeRecursively());
        QTemporaryDir elsewhere;
        const std::string compactDb = elsewhere.filePath("Main.mdb").toStdString();
        IndexStore::createEmpty(compactDb);
        QCOMPARE(testing::runTool("trovander-index", {compactDb, tree.root()}), 0);
        const qint64 bloated = QFileInfo(QString::fromStdString(db)).size();
        const qint64 compact = QFileInfo(QString::fromStdString(compactDb)).size();
        QVERIFY2(compact * 2 < bloated,
                 qPrintable(QString("%1 bytes, %2 compact").arg(bloated).arg(compact)));
        // Room for the index and its copy, and half of the export.
        const qint64 room = (2 * bloated + compact / 2 + 4095) / 4096 * 4096;
        const std::string size = "size=" + std::to_string(room);
        QVERIFY(::mount("tmpfs", mnt.c_str(), "tmpfs", MS_REMOUNT, size.c_str()) == 0);

        std::string out;
        QVERIFY2(testing::runTool("trovander-index", {db, tree.root()}, &out) == 0, out.c_str());
        ++faultsStaged_;
        std::vector<Record> expected;
        {
            auto store = IndexStore::open(compactDb);
            expected = sortedRecords(recordsOf(*store));
        }
        auto store = IndexStore::open(db);
        QCOMPARE(integrity(*store), std::string("ok"));
        QVERIFY(sortedRecords(recordsOf(*store)) == expected);
        QVERIFY(IndexStoreTesting::freePages(*store) > 0);  // the copy, not compact
        store.reset();
        QCOMPARE(filesBeside(db), QStringList{"Main.mdb"});
    }

    // A second rebuild while one runs is refused at once, naming the file; the first goes on unharmed,
    // and readers see the index before it until it is done.
    void secondRebuildIsRefused() {
        TempTree treeA, treeB;
        fillTree(treeA, /*folders=*/40, /*filesPerFolder=*/300);  // a committed batch before the pause
        treeB.file("b/only-in-b.txt");
        IndexOfAnotherTree old;
        QVERIFY(old.build());
        TempIndex& index = old.index;

        QProcess a;
        a.start(QString::fromStdString(testing::toolPath("trovander-index")),
                {QString::fromStdString(index.path()), QString::fromStdString(treeA.root()),
                 "--pause-after-folders", "40"});
        QVERIFY(a.waitForStarted());
        QVERIFY(a.waitForReadyRead(30000));
        QCOMPARE(a.readLine().trimmed(), QByteArray("paused"));  // A is half-way, with batches written

        std::string out;
        QCOMPARE(testing::runTool("trovander-index", {index.path(), treeB.root()}, &out), 1);
        ++faultsStaged_;
        const QString said = QString::fromStdString(out);
        QVERIFY2(said.contains("another copy of Trovander is rebuilding", Qt::CaseInsensitive), out.c_str());
        QVERIFY2(said.contains(QString::fromStdString(index.path())), out.c_str());
        QVERIFY(old.unchanged());  // a reader in a third process: the old index, whole

        a.write("go\n");
        a.closeWriteChannel();
        QVERIFY(a.waitForFinished(60000));
        QCOMPARE(a.exitCode(), 0);
        const auto after = index.records();
        QCOMPARE(after.size(), size_t(40 * 300 + 40 + 4));
        for (const auto& [folder, name, type] : after) {
            QVERIFY2(folder.rfind(treeA.root(), 0) == 0, folder.c_str());  // nothing of B, nothing old
            QVERIFY(name != "only-in-b.txt");
        }
        QCOMPARE(index.stamps().size(), size_t(2));
    }

    // A drive root that cannot be opened fails the rebuild, naming it: no stamp, nothing lost.
    void unreadableDriveRoot_data() {
        QTest::addColumn<QString>("root");
        QTest::newRow("no such folder") << "missing";
        QTest::newRow("a file, not a folder") << "file";
        QTest::newRow("mode 000") << "closed";
    }
    void unreadableDriveRoot() {
        QFETCH(QString, root);
        if (root == "closed" && ::geteuid() == 0) QSKIP("every folder is readable as root");
        TempTree tree;
        tree.file("file");
        tree.folder("closed");
        ::chmod(tree.path("closed").c_str(), 0);
        IndexOfAnotherTree old;
        QVERIFY(old.build());
        const std::string drive = tree.path(root.toStdString());
        std::string out;
        QCOMPARE(testing::runTool("trovander-index", {old.index.path(), old.tree.root(), drive}, &out), 1);
        ++faultsStaged_;
        QVERIFY2(QString::fromStdString(out).contains(QString::fromStdString(drive)), out.c_str());
        QVERIFY(old.unchanged());
        ::chmod(tree.path("closed").c_str(), 0755);
    }

    // Too few file handles for the depth: the walk keeps its open folders bounded and records every entry,
    // or, where even that is too many, fails and keeps the index before; it never drops a subtree.
    void fewFileHandles_data() {
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("mustGetThrough");
        QTest::newRow("16") << 16 << false;
        QTest::newRow("24") << 24 << false;
        QTest::newRow("64") << 64 << true;
        QTest::newRow("128") << 128 << true;
    }
    void fewFileHandles() {
        QFETCH(int, limit);
        QFETCH(bool, mustGetThrough);
        TempTree tree;
        const size_t entries = testing::makeDeepTree(tree.root(), /*depth=*/300, /*siblings=*/10);
        IndexOfAnotherTree old;
        QVERIFY(old.build());
        TempIndex& index = old.index;
        std::string out;
        const int status = testing::runTool("trovander-index", {index.path(), tree.root()}, &out, limit);
        ++faultsStaged_;
        if (mustGetThrough) QCOMPARE(status, 0);
        if (status == 0) {
            QCOMPARE(index.records().size(), entries);
            QCOMPARE(index.stamps().size(), old.stamps.size() + 1);
        } else {
            QVERIFY2(status == 1, out.c_str());
            QVERIFY(old.unchanged());
        }
        testing::removeDeepTree(tree.root());
    }

    // A chain deeper than a path can be long, under a small handle limit: every level recorded, each under
    // its whole folder path.
    void deepChain() {
        TempTree tree;
        constexpr int kDepth = 4000;  // "/dNNNN" levels: paths far past PATH_MAX
        QCOMPARE(testing::makeDeepTree(tree.root(), kDepth, /*siblings=*/0), size_t(kDepth));
        TempIndex index;
        index.close();
        std::string out;
        QCOMPARE(testing::runTool("trovander-index", {index.path(), tree.root()}, &out, /*openFileLimit=*/48),
                 0);
        ++faultsStaged_;
        index.reopen();
        const auto records = index.records();
        QCOMPARE(records.size(), size_t(kDepth));
        std::string expected = tree.root();
        for (int level = 0; level < kDepth; ++level) {
            QCOMPARE(std::get<0>(records[size_t(level)]), expected);
            QCOMPARE(std::get<1>(records[size_t(level)]), "d" + std::to_string(level));
            expected += "/d" + std::to_string(level);
        }
        testing::removeDeepTree(tree.root());
    }

    void readOnlyMountRefusesToStart() {
        if (::geteuid() != 0) QSKIP("mounting needs root");
        QTemporaryDir dir;
        const std::string mnt = dir.path().toStdString();
        if (!mountTmpfs(mnt, "size=4m")) QSKIP("this machine refuses a tmpfs mount");
        const std::string db = mnt + "/Main.mdb";
        IndexStore::createEmpty(db);
        const QByteArray before = testing::fileBytes(db);
        QCOMPARE(::mount(nullptr, mnt.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
        ++faultsStaged_;
        try {
            IndexStore::open(db);
            QFAIL("opened an index that cannot be written");
        } catch (const StoreError& e) {
            QCOMPARE(e.fault(), StoreFault::ReadOnly);
            QVERIFY(QString::fromStdString(e.what()).contains(QString::fromStdString(db)));
        }
        QCOMPARE(testing::fileBytes(db), before);
        ::umount2(mnt.c_str(), MNT_DETACH);
    }
};

QTEST_GUILESS_MAIN(TestFaultsRebuild)
#include "test_faults_rebuild.moc"
