// The system's folder watch on a real temporary tree: what each change is reported as, a watched folder
// that goes or moves, stopping a blocked wait, what add refuses, an overflowed queue, the watch budget.
// Each way of watching is checked: inotify alone, then (where the test may mount a file system and have a
// fanotify group) the file system marks with inotify beside them, on a tmpfs of the test's own.
#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtTest>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <semaphore>
#include <thread>

#include "platform/FolderWatch.h"
#include "platform/FolderWatchLinux.h"
#include "support/Fixtures.h"

using namespace trovander;
using trovander::testing::TempTree;
using Kind = FolderChange::Kind;

namespace {

// The fixture's folders: a and b are watched, out is not.
enum class In { A, B };
struct Expected {
    Kind kind;
    In folder;
    std::string name;
    bool isFolder;
    bool moveHalf;  // one half of the row's move: every half shares one cookie that is not 0
};
using Expectations = std::vector<Expected>;
using Change = std::function<void(const TempTree&)>;

const char* const kSentinel = "zz-sentinel";

void makeFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) qFatal("cannot create %s", path.c_str());
    ::close(fd);
}

void check(int result, const char* what) {
    if (result != 0) qFatal("%s failed: %s", what, strerror(errno));
}

// Every change up to a file made last in the watched folder given: the system queues a change before the
// call that made it returns, so what comes before the sentinel is all the changes made, and nothing else
// waits behind it. wait's own timeout only bounds a watch that reports nothing.
std::vector<FolderChange> changesUpToSentinel(FolderWatch& watch, const std::string& folder,
                                              int folderWatch) {
    makeFile(folder + "/" + kSentinel);
    std::vector<FolderChange> out;
    const auto isSentinel = [&](const FolderChange& c) {
        return c.kind == Kind::Appeared && c.watch == folderWatch && c.name == kSentinel;
    };
    for (;;) {
        const size_t before = out.size();
        if (!watch.wait(out, 5000) || out.size() == before) {
            qWarning("the sentinel was not reported");
            return out;
        }
        const auto sentinel = std::find_if(out.begin(), out.end(), isSentinel);
        if (sentinel != out.end()) {
            out.erase(sentinel, out.end());
            return out;
        }
    }
}

QByteArray describe(const FolderChange& c) {
    static const char* const kinds[] = {"Appeared", "Gone", "WatchEnded", "Lost"};
    return QByteArray(kinds[static_cast<int>(c.kind)]) + " watch " + QByteArray::number(c.watch) + " \"" +
           QByteArray::fromStdString(c.name).toPercentEncoding(" ") + "\"" + (c.isFolder ? " folder" : "") +
           " cookie " + QByteArray::number(c.cookie);
}

QByteArray describe(const std::vector<FolderChange>& changes) {
    QByteArray text;
    for (const FolderChange& c : changes) text += describe(c) + "; ";
    return text;
}

size_t count(const std::vector<FolderChange>& changes, Kind kind, int watch) {
    return static_cast<size_t>(std::count_if(changes.begin(), changes.end(), [&](const FolderChange& c) {
        return c.kind == kind && c.watch == watch;
    }));
}

// The budget as the system sets it, for checks against watchesFree().
size_t systemWatchLimit() {
    std::ifstream in("/proc/sys/fs/inotify/max_user_watches");
    size_t limit = 0;
    in >> limit;
    return limit;
}

long systemSetting(const char* path) {
    std::ifstream in(path);
    long value = 0;
    in >> value;
    return value;
}

// A file system of the given type mounted on an empty temporary folder (root alone may), unmounted with it.
class ScratchMount {
  public:
    explicit ScratchMount(const char* type) {
        if (!dir_.isValid()) {
            error_ = "no temporary folder";
            return;
        }
        path_ = dir_.path().toStdString();
        if (::mount("trovander-test", path_.c_str(), type, 0, nullptr) == 0)
            mounted_ = true;
        else
            error_ = QString("%1 cannot be mounted here: %2").arg(type, strerror(errno));
    }
    ~ScratchMount() { unmount(); }
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    bool mounted() const { return mounted_; }
    const QString& error() const { return error_; }
    const std::string& path() const { return path_; }
    bool unmount() {
        if (mounted_ && ::umount2(path_.c_str(), 0) == 0) mounted_ = false;
        return !mounted_;
    }

  private:
    QTemporaryDir dir_;
    std::string path_;
    bool mounted_ = false;
    QString error_;
};

