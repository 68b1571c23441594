// trovander-bench churn: while the index is kept current over the generated tree, other programs make and
// remove a deep chain of folders and many files, then a Scan runs. Whether the file gives its free space
// back (its size against a fresh rebuild's), whether the memory comes back (resident memory after against
// before), and how long a search waits meanwhile (median and 99th percentile).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench.h"
#include "bench_tree.h"
#include "indexer/Rebuild.h"
#include "platform/DriveProbe.h"
#include "platform/FolderReader.h"
#include "platform/FolderWatch.h"
#include "platform/WorkPool.h"
#include "search/ResultRows.h"
#include "service/IndexService.h"
#include "store/IndexStore.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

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

// Runs the event loop until done, sleeping between two looks so as not to take a core from the threads
// being measured.
void waitUntil(const std::function<bool()>& done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!done()) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

// A chain of `depth` folders below dir, each made from an open parent: the whole path is far longer than
// any path the system takes at once.
bool makeChain(const std::string& dir, int depth) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; fd >= 0 && level < depth; ++level) {
        if (::mkdirat(fd, "c", 0700) != 0) break;
        const int below = ::openat(fd, "c", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = below;
        if (level + 1 == depth) {
            ::close(fd);
            return true;
        }
    }
    if (fd >= 0) ::close(fd);
    return false;
}

// `count` empty files in folders of a thousand below dir.
bool makeFiles(const std::string& dir, int count) {
    for (int folder = 0; folder * 1000 < count; ++folder) {
        const std::string path = dir + "/f" + std::to_string(folder);
        if (::mkdir(path.c_str(), 0700) != 0) return false;
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        for (int i = folder * 1000; i < std::min(count, (folder + 1) * 1000); ++i) {
            const std::string name = "churned file " + std::to_string(i) + ".txt";
            const int file = ::openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (file >= 0) ::close(file);
        }
        ::close(fd);
    }
    return true;
}

// rm copes with a chain deeper than a path may be long.
bool removeTree(const std::string& path) { return trovander::bench::timeCommand({"rm", "-rf", path}) >= 0; }

}  // namespace

