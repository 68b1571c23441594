// A Scan after a Scan: only the folders whose change time moved are read again, and the index it leaves is
// the one a full read of the same tree gives. Changes made between two Scans, folder times that cannot be
// trusted or are too recent, and an index written before folder times were kept.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QProcess>
#include <QtTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <set>

#include "indexer/Rebuild.h"
#include "platform/DriveProbe.h"
#include "platform/FolderReader.h"
#include "platform/WorkPool.h"
#include "store/StoreTesting.h"
#include "support/Fixtures.h"

using namespace trovander;
using trovander::testing::TempIndex;
using trovander::testing::TempTree;
using Record = std::tuple<std::string, std::string, std::string>;

namespace {

int64_t systemNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The system's reader, noting the path of every folder it lists.
class ListingReader final : public FolderReader {
  public:
    std::vector<std::string> listed;

    int openRoot(const std::string& path) override { return note(real_->openRoot(path), path); }
    int openChild(int parent, const std::string& name) override {
        return note(real_->openChild(parent, name), paths_[parent] + "/" + name);
    }
    int list(int handle, std::vector<FolderEntry>& out) override {
        listed.push_back(paths_[handle]);
        return real_->list(handle, out);
    }
    void close(int handle) override {
        paths_.erase(handle);
        real_->close(handle);
    }
    int openParent(int handle) override {
        const std::string& path = paths_[handle];
        return note(real_->openParent(handle), path.substr(0, path.rfind('/')));
    }
    FolderIdentity identity(int handle) override { return real_->identity(handle); }
    int64_t changeTime(int handle) override { return real_->changeTime(handle); }
    uint64_t linkCount(int handle) override { return real_->linkCount(handle); }
    ChildLook lookAtChild(int parent, const std::string& name) override {
        return real_->lookAtChild(parent, name);
    }

  private:
    int note(int handle, const std::string& path) {
        if (handle >= 0) paths_[handle] = path;
        return handle;
    }
    std::unique_ptr<FolderReader> real_ = makeSystemFolderReader();
    std::map<int, std::string> paths_;
};

// Offers one folder as the drive, on a file system of the given type.
class TypedDriveProbe final : public DriveProbe {
  public:
    TypedDriveProbe(std::string root, std::string type) : root_(std::move(root)), type_(std::move(type)) {}
    std::vector<std::string> candidates() override { return {root_}; }
    bool validDrive(const std::string&) override { return true; }
    std::string fileSystemType(const std::string&) override { return type_; }