// Why the marking watch cannot be checked here, or empty.
QString noMarkingWatch() {
    if (!makeMarkingFolderWatch())
        return QString("no fanotify group can be had here: %1").arg(strerror(errno));
    return {};
}

}  // namespace

Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(Expectations)

// inotify alone; TestMarkedFolderWatch below runs the same cases through the file system marks.
class TestFolderWatch : public QObject {
    Q_OBJECT

  protected:
    virtual bool marking() const { return false; }

    std::unique_ptr<FolderWatch> makeWatch() {
        auto watch = marking() ? makeMarkingFolderWatch() : makeInotifyFolderWatch();
        if (!watch) qFatal("no folder watch: %s", strerror(errno));
        return watch;
    }

  private:
    // The marks' run keeps every temporary tree on a tmpfs of its own, so only the test's changes are seen.
    std::unique_ptr<ScratchMount> tmpfs_;
    QByteArray tmpdirBefore_;
    bool tmpdirWasSet_ = false;

  private Q_SLOTS:
    void initTestCase() {
        if (!marking()) return;
        if (const QString why = noMarkingWatch(); !why.isEmpty()) QSKIP(qPrintable(why));
        tmpfs_ = std::make_unique<ScratchMount>("tmpfs");
        if (!tmpfs_->mounted()) QSKIP(qPrintable(tmpfs_->error()));
        tmpdirWasSet_ = qEnvironmentVariableIsSet("TMPDIR");
        tmpdirBefore_ = qgetenv("TMPDIR");
        qputenv("TMPDIR", QByteArray::fromStdString(tmpfs_->path()));
    }
    void cleanupTestCase() {
        if (!tmpfs_) return;
        if (tmpdirWasSet_)
            qputenv("TMPDIR", tmpdirBefore_);
        else
            qunsetenv("TMPDIR");
        tmpfs_.reset();
    }

