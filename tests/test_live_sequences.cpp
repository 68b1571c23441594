// Random sequences of changes on a real tree while the index is kept current, with each kind of watch:
// after every round the index must equal a fresh walk of the same tree. A table of single changes passed
// while sequences (a swap, a rename over a folder, a chmod) left ghosts and missing entries behind.
//
// TROVANDER_SEED replays one seed; TROVANDER_ROUNDS sets the rounds of each run. A failure prints the seed,
// the round, the changes of that round and what differs.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/FolderWatchLinux.h"
#include "support/LiveRig.h"

using namespace trovander;
using trovander::testing::LiveRig;
using trovander::testing::Records;
using trovander::testing::TempTree;
namespace fs = std::filesystem;

namespace {

// renameat2's exchange, as `mv --exchange` does it: both names change folder in one step.
int exchangePaths(const std::string& a, const std::string& b) {
    constexpr unsigned kExchange = 2;  // RENAME_EXCHANGE
    return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), kExchange));
}

void touch(const std::string& path) {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) ::close(fd);
}

bool inside(const std::string& outer, const std::string& inner) {
    return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
           inner[outer.size()] == '/';
}

// Applies random changes below a root and says what it did.
class Changer {
  public:
    Changer(std::string root, std::string outside, uint32_t seed)
        : root_(std::move(root)), outside_(std::move(outside)), rng_(seed) {}

    // One change picked at random among those the tree allows now.
    void once() {
        scanTree();
        switch (pick(17)) {
            case 0:
            case 1:
                createFile();
                break;
            case 2:
                if (!files_.empty()) {
                    const std::string f = any(files_);
                    note("rm " + f);
                    ::unlink(f.c_str());
                }
                break;
            case 3:
                if (!files_.empty()) moveTo(any(files_), any(folders_));
                break;
            case 4:
                makeFolder();
                break;
            case 5:
                if (folders_.size() > 1) {
                    const std::string f = anyBelowRoot();
                    note("rm -rf " + f);
                    removeTree(f);
                }
                break;
            case 6:
                if (folders_.size() > 1) moveTo(anyBelowRoot(), any(folders_));
                break;
            case 7:
            case 8:
                swap(pick(2) == 0);
                break;
            case 9:
                renameOverEmpty();
                break;
            case 10:
                outAndBack();
                break;
            case 11:
                lockFolder();
                break;
            case 12:
                linkKindChange();
                break;
            case 13:
                twins();
                break;
            case 14:
                if (pick(4) == 0) burst();
                break;
            case 15:
                if (files_.size() > 1) {
                    // A file moved over another.
                    const std::string a = any(files_), b = any(files_);
                    if (a != b) {
                        note("mv " + a + " over " + b);
                        ::rename(a.c_str(), b.c_str());
                    }
                }
                break;
            default:
                if (folders_.size() > 1) {
                    // A folder renamed in place.
                    const std::string f = anyBelowRoot();
                    const std::string to = f.substr(0, f.rfind('/') + 1) + name("r");
                    note("mv " + f + " " + to);
                    ::rename(f.c_str(), to.c_str());
                }
                break;
        }
    }

    // Every folder locked is opened again, wherever it went since (so that the tree can be cleared away).
    void unlockAll() { unlockBelow(root_); }

    std::string log() const { return log_; }
    void clearLog() { log_.clear(); }

  private:
    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
    template <typename T>
    const T& any(const std::vector<T>& v) {
        return v[pick(v.size())];
    }
    std::string name(const char* prefix) { return std::string(prefix) + std::to_string(counter_++); }
    void note(const std::string& line) { log_ += "  " + line + "\n"; }