int runChurnBench(int argc, char** argv) {
    using namespace trovander;
    namespace fs = std::filesystem;
    uint64_t entries = 100000;
    std::string treeDir;
    int depth = 20000, files = 200000;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--entries" && i + 1 < argc) entries = std::strtoull(argv[++i], nullptr, 10);
        if (a == "--tree" && i + 1 < argc) treeDir = argv[++i];
        if (a == "--depth" && i + 1 < argc) depth = std::max(1, std::atoi(argv[++i]));
        if (a == "--files" && i + 1 < argc) files = std::max(1, std::atoi(argv[++i]));
    }
    const bench::TreeInfo tree = bench::obtainTree(treeDir, entries);
    const fs::path work = fs::temp_directory_path() / ("trovander-bench-churn-" + std::to_string(::getpid()));
    fs::create_directories(work);
    // The churn happens inside the watched tree, in a folder of its own that goes again at the end.
    const std::string churn = tree.root + "/zz churn " + std::to_string(::getpid());
    removeTree(churn);
    fs::create_directories(churn);
    // A file each search finds: the search's own work stays small, what is timed is its wait.
    std::ofstream(churn + "/zqchurnprobe.txt").put('x');
    const std::string dbPath = (work / "Main.mdb").string();
    IndexStore::createEmpty(dbPath);
    auto store = IndexStore::open(dbPath);
    WorkPool pool;
    auto service = std::make_unique<IndexService>(*store, &pool);
    service->loadNames();
    const auto drives = makeListDriveProbe({tree.root});
    const auto folders = makeSystemFolderReader();
    QObject asker;
    auto scanOnce = [&] {
        bool ended = false;
        RebuildEvents events;
        events.finished = [&](const RebuildAnswer&) { ended = true; };
        const auto start = Clock::now();
        service->rebuild(
            *drives, *folders, [] { return QDateTime::currentDateTime(); }, &asker, events);
        waitUntil([&] { return ended; });
        return secondsSince(start);
    };
    auto fileSize = [](const std::string& path) {
        std::error_code error;
        const auto size = fs::file_size(path, error);
        return error ? 0.0 : double(size);
    };

    bench::timeCommand({"find", tree.root, "-printf", ""});
    // Folder times are kept only when older than 3 s: the Scan after the churn must find some.
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    scanOnce();
    waitUntil([&] { return service->namesSettled(); });
    service->startLive(makeSystemFolderWatch(), makeSystemFolderReader());
    service->waitLiveSettled();
    waitUntil([&] { return service->namesSettled(); });
    const double sizeBefore = fileSize(dbPath);
    const double rssBefore = residentBytes();

    // The churn on a thread of its own, as another program's would be; searches meanwhile, one after
    // another, each timed from asking to the answer.
    std::atomic<bool> churning{true};
    bool churned = true;
    const auto churnStart = Clock::now();
    std::thread other([&] {
        churned = ::mkdir((churn + "/chain").c_str(), 0700) == 0 && makeChain(churn + "/chain", depth) &&
                  ::mkdir((churn + "/files").c_str(), 0700) == 0 && makeFiles(churn + "/files", files);
        churned = removeTree(churn + "/chain") && removeTree(churn + "/files") && churned;
        churning = false;
    });
    std::vector<double> latencyMs;
    double rssPeak = rssBefore;
    size_t notFound = 0;
    auto searchOnce = [&] {
        std::optional<SearchAnswer> answer;
        const auto start = Clock::now();
        service->search(QStringLiteral("zqchurnprobe"), &asker, {},
                        [&](SearchAnswer a) { answer = std::move(a); });
        waitUntil([&] { return answer.has_value(); });
        latencyMs.push_back(secondsSince(start) * 1e3);
        if (answer->rows.size() != 1) ++notFound;
        rssPeak = std::max(rssPeak, residentBytes());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    while (churning) searchOnce();
    other.join();
    const double churnSeconds = secondsSince(churnStart);
    // Until the live index has taken every change in: the burst is part of what the searches wait behind.
    // The coverage, as the service last reported it, says when folders are still being read again.
    const auto settleStart = Clock::now();
    while (service->liveCoverage().rereading > 0) searchOnce();
    service->waitLiveSettled();
    const double settleSeconds = secondsSince(settleStart);
    waitUntil([&] { return service->namesSettled(); });
    const double sizeAfterChurn = fileSize(dbPath);
    const double rssAfterChurn = residentBytes();

    const double scanSeconds = scanOnce();
    service->waitLiveSettled();
    waitUntil([&] { return service->namesSettled(); });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double sizeAfterScan = fileSize(dbPath);
    const double rssAfter = residentBytes();

    // A fresh rebuild of the same tree into a file of its own, on a store of this thread's.
    const std::string freshPath = (work / "Fresh.mdb").string();
    IndexStore::createEmpty(freshPath);
    {
        auto fresh = IndexStore::open(freshPath);
        Rebuild rebuild(*fresh, *drives, *folders, [] { return QDateTime::currentDateTime(); });
        rebuild.setReadEverything(true);
        RebuildReport quiet;
        rebuild.run(quiet);
    }
    const double sizeFresh = fileSize(freshPath);

    std::printf(
        "churn depth=%d files=%d churned=%s churn_s=%.1f settle_s=%.1f scan_s=%.2f size_before=%.0f "
        "size_after_churn=%.0f size_after_scan=%.0f size_fresh=%.0f ratio_size=%.2f rss_before=%.0f "
        "rss_peak=%.0f rss_after_churn=%.0f rss_after=%.0f ratio_rss=%.2f search_median_ms=%.1f "
        "search_p99_ms=%.1f searches=%zu not_found=%zu\n",
        depth, files, churned ? "yes" : "no", churnSeconds, settleSeconds, scanSeconds, sizeBefore,
        sizeAfterChurn, sizeAfterScan, sizeFresh, sizeFresh > 0 ? sizeAfterScan / sizeFresh : 0.0, rssBefore,
        rssPeak, rssAfterChurn, rssAfter, rssBefore > 0 ? rssAfter / rssBefore : 0.0,
        percentile(latencyMs, 0.5), percentile(latencyMs, 0.99), latencyMs.size(), notFound);
    service.reset();
    store.reset();
    removeTree(churn);
    fs::remove_all(work);
    return churned ? 0 : 1;
}
