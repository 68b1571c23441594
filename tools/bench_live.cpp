// trovander-bench live: how the index is kept current over the generated tree. The time to set up the watches
// against a full rebuild's, how long a change takes to be found by a search (median and 99th percentile),
// the processor time used while nothing changes, the catch-up at start, another user's cheap changes in a
// large folder, and a large folder moved in.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench.h"
#include "bench_tree.h"
#include "indexer/LiveIndex.h"
#include "platform/DriveProbe.h"
#include "platform/FolderReader.h"
#include "platform/FolderWatch.h"
#include "platform/WorkPool.h"
#include "search/ResultRows.h"
#include "service/IndexService.h"
#include "store/IndexStore.h"
#include "store/StoreTesting.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Processor time of the whole process (every thread), in milliseconds.
double cpuMs() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Resident memory now, in bytes.
double residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(::sysconf(_SC_PAGESIZE));
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[at];
}

// Runs the event loop until done, sleeping between two looks: a loop that spun would take a core from the
// threads being timed.
// False when done() is still false after timeoutMs (negative: no limit).
bool waitUntil(const std::function<bool()>& done, int timeoutMs = -1) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!done()) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}

// Makes count empty files named prefix<n> in folder.
void makeEmptyFiles(const std::string& folder, const std::string& prefix, int count) {
    for (int n = 0; n < count; ++n) {
        const std::string path = folder + "/" + prefix + std::to_string(n);
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
    }
}

// A change not in the search this long after it is counted as missed (a folder past the watch budget is
// caught by the next Scan only), and left out of the times.
constexpr int kMissedAfterMs = 3000;

}  // namespace