    void scanTree() {
        folders_.assign(1, root_);
        files_.clear();
        std::error_code ec;
        for (auto it =
                 fs::recursive_directory_iterator(root_, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            const std::string p = it->path().string();
            // Links stay where they were made, beside their targets: the live index follows a link's kind
            // when its target beside it changes; one whose target lies elsewhere waits for a Scan.
            if (it->is_symlink()) {
                continue;
            } else if (it->is_directory()) {
                if (::access(p.c_str(), R_OK | X_OK) == 0 || ::geteuid() == 0) folders_.push_back(p);
            } else {
                files_.push_back(p);
            }
        }
    }
    static void unlockBelow(const std::string& folder) {
        ::chmod(folder.c_str(), 0755);
        std::error_code ec;
        // A link is never followed: one that points at itself would throw on the look through it.
        for (const auto& entry : fs::directory_iterator(folder, ec))
            if (!entry.is_symlink() && entry.is_directory()) unlockBelow(entry.path().string());
    }
    // A tree taken away as rm -rf takes it: what a lock keeps in stays.
    static void removeTree(const std::string& path) {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string anyBelowRoot() { return folders_[1 + pick(folders_.size() - 1)]; }

    void createFile() {
        const std::string f = any(folders_) + "/" + name("f");
        note("touch " + f);
        touch(f);
    }
    void makeFolder() {
        const std::string f = any(folders_) + "/" + name("d");
        note("mkdir " + f + " (with files)");
        ::mkdir(f.c_str(), 0755);
        for (size_t n = pick(4); n > 0; --n) touch(f + "/" + name("f"));
        if (pick(2) == 0) {
            ::mkdir((f + "/sub").c_str(), 0755);
            touch(f + "/sub/" + name("f"));
        }
    }
    void moveTo(const std::string& what, const std::string& folder) {
        if (what == folder || inside(what, folder)) return;
        const std::string to = folder + "/" + name("m");
        note("mv " + what + " " + to);
        ::rename(what.c_str(), to.c_str());
    }
    // Two folders, neither in the other.
    bool twoFolders(std::string& a, std::string& b) {
        if (folders_.size() < 3) return false;
        for (int tries = 0; tries < 8; ++tries) {
            a = anyBelowRoot();
            b = anyBelowRoot();
            if (a != b && !inside(a, b) && !inside(b, a)) return true;
        }
        return false;
    }
    void swap(bool exchange) {
        std::string a, b;
        if (!twoFolders(a, b)) return;
        if (exchange) {
            note("exchange " + a + " " + b);
            exchangePaths(a, b);
            return;
        }
        const std::string t = root_ + "/" + name("t");
        note("swap by three renames " + a + " " + b);
        ::rename(a.c_str(), t.c_str());
        ::rename(b.c_str(), a.c_str());
        ::rename(t.c_str(), b.c_str());
    }
    void renameOverEmpty() {
        if (folders_.size() < 3) return;
        std::string a = anyBelowRoot(), b;
        // An empty folder to be replaced, made where another folder stands.
        b = any(folders_) + "/" + name("e");
        if (inside(a, b)) return;
        ::mkdir(b.c_str(), 0755);
        note("mv -T " + a + " " + b + " (over an empty folder)");
        ::rename(a.c_str(), b.c_str());
    }
    void outAndBack() {
        if (folders_.size() < 2) return;
        const std::string f = anyBelowRoot();
        const std::string away = outside_ + "/" + name("o");
        const std::string back = any(folders_);
        if (back == f || inside(f, back)) return;
        note("mv " + f + " out, and back to " + back);
        ::rename(f.c_str(), away.c_str());
        touch(away + "/" + name("away"));
        ::rename(away.c_str(), (back + "/" + name("b")).c_str());
    }
    void lockFolder() {
        if (!locked_.empty() && pick(2) == 0) {
            const std::string f = locked_.back();
            locked_.pop_back();
            note("chmod 755 " + f);
            ::chmod(f.c_str(), 0755);
            return;
        }
        if (folders_.size() < 2) return;
        const std::string f = anyBelowRoot();
        note("chmod 000 " + f);
        ::chmod(f.c_str(), 0);
        locked_.push_back(f);
    }
    void linkKindChange() {
        const std::string folder = any(folders_);
        const std::string targetName = name("target");
        const std::string target = folder + "/" + targetName;
        const std::string link = folder + "/" + name("link");
        note("link " + link + " to folder " + target + ", then the target made a file");
        ::mkdir(target.c_str(), 0755);
        // Relative: a move of the folder that holds both keeps the link pointing at its target.
        ::symlink(targetName.c_str(), link.c_str());
        if (pick(2) == 0) {
            removeTree(target);
            touch(target);
        }
    }
    void twins() {
        const std::string p = any(folders_) + "/" + name("p");
        note("twins in " + p + ": a/s and b/s made at once, then rm -rf a && mv b a");
        ::mkdir(p.c_str(), 0755);
        ::mkdir((p + "/a").c_str(), 0755);
        ::mkdir((p + "/b").c_str(), 0755);
        ::mkdir((p + "/a/s").c_str(), 0755);
        ::mkdir((p + "/b/s").c_str(), 0755);
        touch(p + "/a/s/a1");
        touch(p + "/b/s/b1");
        removeTree(p + "/a");
        ::rename((p + "/b").c_str(), (p + "/a").c_str());
    }
    void burst() {
        const std::string f = any(folders_);
        const size_t count = 1000 + pick(2000);
        note("burst of " + std::to_string(count) + " files in " + f);
        const std::string prefix = name("burst");
        for (size_t n = 0; n < count; ++n) touch(f + "/" + prefix + "_" + std::to_string(n));
    }

    std::string root_, outside_;
    std::mt19937 rng_;
    std::vector<std::string> folders_, files_, locked_;
    std::string log_;
    int counter_ = 0;
};

std::string difference(const Records& want, const Records& got) {
    std::string text;
    int shown = 0;
    for (const auto& r : want)
        if (!std::binary_search(got.begin(), got.end(), r) && shown++ < 12)
            text += "  missing: " + std::get<0>(r) + " / " + std::get<1>(r) + " (" + std::get<2>(r) + ")\n";
    for (const auto& r : got)
        if (!std::binary_search(want.begin(), want.end(), r) && shown++ < 24)
            text += "  ghost:   " + std::get<0>(r) + " / " + std::get<1>(r) + " (" + std::get<2>(r) + ")\n";
    return text;
}

uint32_t envNumber(const char* name, uint32_t otherwise) {
    const char* v = std::getenv(name);
    return v && *v ? static_cast<uint32_t>(std::strtoul(v, nullptr, 10)) : otherwise;
}

}  // namespace

class TestLiveSequences : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void randomChanges_data() {
        QTest::addColumn<QString>("watch");
        QTest::addColumn<uint>("seed");
        const uint32_t given = envNumber("TROVANDER_SEED", 0);
        const uint32_t first = given ? given : std::random_device{}();
        for (const char* watch : {"inotify", "marking"}) {
            const uint32_t seeds = given ? 1 : 3;
            for (uint32_t s = 0; s < seeds; ++s)
                QTest::newRow(qPrintable(QString("%1 seed %2").arg(watch).arg(first + s)))
                    << QString(watch) << uint(first + s);
        }
    }
    void randomChanges() {
        QFETCH(QString, watch);
        QFETCH(uint, seed);
        std::unique_ptr<FolderWatch> system =
            watch == "inotify" ? makeInotifyFolderWatch() : makeMarkingFolderWatch();
        if (!system) QSKIP("this kind of watch cannot be had here (the marking one needs CAP_SYS_ADMIN)");
        const uint32_t rounds = envNumber("TROVANDER_ROUNDS", 12);
        const uint32_t changesPerRound = 6;

        TempTree outside;
        // Batches far smaller than the bursts: a folder's edits are spread over several of them, as they
        // are for a large folder with the program's own batch size.
        LiveIndex::Options options;
        options.batchChanges = 300;
        LiveRig rig(options, std::move(system));
        QCOMPARE(rig.scan().outcome, RebuildAnswer::Outcome::Done);
        Changer changer(rig.tree.root(), outside.root(), seed);
        struct Unlock {
            Changer& c;
            ~Unlock() { c.unlockAll(); }
        } unlock{changer};
        for (uint32_t round = 1; round <= rounds; ++round) {
            changer.clearLog();
            for (uint32_t n = 0; n < changesPerRound; ++n) changer.once();
            if (!rig.becomesFresh(15000)) {
                const std::string text = "seed " + std::to_string(seed) + " (" + watch.toStdString() +
                                         "), round " + std::to_string(round) +
                                         ": the index differs from a fresh walk after\n" + changer.log() +
                                         difference(rig.freshWalk(), rig.records()) +
                                         "replay with TROVANDER_SEED=" + std::to_string(seed);
                QFAIL(text.c_str());
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestLiveSequences)
#include "test_live_sequences.moc"
