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
#include <cstdio>  // renameat2, RENAME_EXCHANGE
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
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

void removeTree(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

// Runs make until the folders it made all have one change time (made in one tick of the file system's
// clock, as a script that makes them at once does), undoing what it made between tries.
bool inOneTick(const std::function<void()>& make, const std::vector<std::string>& folders,
               const std::function<void()>& undo) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        make();
        const int64_t first = changeTimeOf(folders.front());
        if (first != 0 && std::all_of(folders.begin(), folders.end(),
                                      [&](const std::string& f) { return changeTimeOf(f) == first; }))
            return true;
        undo();
    }
    return false;
}

// The first records where two sorted lists differ, for a message.
std::string firstDifferences(const std::vector<Record>& got, const std::vector<Record>& want) {
    std::vector<Record> extra, missing;
    std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(extra));
    std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(missing));
    std::string text;
    const auto name = [](const Record& r) {
        return std::get<0>(r) + " | " + std::get<1>(r) + " | " + std::get<2>(r);
    };
    for (size_t i = 0; i < extra.size() && i < 5; ++i) text += "\n  not on disk: " + name(extra[i]);
    for (size_t i = 0; i < missing.size() && i < 5; ++i) text += "\n  missing: " + name(missing[i]);
    return text;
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

    // Another folder at a path the index holds, with the same change time (twins made in one tick of the
    // clock, then moved, swapped or exchanged): it is told apart by its identity and read, and so is every
    // folder below it; the index ends as a full read of the tree.
    void folderTakenForAnother_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("at");  // the folder that holds A and B, below the scanned one
        QTest::addColumn<bool>("chain");  // the twins are A/s/t and B/s/t (s twins too), else A/s and B/s
        QTest::addColumn<bool>("links");  // each twin holds a link as well (a folder listed by every Scan)
        QTest::newRow("rm -rf A, mv B A") << "replace"
                                          << "" << false << false;
        QTest::newRow("rm -rf A, mv B A, 3 deep") << "replace"
                                                  << "p/q" << false << false;
        QTest::newRow("swap by three renames") << "swap"
                                               << "" << false << false;
        QTest::newRow("swap by three renames, 3 deep") << "swap"
                                                       << "p/q" << false << false;
        QTest::newRow("exchange") << "exchange"
                                  << "" << false << false;
        QTest::newRow("exchange, 3 deep") << "exchange"
                                          << "p/q" << false << false;
        QTest::newRow("twins below an unopened twin") << "replace"
                                                      << "" << true << false;
        QTest::newRow("twins below an unopened twin, swapped") << "swap"
                                                               << "p" << true << false;
        QTest::newRow("twins holding links") << "replace"
                                             << "" << false << true;
        QTest::newRow("twins holding links, exchanged") << "exchange"
                                                        << "p/q" << false << true;
    }
    void folderTakenForAnother() {
        QFETCH(QString, change);
        QFETCH(QString, at);
        QFETCH(bool, chain);
        QFETCH(bool, links);
        TempTree tree;
        const std::string base = "in" + (at.isEmpty() ? std::string() : "/" + at.toStdString());
        tree.folder(base);
        tree.file("in/z/other");
        const std::string root = tree.path("in");
        const std::string a = tree.path(base + "/A"), b = tree.path(base + "/B");
        const std::string twin = chain ? "/s/t" : "/s";
        std::vector<std::string> twins{a + "/s", b + "/s"};
        if (chain) twins = {a + "/s", b + "/s", a + twin, b + twin};
        const auto make = [&] {
            for (const auto& [folder, file] : {std::pair(a, "a1"), std::pair(b, "b1")}) {
                tree.file(folder.substr(tree.root().size() + 1) + twin + "/" + file);
                if (links) QCOMPARE(::symlink(file, (folder + twin + "/l").c_str()), 0);
            }
        };
        if (!inOneTick(make, twins, [&] {
                removeTree(a);
                removeTree(b);
            }))
            QSKIP("the twins could not be made in one tick of the clock");
        TempIndex index;
        scan(index.store(), root);
        waitForTick(tree.root());

        if (change == "replace") {
            removeTree(a);
            QCOMPARE(::rename(b.c_str(), a.c_str()), 0);
        }
        if (change == "swap") {
            const std::string t = tree.path(base + "/t");
            QCOMPARE(::rename(a.c_str(), t.c_str()), 0);
            QCOMPARE(::rename(b.c_str(), a.c_str()), 0);
            QCOMPARE(::rename(t.c_str(), b.c_str()), 0);
        }
        if (change == "exchange")
            QCOMPARE(::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE), 0);

        scan(index.store(), root);
        const std::vector<Record> records = sorted(index.records());
        QVERIFY(has(records, Record(a + twin, "b1", "0")));
        QVERIFY(!has(records, Record(a + twin, "a1", "0")));
        if (change != "replace") QVERIFY(has(records, Record(b + twin, "a1", "0")));
        const std::vector<Record> full = fullReadOf(root);
        QVERIFY2(records == full, firstDifferences(records, full).c_str());
        // And it stays so.
        scan(index.store(), root);
        QVERIFY(sorted(index.records()) == full);
    }

    // A link's type is its target's as its folder was last read: a folder whose link now points to another
    // kind of file is read again, though its own time did not move; one whose links did not change is listed
    // and kept.
    void linkTargetChangesKind_data() {
        QTest::addColumn<QString>("before");  // what the link points to: folder, file, nothing
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("subfolder");  // the link's folder has a subfolder too
        QTest::addColumn<int>("reread");
        QTest::newRow("folder becomes a file") << "folder"
                                               << "file" << false << 1;
        QTest::newRow("file becomes a folder") << "file"
                                               << "folder" << false << 1;
        QTest::newRow("folder goes") << "folder"
                                     << "nothing" << false << 1;
        QTest::newRow("nothing becomes a folder") << "nothing"
                                                  << "folder" << false << 1;
        QTest::newRow("folder becomes a file, beside a subfolder") << "folder"
                                                                   << "file" << true << 1;
        QTest::newRow("folder stays a folder") << "folder"
                                               << "folder" << true << 0;
        QTest::newRow("file becomes another file") << "file"
                                                   << "file" << false << 0;
    }
    void linkTargetChangesKind() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(bool, subfolder);
        QFETCH(int, reread);
        TempTree tree;
        const std::string target = tree.path("T");  // outside the tree scanned: nothing there moves
        const auto makeTarget = [&](const QString& kind) {
            removeTree(target);
            if (kind == "folder") tree.file("T/inside");
            if (kind == "file") tree.file("T");
        };
        makeTarget(before);
        tree.file("in/L/f");
        if (subfolder) tree.file("in/L/sub/g");
        QCOMPARE(::symlink("../../T", tree.path("in/L/link").c_str()), 0);
        const std::string root = tree.path("in");
        TempIndex index;
        scan(index.store(), root);
        makeTarget(after);
        const Scanned second = scan(index.store(), root);
        const std::vector<Record> records = sorted(index.records());
        QVERIFY(has(records, Record(tree.path("in/L"), "link", after == "folder" ? "1" : "0")));
        QVERIFY(records == fullReadOf(root));
        // Never gone into.
        for (const Record& r : records) QVERIFY(std::get<1>(r) != "inside");
        QVERIFY(second.listedAny(tree.path("in/L")));
        QCOMPARE(second.counts.reread, uint64_t(reread));
    }

    // Random rounds of changes to a tree, a Scan after each, each ending as a full read of the tree. The
    // seed is printed on a failure; TROVANDER_RESCAN_SEED replays one (TROVANDER_RESCAN_ROUNDS: how many).
    void randomChangesEndAsFullRead() {
        const char* seedText = std::getenv("TROVANDER_RESCAN_SEED");
        const uint64_t seed =
            seedText && *seedText ? std::strtoull(seedText, nullptr, 10) : std::random_device()();
        const char* roundsText = std::getenv("TROVANDER_RESCAN_ROUNDS");
        const int rounds = roundsText && *roundsText ? std::atoi(roundsText) : 120;
        std::mt19937_64 rng(seed);
        const auto below = [&](size_t n) { return static_cast<size_t>(rng() % n); };
        namespace fs = std::filesystem;
        TempTree tree;
        const std::string root = tree.folder("in"), outside = tree.folder("out"),
                          targets = tree.folder("targets");
        for (int i = 0; i < 6; ++i) tree.file("in/d" + std::to_string(i) + "/e/f" + std::to_string(i));
        for (int i = 0; i < 4; ++i) tree.file("targets/t" + std::to_string(i));
        int made = 0;
        const auto fresh = [&](const char* stem) { return std::string(stem) + std::to_string(++made); };
        // What the tree holds now (no link followed), the root among the folders.
        std::vector<std::string> folders, files, links;
        const auto look = [&] {
            folders = {root};
            files.clear();
            links.clear();
            for (auto it =
                     fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied);
                 it != fs::recursive_directory_iterator(); ++it) {
                const fs::file_status st = it->symlink_status();
                if (fs::is_symlink(st))
                    links.push_back(it->path().string());
                else if (fs::is_directory(st))
                    folders.push_back(it->path().string());
                else
                    files.push_back(it->path().string());
            }
        };
        const auto within = [](const std::string& outer, const std::string& inner) {
            return inner == outer || inner.rfind(outer + "/", 0) == 0;
        };
        // Two folders below the root, neither in the other; siblings half the time, where twins meet.
        const auto twoFolders = [&]() -> std::optional<std::pair<std::string, std::string>> {
            for (int attempt = 0; attempt < 20 && folders.size() > 2; ++attempt) {
                const std::string x = folders[1 + below(folders.size() - 1)];
                std::vector<std::string> pool;
                const std::string parent = x.substr(0, x.rfind('/'));
                for (size_t i = 1; i < folders.size(); ++i)
                    if (!within(x, folders[i]) && !within(folders[i], x) &&
                        (below(2) == 0 || folders[i].substr(0, folders[i].rfind('/')) == parent))
                        pool.push_back(folders[i]);
                if (!pool.empty()) return std::pair(x, pool[below(pool.size())]);
            }
            return std::nullopt;
        };
        const auto anyFolder = [&] { return folders[below(folders.size())]; };
        std::vector<std::string> lockedOut, movedOut, empties;
        std::map<std::string, int> done;
        TempIndex index;
        scan(index.store(), root);
        waitForTick(tree.root());
        const std::vector<std::string> kinds = {"create file",
                                                "delete file",
                                                "rename file in folder",
                                                "move file across",
                                                "make folder",
                                                "delete tree",
                                                "rename folder",
                                                "move folder across",
                                                "swap by renames",
                                                "exchange",
                                                "rename over empty folder",
                                                "move tree out",
                                                "move tree back",
                                                "chmod 000",
                                                "link",
                                                "link target changes kind",
                                                "twins in one tick"};
        for (int round = 1; round <= rounds; ++round) {
            // Folders locked out last round are opened again first: as root they were readable anyway.
            for (const std::string& f : lockedOut) ::chmod(f.c_str(), 0755);
            lockedOut.clear();
            const int changes = 1 + static_cast<int>(below(6));
            for (int c = 0; c < changes; ++c) {
                look();
                const std::string kind = kinds[below(kinds.size())];
                bool ok = false;
                if (kind == "create file") {
                    ok = ::close(
                             ::open((anyFolder() + "/" + fresh("f")).c_str(), O_CREAT | O_WRONLY, 0644)) == 0;
                } else if (kind == "delete file" && !files.empty()) {
                    ok = ::unlink(files[below(files.size())].c_str()) == 0;
                } else if (kind == "rename file in folder" && !files.empty()) {
                    const std::string f = files[below(files.size())];
                    ok = ::rename(f.c_str(), (f.substr(0, f.rfind('/') + 1) + fresh("r")).c_str()) == 0;
                } else if (kind == "move file across" && !files.empty()) {
                    ok = ::rename(files[below(files.size())].c_str(),
                                  (anyFolder() + "/" + fresh("m")).c_str()) == 0;
                } else if (kind == "make folder") {
                    ok = ::mkdir((anyFolder() + "/" + fresh("n")).c_str(), 0755) == 0;
                } else if (kind == "delete tree" && folders.size() > 1) {
                    removeTree(folders[1 + below(folders.size() - 1)]);
                    ok = true;
                } else if (kind == "rename folder" && folders.size() > 1) {
                    const std::string f = folders[1 + below(folders.size() - 1)];
                    ok = ::rename(f.c_str(), (f.substr(0, f.rfind('/') + 1) + fresh("R")).c_str()) == 0;
                } else if (kind == "move folder across") {
                    if (const auto pair = twoFolders())
                        ok = ::rename(pair->first.c_str(), (pair->second + "/" + fresh("M")).c_str()) == 0;
                } else if (kind == "swap by renames") {
                    if (const auto pair = twoFolders()) {
                        const std::string t = root + "/" + fresh("swap");
                        ok = ::rename(pair->first.c_str(), t.c_str()) == 0 &&
                             ::rename(pair->second.c_str(), pair->first.c_str()) == 0 &&
                             ::rename(t.c_str(), pair->second.c_str()) == 0;
                    }
                } else if (kind == "exchange") {
                    if (const auto pair = twoFolders())
                        ok = ::renameat2(AT_FDCWD, pair->first.c_str(), AT_FDCWD, pair->second.c_str(),
                                         RENAME_EXCHANGE) == 0;
                } else if (kind == "rename over empty folder") {
                    // An empty folder a Scan has seen (made in an earlier round), or one made now.
                    std::string empty;
                    std::error_code error;
                    while (empty.empty() && !empties.empty()) {
                        if (fs::is_directory(fs::symlink_status(empties.back(), error)) &&
                            fs::is_empty(empties.back(), error))
                            empty = empties.back();
                        empties.pop_back();
                    }
                    if (empty.empty()) {
                        empty = anyFolder() + "/" + fresh("E");
                        if (::mkdir(empty.c_str(), 0755) != 0) continue;
                        if (below(2) == 0) {
                            empties.push_back(empty);
                            continue;
                        }
                    }
                    std::vector<std::string> sources;
                    for (size_t i = 1; i < folders.size(); ++i)
                        if (!within(folders[i], empty) && !within(empty, folders[i]))
                            sources.push_back(folders[i]);
                    ok = !sources.empty() &&
                         ::rename(sources[below(sources.size())].c_str(), empty.c_str()) == 0;
                } else if (kind == "move tree out" && folders.size() > 1) {
                    const std::string f = folders[1 + below(folders.size() - 1)];
                    const std::string away = outside + "/" + fresh("o");
                    ok = ::rename(f.c_str(), away.c_str()) == 0;
                    if (ok) movedOut.push_back(away);
                } else if (kind == "move tree back" && !movedOut.empty()) {
                    const size_t i = below(movedOut.size());
                    ok = ::rename(movedOut[i].c_str(), (anyFolder() + "/" + fresh("b")).c_str()) == 0;
                    movedOut.erase(movedOut.begin() + static_cast<long>(i));
                } else if (kind == "chmod 000" && folders.size() > 1) {
                    const std::string f = folders[1 + below(folders.size() - 1)];
                    ok = ::chmod(f.c_str(), 0) == 0;
                    if (ok) lockedOut.push_back(f);
                    c = changes;  // the last change of the round: nothing else goes into it
                } else if (kind == "link") {
                    const std::string target =
                        below(2) == 0 ? targets + "/t" + std::to_string(below(4)) : anyFolder();
                    ok = ::symlink(target.c_str(), (anyFolder() + "/" + fresh("l")).c_str()) == 0;
                } else if (kind == "link target changes kind") {
                    // Outside the tree scanned: no folder of it changes.
                    const std::string t = targets + "/t" + std::to_string(below(4));
                    struct stat st {};
                    const bool wasFolder = ::lstat(t.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
                    removeTree(t);
                    ok = wasFolder ? ::close(::open(t.c_str(), O_CREAT | O_WRONLY, 0644)) == 0
                                   : ::mkdir(t.c_str(), 0755) == 0;
                } else if (kind == "twins in one tick") {
                    const std::string at = anyFolder();
                    const std::string x = at + "/" + fresh("x"), y = at + "/" + fresh("y");
                    ok = ::mkdir(x.c_str(), 0755) == 0 && ::mkdir((x + "/s").c_str(), 0755) == 0 &&
                         ::close(::open((x + "/s/" + fresh("a")).c_str(), O_CREAT | O_WRONLY, 0644)) == 0 &&
                         ::mkdir(y.c_str(), 0755) == 0 && ::mkdir((y + "/s").c_str(), 0755) == 0 &&
                         ::close(::open((y + "/s/" + fresh("b")).c_str(), O_CREAT | O_WRONLY, 0644)) == 0;
                }
                if (ok) ++done[kind];
            }
            scan(index.store(), root);
            const std::vector<Record> records = sorted(index.records());
            const std::vector<Record> full = fullReadOf(root);
            if (records != full) {
                for (const std::string& f : lockedOut) ::chmod(f.c_str(), 0755);
                QFAIL(("seed " + std::to_string(seed) + ", round " + std::to_string(round) +
                       ": the Scan's index is not a full read of the tree" + firstDifferences(records, full))
                          .c_str());
            }
            // A change made after a Scan never has the time of one it saw (with the walk's clock as the
            // program has it, nothing within 3 s of the walk is kept).
            waitForTick(tree.root());
        }
        for (const std::string& f : lockedOut) ::chmod(f.c_str(), 0755);
        QString counts;
        for (const std::string& kind : kinds) counts += QString(" %1: %2;").arg(kind.c_str()).arg(done[kind]);
        qInfo("seed %llu, %d rounds:%s", static_cast<unsigned long long>(seed), rounds, qPrintable(counts));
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

    // An index whose folder times were written without identities still opens; its next Scan reads every
    // folder (a twin could have taken any one's place) and keeps their identities, and the one after reads
    // none.
    void indexWithoutFolderIdentities() {
        TempTree tree;
        tree.file("a/one.txt");
        tree.file("b/c/two.txt");
        TempIndex index;
        scan(index.store(), tree.root());
        IndexStoreTesting::folderTimesWithoutIdentities(index.store());
        index.reopen();
        QVERIFY(index.store().hasFolderTimes());
        const std::vector<Record> before = sorted(index.records());
        QCOMPARE(scan(index.store(), tree.root()).counts.reread, uint64_t(4));
        QVERIFY(sorted(index.records()) == before);
        QCOMPARE(scan(index.store(), tree.root()).counts.reread, uint64_t(0));
        QVERIFY(sorted(index.records()) == before);
        QCOMPARE(IndexStoreTesting::integrityCheck(index.store()), std::string("ok"));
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
