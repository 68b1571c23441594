// The index kept current while the program runs: changes on a real tree reach the search through the
// program's own path (the index service, statement 6 over the names in memory), lost changes and a watch
// budget that runs out end in an index equal to a fresh walk, and a rebuild takes what changed during its
// walk.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QtTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "indexer/FolderDiff.h"
#include "indexer/LiveIndex.h"
#include "platform/DriveProbe.h"
#include "platform/FolderReader.h"
#include "platform/FolderWatch.h"
#include "platform/FolderWatchLinux.h"
#include "service/IndexService.h"
#include "store/IndexStore.h"
#include "store/StoreTesting.h"
#include "support/Fixtures.h"
#include "support/ForwardingWatch.h"
#include "support/LiveRig.h"
#include "ui/frmStart.h"

using namespace trovander;
using trovander::testing::ForwardingWatch;
using trovander::testing::LiveRig;
using trovander::testing::Records;
using trovander::testing::TempIndex;
using trovander::testing::TempTree;
using trovander::testing::waitFor;
namespace fs = std::filesystem;

namespace {

// The system's watch, with changes that a test can lose on purpose (as an overflowing queue loses them)
// and report as lost.
class LosingWatch final : public ForwardingWatch {
  public:
    using ForwardingWatch::ForwardingWatch;
    bool wait(std::vector<FolderChange>& out, int timeoutMs) override {
        std::vector<FolderChange> got;
        const bool more = real().wait(got, timeoutMs);
        pass(got, out);
        return more;
    }
    void drain(std::vector<FolderChange>& out) override {
        std::vector<FolderChange> got;
        real().drain(got);
        pass(got, out);
    }

    // From now on changes are dropped, until hear() says they were lost.
    void deafen() {
        std::lock_guard<std::mutex> lock(mutex_);
        deaf_ = true;
    }
    void hear() {
        std::lock_guard<std::mutex> lock(mutex_);
        deaf_ = false;
        reportLost_ = true;
    }

  private:
    void pass(const std::vector<FolderChange>& got, std::vector<FolderChange>& out) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (deaf_) return;
        out.insert(out.end(), got.begin(), got.end());
        if (reportLost_) {
            out.push_back(FolderChange{FolderChange::Kind::Lost, -1, {}, false, 0});
            reportLost_ = false;
        }
    }

    std::mutex mutex_;
    bool deaf_ = false, reportLost_ = false;
};

// The system's watch, taking a millisecond for each folder it is given: a set-up of thousands of folders
// lasts seconds, as one of a million does.
class SlowWatch final : public ForwardingWatch {
  public:
    using ForwardingWatch::ForwardingWatch;
    int add(const std::string& path) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return real().add(path);
    }
    int addBelow(int parent, const std::string& name, const std::string& path) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return real().addBelow(parent, name, path);
    }
};

// The system's watch, keeping back from its waits what it reads once held, as a queue the reader has not
// got to yet keeps it: only drain() hands that over.
class HoldingWatch final : public ForwardingWatch {
  public:
    using ForwardingWatch::ForwardingWatch;
    void hold() {
        std::lock_guard<std::mutex> lock(mutex_);
        holding_ = true;
    }
    size_t held() {
        std::lock_guard<std::mutex> lock(mutex_);
        return held_.size();
    }
    bool wait(std::vector<FolderChange>& out, int timeoutMs) override {
        std::vector<FolderChange> got;
        const bool more = real().wait(got, timeoutMs);
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<FolderChange>& to = holding_ ? held_ : out;
        to.insert(to.end(), got.begin(), got.end());
        return more;
    }
    void drain(std::vector<FolderChange>& out) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            out.insert(out.end(), held_.begin(), held_.end());
            held_.clear();
        }
        real().drain(out);
    }

  private:
    std::mutex mutex_;
    bool holding_ = false;
    std::vector<FolderChange> held_;
};

// The system's reader, which runs a step of the test's once, when the walk lists a given folder.
class HookedReader final : public FolderReader {
  public:
    HookedReader() : real_(makeSystemFolderReader()) {}
    // The next walk runs hook when it goes into a folder of this name.
    void arm(std::string folderName, std::function<void()> hook) {
        hooked_ = std::move(folderName);
        hook_ = std::move(hook);
    }
    int openRoot(const std::string& path) override { return real_->openRoot(path); }
    int openChild(int parent, const std::string& name) override {
        const int child = real_->openChild(parent, name);
        // A walk may reach a folder by a path of several names: the folder's own name is the last.
        if (child >= 0 && name.substr(name.rfind('/') + 1) == hooked_ && hook_)
            std::exchange(hook_, nullptr)();
        return child;
    }
    int list(int handle, std::vector<FolderEntry>& out) override { return real_->list(handle, out); }
    void close(int handle) override { real_->close(handle); }
    int openParent(int handle) override { return real_->openParent(handle); }
    FolderIdentity identity(int handle) override { return real_->identity(handle); }

  private:
    std::unique_ptr<FolderReader> real_;
    std::string hooked_;
    std::function<void()> hook_;
};

// The system's reader, counting how often one folder (known by its identity) is listed whole, and how many
// names are looked at one by one.
class CountingReader final : public FolderReader {
  public:
    CountingReader() : real_(makeSystemFolderReader()) {}
    void count(const std::string& folder) {
        struct stat st {};
        QVERIFY(::stat(folder.c_str(), &st) == 0);
        device_ = st.st_dev;
        inode_ = st.st_ino;
        lists_ = 0;
        looks_ = 0;
    }
    int lists() const { return lists_; }
    int looks() const { return looks_; }