  private:
    std::string root_, type_;
};

struct ScanOptions {
    // The walk's "now" this far after the system's: a tree made moments ago counts as settled, so that
    // its folder times are kept without waiting 3 s.
    int64_t clockAheadNs = 10 * int64_t(1'000'000'000);
    bool readEverything = false;
    std::optional<std::string> fileSystemType;  // none: the one the system's mount table gives
};

ScanOptions everyFolder() {
    ScanOptions o;
    o.readEverything = true;
    return o;
}

ScanOptions clockAhead(int64_t ns, std::optional<std::string> fileSystemType = {}) {
    ScanOptions o;
    o.clockAheadNs = ns;
    o.fileSystemType = std::move(fileSystemType);
    return o;
}

// One Scan through the program's rebuild use case: the folders it listed, and which of them it read into
// the new index (counts().reread; the others' entries came from the index before).
struct Scanned {
    std::vector<std::string> listed;
    IndexBuilder::Counts counts;
    bool listedAny(const std::string& path) const {
        return std::find(listed.begin(), listed.end(), path) != listed.end();
    }
};

Scanned scan(IndexStore& store, const std::string& root, const ScanOptions& options = {}) {
    const std::unique_ptr<DriveProbe> probe =
        options.fileSystemType ? std::make_unique<TypedDriveProbe>(root, *options.fileSystemType)
                               : makeListDriveProbe({root});
    ListingReader reader;
    Rebuild rebuild(store, *probe, reader, [] { return QDateTime::currentDateTime(); });
    rebuild.setReadEverything(options.readEverything);
    // As the program's index service has it, with two workers whatever the machine: the copy's folders are
    // read in parts side by side where there are enough of them. Made for each Scan, so that no worker is
    // running while a test starts a process (a fork beside running threads confuses the thread checker).
    WorkPool pool(2);
    rebuild.setWorkPool(&pool);
    const int64_t ahead = options.clockAheadNs;
    rebuild.setWalkClock([ahead] { return systemNowNs() + ahead; });
    RebuildReport quiet;
    if (rebuild.run(quiet) != Rebuild::Outcome::Done)
        throw std::runtime_error("the Scan did not get through");
    return {reader.listed, rebuild.counts()};
}

std::vector<Record> sorted(std::vector<Record> records) {
    std::sort(records.begin(), records.end());
    return records;
}

// The records a full read of the tree gives, in a fresh index of their own.
std::vector<Record> fullReadOf(const std::string& root) {
    TempIndex fresh;
    scan(fresh.store(), root, everyFolder());
    return sorted(fresh.records());
}

bool has(const std::vector<Record>& records, const Record& r) {
    return std::find(records.begin(), records.end(), r) != records.end();
}

int64_t changeTimeOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    const auto ns = [](const timespec& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    return std::max(ns(st.st_mtim), ns(st.st_ctim));
}

// Waits until the file system's clock has moved past every change made so far in the folder (its clock
// ticks every few milliseconds): a change made after this gives its folder a time of its own, as one
// made seconds later would.
void waitForTick(const std::string& folder) {
    const std::string probe = folder + "/.tick";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0) throw std::runtime_error("cannot make " + probe);
    ::close(fd);
    const int64_t start = changeTimeOf(probe);
    while (changeTimeOf(probe) <= start) ::utimensat(AT_FDCWD, probe.c_str(), nullptr, 0);
    ::unlink(probe.c_str());
}

void backdate(const std::string& path) {
    const timespec old[2] = {{978307200, 0}, {978307200, 0}};  // 2001-01-01
    if (::utimensat(AT_FDCWD, path.c_str(), old, 0) != 0) throw std::runtime_error("cannot backdate " + path);
}

void run(const QString& program, const QStringList& args) {
    if (QProcess::execute(program, args) != 0)
        throw std::runtime_error(("failed: " + program + " " + args.join(' ')).toStdString());
}

}  // namespace

