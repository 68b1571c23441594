// trovander-bench cli [--entries N] [--tree DIR] [--text T] [--runs K]
// Times trovander-search, process start included, over an index of the generated tree, alternated with
// plocate -i over a plocate database of the same tree: once asked of a running copy (the index service and
// the instance socket in this process, its names in memory), once with nobody running, where the tool opens
// the index and derives its key itself.
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench.h"
#include "bench_tree.h"
#include "platform/WorkPool.h"
#include "search/Search.h"
#include "service/IndexService.h"
#include "store/IndexStore.h"
#include "ui/SingleInstance.h"

namespace {

using Clock = std::chrono::steady_clock;

struct CliOptions {
    uint64_t entries = 1000000;
    std::string treeDir;
    std::string text = trovander::bench::kSelectiveWord;
    int runs = 21;
};

CliOptions parse(int argc, char** argv) {
    CliOptions o;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--entries" && i + 1 < argc)
            o.entries = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--tree" && i + 1 < argc)
            o.treeDir = argv[++i];
        else if (a == "--text" && i + 1 < argc)
            o.text = argv[++i];
        else if (a == "--runs" && i + 1 < argc)
            o.runs = std::max(1, std::atoi(argv[++i]));
    }
    return o;
}

struct Timed {
    double ms = -1;
    long long lines = 0;
};

// Runs a program to its end while this thread's event loop goes on (the running copy in this process
// answers from it), counting the lines it prints; wall time from the start to the end, in milliseconds.
// posix_spawn (no copy of this process's pages, large with the names in memory) and a pidfd that wakes
// the event loop when the child ends keep the harness's own cost out of both sides' times.
Timed runWhileServing(const std::vector<std::string>& argv) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return {};
    }
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    Timed t;
    bool ended = false;
    {
        QSocketNotifier endNotice(pidfd, QSocketNotifier::Read);
        QSocketNotifier outNotice(out[0], QSocketNotifier::Read);
        QObject::connect(&endNotice, &QSocketNotifier::activated, [&] { ended = true; });
        QObject::connect(&outNotice, &QSocketNotifier::activated, [&] {
            char buffer[1 << 16];
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n > 0)
                t.lines += std::count(buffer, buffer + n, '\n');
            else
                outNotice.setEnabled(false);
        });
        while (!ended && pidfd >= 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    t.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    char buffer[1 << 16];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        t.lines += std::count(buffer, buffer + n, '\n');
    ::close(out[0]);
    if (pidfd >= 0) ::close(pidfd);
    // plocate and the tool say "nothing found" with 1; that is still an answer.
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return {};
    return t;
}

std::string toolsDir() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("tools") : self.parent_path().string();
}

}  // namespace

int runCliBench(int argc, char** argv) {
    using namespace trovander;
    namespace fs = std::filesystem;
    const CliOptions o = parse(argc, argv);
    if (!bench::haveProgram("plocate") || !bench::haveProgram("updatedb")) {
        std::fprintf(stderr,
                     "trovander-bench cli: plocate and updatedb are needed (apt-get install plocate)\n");
        return 1;
    }
    const bench::TreeInfo tree = bench::obtainTree(o.treeDir, o.entries);
    const fs::path work = fs::temp_directory_path() / ("trovander-bench-cli-" + std::to_string(::getpid()));
    fs::create_directories(work);
    const std::string dbPath = (work / "Main.mdb").string();
    const std::string plocateDb = (work / "plocate.db").string();
    IndexStore::createEmpty(dbPath);
    const std::string search = toolsDir() + "/trovander-search";
    if (bench::timeCommand({toolsDir() + "/trovander-index", dbPath, tree.root}) < 0 ||
        bench::timeCommand({"updatedb", "-U", tree.root, "-o", plocateDb, "--prunepaths", "", "--prunefs", "",
                            "--prunenames", "", "-l", "no"}) < 0) {
        std::fprintf(stderr, "trovander-bench cli: the index or the plocate database could not be made\n");
        fs::remove_all(work);
        return 1;
    }
    const std::vector<std::string> ours = {search, "--index", dbPath, o.text};
    const std::vector<std::string> theirs = {"plocate", "-i", "-d", plocateDb, o.text};

    // Alternated, one of each per run, after one of each to warm the cache.
    auto alternate = [&](std::vector<double>& a, std::vector<double>& b, long long& linesA,
                         long long& linesB) {
        runWhileServing(ours);
        runWhileServing(theirs);
        for (int run = 0; run < o.runs; ++run) {
            const Timed x = runWhileServing(ours);
            const Timed y = runWhileServing(theirs);
            if (x.ms < 0 || y.ms < 0) return false;
            a.push_back(x.ms);
            b.push_back(y.ms);
            linesA = x.lines;
            linesB = y.lines;
        }
        return true;
    };

    std::vector<double> alone, plocateAlone, running, plocateRunning;
    double memoryMs = -1;
    long long hitsAlone = 0, hitsRunning = 0, hitsPlocate = 0;
    bool ok = alternate(alone, plocateAlone, hitsAlone, hitsPlocate);
    {
        // The running copy, as main() makes it: the index service with its names in memory, and the socket.
        auto store = IndexStore::open(dbPath);
        WorkPool pool;
        IndexService service(*store, &pool);
        SingleInstance instance(dbPath, [] {});
        instance.answerSearches(&service);
        service.loadNames();
        const auto start = Clock::now();
        while (!service.namesLoaded() && Clock::now() - start < std::chrono::seconds(60))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // The running copy's own share: the search over its names in memory, without process or socket.
        std::vector<double> inMemory;
        for (int run = 0; run < o.runs && service.namesLoaded(); ++run) {
            const auto begin = Clock::now();
            service.runAndWait([&](IndexStore& index) {
                ResultRows rows;
                readSearchTexts(&index, {o.text}, rows);
            });
            inMemory.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
        }
        memoryMs = bench::median(inMemory);
        ok = ok && instance.outcome() == SingleInstance::Outcome::First && service.namesLoaded() &&
             alternate(running, plocateRunning, hitsRunning, hitsPlocate);
        instance.answerSearches(nullptr);
    }
    fs::remove_all(work);
    if (!ok) {
        std::fprintf(stderr, "trovander-bench cli: a run failed\n");
        return 1;
    }
    const double mAlone = bench::median(alone), mRunning = bench::median(running);
    const double pAlone = bench::median(plocateAlone), pRunning = bench::median(plocateRunning);
    std::printf("tree %s: %llu entries; text \"%s\"; %d runs each, alternated\n", tree.root.c_str(),
                static_cast<unsigned long long>(tree.entries), o.text.c_str(), o.runs);
    std::printf(
        "running program: trovander-search median %.1f ms (%lld hits), plocate -i %.1f ms (%lld hits)\n",
        mRunning, hitsRunning, pRunning, hitsPlocate);
    std::printf("  of which the running program's search of its names in memory: median %.1f ms\n", memoryMs);
    std::printf("no running program: trovander-search median %.1f ms (%lld hits), plocate -i %.1f ms\n",
                mAlone, hitsAlone, pAlone);
    std::printf(
        "cli entries=%llu running_ms=%.1f running_ratio=%.2f alone_ms=%.1f alone_ratio=%.2f "
        "plocate_ms=%.1f\n",
        static_cast<unsigned long long>(tree.entries), mRunning, mRunning / pRunning, mAlone, mAlone / pAlone,
        (pRunning + pAlone) / 2);
    return 0;
}