    // Each change as reported: kind, the folder's watch, the name's bytes, folder or not, and both halves of
    // a move paired by one cookie. The folders' order is kept.
    void changesAreReported_data() {
        QTest::addColumn<Change>("change");
        QTest::addColumn<Expectations>("expected");
        const auto at = [](const TempTree& t, const char* relative) { return t.path(relative); };
        QTest::newRow("create a file") << Change([=](const TempTree& t) { makeFile(at(t, "a/new.txt")); })
                                       << Expectations{{Kind::Appeared, In::A, "new.txt", false, false}};
        QTest::newRow("make a folder")
            << Change([=](const TempTree& t) { check(::mkdir(at(t, "a/made").c_str(), 0755), "mkdir"); })
            << Expectations{{Kind::Appeared, In::A, "made", true, false}};
        QTest::newRow("delete a file")
            << Change([=](const TempTree& t) { check(::unlink(at(t, "a/old.txt").c_str()), "unlink"); })
            << Expectations{{Kind::Gone, In::A, "old.txt", false, false}};
        QTest::newRow("delete a folder")
            << Change([=](const TempTree& t) { check(::rmdir(at(t, "a/sub").c_str()), "rmdir"); })
            << Expectations{{Kind::Gone, In::A, "sub", true, false}};
        QTest::newRow("create then delete keeps the order")
            << Change([=](const TempTree& t) {
                   makeFile(at(t, "a/brief.txt"));
                   check(::unlink(at(t, "a/brief.txt").c_str()), "unlink");
               })
            << Expectations{{Kind::Appeared, In::A, "brief.txt", false, false},
                            {Kind::Gone, In::A, "brief.txt", false, false}};
        QTest::newRow("rename within a folder")
            << Change([=](const TempTree& t) {
                   check(std::rename(at(t, "a/old.txt").c_str(), at(t, "a/new.txt").c_str()), "rename");
               })
            << Expectations{{Kind::Gone, In::A, "old.txt", false, true},
                            {Kind::Appeared, In::A, "new.txt", false, true}};
        QTest::newRow("rename a folder") << Change([=](const TempTree& t) {
            check(std::rename(at(t, "a/sub").c_str(), at(t, "a/renamed").c_str()), "rename");
        })
                                         << Expectations{{Kind::Gone, In::A, "sub", true, true},
                                                         {Kind::Appeared, In::A, "renamed", true, true}};
        // The name replaced is not reported gone: the one moved onto it stands in its place.
        QTest::newRow("rename over another name")
            << Change([=](const TempTree& t) {
                   check(std::rename(at(t, "a/other.txt").c_str(), at(t, "a/old.txt").c_str()), "rename");
               })
            << Expectations{{Kind::Gone, In::A, "other.txt", false, true},
                            {Kind::Appeared, In::A, "old.txt", false, true}};
        QTest::newRow("move to the other watched folder")
            << Change([=](const TempTree& t) {
                   check(std::rename(at(t, "a/old.txt").c_str(), at(t, "b/old.txt").c_str()), "rename");
               })
            << Expectations{{Kind::Gone, In::A, "old.txt", false, true},
                            {Kind::Appeared, In::B, "old.txt", false, true}};
        QTest::newRow("move out to a folder not watched") << Change([=](const TempTree& t) {
            check(std::rename(at(t, "a/old.txt").c_str(), at(t, "out/old.txt").c_str()), "rename");
        }) << Expectations{{Kind::Gone, In::A, "old.txt", false, true}};
        QTest::newRow("move in from a folder not watched") << Change([=](const TempTree& t) {
            check(std::rename(at(t, "out/stray.txt").c_str(), at(t, "b/stray.txt").c_str()), "rename");
        }) << Expectations{{Kind::Appeared, In::B, "stray.txt", false, true}};
        QTest::newRow("name that is not UTF-8")
            << Change([=](const TempTree& t) { makeFile(at(t, "a/caf\xe9\xff.txt")); })
            << Expectations{{Kind::Appeared, In::A, "caf\xe9\xff.txt", false, false}};
        QTest::newRow("name with a newline")
            << Change([=](const TempTree& t) { makeFile(at(t, "b/two\nlines.txt")); })
            << Expectations{{Kind::Appeared, In::B, "two\nlines.txt", false, false}};
        // A link is not a folder to the watch, whatever it points to.
        QTest::newRow("link to a folder")
            << Change([=](const TempTree& t) { check(::symlink("sub", at(t, "a/link").c_str()), "symlink"); })
            << Expectations{{Kind::Appeared, In::A, "link", false, false}};
    }
    void changesAreReported() {
        QFETCH(Change, change);
        QFETCH(Expectations, expected);
        TempTree tree;
        tree.file("a/old.txt");
        tree.file("a/other.txt");
        tree.folder("a/sub");
        tree.folder("b");
        tree.file("out/stray.txt");
        auto watch = makeWatch();
        const int a = watch->add(tree.path("a"));
        const int b = watch->add(tree.path("b"));
        QVERIFY2(a >= 0 && b >= 0 && a != b, qPrintable(QString("a %1, b %2").arg(a).arg(b)));

        change(tree);
        const std::vector<FolderChange> got = changesUpToSentinel(*watch, tree.path("a"), a);

        QVERIFY2(got.size() == expected.size(), describe(got).constData());
        uint32_t moveCookie = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            const FolderChange& c = got[i];
            const Expected& e = expected[i];
            const QByteArray what = describe(c);
            QVERIFY2(c.kind == e.kind, what.constData());
            QVERIFY2(c.watch == (e.folder == In::A ? a : b), what.constData());
            QCOMPARE(QByteArray::fromStdString(c.name), QByteArray::fromStdString(e.name));
            QVERIFY2(c.isFolder == e.isFolder, what.constData());
            if (!e.moveHalf) {
                QVERIFY2(c.cookie == 0, what.constData());
                continue;
            }
            QVERIFY2(c.cookie != 0, what.constData());
            if (moveCookie == 0) moveCookie = c.cookie;
            QVERIFY2(c.cookie == moveCookie, what.constData());
        }
    }

    // A watched folder that is deleted ends its watch once, whatever the system reports on the way; the
    // folder that held it reports it gone.
    void removedFolderEndsItsWatchOnce_data() {
        QTest::addColumn<bool>("withContents");
        QTest::newRow("empty") << false;
        QTest::newRow("with contents") << true;
    }
    void removedFolderEndsItsWatchOnce() {
        QFETCH(bool, withContents);
        TempTree tree;
        tree.folder("a/sub");
        if (withContents) tree.file("a/sub/inner/deep.txt");
        auto watch = makeWatch();
        const int a = watch->add(tree.path("a"));
        const int sub = watch->add(tree.path("a/sub"));
        QVERIFY(a >= 0 && sub >= 0 && a != sub);

        if (withContents) {
            check(::unlink(tree.path("a/sub/inner/deep.txt").c_str()), "unlink");
            check(::rmdir(tree.path("a/sub/inner").c_str()), "rmdir");
        }
        check(::rmdir(tree.path("a/sub").c_str()), "rmdir");
        const std::vector<FolderChange> got = changesUpToSentinel(*watch, tree.path("a"), a);

        QVERIFY2(count(got, Kind::WatchEnded, sub) == 1, describe(got).constData());
        QVERIFY2(count(got, Kind::Gone, sub) == (withContents ? 1u : 0u), describe(got).constData());
        const auto gone = std::find_if(got.begin(), got.end(), [&](const FolderChange& c) {
            return c.kind == Kind::Gone && c.watch == a && c.name == "sub" && c.isFolder;
        });
        QVERIFY2(gone != got.end(), describe(got).constData());
        // After its end, the watch's number reports nothing more.
        const auto ended = std::find_if(got.begin(), got.end(), [&](const FolderChange& c) {
            return c.kind == Kind::WatchEnded && c.watch == sub;
        });
        QVERIFY(std::none_of(ended + 1, got.end(), [&](const FolderChange& c) { return c.watch == sub; }));
        QCOMPARE(ended->name, std::string());
    }

    // The watch follows the folder, not its path: a watched folder moved away goes on reporting under its
    // number, and only the folders that held it say where it went.
    void movedFolderKeepsItsWatch() {
        TempTree tree;
        tree.folder("a/sub");
        tree.folder("out");
        auto watch = makeWatch();
        const int a = watch->add(tree.path("a"));
        const int sub = watch->add(tree.path("a/sub"));
        check(std::rename(tree.path("a/sub").c_str(), tree.path("out/sub").c_str()), "rename");
        makeFile(tree.path("out/sub/later.txt"));
        const std::vector<FolderChange> got = changesUpToSentinel(*watch, tree.path("a"), a);
        QVERIFY2(got.size() == 2, describe(got).constData());
        QVERIFY(got[0].kind == Kind::Gone && got[0].watch == a && got[0].name == "sub" && got[0].cookie != 0);
        QVERIFY(got[1].kind == Kind::Appeared && got[1].watch == sub && got[1].name == "later.txt");
    }

    // After remove, the folder's changes are no longer reported (the end of the watch may be).
    void removedWatchReportsNoChanges() {
        TempTree tree;
        tree.folder("a");
        tree.folder("b");
        auto watch = makeWatch();
        const int a = watch->add(tree.path("a"));
        const int b = watch->add(tree.path("b"));
        watch->remove(b);
        makeFile(tree.path("b/unseen.txt"));
        const std::vector<FolderChange> got = changesUpToSentinel(*watch, tree.path("a"), a);
        QVERIFY2(
            std::all_of(got.begin(), got.end(),
                        [&](const FolderChange& c) { return c.watch == b && c.kind == Kind::WatchEnded; }),
            describe(got).constData());
    }

    // A program without CAP_SYS_ADMIN (a user's) gets the per-folder watch, which counts against the user's
    // budget: a group that could not mark a whole file system would take watches without counting them.
    void withoutTheCapabilityTheBudgetCounts() {
        if (marking()) QSKIP("which watch the system gives: the same for both runs");
        if (::geteuid() != 0) QSKIP("needs root, to give the capability up");
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
            __user_cap_data_struct data[2] = {};
            if (::syscall(SYS_capget, &header, data) != 0) ::_exit(3);
            data[CAP_SYS_ADMIN / 32].effective &= ~(1u << (CAP_SYS_ADMIN % 32));
            if (::syscall(SYS_capset, &header, data) != 0) ::_exit(3);
            const auto watch = makeSystemFolderWatch();
            ::_exit(!watch ? 2 : watch->watchesFree() == SIZE_MAX ? 1 : 0);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    // stop() wakes a wait blocked on another thread; every later wait returns false at once and takes
    // nothing, changes waiting or not.
    void stopEndsABlockedWait() {
        TempTree tree;
        tree.folder("a");
        auto watch = makeWatch();
        QVERIFY(watch->add(tree.path("a")) >= 0);
        std::vector<FolderChange> quiet;
        QVERIFY(watch->wait(quiet, 0));
        QVERIFY2(quiet.empty(), describe(quiet).constData());
        std::binary_semaphore waiting(0);
        bool result = true;
        std::vector<FolderChange> blockedOut;
        std::thread reader([&] {
            waiting.release();
            result = watch->wait(blockedOut, -1);
        });
        waiting.acquire();
        watch->stop();
        reader.join();
        QVERIFY(!result);
        QVERIFY(blockedOut.empty());

        makeFile(tree.path("a/after-stop.txt"));
        std::vector<FolderChange> out;
        QVERIFY(!watch->wait(out, -1));
        QVERIFY(!watch->wait(out, 0));
        QVERIFY2(out.empty(), describe(out).constData());
    }

    // wake() ends a wait blocked on another thread with what it has (true: the watch goes on), and one
    // raised before a wait ends that wait alone; a change made afterwards is still reported.
    void wakeEndsOneWait() {
        TempTree tree;
        tree.folder("a");
        auto watch = makeWatch();
        const int a = watch->add(tree.path("a"));
        QVERIFY(a >= 0);
        std::binary_semaphore waiting(0);
        bool result = false;
        std::vector<FolderChange> blockedOut;
        std::thread reader([&] {
            waiting.release();
            result = watch->wait(blockedOut, -1);
        });
        waiting.acquire();
        watch->wake();
        reader.join();
        QVERIFY(result);
        QVERIFY2(blockedOut.empty(), describe(blockedOut).constData());

        watch->wake();
        std::vector<FolderChange> out;
        QVERIFY(watch->wait(out, -1));
        QVERIFY2(out.empty(), describe(out).constData());
        makeFile(tree.path("a/after-wake.txt"));
        const std::vector<FolderChange> got = changesUpToSentinel(*watch, tree.path("a"), a);
        QVERIFY2(count(got, Kind::Appeared, a) == 1, describe(got).constData());
    }

    // drain() takes, without waiting, every change made before it, also when the reader has just been woken
    // for changes nobody watches (the marks then leave their queue to fill for a moment).
    void drainTakesWhatCameBefore() {
        TempTree tree;
        tree.folder("a");
        tree.folder("unwatched");
        auto watch = makeWatch();
        const int a = watch->add(tree.path("a"));
        QVERIFY(a >= 0);
        makeFile(tree.path("unwatched/elsewhere.txt"));
        std::vector<FolderChange> out;
        QVERIFY(watch->wait(out, 0));
        QVERIFY2(out.empty(), describe(out).constData());
        makeFile(tree.path("a/made.txt"));
        check(::mkdir(tree.path("a/sub").c_str(), 0755), "mkdir");
        watch->drain(out);
        QVERIFY2(out.size() == 2 && out[0].watch == a && out[0].name == "made.txt" && out[1].name == "sub",
                 describe(out).constData());
        out.clear();
        watch->drain(out);
        QVERIFY2(out.empty(), describe(out).constData());
    }

    void addRefuses_data() {
        QTest::addColumn<QByteArray>("relative");
        QTest::addColumn<int>("error");
        QTest::newRow("missing folder") << QByteArray("missing") << -ENOENT;
        QTest::newRow("missing parent") << QByteArray("missing/deeper") << -ENOENT;
        QTest::newRow("a file") << QByteArray("file.txt") << -ENOTDIR;
        QTest::newRow("a link to a folder is not followed") << QByteArray("link") << -ENOTDIR;
    }
    void addRefuses() {
        QFETCH(QByteArray, relative);
        QFETCH(int, error);
        TempTree tree;
        tree.file("file.txt");
        tree.folder("folder");
        check(::symlink("folder", tree.path("link").c_str()), "symlink");
        auto watch = makeWatch();
        QCOMPARE(watch->add(tree.path(relative.toStdString())), error);
    }

    // The same folder by any path gives the same number; another folder another one.
    void sameFolderSameNumber_data() {
        QTest::addColumn<QByteArray>("again");
        QTest::newRow("same path") << QByteArray("a");
        QTest::newRow("trailing separator") << QByteArray("a/");
        QTest::newRow("through its parent") << QByteArray("b/../a");
    }
    void sameFolderSameNumber() {
        QFETCH(QByteArray, again);
        TempTree tree;
        tree.folder("a");
        tree.folder("b");
        auto watch = makeWatch();
        const int a = watch->add(tree.path("a"));
        QVERIFY(a >= 0);
        QCOMPARE(watch->add(tree.path(again.toStdString())), a);
        const int b = watch->add(tree.path("b"));
        QVERIFY(b >= 0 && b != a);
    }

    // A folder added by its name in an open parent is the folder added by its path: the same number, its
    // changes reported under it. A missing name is refused; a link is not followed (refused, or given a
    // number under which nothing of what it points to is reported).
    void addBelowIsAddByPath() {
        TempTree tree;
        tree.folder("first");
        tree.folder("a");
        tree.folder("target");
        check(::symlink("target", tree.path("link").c_str()), "symlink");
        auto watch = makeWatch();
        const int parent = ::open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(parent >= 0);
        QVERIFY(watch->addBelow(parent, "first", tree.path("first")) >= 0);  // the file system seen once
        const int a = watch->addBelow(parent, "a", tree.path("a"));
        QVERIFY(a >= 0);
        QCOMPARE(watch->add(tree.path("a")), a);
        QCOMPARE(watch->addBelow(parent, "missing", tree.path("missing")), -ENOENT);
        const int link = watch->addBelow(parent, "link", tree.path("link"));
        ::close(parent);
        QVERIFY(link == -ENOTDIR || (link >= 0 && link != a));
        makeFile(tree.path("target/through link.txt"));
        makeFile(tree.path("a/new.txt"));
        const std::vector<FolderChange> got = changesUpToSentinel(*watch, tree.path("a"), a);
        QVERIFY2(
            got.size() == 1 && got[0].kind == Kind::Appeared && got[0].watch == a && got[0].name == "new.txt",
            describe(got).constData());
    }

    // More changes than the system queues while nobody reads end in Lost, with no watch; the watch goes on.
    void overflowIsLost() {
        const long queued = systemSetting(marking() ? "/proc/sys/fs/fanotify/max_queued_events"
                                                    : "/proc/sys/fs/inotify/max_queued_events");
        // A rename is two events; beyond about half a million renames the queue takes too long to fill.
        if (queued <= 0 || queued > (1 << 20))
            QSKIP(qPrintable(QString("the system queues %1 events, too many to fill here").arg(queued)));
        TempTree tree;
        const std::string one = tree.file("a/one"), two = tree.path("a/two");
        auto watch = makeWatch();
        const int a = watch->add(tree.path("a"));
        QVERIFY(a >= 0);
        if (marking()) {
            // fanotify merges a change with the same one still queued: only changes to different names fill
            // it.
            for (long made = 0; made <= queued; ++made) makeFile(tree.path("a/f" + std::to_string(made)));
        } else {
            for (long renames = 0; renames <= queued / 2; ++renames) {
                const bool there = renames % 2 == 0;
                check(std::rename((there ? one : two).c_str(), (there ? two : one).c_str()), "rename");
            }
        }
        std::vector<FolderChange> out;
        QVERIFY(watch->wait(out, 5000));
        const auto lost =
            std::find_if(out.begin(), out.end(), [](const FolderChange& c) { return c.kind == Kind::Lost; });
        QVERIFY2(lost != out.end(), qPrintable(QString("%1 changes, none lost").arg(out.size())));
        QCOMPARE(lost->watch, -1);

        // The watch goes on after it: the next change is reported as ever.
        for (std::vector<FolderChange> rest; watch->wait(rest, 0) && !rest.empty();) rest.clear();
        makeFile(tree.path("a/after.txt"));
        const std::vector<FolderChange> got = changesUpToSentinel(*watch, tree.path("a"), a);
        QVERIFY2(got.size() == 1 && got[0].kind == Kind::Appeared && got[0].name == "after.txt",
                 describe(got).constData());
    }

    // The budget left counts the watches held now (this test's among them), so it is below the limit.
    // The marks take none: with no folder left to inotify, there is no budget to run out of.
    void watchBudget() {
        TempTree tree;
        tree.folder("a");
        auto watch = makeWatch();
        QVERIFY(watch->add(tree.path("a")) >= 0);
        if (marking()) {
            QCOMPARE(watch->watchesFree(), SIZE_MAX);
            QCOMPARE(watch->limitSetting(), std::string("fs.inotify.max_user_watches"));
            return;
        }
        const size_t limit = systemWatchLimit();
        QVERIFY(limit > 0);
        const size_t free = watch->watchesFree();
        QVERIFY2(free > 0 && free <= limit, qPrintable(QString("%1 free of %2").arg(free).arg(limit)));
        QCOMPARE(watch->limitSetting(), std::string("fs.inotify.max_user_watches"));
        // Its own watches count as its own, not as taken: more of them leave the figure where it was (give
        // or take what other programs do meanwhile).
        for (int i = 0; i < 200; ++i) QVERIFY(watch->add(tree.folder("more/" + std::to_string(i))) >= 0);
        const size_t after = watch->watchesFree();
        QVERIFY2(after + 100 > free, qPrintable(QString("%1 free before, %2 after").arg(free).arg(after)));
    }
};