class TestRescan : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase() {
        TempTree tree;
        if (!folderTimesTrusted(fileSystemTypeAt(tree.root())))
            QSKIP("the temporary folder lies on a file system whose folder times are not used");
    }

    // Each change between two Scans is in the index after the second, and what it removed is gone; the
    // folders it did not touch are not read again; the index equals a full read of the tree.
    void changeBetweenScans_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QByteArrayList>("found");  // "folder|name|type", folders below the root
        QTest::addColumn<QByteArrayList>("gone");
        // Read again besides the changed folders: the root (the wait for the clock's tick made a file in it).
        // The empty folders b and z/empty keep their times with their rows, as any other folder.
        QTest::addColumn<int>("reread");
        QTest::newRow("file created") << "create" << QByteArrayList{"a|new.txt|0"} << QByteArrayList{} << 2;
        QTest::newRow("file deleted")
            << "delete" << QByteArrayList{"a|one.txt|0"} << QByteArrayList{"a|two.txt|0"} << 2;
        QTest::newRow("file renamed in a folder")
            << "rename" << QByteArrayList{"a|renamed.txt|0"} << QByteArrayList{"a|two.txt|0"} << 2;
        QTest::newRow("folder moved between folders")
            << "move" << QByteArrayList{"b|m|1", "b/m|inner.txt|1", "b/m/inner.txt|deep.txt|0"}
            << QByteArrayList{"a|m|1", "a/m|inner.txt|1", "a/m/inner.txt|deep.txt|0"} << 5;
        QTest::newRow("subtree deleted")
            << "subtree" << QByteArrayList{"a|one.txt|0"}
            << QByteArrayList{"a|m|1", "a/m|inner.txt|1", "a/m/inner.txt|deep.txt|0"} << 2;
        QTest::newRow("name not UTF-8")
            << "latin1" << QByteArrayList{"a|caf\xe9.txt|0"} << QByteArrayList{} << 2;
        QTest::newRow("mtime backdated by touch -d")
            << "touch" << QByteArrayList{"a|late.txt|0"} << QByteArrayList{"a|two.txt|0"} << 2;
        QTest::newRow("mtime backdated by utimensat")
            << "utimensat" << QByteArrayList{"a|later.txt|0"} << QByteArrayList{"a|one.txt|0"} << 2;
    }
    void changeBetweenScans() {
        QFETCH(QString, change);
        QFETCH(QByteArrayList, found);
        QFETCH(QByteArrayList, gone);
        QFETCH(int, reread);
        TempTree tree;
        tree.file("a/one.txt");
        tree.file("a/two.txt");
        tree.file("a/m/inner.txt/deep.txt");  // a folder named like a file
        tree.folder("b");
        tree.file("z/untouched/far.txt");
        tree.folder("z/empty");
        const std::string root = tree.root();
        TempIndex index;
        scan(index.store(), root);
        QVERIFY(index.store().hasFolderTimes());
        waitForTick(root);

        const std::string a = tree.path("a");
        if (change == "create") tree.file("a/new.txt");
        if (change == "delete") QCOMPARE(::unlink(tree.path("a/two.txt").c_str()), 0);
        if (change == "rename")
            QCOMPARE(::rename(tree.path("a/two.txt").c_str(), tree.path("a/renamed.txt").c_str()), 0);
        if (change == "move") QCOMPARE(::rename(tree.path("a/m").c_str(), tree.path("b/m").c_str()), 0);
        if (change == "subtree") run("rm", {"-rf", QString::fromStdString(tree.path("a/m"))});
        if (change == "latin1") tree.file("a/caf\xe9.txt");
        if (change == "touch") {
            QCOMPARE(::rename(tree.path("a/two.txt").c_str(), tree.path("a/late.txt").c_str()), 0);
            run("touch", {"-d", "2001-01-01 00:00:00", QString::fromStdString(a)});
        }
        if (change == "utimensat") {
            QCOMPARE(::rename(tree.path("a/one.txt").c_str(), tree.path("a/later.txt").c_str()), 0);
            backdate(a);
        }

        const Scanned second = scan(index.store(), root);
        const std::vector<Record> records = index.records();
        const auto record = [&](const QByteArray& row) {
            const QByteArrayList f = row.split('|');
            return Record(root + "/" + f[0].toStdString(), f[1].toStdString(), f[2].toStdString());
        };
        for (const QByteArray& row : found) QVERIFY2(has(records, record(row)), "missing " + row);
        for (const QByteArray& row : gone) QVERIFY2(!has(records, record(row)), "still there: " + row);
        QVERIFY(sorted(records) == fullReadOf(root));
        // Untouched folders come from the index (one without subfolders is not even opened); the changed
        // ones were read again.
        QCOMPARE(second.counts.reread, uint64_t(reread));
        QVERIFY(!second.listedAny(root + "/z/untouched"));
        QVERIFY(second.listedAny(a));
        QCOMPARE(IndexStoreTesting::integrityCheck(index.store()), std::string("ok"));
    }

    // An unchanged folder is walked from the index without being opened, by a path of names below an open
    // folder above it. A change anywhere below such folders, however deep (past the levels the walk keeps
    // open, too), is read, only its own folder is, and nothing is followed through a link.
    void changeBelowUnopenedFolders_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("depth");  // of the folder the change is made in: d1 ... d<depth>
        QTest::newRow("file made 2 below") << "create" << 2;
        QTest::newRow("file made 3 below") << "create" << 3;
        QTest::newRow("file made 7 below") << "create" << 7;
        QTest::newRow("file made 40 below") << "create" << 40;
        QTest::newRow("folder made 5 below") << "folder" << 5;
        QTest::newRow("subtree deleted 4 below") << "delete" << 4;
        QTest::newRow("folder 3 below turned link to a tree alike") << "link" << 3;
    }
    void changeBelowUnopenedFolders() {
        QFETCH(QString, change);
        QFETCH(int, depth);
        TempTree tree;
        std::string chain;  // d1/d2/.../d45, with a file and a folder without subfolders beside each level
        for (int level = 1; level <= 45; ++level) {
            chain += (level > 1 ? "/d" : "d") + std::to_string(level);
            tree.file(chain + "/file " + std::to_string(level));
            tree.file(chain + "/leaf/in leaf");
        }
        // The link's target, with the names the chain has below it.
        tree.file("outside/d4/d5/secret");
        const std::string root = tree.root();
        TempIndex index;
        scan(index.store(), root);

        std::string at;  // the folder changed, below the root
        for (int level = 1; level <= depth; ++level) at += (level > 1 ? "/d" : "d") + std::to_string(level);
        waitForTick(tree.path(at));
        const std::string next = at + "/d" + std::to_string(depth + 1);
        if (change == "create") tree.file(at + "/new file");
        if (change == "folder") tree.folder(at + "/new folder");
        if (change == "delete") run("rm", {"-rf", QString::fromStdString(tree.path(next))});
        if (change == "link") {
            run("rm", {"-rf", QString::fromStdString(tree.path(next))});
            QCOMPARE(::symlink(tree.path("outside").c_str(), tree.path(next).c_str()), 0);
        }

        const Scanned second = scan(index.store(), root);
        const std::vector<Record> records = sorted(index.records());
        QVERIFY(records == fullReadOf(root));
        if (change == "link") {
            const std::string through = tree.path(next) + "/";
            for (const Record& r : records)
                QVERIFY2(std::get<0>(r).rfind(through, 0) != 0, std::get<0>(r).c_str());
        }
        QVERIFY(second.listedAny(tree.path(at)));
        QVERIFY(!second.listedAny(tree.path("d1")));
        QVERIFY(!second.listedAny(tree.path(at + "/leaf")));
        // The folder changed alone, and a folder made in it.
        QCOMPARE(second.counts.reread, uint64_t(change == "folder" ? 2 : 1));
        QCOMPARE(IndexStoreTesting::integrityCheck(index.store()), std::string("ok"));
    }

    // An index of thousands of folders is read in parts side by side: a Scan after changes spread over
    // them (in the first folders, the last, and at the parts' seam) still ends equal to a full read.
    void manyFoldersAreReadInParts() {
        TempTree tree;
        constexpr int kOuter = 70, kInner = 65;  // 4,621 folders with the root
        for (int o = 0; o < kOuter; ++o)
            for (int i = 0; i < kInner; ++i)
                tree.file("o" + std::to_string(o) + "/i" + std::to_string(i) + "/f");
        const std::string root = tree.root();
        TempIndex index;
        scan(index.store(), root);
        waitForTick(root);
        for (const char* changed : {"o0/i0", "o35/i0", "o34/i64", "o69/i64"})
            tree.file(std::string(changed) + "/new");
        tree.folder("o69/i64/made");
        tree.folder("o3/i2/made/deeper");  // ids after every other, not in the order of the walk
        const Scanned second = scan(index.store(), root);
        QVERIFY(sorted(index.records()) == fullReadOf(root));
        QCOMPARE(second.counts.reread, uint64_t(9));
        QCOMPARE(second.counts.folders, uint64_t(1 + kOuter + kOuter * kInner + 3));
        QCOMPARE(IndexStoreTesting::integrityCheck(index.store()), std::string("ok"));
        // Each folder is found under the one that holds it, those too: nothing is read again.
        const Scanned third = scan(index.store(), root);
        QCOMPARE(third.counts.reread, uint64_t(0));
        QVERIFY2(third.listed.empty(), third.listed.empty() ? "" : third.listed.front().c_str());
        QVERIFY(sorted(index.records()) == fullReadOf(root));
    }

    // A folder row whose name no folder can have (written by something other than this program) is never
    // gone into, which would walk the tree again below it, and it goes with its entries. The row stands in
    // for a real one, so that the link count of the folder that holds it agrees with the index.
    void folderRowOfAnImpossibleNameGoes_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("..") << QByteArray("..");
        QTest::newRow(".") << QByteArray(".");
        QTest::newRow("with a NUL byte") << QByteArray("b\0c", 3);
    }
    void folderRowOfAnImpossibleNameGoes() {
        QFETCH(QByteArray, name);
        TempTree tree;
        tree.file("a/b/f");
        tree.file("z/g");
        const std::string root = tree.root();
        TempIndex index;
        scan(index.store(), root);
        IndexStoreTesting::renameFolderRow(index.store(), tree.path("a/b"),
                                           tree.path("a") + "/" + name.toStdString());
        scan(index.store(), root);
        const std::vector<Record> records = sorted(index.records());
        QVERIFY(records == fullReadOf(root));
        QCOMPARE(records.size(), size_t(5));
    }

    // Nothing changed: no folder is read, every record stays, the counts say what the index holds, and the
    // stamps gain one.
    void unchangedTreeIsNotRead() {
        TempTree tree;
        for (int f = 0; f < 5; ++f)
            for (int i = 0; i < 4; ++i) tree.file("f" + std::to_string(f) + "/s/file " + std::to_string(i));
        tree.folder("empty");
        TempIndex index;
        scan(index.store(), tree.root());
        const std::vector<Record> before = sorted(index.records());
        const size_t stamps = index.stamps().size();
        const Scanned second = scan(index.store(), tree.root());
        // An empty folder keeps its time with its row: it is not read either.
        QCOMPARE(second.counts.reread, uint64_t(0));
        QVERIFY(!second.listedAny(tree.path("empty")));
        for (int f = 0; f < 5; ++f) QVERIFY(!second.listedAny(tree.path("f" + std::to_string(f) + "/s")));
        QVERIFY(sorted(index.records()) == before);
        QCOMPARE(second.counts.records, uint64_t(before.size()));
        QCOMPARE(second.counts.folders, uint64_t(1 + 5 * 2 + 1));
        QCOMPARE(index.stamps().size(), stamps + 1);
    }

    // Times that cannot be trusted are never kept: every folder is read by every Scan.
    void untrustedTimesReadEveryFolder_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<qint64>("clockAheadNs");
        QTest::newRow("changed within 3 s of the walk") << "" << qint64(0);
        QTest::newRow("vfat (2 s times)") << "vfat" << qint64(10'000'000'000);
        QTest::newRow("exfat") << "exfat" << qint64(10'000'000'000);
        QTest::newRow("fuseblk") << "fuseblk" << qint64(10'000'000'000);
        QTest::newRow("sshfs") << "fuse.sshfs" << qint64(10'000'000'000);
        QTest::newRow("nfs4") << "nfs4" << qint64(10'000'000'000);
        QTest::newRow("cifs") << "cifs" << qint64(10'000'000'000);
        QTest::newRow("9p") << "9p" << qint64(10'000'000'000);
        QTest::newRow("type not known") << "?" << qint64(10'000'000'000);
    }
    void untrustedTimesReadEveryFolder() {
        QFETCH(QString, type);
        QFETCH(qint64, clockAheadNs);
        TempTree tree;
        tree.file("a/b/c.txt");
        tree.file("d/e.txt");
        TempIndex index;
        const ScanOptions typed =
            type.isEmpty() ? clockAhead(clockAheadNs)
                           : clockAhead(clockAheadNs, type == "?" ? std::string() : type.toStdString());
        scan(index.store(), tree.root(), typed);
        QVERIFY(!index.store().hasFolderTimes());
        const Scanned second = scan(index.store(), tree.root(), typed);
        // The root, a, a/b and d: nothing skipped.
        QCOMPARE(second.listed.size(), size_t(4));
        QCOMPARE(second.counts.reread, uint64_t(4));
        QVERIFY(sorted(index.records()) == fullReadOf(tree.root()));
    }

    void fileSystemTypes_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("trusted");
        for (const char* t : {"ext4", "xfs", "btrfs", "tmpfs", "overlay", "zfs", "f2fs", "ntfs3"})
            QTest::newRow(t) << t << true;
        for (const char* t : {"vfat", "msdos", "exfat", "fuse", "fuseblk", "fuse.sshfs", "nfs", "nfs4",
                              "cifs", "smb3", "9p", "afs", "ceph", "glusterfs", ""})
            QTest::newRow(*t ? t : "(unknown)") << t << false;
    }
    void fileSystemTypes() {
        QFETCH(QString, type);
        QFETCH(bool, trusted);
        QCOMPARE(folderTimesTrusted(type.toStdString()), trusted);
    }

    // An index written before folder times were kept still opens; the next Scan reads every folder and
    // keeps their times, and the one after reads none.
    void indexWithoutFolderTimes() {
        TempTree tree;
        tree.file("a/one.txt");
        tree.file("b/c/two.txt");
        TempIndex index;
        scan(index.store(), tree.root(), everyFolder());
        IndexStoreTesting::dropTable(index.store(), IndexStoreTesting::Table::FolderTimes);
        index.reopen();
        QVERIFY(!index.store().hasFolderTimes());
        const std::vector<Record> before = sorted(index.records());
        QCOMPARE(scan(index.store(), tree.root()).counts.reread, uint64_t(4));
        QVERIFY(index.store().hasFolderTimes());
        QVERIFY(sorted(index.records()) == before);
        QCOMPARE(scan(index.store(), tree.root()).counts.reread, uint64_t(0));
        QVERIFY(sorted(index.records()) == before);
    }

    // A Scan's copy carries the free pages of the index before it: once more than a quarter of it is free,
    // the index it leaves is written out compact, as small as a fresh one's, keyed as before and marked as
    // before; with little free, the copy goes in place as it is (its free pages kept for later rows).
    void looseCopyIsWrittenCompact_data() {
        QTest::addColumn<int>("removed");  // of ten folders of 300 files
        QTest::addColumn<bool>("compact");
        QTest::newRow("grew by churn: most of it removed") << 8 << true;
        QTest::newRow("a little removed") << 1 << false;
    }
    void looseCopyIsWrittenCompact() {
        QFETCH(int, removed);
        QFETCH(bool, compact);
        TempTree tree;
        for (int f = 0; f < 10; ++f)
            for (int i = 0; i < 300; ++i)
                tree.file("f" + std::to_string(f) + "/a file with a longer name, number " +
                          std::to_string(i));
        TempIndex index;
        scan(index.store(), tree.root());
        const QByteArray salt = testing::fileBytes(index.path()).left(16);
        const qint64 grown = QFileInfo(QString::fromStdString(index.path())).size();
        for (int f = 0; f < removed; ++f)
            QVERIFY(QDir(QString::fromStdString(tree.path("f" + std::to_string(f)))).removeRecursively());
        const size_t stamps = index.stamps().size();

        QCOMPARE(scan(index.store(), tree.root()).counts.reread, uint64_t(1));  // the root alone
        QVERIFY(sorted(index.records()) == fullReadOf(tree.root()));
        QCOMPARE(index.stamps().size(), stamps + 1);
        QVERIFY(index.store().everyFolderHasRow());
        QCOMPARE(IndexStoreTesting::integrityCheck(index.store()), std::string("ok"));
        QCOMPARE(testing::fileBytes(index.path()).left(16), salt);
        struct stat mode {};
        QCOMPARE(::stat(index.path().c_str(), &mode), 0);
        QCOMPARE(mode.st_mode & 07777, mode_t(0600));
        const qint64 size = QFileInfo(QString::fromStdString(index.path())).size();
        TempIndex fresh;
        scan(fresh.store(), tree.root(), everyFolder());
        const qint64 freshSize = QFileInfo(QString::fromStdString(fresh.path())).size();
        const QString sizes =
            QString("%1 bytes after, %2 before, a fresh index %3").arg(size).arg(grown).arg(freshSize);
        if (compact) {
            QVERIFY2(size * 4 <= freshSize * 5, qPrintable(sizes));
            QCOMPARE(IndexStoreTesting::freePages(index.store()), int64_t(0));
        } else {
            QVERIFY2(size == grown, qPrintable(sizes));
            QVERIFY(IndexStoreTesting::freePages(index.store()) > 0);
        }
        QVERIFY(!QFile::exists(QString::fromStdString(index.store().freshPath())));
        QVERIFY(!QFile::exists(QString::fromStdString(IndexStore::compactPath(index.store().freshPath()))));
        // The next Scan takes the compact file as its copy: nothing changed, nothing read.
        QCOMPARE(scan(index.store(), tree.root()).counts.reread, uint64_t(0));
        QVERIFY(sorted(index.records()) == fullReadOf(tree.root()));
    }

    // The benchmark's full rebuild: every folder read though times are known, and the times kept.
    void readEverythingReadsEveryFolder() {
        TempTree tree;
        tree.file("a/one.txt");
        TempIndex index;
        scan(index.store(), tree.root());
        QCOMPARE(scan(index.store(), tree.root(), everyFolder()).counts.reread, uint64_t(2));
        QVERIFY(index.store().hasFolderTimes());
        QCOMPARE(scan(index.store(), tree.root()).counts.reread, uint64_t(0));
    }
};

QTEST_GUILESS_MAIN(TestRescan)
#include "test_rescan.moc"