    int openRoot(const std::string& path) override { return real_->openRoot(path); }
    int openChild(int parent, const std::string& name) override { return real_->openChild(parent, name); }
    int openBelow(int parent, const std::string& name) override { return real_->openBelow(parent, name); }
    int list(int handle, std::vector<FolderEntry>& out) override {
        const FolderIdentity id = real_->identity(handle);
        if (id.known && id.device == device_ && id.inode == inode_) ++lists_;
        return real_->list(handle, out);
    }
    int lookEntry(int handle, const std::string& name, FolderEntry& out) override {
        ++looks_;
        return real_->lookEntry(handle, name, out);
    }
    void close(int handle) override { real_->close(handle); }
    int openParent(int handle) override { return real_->openParent(handle); }
    FolderIdentity identity(int handle) override { return real_->identity(handle); }
    int64_t changeTime(int handle) override { return real_->changeTime(handle); }
    uint64_t linkCount(int handle) override { return real_->linkCount(handle); }
    ChildLook lookAtChild(int parent, const std::string& name) override {
        return real_->lookAtChild(parent, name);
    }
    ChildLook lookBelow(int parent, const std::string& name) override {
        return real_->lookBelow(parent, name);
    }

  private:
    std::unique_ptr<FolderReader> real_;
    std::atomic<uint64_t> device_{0}, inode_{0};
    std::atomic<int> lists_{0}, looks_{0};
};

// The system's reader, taking a few milliseconds for each listing: a burst of a few hundred folders takes
// the live index seconds, as one of many thousands does.
class SlowReader final : public FolderReader {
  public:
    SlowReader() : real_(makeSystemFolderReader()) {}
    int openRoot(const std::string& path) override { return real_->openRoot(path); }
    int openChild(int parent, const std::string& name) override { return real_->openChild(parent, name); }
    int openBelow(int parent, const std::string& name) override { return real_->openBelow(parent, name); }
    int list(int handle, std::vector<FolderEntry>& out) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ++lists;
        return real_->list(handle, out);
    }
    int lookEntry(int handle, const std::string& name, FolderEntry& out) override {
        return real_->lookEntry(handle, name, out);
    }
    void close(int handle) override { real_->close(handle); }
    int openParent(int handle) override { return real_->openParent(handle); }
    FolderIdentity identity(int handle) override { return real_->identity(handle); }
    int64_t changeTime(int handle) override { return real_->changeTime(handle); }
    uint64_t linkCount(int handle) override { return real_->linkCount(handle); }
    ChildLook lookAtChild(int parent, const std::string& name) override {
        return real_->lookAtChild(parent, name);
    }
    ChildLook lookBelow(int parent, const std::string& name) override {
        return real_->lookBelow(parent, name);
    }

    std::atomic<int> lists{0};  // listings begun and ended

  private:
    std::unique_ptr<FolderReader> real_;
};

// Makes count empty files named prefix<n> in folder, quickly (no Qt in between).
void makeFiles(const std::string& folder, const std::string& prefix, int count) {
    for (int n = 0; n < count; ++n) {
        const std::string path = folder + "/" + prefix + std::to_string(n);
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
    }
}

std::string joined(const std::string& a, const std::string& b) { return a + "/" + b; }

}  // namespace