// Every case above through the file system marks.
class TestMarkedFolderWatch final : public TestFolderWatch {
    Q_OBJECT

  protected:
    bool marking() const override { return true; }
};

// What only the marks do: a file system that refuses one, folders the mark covers but nobody watches, an
// unmounted file system.
class TestFolderWatchMarks : public QObject {
    Q_OBJECT

    std::unique_ptr<ScratchMount> tmpfs_;

    // Changes until one of the kind given has come for every watch given, or nothing comes for 5 s: for
    // what no sentinel can follow (an unmount, which only the mount table tells of).
    static std::vector<FolderChange> changesUntil(FolderWatch& watch, Kind kind, std::vector<int> watches) {
        std::vector<FolderChange> out;
        for (;;) {
            const bool all =
                std::all_of(watches.begin(), watches.end(), [&](int w) { return count(out, kind, w) > 0; });
            const size_t before = out.size();
            if (all || !watch.wait(out, 5000) || out.size() == before) return out;
        }
    }

  private Q_SLOTS:
    void initTestCase() {
        if (const QString why = noMarkingWatch(); !why.isEmpty()) QSKIP(qPrintable(why));
        tmpfs_ = std::make_unique<ScratchMount>("tmpfs");
        if (!tmpfs_->mounted()) QSKIP(qPrintable(tmpfs_->error()));
    }
    void cleanupTestCase() { tmpfs_.reset(); }