int runLiveBench(int argc, char** argv) {
    using namespace trovander;
    namespace fs = std::filesystem;
    uint64_t entries = 1000000;
    std::string treeDir;
    int changes = 1000, idleSeconds = 10, runs = 3;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--entries" && i + 1 < argc) entries = std::strtoull(argv[++i], nullptr, 10);
        if (a == "--tree" && i + 1 < argc) treeDir = argv[++i];
        if (a == "--changes" && i + 1 < argc) changes = std::max(2, std::atoi(argv[++i]));
        if (a == "--idle-s" && i + 1 < argc) idleSeconds = std::max(1, std::atoi(argv[++i]));
        if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    }
    const bench::TreeInfo tree = bench::obtainTree(treeDir, entries);
    const fs::path work = fs::temp_directory_path() / ("trovander-bench-live-" + std::to_string(::getpid()));
    fs::create_directories(work);
    const std::string dbPath = (work / "Main.mdb").string();
    IndexStore::createEmpty(dbPath);
    auto store = IndexStore::open(dbPath);
    WorkPool pool;
    auto service = std::make_unique<IndexService>(*store, &pool);
    service->loadNames();
    const auto drives = makeListDriveProbe({tree.root});
    const auto folders = makeSystemFolderReader();
    QObject asker;

    auto rebuildOnce = [&] {
        bool ended = false;
        RebuildEvents events;
        events.finished = [&](const RebuildAnswer&) { ended = true; };
        // Without folder times every folder is read: the rebuild the set-up is measured against is a full
        // one.
        service->runAndWait([](IndexStore& index) {
            IndexStoreTesting::dropTable(index, IndexStoreTesting::Table::FolderTimes);
        });
        const auto start = Clock::now();
        service->rebuild(
            *drives, *folders, [] { return QDateTime::currentDateTime(); }, &asker, events);
        waitUntil([&] { return ended; });
        return secondsSince(start);
    };

    // Warm: the tree's folders are in the cache for every timed step.
    bench::timeCommand({"find", tree.root, "-printf", ""});
    std::vector<double> full;
    full.push_back(rebuildOnce());

    // The first set-up: no watch yet on any folder. The names are in memory first, as in the program a
    // while after its start, so that their read is neither timed nor counted here.
    waitUntil([&] { return service->namesSettled(); });
    const double rssBefore = residentBytes();
    auto start = Clock::now();
    service->startLive(makeSystemFolderWatch(), makeSystemFolderReader());
    waitUntil(
        [&] { return service->liveCoverage().settingUp == false && service->liveCoverage().folders > 0; });
    const double firstSetUp = secondsSince(start);
    const double rssAfter = residentBytes();
    const LiveCoverage coverage = service->liveCoverage();
    std::fprintf(stderr, "set-up: %.3f s for %llu folders (%llu watched)\n", firstSetUp,
                 static_cast<unsigned long long>(coverage.folders),
                 static_cast<unsigned long long>(coverage.watched));

    // Rebuilds with the watches on, alternated with the set-up each one is followed by.
    std::vector<double> again;
    for (int run = 0; run < runs; ++run) {
        full.push_back(rebuildOnce());
        start = Clock::now();
        service->waitLiveSettled();
        again.push_back(secondsSince(start));
        std::fprintf(stderr, "run %d: rebuild %.3f s, set-up after it %.3f s\n", run + 1, full.back(),
                     again.back());
    }
    waitUntil([&] { return service->namesSettled(); });

    // Changes, one at a time: a file made in a folder picked at random, then removed; each timed from the
    // change on disk to the first search that shows it (or no longer shows it).
    std::vector<std::string> dirs;
    for (auto it = fs::recursive_directory_iterator(tree.root); it != fs::recursive_directory_iterator();
         ++it)
        if (it->is_directory() && !it->is_symlink()) dirs.push_back(it->path().string());
    std::mt19937 rng(20261213);
    std::vector<double> latencyMs;
    size_t missed = 0;
    auto searchHas = [&](const std::string& folder, const std::string& name) {
        std::optional<SearchAnswer> answer;
        service->search(QString::fromStdString(name), &asker, {},
                        [&](SearchAnswer a) { answer = std::move(a); });
        waitUntil([&] { return answer.has_value(); });
        for (size_t r = 0; r < answer->rows.size(); ++r)
            if (answer->rows.name(r) == name && answer->rows.folder(r) == folder) return true;
        return false;
    };
    for (int i = 0; i + 1 < changes; i += 2) {
        const std::string& folder = dirs[rng() % dirs.size()];
        const std::string name = "zqlive" + std::to_string(i) + "x.txt";
        const std::string path = folder + "/" + name;
        start = Clock::now();
        std::ofstream(path).put('x');
        if (waitUntil([&] { return searchHas(folder, name); }, kMissedAfterMs))
            latencyMs.push_back(secondsSince(start) * 1e3);
        else
            ++missed;
        start = Clock::now();
        fs::remove(path);
        if (waitUntil([&] { return !searchHas(folder, name); }, kMissedAfterMs))
            latencyMs.push_back(secondsSince(start) * 1e3);
        else
            ++missed;
    }

    // The system's own cost of a watch, over the same folders in a watch of its own (as many as the program
    // took): what the set-up is to be measured against.
    double addOnlyUs = 0;
    {
        service->waitLiveSettled();
        const auto bare = makeSystemFolderWatch();
        const size_t count = std::min<size_t>(dirs.size(), coverage.watched);
        start = Clock::now();
        for (size_t i = 0; bare && i < count; ++i) bare->add(dirs[i]);
        addOnlyUs = count ? secondsSince(start) * 1e6 / double(count) : 0;
    }

    // Nothing changes: what the process spends meanwhile.
    service->waitLiveSettled();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double cpuStart = cpuMs();
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    const double idleMs = cpuMs() - cpuStart;

    // Closed, 1 % of the folders changed (a file made in each), started again: the time until the index is
    // current, every folder watched and every changed folder read again.
    service->waitLiveSettled();
    service.reset();
    std::shuffle(dirs.begin(), dirs.end(), rng);
    const size_t changedWhileClosed = std::max<size_t>(1, dirs.size() / 100);
    std::vector<std::string> madeWhileClosed;
    for (size_t i = 0; i < changedWhileClosed; ++i) {
        madeWhileClosed.push_back(dirs[i] + "/zqclosed" + std::to_string(i) + "x.txt");
        std::ofstream(madeWhileClosed.back()).put('x');
    }
    std::fprintf(stderr, "catch-up: started, %zu folders changed while closed\n", changedWhileClosed);
    start = Clock::now();
    service = std::make_unique<IndexService>(*store, &pool);
    service->loadNames();
    service->startLive(makeSystemFolderWatch(), makeSystemFolderReader());
    waitUntil([&] { return service->liveCoverage().complete(); }, 600000);
    const double catchUp = secondsSince(start);
    const bool caughtUp = searchHas(fs::path(madeWhileClosed.front()).parent_path().string(),
                                    fs::path(madeWhileClosed.front()).filename().string());
    for (const std::string& made : madeWhileClosed) fs::remove(made);
    std::fprintf(stderr, "catch-up: %.3f s for %zu folders changed while closed (%s)\n", catchUp,
                 changedWhileClosed, caughtUp ? "found" : "NOT FOUND");

    // Another user's cheap changes in a large folder: a file made and removed every 50 ms for 10 s in a
    // folder of 200,000 files, on an index of the whole tree; the processor time the program spends on them.
    // Then 400,000 files moved into a watched folder from one that is not indexed: the time from the last
    // move until the index holds them all, against a full rebuild of a tree of those files alone.
    service->waitLiveSettled();
    service.reset();
    const fs::path amplify = work / "amplify";
    const fs::path big = amplify / "big", into = amplify / "into", outside = work / "outside";
    fs::create_directories(big);
    fs::create_directories(into);
    fs::create_directories(outside);
    makeEmptyFiles(big.string(), "zqbig", 200000);
    makeEmptyFiles(outside.string(), "zqmove", 400000);
    const std::string ampPath = (work / "Amplify.mdb").string();
    IndexStore::createEmpty(ampPath);
    auto ampStore = IndexStore::open(ampPath);
    auto ampService = std::make_unique<IndexService>(*ampStore, &pool);
    ampService->loadNames();
    const auto ampDrives = makeListDriveProbe({tree.root, amplify.string()});
    {
        bool ended = false;
        RebuildEvents events;
        events.finished = [&](const RebuildAnswer&) { ended = true; };
        ampService->rebuild(
            *ampDrives, *folders, [] { return QDateTime::currentDateTime(); }, &asker, events);
        waitUntil([&] { return ended; });
    }
    waitUntil([&] { return ampService->namesSettled(); });
    ampService->startLive(makeSystemFolderWatch(), makeSystemFolderReader());
    ampService->waitLiveSettled();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    constexpr int kAmplifySeconds = 10;
    const double ampCpuStart = cpuMs();
    const auto ampStart = Clock::now();
    for (int i = 0; secondsSince(ampStart) < kAmplifySeconds; ++i) {
        const std::string made = (big / ("zqcheap" + std::to_string(i))).string();
        const int fd = ::open(made.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
        ::unlink(made.c_str());
        std::this_thread::sleep_until(ampStart + std::chrono::milliseconds(50) * (i + 1));
    }
    const double ampSeconds = secondsSince(ampStart);
    const double amplifyPct = (cpuMs() - ampCpuStart) / (ampSeconds * 1e3) * 100.0;
    ampService->waitLiveSettled();

    const auto moveStart = Clock::now();
    for (int i = 0; i < 400000; ++i) {
        const std::string name = "zqmove" + std::to_string(i);
        ::rename((outside / name).c_str(), (into / name).c_str());
    }
    const double moveSeconds = secondsSince(moveStart);
    std::fprintf(stderr, "moved in: the last file moved\n");
    const auto caughtStart = Clock::now();
    ampService->waitLiveSettled();
    const double moveInSeconds = secondsSince(caughtStart);
    uint64_t movedIn = 0;
    ampService->runAndWait([&](IndexStore& index) {
        index.searchFilesEach("zqmove%", [&](const IndexRecord& r) {
            if (r.folder == into.string()) ++movedIn;
        });
    });
    ampService.reset();
    ampStore.reset();
    double moveRebuild = 0;
    {
        const std::string alonePath = (work / "MovedAlone.mdb").string();
        IndexStore::createEmpty(alonePath);
        auto aloneStore = IndexStore::open(alonePath);
        auto aloneService = std::make_unique<IndexService>(*aloneStore, &pool);
        const auto aloneDrives = makeListDriveProbe({into.string()});
        bool ended = false;
        RebuildEvents events;
        events.finished = [&](const RebuildAnswer&) { ended = true; };
        const auto rebuildStart = Clock::now();
        aloneService->rebuild(
            *aloneDrives, *folders, [] { return QDateTime::currentDateTime(); }, &asker, events);
        waitUntil([&] { return ended; });
        moveRebuild = secondsSince(rebuildStart);
    }
    std::fprintf(stderr, "moved in: 400000 files moved in %.3f s, caught up %.3f s after (%llu indexed)\n",
                 moveSeconds, moveInSeconds, static_cast<unsigned long long>(movedIn));

    const double fullMedian = bench::median(full);
    const double perFolderUs = coverage.folders ? firstSetUp * 1e6 / double(coverage.folders) : 0;
    const double bytesPerFolder = coverage.watched ? (rssAfter - rssBefore) / double(coverage.watched) : 0;
    std::printf(
        "live folders=%llu watched=%llu setup_s=%.3f setup_us_per_folder=%.2f add_only_us_per_folder=%.2f "
        "resetup_s=%.3f full_rebuild_s=%.3f "
        "ratio_setup=%.2f change_median_ms=%.1f change_p99_ms=%.1f changes=%zu missed=%zu idle_cpu_ms=%.1f "
        "idle_s=%d "
        "rss_bytes_per_watched_folder=%.0f live_bytes_per_watched_folder=%.0f catchup_s=%.3f "
        "ratio_catchup=%.2f caught_up=%s amplify_cpu_pct=%.1f movein_s=%.3f movein_rebuild_s=%.3f "
        "movein_ratio=%.2f movein_found=%llu\n",
        static_cast<unsigned long long>(coverage.folders), static_cast<unsigned long long>(coverage.watched),
        firstSetUp, perFolderUs, addOnlyUs, bench::median(again), fullMedian, firstSetUp / fullMedian,
        percentile(latencyMs, 0.5), percentile(latencyMs, 0.99), latencyMs.size(), missed, idleMs,
        idleSeconds, bytesPerFolder,
        coverage.watched ? double(coverage.bytes) / double(coverage.watched) : 0.0, catchUp,
        catchUp / fullMedian, caughtUp ? "yes" : "no", amplifyPct, moveInSeconds, moveRebuild,
        moveRebuild > 0 ? moveInSeconds / moveRebuild : 0.0, static_cast<unsigned long long>(movedIn));
    service.reset();
    store.reset();
    fs::remove_all(work);
    return 0;
}
