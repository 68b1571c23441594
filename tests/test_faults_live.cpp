// The live index against what another user (or a hostile program of the user's own) can do to the folders
// it keeps current: a folder on the way swapped for a link while a read below it is due, a path longer than
// the system takes whole, a folder that stops being readable and becomes readable again, and the program's
// file handles run out while a change waits. Each ends with the index equal to a fresh walk, and nothing
// outside the indexed tree in it. Run as root (file system marks and per-folder watches) and, by the suite,
// as an ordinary user (per-folder watches); what needs a second user is done by one made for the test
// (nobody), or by the same user where the test is not root.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtTest>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "indexer/LiveIndex.h"
#include "platform/FolderReader.h"
#include "platform/FolderWatch.h"
#include "platform/FolderWatchLinux.h"
#include "service/IndexService.h"
#include "support/Fixtures.h"
#include "support/ForwardingWatch.h"
#include "support/LiveRig.h"

using namespace trovander;
using trovander::testing::ForwardingWatch;
using trovander::testing::LiveRig;
using trovander::testing::Records;
using trovander::testing::TempTree;
using trovander::testing::waitFor;
namespace fs = std::filesystem;

namespace {

// The system's watch, running a step of the test's once, after the first changes it reports are read off
// the system and before the index is given them: the step happens while a read they make due is pending.
class HookedWatch final : public ForwardingWatch {
  public:
    using ForwardingWatch::ForwardingWatch;
    void arm(std::function<void()> hook) {
        std::lock_guard<std::mutex> lock(mutex_);
        hook_ = std::move(hook);
    }
    bool ran() {
        std::lock_guard<std::mutex> lock(mutex_);
        return ran_;
    }
    bool wait(std::vector<FolderChange>& out, int timeoutMs) override {
        const size_t before = out.size();
        const bool more = real().wait(out, timeoutMs);
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (out.size() > before && hook_) hook = std::exchange(hook_, nullptr);
        }
        if (hook) {
            hook();
            std::lock_guard<std::mutex> lock(mutex_);
            ran_ = true;
        }
        return more;
    }

  private:
    std::mutex mutex_;
    std::function<void()> hook_;
    bool ran_ = false;
};

std::string joined(const std::string& a, const std::string& b) { return a + "/" + b; }

void touch(const std::string& path) {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
}