    // ramfs has no file handles, so fanotify cannot name its folders and refuses the mark: its folders are
    // watched through inotify beside the marked ones, under numbers of the same watch, and take from the
    // inotify budget only while they are watched.
    void refusedFileSystemGoesToInotify() {
        ScratchMount ramfs("ramfs");
        if (!ramfs.mounted()) QSKIP(qPrintable(ramfs.error()));
        const std::string marked = tmpfs_->path() + "/marked", refused = ramfs.path() + "/refused";
        check(::mkdir(marked.c_str(), 0755), "mkdir");
        check(::mkdir(refused.c_str(), 0755), "mkdir");
        auto watch = makeMarkingFolderWatch();
        const int a = watch->add(marked);
        QVERIFY(a >= 0);
        QCOMPARE(watch->watchesFree(), SIZE_MAX);
        const int r = watch->add(refused);
        QVERIFY2(r >= 0 && r != a, qPrintable(QString("marked %1, refused %2").arg(a).arg(r)));
        QCOMPARE(watch->add(refused + "/"), r);
        QVERIFY(watch->watchesFree() < SIZE_MAX);

        // Each way's changes up to a sentinel of its own: the two queues' changes may come in either order.
        makeFile(refused + "/new.txt");
        check(::mkdir((refused + "/made").c_str(), 0755), "mkdir");
        check(std::rename((refused + "/new.txt").c_str(), (refused + "/moved.txt").c_str()), "rename");
        const std::vector<FolderChange> inRefused = changesUpToSentinel(*watch, refused, r);
        const auto at = [&](const FolderChange& c, Kind kind, int w, const char* name, bool isFolder) {
            return c.kind == kind && c.watch == w && c.name == name && c.isFolder == isFolder;
        };
        const QByteArray what = describe(inRefused);
        QVERIFY2(inRefused.size() == 4, what.constData());
        QVERIFY2(at(inRefused[0], Kind::Appeared, r, "new.txt", false), what.constData());
        QVERIFY2(at(inRefused[1], Kind::Appeared, r, "made", true), what.constData());
        QVERIFY2(at(inRefused[2], Kind::Gone, r, "new.txt", false), what.constData());
        QVERIFY2(at(inRefused[3], Kind::Appeared, r, "moved.txt", false), what.constData());
        QVERIFY(inRefused[2].cookie != 0 && inRefused[2].cookie == inRefused[3].cookie);

        makeFile(marked + "/here.txt");
        const std::vector<FolderChange> inMarked = changesUpToSentinel(*watch, marked, a);
        QVERIFY2(inMarked.size() == 1 && at(inMarked[0], Kind::Appeared, a, "here.txt", false),
                 describe(inMarked).constData());

        watch->remove(r);
        QCOMPARE(watch->watchesFree(), SIZE_MAX);
        check(::unlink((marked + "/" + kSentinel).c_str()), "unlink");
        makeFile(refused + "/unseen.txt");
        const std::vector<FolderChange> after = changesUpToSentinel(*watch, marked, a);
        QVERIFY2(std::all_of(after.begin(), after.end(), [&](const FolderChange& c) { return c.watch != r; }),
                 describe(after).constData());
        watch.reset();
        std::error_code ignored;
        std::filesystem::remove_all(marked, ignored);
    }