class TestLive : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase() {
        if (!makeSystemFolderWatch()) QSKIP("this system gives no folder watch");
    }

    // Each change on disk is in the index (or out of it) without a Scan, with the index then equal to what a
    // fresh walk gives. Checked through statement 6 as a search runs it, from the names in memory.
    void changesReachTheSearch_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("folder");  // relative to the root; where the name must be (or not)
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("there");
        QTest::newRow("file created") << "create"
                                      << "docs"
                                      << "new.txt" << true;
        QTest::newRow("file deleted") << "delete"
                                      << "docs"
                                      << "report.txt" << false;
        QTest::newRow("renamed in its folder") << "rename"
                                               << "docs"
                                               << "renamed.txt" << true;
        QTest::newRow("moved to another folder") << "move"
                                                 << "music"
                                                 << "report.txt" << true;
        QTest::newRow("folder made with files") << "mkdir"
                                                << "docs/new/deeper"
                                                << "inside.txt" << true;
        QTest::newRow("file made in an empty folder") << "fill empty"
                                                      << "empty"
                                                      << "first.txt" << true;
        QTest::newRow("tree moved in from outside") << "move in"
                                                    << "music/outside"
                                                    << "far.txt" << true;
        QTest::newRow("tree moved out") << "move out"
                                        << "docs/old"
                                        << "notes.txt" << false;
        QTest::newRow("tree deleted") << "delete tree"
                                      << "docs/old"
                                      << "notes.txt" << false;
        QTest::newRow("tree moved within") << "move tree"
                                           << "music/old"
                                           << "notes.txt" << true;
        QTest::newRow("name not UTF-8") << "bytes"
                                        << "docs"
                                        << "caf\xE9.txt" << true;
        QTest::newRow("name with a newline and quotes") << "newline"
                                                        << "docs"
                                                        << "a\n\"b\".txt" << true;
        QTest::newRow("moved over another file") << "replace"
                                                 << "docs"
                                                 << "report.txt" << false;
        QTest::newRow("file turned folder") << "file to folder"
                                            << "docs/report.txt"
                                            << "inside.txt" << true;
        // A folder that became a link is not followed: what the link points to stays out.
        QTest::newRow("folder turned link") << "folder to link"
                                            << "docs/old"
                                            << "far.txt" << false;
        // A folder removed and made again under its name is another folder: watched, its entries read.
        QTest::newRow("folder made again") << "folder again"
                                           << "docs/old"
                                           << "fresh.txt" << true;
        QTest::newRow("folder moved off, another made") << "folder swapped"
                                                        << "docs/old"
                                                        << "fresh.txt" << true;
    }
    void changesReachTheSearch() {
        QFETCH(QString, change);
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(bool, there);
        LiveRig rig;
        QCOMPARE(rig.scan().outcome, RebuildAnswer::Outcome::Done);
        TempTree outside;
        outside.file("outside/far.txt", "f");
        const std::string root = rig.tree.root();
        const std::string c = change.toStdString();
        const std::string docs = joined(root, "docs");
        if (c == "create") rig.tree.file("docs/new.txt", "x");
        if (c == "delete") fs::remove(joined(docs, "report.txt"));
        if (c == "rename") fs::rename(joined(docs, "report.txt"), joined(docs, "renamed.txt"));
        if (c == "move") fs::rename(joined(docs, "report.txt"), joined(root, "music/report.txt"));
        if (c == "mkdir") rig.tree.file("docs/new/deeper/inside.txt", "i");
        if (c == "fill empty") rig.tree.file("empty/first.txt", "f");
        if (c == "move in") fs::rename(joined(outside.root(), "outside"), joined(root, "music/outside"));
        if (c == "move out") fs::rename(joined(docs, "old"), joined(outside.root(), "old"));
        if (c == "delete tree") fs::remove_all(joined(docs, "old"));
        if (c == "move tree") fs::rename(joined(docs, "old"), joined(root, "music/old"));
        // Names are bytes: QString would not carry these through.
        if (c == "bytes") rig.tree.file("docs/caf\xE9.txt", "b");
        if (c == "newline") rig.tree.file("docs/a\n\"b\".txt", "q");
        if (c == "replace") fs::rename(joined(docs, "report.txt"), joined(root, "music/song.ogg"));
        if (c == "folder to link") {
            fs::remove_all(joined(docs, "old"));
            fs::create_directory_symlink(joined(outside.root(), "outside"), joined(docs, "old"));
            rig.tree.file("docs/after link.txt", "a");  // a change in docs after it, to wait for
        }
        if (c == "folder again") {
            fs::remove_all(joined(docs, "old"));
            rig.tree.file("docs/old/fresh.txt", "f");
        }
        if (c == "folder swapped") {
            fs::rename(joined(docs, "old"), joined(docs, "older"));
            rig.tree.file("docs/old/fresh.txt", "f");
        }
        if (c == "file to folder") {
            fs::remove(joined(docs, "report.txt"));
            rig.tree.file("docs/report.txt/inside.txt", "i");
        }

        const std::string where = joined(root, folder.toStdString());
        const QByteArray bytes = name.toLatin1();
        const std::string n = c == "bytes" ? std::string("caf\xE9.txt") : std::string(bytes.constData());
        QVERIFY2(waitFor([&] { return rig.listed(where, n) == there; }),
                 "the change did not reach the index");
        QVERIFY(rig.becomesFresh());
        QVERIFY(rig.readFromMemory());
        // Every folder still kept current: a folder gone is not a folder left unwatched.
        rig.service->waitLiveSettled();
        const LiveCoverage coverage = rig.service->liveCoverage();
        QCOMPARE(coverage.gap, LiveCoverage::Gap::None);
        QCOMPARE(coverage.watched, coverage.folders);
        QVERIFY(rig.service->stampIfLive(QDateTime::currentDateTime()));
    }

    // On an index of an earlier version, without rows for empty folders: the empty folder is found among the
    // folder entries, given a row and watched, and what is made in it reaches the search.
    void emptyFolderOfAnEarlierIndexIsWatched() {
        LiveRig rig({}, makeSystemFolderWatch(), makeSystemFolderReader(), [](LiveRig& r) {
            testing::rebuildOver(r.index.store(), {r.tree.root()});
            IndexStoreTesting::rowsOnlyForFoldersWithEntries(r.index.store());
        });
        const std::string empty = joined(rig.tree.root(), "empty");
        QVERIFY(waitFor([&] { return !rig.service->liveCoverage().settingUp; }));
        const LiveCoverage coverage = rig.service->liveCoverage();
        QCOMPARE(coverage.folders, uint64_t(5));  // the root, docs, docs/old, music, empty
        QCOMPARE(coverage.watched, coverage.folders);
        rig.tree.file("empty/first.txt", "f");
        QVERIFY(waitFor([&] { return rig.listed(empty, "first.txt"); }));
        QVERIFY(rig.becomesFresh());
    }

    // The set-up goes from folder to folder as the index has them, without following a link on the way:
    // a folder of the index that became a link (itself, or a folder above it) is not watched through it. A
    // chain deeper than the set-up keeps open is watched to its end.
    void setUpFollowsNoLink_data() {
        QTest::addColumn<QString>("link");  // the folder of the index that became a link to outside
        QTest::addColumn<bool>("inotify");  // the per-folder watch, as a user has it; else the system's
        QTest::newRow("the folder itself") << "docs/old" << false;
        QTest::newRow("a folder above it") << "docs" << false;
        QTest::newRow("the folder itself, per-folder watch") << "docs/old" << true;
        QTest::newRow("a folder above it, per-folder watch") << "docs" << true;
    }
    void setUpFollowsNoLink() {
        QFETCH(QString, link);
        QFETCH(bool, inotify);
        TempTree outside;
        outside.file("old/far.txt", "f");
        LiveRig rig({}, inotify ? makeInotifyFolderWatch() : makeSystemFolderWatch(),
                    makeSystemFolderReader(), [&](LiveRig& r) {
                        testing::rebuildOver(r.index.store(), {r.tree.root()});
                        const std::string folder = joined(r.tree.root(), link.toStdString());
                        fs::rename(folder, folder + " moved");
                        fs::create_directory_symlink(
                            link == "docs" ? outside.root() : joined(outside.root(), "old"), folder);
                    });
        QVERIFY(waitFor([&] { return !rig.service->liveCoverage().settingUp; }));
        outside.file("old/through link.txt", "t");
        rig.tree.file("music/after.ogg", "a");  // a change that is watched, to wait for
        QVERIFY(waitFor([&] { return rig.listed(joined(rig.tree.root(), "music"), "after.ogg"); }));
        rig.service->waitLiveSettled();
        QVERIFY(!rig.listed(joined(rig.tree.root(), "docs/old"), "through link.txt"));
    }
    void deepChainIsWatchedToItsEnd() {
        std::string chain;
        for (int level = 0; level < 150; ++level) chain += (level ? "/d" : "d") + std::to_string(level);
        LiveRig rig({}, makeSystemFolderWatch(), makeSystemFolderReader(), [&](LiveRig& r) {
            r.tree.folder(chain);
            testing::rebuildOver(r.index.store(), {r.tree.root()});
        });
        QVERIFY(waitFor([&] { return !rig.service->liveCoverage().settingUp; }));
        const LiveCoverage coverage = rig.service->liveCoverage();
        QCOMPARE(coverage.folders, uint64_t(5 + 150));
        QCOMPARE(coverage.watched, coverage.folders);
        rig.tree.file(chain + "/bottom.txt", "b");
        QVERIFY(waitFor([&] { return rig.listed(joined(rig.tree.root(), chain), "bottom.txt"); }));
    }

    // Changes that cannot be written for a while (another program holds the index's write lock) are said
    // in the start window's line, and the index is not taken for current; once the lock goes, they are
    // written and the line goes.
    void lastingWriteFailureIsSaid() {
        LiveRig rig;
        QCOMPARE(rig.scan().outcome, RebuildAnswer::Outcome::Done);
        const std::string docs = joined(rig.tree.root(), "docs");
        {
            Connection holder = IndexStoreTesting::holdWriteLock(rig.index.path(), /*exclusive=*/false);
            rig.tree.file("docs/held.txt", "h");
            QVERIFY(
                QTest::qWaitFor([&] { return rig.service->liveCoverage().writeFault.has_value(); }, 30000));
            const LiveCoverage coverage = rig.service->liveCoverage();
            QCOMPARE(*coverage.writeFault, StoreFault::Locked);
            QVERIFY(!coverage.complete());
            const QString line = liveCaption(coverage);
            QVERIFY2(line.startsWith("Changes on disk are not reaching the index: The index database ") &&
                         line.contains("is locked by another program"),
                     qPrintable(line));
            QVERIFY(!rig.service->stampIfLive(QDateTime::currentDateTime()));
        }
        QVERIFY(waitFor([&] { return rig.listed(docs, "held.txt"); }));
        QVERIFY(QTest::qWaitFor([&] { return !rig.service->liveCoverage().writeFault; }, 10000));
        QVERIFY(liveCaption(rig.service->liveCoverage()).isEmpty());
    }

    // What a folder's rows must become, from what is on disk: the whole folder, or the names that changed.
    void folderDiff_data() {
        QTest::addColumn<QStringList>("disk");     // name, "/" after a folder, "@" after a link to one
        QTest::addColumn<QStringList>("indexed");  // name, "/" after a folder row
        QTest::addColumn<QStringList>("changed");  // names reported changed
        QTest::addColumn<QStringList>("removes");
        QTest::addColumn<QStringList>("goneFolders");
        QTest::addColumn<QStringList>("changedFolders");
        QTest::addColumn<QStringList>("adds");
        QTest::newRow("same") << QStringList{"a", "d/"} << QStringList{"a", "d/"} << QStringList{}
                              << QStringList{} << QStringList{} << QStringList{} << QStringList{};
        QTest::newRow("made and gone")
            << QStringList{"a", "new"} << QStringList{"a", "old", "dir/"} << QStringList{}
            << QStringList{"old", "dir"} << QStringList{"dir"} << QStringList{} << QStringList{"new"};
        QTest::newRow("file became folder")
            << QStringList{"x/"} << QStringList{"x"} << QStringList{"x"} << QStringList{"x"} << QStringList{}
            << QStringList{} << QStringList{"x/"};
        QTest::newRow("folder became file")
            << QStringList{"x"} << QStringList{"x/"} << QStringList{"x"} << QStringList{"x"}
            << QStringList{"x"} << QStringList{} << QStringList{"x"};
        // A link to a folder is a folder row, kept; its name changed, so what stands there is checked.
        QTest::newRow("folder became link")
            << QStringList{"x@"} << QStringList{"x/"} << QStringList{"x"} << QStringList{} << QStringList{}
            << QStringList{"x@"} << QStringList{};
        QTest::newRow("kept folder, name unchanged")
            << QStringList{"x/"} << QStringList{"x/"} << QStringList{} << QStringList{} << QStringList{}
            << QStringList{} << QStringList{};
        // A second row of one name goes; a folder still stands there, so no tree goes with it.
        QTest::newRow("twin rows") << QStringList{"t/", "f"} << QStringList{"t/", "t/", "f", "f"}
                                   << QStringList{} << QStringList{"t", "f"} << QStringList{} << QStringList{}
                                   << QStringList{};
        // By name: the rows and the disk hold only the changed names; nothing else is touched.
        QTest::newRow("by name") << QStringList{"made"} << QStringList{"gone", "moved/"}
                                 << QStringList{"made", "gone", "moved"} << QStringList{"gone", "moved"}
                                 << QStringList{"moved"} << QStringList{} << QStringList{"made"};
    }
    void folderDiff() {
        QFETCH(QStringList, disk);
        QFETCH(QStringList, indexed);
        QFETCH(QStringList, changed);
        std::vector<FolderEntry> onDisk;
        for (const QString& d : disk) {
            FolderEntry e;
            e.isFolder = d.endsWith('/') || d.endsWith('@');
            e.descend = d.endsWith('/');
            e.link = d.endsWith('@');
            e.name = (e.isFolder ? d.chopped(1) : d).toStdString();
            onDisk.push_back(e);
        }
        std::vector<IndexedEntry> rows;
        int64_t rowid = 0;
        for (const QString& r : indexed) {
            const bool folder = r.endsWith('/');
            rows.push_back({++rowid, 1, (folder ? r.chopped(1) : r).toStdString(),
                            folder ? EntryType::Folder : EntryType::File});
        }
        const FolderDiff diff = diffFolder(onDisk, rows, [&](const std::string& name) {
            return changed.contains(QString::fromStdString(name));
        });
        auto names = [](const auto& list, auto nameOf) {
            QStringList out;
            for (const auto& x : list) out << nameOf(x);
            return out;
        };
        QFETCH(QStringList, removes);
        QFETCH(QStringList, goneFolders);
        QFETCH(QStringList, changedFolders);
        QFETCH(QStringList, adds);
        QCOMPARE(names(diff.removes, [](const IndexedEntry& e) { return QString::fromStdString(e.name); }),
                 removes);
        QCOMPARE(names(diff.goneFolders, [](const std::string& n) { return QString::fromStdString(n); }),
                 goneFolders);
        auto shown = [](const FolderEntry& e) {
            return QString::fromStdString(e.name) + (e.descend ? "/" : e.isFolder ? "@" : "");
        };
        QCOMPARE(names(diff.changedFolders, shown), changedFolders);
        QCOMPARE(names(diff.adds, shown), adds);
    }

    // A change the watch reports by name costs that name: in a folder of thousands, files made, renamed and
    // removed one at a time are looked at by name, and the folder is not listed again.
    void changeByNameCostsThatName() {
        auto reader = std::make_unique<CountingReader>();
        CountingReader* counting = reader.get();
        LiveRig rig(
            {}, makeSystemFolderWatch(), makeSystemFolderReader(),
            [](LiveRig& r) { makeFiles(r.tree.folder("big"), "f", 5000); }, true, std::move(reader));
        QCOMPARE(rig.scan().outcome, RebuildAnswer::Outcome::Done);
        const std::string big = joined(rig.tree.root(), "big");
        counting->count(big);
        for (int i = 0; i < 10; ++i) {
            const std::string name = "made" + std::to_string(i);
            rig.tree.file("big/" + name, "m");
            QVERIFY(waitFor([&] { return rig.listed(big, name); }));
            fs::rename(joined(big, name), joined(big, "renamed" + std::to_string(i)));
            QVERIFY(waitFor([&] { return rig.listed(big, "renamed" + std::to_string(i)); }));
            fs::remove(joined(big, "f" + std::to_string(i)));
            QVERIFY(waitFor([&] { return !rig.listed(big, "f" + std::to_string(i)); }));
        }
        QVERIFY(rig.becomesFresh());
        QCOMPARE(counting->lists(), 0);
        QVERIFY(counting->looks() > 0);
        // A folder made there: listed whole once, soon after, for the links that may point to it.
        fs::create_directory(joined(big, "sub"));
        rig.tree.file("big/sub/inner.txt", "i");
        QVERIFY(rig.becomesFresh());
        QVERIFY(counting->lists() <= 1);
    }

    // More changes at once than can be told by name (files moved in by the thousand from a folder that is
    // not indexed, more than a batch holds): the folder is listed whole a few times at most, its edits
    // spread over batches without listing it again for each.
    void floodListsTheFolderAFewTimes() {
        auto reader = std::make_unique<CountingReader>();
        CountingReader* counting = reader.get();
        LiveIndex::Options options;
        options.batchChanges = 500;
        TempTree outside;
        makeFiles(outside.folder("from"), "moved", 6000);
        LiveRig rig(
            options, makeSystemFolderWatch(), makeSystemFolderReader(),
            [](LiveRig& r) { makeFiles(r.tree.folder("big"), "f", 1000); }, true, std::move(reader));
        QCOMPARE(rig.scan().outcome, RebuildAnswer::Outcome::Done);
        const std::string big = joined(rig.tree.root(), "big");
        counting->count(big);
        const std::string from = outside.path("from");
        for (int n = 0; n < 6000; ++n) {
            const std::string name = "moved" + std::to_string(n);
            if (std::rename(joined(from, name).c_str(), joined(big, name).c_str()) != 0)
                QSKIP("the test's folders are not on one file system");
        }
        QVERIFY(waitFor([&] { return rig.listed(big, "moved5999") && rig.listed(big, "moved0"); }));
        QVERIFY(rig.becomesFresh());
        // Twelve batches' worth: listed again for each, it would be a dozen times at least.
        QVERIFY2(counting->lists() <= 6, std::to_string(counting->lists()).c_str());
    }

    // A link's kind is its target's: a folder renamed by name beside the link, in a burst of changes that
    // fills several batches, leaves the link recorded as a file once the folder is listed whole again.
    void linkFollowsItsTargetAcrossBatches() {
        LiveIndex::Options options;
        options.batchChanges = 4;
        LiveRig rig(options);
        const std::string docs = joined(rig.tree.root(), "docs");
        fs::create_directory(joined(docs, "target"));
        fs::create_directory_symlink(joined(docs, "target"), joined(docs, "link"));
        QCOMPARE(rig.scan().outcome, RebuildAnswer::Outcome::Done);
        QVERIFY(rig.becomesFresh());
        for (int i = 0; i < 20; ++i) rig.tree.file("docs/burst" + std::to_string(i), "b");
        fs::rename(joined(docs, "target"), joined(docs, "moved"));
        QVERIFY(rig.becomesFresh());
    }

    // After a Scan of many folders, changes in the folders watched already are read while the rest are
    // still being set up, not held back until the set-up ends; the start window's line says it runs.
    void changesDuringSetUpAreTaken() {
        LiveIndex::Options options;
        options.setUpFolders = 50;
        LiveRig rig(options, std::make_unique<SlowWatch>(makeSystemFolderWatch()), makeSystemFolderReader(),
                    [](LiveRig& r) {
                        for (int i = 0; i < 3000; ++i) r.tree.folder("many/f" + std::to_string(i));
                        testing::rebuildOver(r.index.store(), {r.tree.root()});
                    });
        QVERIFY(waitFor([&] { return rig.service->liveCoverage().watched > 0; }));
        QVERIFY(liveCaption(rig.service->liveCoverage()).startsWith("Setting up live updates: "));
        rig.tree.file("early.txt", "e");
        bool settingUpWhenFound = false;
        QVERIFY(waitFor([&] {
            if (!rig.listed(rig.tree.root(), "early.txt")) return false;
            settingUpWhenFound = rig.service->liveCoverage().settingUp;
            return true;
        }));
        QVERIFY(settingUpWhenFound);
        QVERIFY(rig.becomesFresh());
        QVERIFY(waitFor([&] { return liveCaption(rig.service->liveCoverage()).isEmpty(); }));
    }

    // A search asked while a burst is being taken in is answered between two batches, not behind the whole
    // burst: it finds part of the burst, and the rest comes after.
    void searchIsAnsweredWithinABurst() {
        auto slow = std::make_unique<SlowReader>();
        SlowReader& reader = *slow;
        LiveRig rig({}, makeSystemFolderWatch(), makeSystemFolderReader(), {}, true, std::move(slow));
        QCOMPARE(rig.scan().outcome, RebuildAnswer::Outcome::Done);
        QVERIFY(rig.becomesFresh());
        const int listedBefore = reader.lists;
        // Made outside and moved in at once: one change, then two hundred folders to go into.
        TempTree outside;
        constexpr int kFolders = 200, kFiles = 5;
        for (int f = 0; f < kFolders; ++f)
            makeFiles(outside.folder("burst/d" + std::to_string(f)), "burstfile", kFiles);
        if (std::rename(outside.path("burst").c_str(), joined(rig.tree.root(), "burst").c_str()) != 0)
            QSKIP("the test's folders are not on one file system");
        // A few of its folders listed: the batch that takes the burst in runs.
        QVERIFY(waitFor([&] { return reader.lists >= listedBefore + 3; }));
        std::optional<SearchAnswer> answer;
        QObject asker;
        rig.service->search("burstfile", &asker, {}, [&](SearchAnswer a) { answer = std::move(a); });
        QVERIFY(waitFor([&] { return answer.has_value(); }));
        QCOMPARE(answer->outcome, SearchAnswer::Outcome::Rows);
        QVERIFY2(answer->rows.size() < size_t(kFolders * kFiles),
                 std::to_string(answer->rows.size()).c_str());
        QVERIFY(rig.becomesFresh());
    }

    // A folder filled by the hundred thousand at once ends with every entry in the index.
    void burstOfCreates() {
        LiveRig rig;
        QCOMPARE(rig.scan().outcome, RebuildAnswer::Outcome::Done);
        const std::string burst = rig.tree.folder("burst");
        makeFiles(burst, "f", 100000);
        QVERIFY(waitFor([&] { return rig.listed(burst, "f99999") && rig.listed(burst, "f0"); }));
        QVERIFY(rig.becomesFresh());
        QVERIFY(rig.readFromMemory());
    }

    // Changes the watch lost (its queue overflowed) are found by reading every folder again: the index ends
    // equal to a fresh walk, and the start window's line says so while it catches up.
    void lostChangesAreReadAgain() {
        auto watch = std::make_unique<LosingWatch>(makeSystemFolderWatch());
        LosingWatch* losing = watch.get();
        LiveRig rig({}, std::move(watch));
        QCOMPARE(rig.scan().outcome, RebuildAnswer::Outcome::Done);
        losing->deafen();
        rig.tree.file("docs/unheard.txt", "u");
        fs::remove_all(joined(rig.tree.root(), "docs/old"));
        rig.tree.file("music/more/unheard.ogg", "u");
        QTest::qWait(200);
        QVERIFY(!rig.listed(joined(rig.tree.root(), "docs"), "unheard.txt"));
        losing->hear();
        rig.tree.file("wake.txt", "w");  // something for the watch to report, with the loss
        QVERIFY(rig.becomesFresh());
        QVERIFY(rig.readFromMemory());
    }

    // With fewer watches than folders, the coverage says how much is kept current and how to have the rest;
    // a Scan still brings the index to what a fresh walk gives, and the index is not stamped as kept current.
    void watchLimitSaysWhatIsNotLive() {
        LiveIndex::Options options;
        options.maxWatches = 2;
        LiveRig rig(options);
        QCOMPARE(rig.scan().outcome, RebuildAnswer::Outcome::Done);
        QVERIFY(waitFor([&] { return !rig.service->liveCoverage().settingUp; }));
        const LiveCoverage coverage = rig.service->liveCoverage();
        QCOMPARE(coverage.gap, LiveCoverage::Gap::WatchLimit);
        QCOMPARE(coverage.watched, uint64_t(2));
        QCOMPARE(coverage.folders, uint64_t(5));  // the root, docs, docs/old, music, empty
        const QString line = liveCaption(coverage);
        QVERIFY2(line.startsWith("2 of 5 folders are kept up to date; raise fs.inotify.max_user_watches"),
                 qPrintable(line));
        QVERIFY(!rig.service->stampIfLive(QDateTime::currentDateTime()));

        rig.tree.file("music/unwatched.ogg", "u");
        rig.tree.file("docs/old/unwatched.txt", "u");
        QCOMPARE(rig.scan().outcome, RebuildAnswer::Outcome::Done);
        QVERIFY(rig.becomesFresh());
    }

    // A file made in a folder the rebuild's walk has already passed is in the new index: whether the folder
    // was watched during the walk (a Scan over a live index) or not (the first one).
    void rebuildTakesChangesDuringItsWalk_data() {
        QTest::addColumn<bool>("watchedBefore");
        QTest::newRow("second Scan") << true;
        QTest::newRow("first Scan") << false;
    }
    void rebuildTakesChangesDuringItsWalk() {
        QFETCH(bool, watchedBefore);
        auto reader = std::make_unique<HookedReader>();
        HookedReader* hooked = reader.get();
        LiveRig rig({}, makeSystemFolderWatch(), std::move(reader));
        const std::string root = rig.tree.root();
        if (watchedBefore) QCOMPARE(rig.scan().outcome, RebuildAnswer::Outcome::Done);
        // The walk goes into music after docs (path order): docs has been passed by then.
        hooked->arm("music", [&] {
            const int fd = ::open((root + "/docs/during.txt").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
            if (fd >= 0) ::close(fd);
        });
        QCOMPARE(rig.scan().outcome, RebuildAnswer::Outcome::Done);
        QVERIFY(fs::exists(root + "/docs/during.txt"));
        QVERIFY(waitFor([&] { return rig.listed(joined(root, "docs"), "during.txt"); }));
        QVERIFY(rig.becomesFresh());
    }

    // A second copy of the program on the same index, with live updates of its own: both write the same
    // changes, and the index holds each once, equal to a fresh walk, whole.
    void twoCopiesKeepOneIndex() {
        LiveRig rig;
        QCOMPARE(rig.scan().outcome, RebuildAnswer::Outcome::Done);
        std::unique_ptr<IndexStore> secondStore = IndexStore::open(rig.index.path());
        auto second = std::make_unique<IndexService>(*secondStore);
        second->loadNames();
        second->startLive(makeSystemFolderWatch(), makeSystemFolderReader());
        QVERIFY(waitFor([&] { return !second->liveCoverage().settingUp; }));
        rig.tree.file("docs/both.txt", "b");
        fs::remove(joined(rig.tree.root(), "music/song.ogg"));
        rig.tree.file("music/new/inside.ogg", "i");
        QVERIFY(rig.becomesFresh());
        second->waitLiveSettled();
        QVERIFY(rig.becomesFresh());
        Records seenBySecond;
        second->runAndWait([&](IndexStore& store) {
            const ResultRows rows = testing::searchRows(store, "");
            for (size_t i = 0; i < rows.size(); ++i)
                seenBySecond.emplace_back(rows.folder(i), rows.name(i), rows.isFile(i) ? "0" : "1");
        });
        std::sort(seenBySecond.begin(), seenBySecond.end());
        QCOMPARE(seenBySecond, rig.freshWalk());
        std::string check;
        rig.service->runAndWait([&](IndexStore& store) { check = IndexStoreTesting::integrityCheck(store); });
        QCOMPARE(check, std::string("ok"));
        second.reset();
        secondStore.reset();
    }

    // A damaged page that a live batch meets leaves the program running and the index as it was; the
    // search that meets it says so, and a Scan brings the index back, kept current from then on.
    void damagedPageWithLiveUpdates() {
        LiveRig rig;
        makeFiles(rig.tree.folder("many"), "entry ", 3000);
        QCOMPARE(rig.scan().outcome, RebuildAnswer::Outcome::Done);
        testing::damageMiddle(rig.index.path());
        // Another connection changed the file: the names in memory no longer stand for it, and the live
        // batch for this change reads the tables.
        rig.tree.file("many/after damage.txt", "d");
        QTest::qWait(300);
        QObject asker;
        std::optional<SearchAnswer> answer;
        rig.service->search("entry", &asker, {}, [&](SearchAnswer a) { answer = std::move(a); });
        QVERIFY(waitFor([&] { return answer.has_value(); }));
        if (answer->outcome == SearchAnswer::Outcome::Failed) {
            QVERIFY(answer->error.has_value());
            QCOMPARE(answer->error->fault(), StoreFault::Corrupt);
        }
        QCOMPARE(rig.scan().outcome, RebuildAnswer::Outcome::Done);
        rig.tree.file("many/after scan.txt", "s");
        QVERIFY(rig.becomesFresh());
    }

    // The index is stamped as current on the way out only when it was kept current since a rebuild.
    // What changed while the program was closed is read at its next start, without a Scan: the folders the
    // set-up finds changed (another folder at the path, or a listing changed since the walk) are read again,
    // and the index is then as current as the disk, stamped on the way out.
    void changesWhileClosedAreCaughtUp_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("file created") << "create";
        QTest::newRow("file deleted") << "delete";
        QTest::newRow("folder renamed") << "rename";
        QTest::newRow("tree deleted") << "delete tree";
        QTest::newRow("twin put in its place") << "twins";
        QTest::newRow("two folders exchanged") << "exchange";
        QTest::newRow("nothing changed") << "nothing";
    }
    void changesWhileClosedAreCaughtUp() {
        QFETCH(QString, change);
        LiveRig rig({}, makeSystemFolderWatch(), makeSystemFolderReader(), [](LiveRig& r) {
            r.tree.file("p/a/s/a1", "a");
            r.tree.file("p/b/s/b1", "b");
            // Folder times this close to the walk are not kept, and such folders are read at every start:
            // the walk must find them settled for the comparison to be what decides.
            QTest::qWait(3200);
        });
        QCOMPARE(rig.scan().outcome, RebuildAnswer::Outcome::Done);
        const std::string root = rig.tree.root();
        const std::string c = change.toStdString();
        rig.restartAfter([&](LiveRig& r) {
            if (c == "create") r.tree.file("docs/old/made while closed.txt", "x");
            if (c == "delete") fs::remove(joined(root, "docs/report.txt"));
            if (c == "rename") fs::rename(joined(root, "docs/old"), joined(root, "docs/renamed"));
            if (c == "delete tree") fs::remove_all(joined(root, "docs"));
            if (c == "twins") {
                fs::remove_all(joined(root, "p/a"));
                fs::rename(joined(root, "p/b"), joined(root, "p/a"));
            }
            if (c == "exchange") {
                fs::rename(joined(root, "p/a"), joined(root, "p/t"));
                fs::rename(joined(root, "p/b"), joined(root, "p/a"));
                fs::rename(joined(root, "p/t"), joined(root, "p/b"));
            }
        });
        QVERIFY(rig.becomesFresh());
        rig.service->waitLiveSettled();
        QVERIFY(waitFor([&] { return rig.service->liveCoverage().complete(); }));
        QVERIFY(rig.becomesFresh());
        const size_t before = rig.index.stamps().size();
        QVERIFY(rig.service->stampIfLive(QDateTime::currentDateTime()));
        QCOMPARE(rig.index.stamps().size(), before + 1);
    }

    void stampedWhenKeptCurrent() {
        LiveRig rig;
        QVERIFY(waitFor([&] { return !rig.service->liveCoverage().settingUp; }));
        // Watched, but never rebuilt by this program: what changed before it started was never seen.
        QVERIFY(!rig.service->stampIfLive(QDateTime::currentDateTime()));
        QCOMPARE(rig.scan().outcome, RebuildAnswer::Outcome::Done);
        const size_t before = rig.index.stamps().size();
        QVERIFY(rig.service->stampIfLive(QDateTime::currentDateTime()));
        QCOMPARE(rig.index.stamps().size(), before + 1);
        // Two watched folders swapped at once: stamped on the way out only as the disk has them.
        const std::string docs = joined(rig.tree.root(), "docs"), music = joined(rig.tree.root(), "music");
        constexpr unsigned kExchange = 2;  // RENAME_EXCHANGE
        QCOMPARE(::syscall(SYS_renameat2, AT_FDCWD, docs.c_str(), AT_FDCWD, music.c_str(), kExchange), 0L);
        QVERIFY(rig.becomesFresh());
        QVERIFY(rig.service->stampIfLive(QDateTime::currentDateTime()));
        QCOMPARE(rig.index.stamps().size(), before + 2);
        QVERIFY(rig.records() == rig.freshWalk());
    }

    // Changes the system still holds when the program closes, read by no wait yet, are taken in before the
    // stamp: a stamp says the index is as the disk is.
    void stampTakesChangesTheSystemHolds() {
        auto holding = std::make_unique<HoldingWatch>(makeSystemFolderWatch());
        HoldingWatch* watch = holding.get();
        LiveRig rig({}, std::move(holding));
        QCOMPARE(rig.scan().outcome, RebuildAnswer::Outcome::Done);
        QVERIFY(rig.becomesFresh());
        rig.service->waitLiveSettled();
        watch->hold();
        rig.tree.file("docs/made at the close.txt", "x");
        fs::remove(joined(rig.tree.root(), "music/song.ogg"));
        QVERIFY(waitFor([&] { return watch->held() >= 2; }));
        const size_t before = rig.index.stamps().size();
        QVERIFY(rig.service->stampIfLive(QDateTime::currentDateTime()));
        QCOMPARE(rig.index.stamps().size(), before + 1);
        QVERIFY(rig.records() == rig.freshWalk());
    }
};

QTEST_MAIN(TestLive)
#include "test_live.moc"