// Runs step as the second user (nobody) when this is root, so that it has no right the index's user lacks;
// as an ordinary user, the user's own programs do it. False when the step failed.
bool asOtherUser(const std::function<bool()>& step) {
    if (::geteuid() != 0) return step();
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(90);
        ::_exit(step() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Hands the tree below path to the second user (root only), and lets that user reach it.
void giveToOtherUser(const std::string& root, const std::string& path) {
    if (::geteuid() != 0) return;
    ::chmod(root.c_str(), 0755);
    std::error_code ec;
    if (::chown(path.c_str(), 65534, 65534) != 0) return;
    for (auto it = fs::recursive_directory_iterator(path, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (::lchown(it->path().c_str(), 65534, 65534) != 0) return;
}

bool anyUnder(const Records& records, const std::string& folder) {
    return std::any_of(records.begin(), records.end(), [&](const auto& r) {
        const std::string& path = std::get<0>(r);
        return path == folder || path.rfind(folder + "/", 0) == 0;
    });
}

}  // namespace

class TestFaultsLive : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void liveFault_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("marks");  // file system marks, as root has them; else per-folder watches
        for (const char* fault : {"link swapped into the path", "path of 5,000 bytes", "unreadable and back",
                                  "file handles run out"}) {
            QTest::newRow((std::string(fault) + ", marks").c_str()) << QString(fault) << true;
            QTest::newRow((std::string(fault) + ", per-folder watches").c_str()) << QString(fault) << false;
        }
    }
    void liveFault() {
        QFETCH(QString, fault);
        QFETCH(bool, marks);
        std::unique_ptr<FolderWatch> real = marks ? makeMarkingFolderWatch() : makeInotifyFolderWatch();
        if (!real) QSKIP("this kind of watch cannot be had here");
        auto hooked = std::make_unique<HookedWatch>(std::move(real));
        HookedWatch* watch = hooked.get();
        const std::string f = fault.toStdString();
        LiveRig rig({}, std::move(hooked), makeSystemFolderReader(), [&](LiveRig& r) {
            if (f == "link swapped into the path") r.tree.file("w/x/sub/mine.txt", "m");
        });
        QCOMPARE(rig.scan().outcome, RebuildAnswer::Outcome::Done);
        QVERIFY(rig.becomesFresh());
        if (f == "link swapped into the path") linkSwappedIntoThePath(rig, *watch);
        if (f == "path of 5,000 bytes") longPath(rig);
        if (f == "unreadable and back") unreadableAndBack(rig);
        if (f == "file handles run out") fileHandlesRunOut(rig);
    }

  private:
    // A folder of the other user's, on the way to one with a read due, renamed and a link to a private
    // folder (root's, or the user's own outside the tree) put in its place before the read: nothing of
    // the private folder ever reaches the index, now or after changes made in it later.
    void linkSwappedIntoThePath(LiveRig& rig, HookedWatch& watch) {
        TempTree secret;
        secret.file("sub/key.pem", "k");
        ::chmod(secret.root().c_str(), 0700);
        const std::string w = joined(rig.tree.root(), "w");
        giveToOtherUser(rig.tree.root(), w);
        const std::string x = joined(w, "x");
        bool swapped = false;
        watch.arm([&] {
            swapped = asOtherUser([&] {
                return ::rename(x.c_str(), (x + ".moved").c_str()) == 0 &&
                       ::symlink(secret.root().c_str(), x.c_str()) == 0;
            });
        });
        QVERIFY(asOtherUser([&] {
            touch(joined(x, "sub/due.txt"));
            return true;
        }));
        QVERIFY(waitFor([&] { return watch.ran(); }));
        QVERIFY(swapped);
        QVERIFY(rig.becomesFresh());
        secret.file("sub/made-later.txt", "l");
        rig.tree.file("after.txt", "a");  // a change that is watched, to wait for
        QVERIFY(waitFor([&] { return rig.listed(rig.tree.root(), "after.txt"); }));
        rig.service->waitLiveSettled();
        const Records records = rig.records();
        QVERIFY(!anyUnder(records, secret.root()));
        QVERIFY(!rig.listed(joined(x, "sub"), "key.pem"));
        QVERIFY(!rig.listed(joined(x, "sub"), "made-later.txt"));
        QVERIFY(rig.listed(joined(x + ".moved", "sub"), "due.txt"));
        QVERIFY(rig.becomesFresh());
    }

    // Twenty names of 250 bytes, one below the other (over 5,000 bytes): a file and a folder made at the
    // bottom and a file removed there, through handles, since no path reaches so deep.
    void longPath(LiveRig& rig) {
        const std::string name(248, 'n');
        std::string deep;
        int at = ::open(rig.tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int level = 0; level < 20; ++level) {
            const std::string n = name + std::to_string(10 + level);
            QVERIFY(::mkdirat(at, n.c_str(), 0755) == 0);
            const int next = ::openat(at, n.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(at);
            at = next;
            deep += "/" + n;
        }
        QVERIFY(at >= 0);
        QVERIFY(rig.tree.root().size() + deep.size() > 5000);
        QVERIFY(rig.becomesFresh());
        const int file = ::openat(at, "bottom.txt", O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        QVERIFY(file >= 0);
        ::close(file);
        QVERIFY(::mkdirat(at, "new below", 0755) == 0);
        const int below = ::openat(at, "new below", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int inside = ::openat(below, "inside.txt", O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ::close(inside);
        ::close(below);
        QVERIFY(rig.becomesFresh());
        QVERIFY(rig.listed(rig.tree.root() + deep, "bottom.txt"));
        QVERIFY(rig.listed(rig.tree.root() + deep + "/new below", "inside.txt"));
        QVERIFY(::unlinkat(at, "bottom.txt", 0) == 0);
        ::close(at);
        QVERIFY(rig.becomesFresh());
        QVERIFY(!rig.listed(rig.tree.root() + deep, "bottom.txt"));
        // The tree's clean-up goes by path, which is too long here: taken down from one level below.
        std::error_code ec;
        const fs::path cwd = fs::current_path(ec);
        fs::current_path(rig.tree.root() + deep.substr(0, deep.find('/', 1)), ec);
        fs::remove_all(fs::path(deep.substr(deep.find('/', 1) + 1)), ec);
        fs::current_path(cwd, ec);
    }

    // A folder made searchable but not readable for the index's user (0711 by another owner; 0311 here, the
    // user's own), then changed: the index holds what a walk would (for an ordinary user, the folder
    // alone); readable again, its entries as they are now.
    void unreadableAndBack(LiveRig& rig) {
        const std::string docs = joined(rig.tree.root(), "docs");
        QVERIFY(::chmod(docs.c_str(), 0311) == 0);
        fs::remove(joined(docs, "report.txt"));
        touch(joined(docs, "made while shut.txt"));
        QVERIFY(rig.becomesFresh());
        QVERIFY(!rig.listed(docs, "report.txt"));
        if (::geteuid() != 0) QVERIFY(!rig.listed(docs, "made while shut.txt"));
        QVERIFY(::chmod(docs.c_str(), 0755) == 0);
        QVERIFY(rig.becomesFresh());
        QVERIFY(rig.listed(docs, "made while shut.txt"));
    }

    // Every file handle the program may have is taken (as idle connections of the user's own would take
    // them) while a folder is made: the change waits, and reaches the index once handles are free again.
    void fileHandlesRunOut(LiveRig& rig) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // The sanitizers' own runtime looks at memory through a pipe, which a process without a free handle
        // cannot make: it would report faults of its own.
        (void)rig;
        QSKIP("the sanitizers need file handles of their own");
#endif
        rlimit limit{};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &limit) == 0);
        const rlimit was = limit;
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 4096);
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &limit) == 0);
        std::vector<int> taken;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
        // Made without a handle of the test's own: a folder, and a file moved into it.
        const std::string music = joined(rig.tree.root(), "music");
        QVERIFY(::mkdir(joined(music, "new").c_str(), 0755) == 0);
        QVERIFY(::rename(joined(music, "song.ogg").c_str(), joined(music, "new/inside.ogg").c_str()) == 0);
        QTest::qWait(500);  // the live index tries, and fails for want of handles
        for (int fd : taken) ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &was);
        QVERIFY(rig.becomesFresh());
        QVERIFY(rig.listed(joined(rig.tree.root(), "music/new"), "inside.ogg"));
    }
};

QTEST_GUILESS_MAIN(TestFaultsLive)
#include "test_faults_live.moc"