    // The mark covers every folder of the file system; those not watched report nothing, whatever happens
    // in them, and a watched folder's changes come as ever between theirs.
    void foldersNotWatchedReportNothing() {
        const std::string root = tmpfs_->path() + "/unwatched";
        check(::mkdir(root.c_str(), 0755), "mkdir");
        check(::mkdir((root + "/a").c_str(), 0755), "mkdir");
        check(::mkdir((root + "/other").c_str(), 0755), "mkdir");
        auto watch = makeMarkingFolderWatch();
        const int a = watch->add(root + "/a");
        QVERIFY(a >= 0);
        makeFile(root + "/other/file.txt");
        check(::mkdir((root + "/other/sub").c_str(), 0755), "mkdir");
        check(std::rename((root + "/other/file.txt").c_str(), (root + "/other/sub/file.txt").c_str()),
              "rename");
        makeFile(root + "/a/seen.txt");
        check(::unlink((root + "/other/sub/file.txt").c_str()), "unlink");
        check(::rmdir((root + "/other/sub").c_str()), "rmdir");
        makeFile(root + "/loose.txt");
        const std::vector<FolderChange> got = changesUpToSentinel(*watch, root + "/a", a);
        QVERIFY2(got.size() == 1 && got[0].kind == Kind::Appeared && got[0].watch == a &&
                     got[0].name == "seen.txt",
                 describe(got).constData());
        watch.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // An unmounted file system takes its mark with it, unreported by fanotify: each of its watched folders
    // ends once, and the folders of other file systems go on.
    void unmountEndsItsWatches() {
        const std::string root = tmpfs_->path() + "/mounts";
        check(::mkdir(root.c_str(), 0755), "mkdir");
        auto inner = std::make_unique<ScratchMount>("tmpfs");
        QVERIFY2(inner->mounted(), qPrintable(inner->error()));
        check(::mkdir((inner->path() + "/sub").c_str(), 0755), "mkdir");
        auto watch = makeMarkingFolderWatch();
        const int stays = watch->add(root);
        const int top = watch->add(inner->path());
        const int sub = watch->add(inner->path() + "/sub");
        QVERIFY(stays >= 0 && top >= 0 && sub >= 0);
        QVERIFY(inner->unmount());
        std::vector<FolderChange> ended = changesUntil(*watch, Kind::WatchEnded, {top, sub});
        // Nothing more for them after their end.
        makeFile(root + "/after.txt");
        const std::vector<FolderChange> got = changesUpToSentinel(*watch, root, stays);
        ended.insert(ended.end(), got.begin(), got.end());
        QVERIFY2(count(ended, Kind::WatchEnded, top) == 1 && count(ended, Kind::WatchEnded, sub) == 1 &&
                     count(ended, Kind::WatchEnded, stays) == 0,
                 describe(ended).constData());
        QVERIFY2(got.size() == 1 && got[0].watch == stays && got[0].name == "after.txt",
                 describe(got).constData());
        watch.reset();
        inner.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

int main(int argc, char** argv) {
    // The test's mounts in a namespace of its own, so that they go with it even when it dies midway. Where
    // that is refused, so are the mounts, and their cases are skipped.
    if (::unshare(CLONE_NEWNS) == 0) ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    QCoreApplication app(argc, argv);
    int status = 0;
    {
        TestFolderWatch inotify;
        status |= QTest::qExec(&inotify, argc, argv);
    }
    {
        TestMarkedFolderWatch marked;
        status |= QTest::qExec(&marked, argc, argv);
    }
    {
        TestFolderWatchMarks marks;
        status |= QTest::qExec(&marks, argc, argv);
    }
    return status;
}

#include "test_folder_watch.moc"
