// trovander-bench rebuild [--entries N] [--tree DIR] [--runs K] [--no-progress]
// trovander-bench rescan  [--entries N] [--tree DIR] [--runs K]
// trovander-bench search  [--entries N] [--tree DIR] [--pattern P]...  (--entries without --tree: the engine
//                         alone over N records written straight into an index)
// trovander-bench deep    [--depth N]... [--runs K]
// trovander-bench open    [--runs K]
// trovander-bench live    [--entries N] [--tree DIR] [--changes K] [--idle-s S] [--runs K]
// trovander-bench cli     [--entries N] [--tree DIR] [--text T] [--runs K]
// trovander-bench churn   [--entries N] [--tree DIR] [--depth D] [--files F]
#include "bench.h"

#include <sys/stat.h>

#include <QApplication>
#include <QLabel>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "bench_tree.h"
#include "indexer/Rebuild.h"
#include "indexer/RebuildProgress.h"
#include "platform/DriveProbe.h"
#include "platform/FolderReader.h"
#include "platform/FreeMemory.h"
#include "service/IndexService.h"
#include "store/IndexStore.h"
#include "store/StoreTesting.h"
#include "ui/frmStart.h"

namespace {

struct RebuildOptions {
    uint64_t entries = 1000000;
    std::string treeDir;
    int runs = 3;
    bool progress = true;  // --no-progress: without the start window's progress display, to compare
};

RebuildOptions parse(int argc, char** argv) {
    RebuildOptions o;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--entries" && i + 1 < argc)
            o.entries = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--tree" && i + 1 < argc)
            o.treeDir = argv[++i];
        else if (a == "--runs" && i + 1 < argc)
            o.runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--no-progress")
            o.progress = false;
    }
    return o;
}

}  // namespace

int runRebuildBench(int argc, char** argv) {
    using namespace trovander;
    namespace fs = std::filesystem;
    const RebuildOptions o = parse(argc, argv);
    const bench::TreeInfo tree = bench::obtainTree(o.treeDir, o.entries);

    const fs::path work = fs::temp_directory_path() / ("trovander-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    const std::string dbPath = (work / "Main.mdb").string();
    IndexStore::createEmpty(dbPath);
    auto store = IndexStore::open(dbPath);

    // The progress label the start window shows, updated as the program does: the rebuild runs on the
    // index service's thread and its events come to this thread's event loop.
    QLabel label;
    label.resize(481, 65);
    label.show();
    // The start window's count and time, redrawn as it does.
    QLabel progressLabel;
    progressLabel.show();
    RebuildProgress shown;
    const auto drives = makeListDriveProbe({tree.root});
    const auto folders = makeSystemFolderReader();
    auto service = std::make_unique<IndexService>(*store);
    QObject asker;

    auto rebuildOnce = [&] {
        RebuildEvents events;
        events.walkBegins = [&] { shown.start(); };
        events.driveBegins = [&](const std::string& drive) { label.setText(scanningCaption(drive)); };
        events.progress = [&](uint64_t records) {
            if (o.progress && shown.due()) progressLabel.setText(shown.text(records));
        };
        bool ended = false;
        events.finished = [&](const RebuildAnswer&) { ended = true; };
        // Without folder times every folder is read, as a first Scan does: the rebuild measured is a full
        // one (trovander-bench rescan measures the Scan that reads only the changed folders).
        service->runAndWait([](IndexStore& index) {
            IndexStoreTesting::dropTable(index, IndexStoreTesting::Table::FolderTimes);
        });
        const auto start = std::chrono::steady_clock::now();
        service->rebuild(
            *drives, *folders, [] { return QDateTime::currentDateTime(); }, &asker, events);
        while (!ended) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };

    const bool haveUpdatedb = bench::haveProgram("updatedb");
    const std::string plocateDb = (work / "plocate.db").string();
    const std::vector<std::string> findCmd = {"find", tree.root, "-printf", "%h %f %y\\n"};
    const std::vector<std::string> updatedbCmd = {
        "updatedb", "-U",           tree.root, "-o", plocateDb, "--prunepaths", "", "--prunefs",
        "",         "--prunenames", "",        "-l", "no"};
    // Warm the cache and fill the index once, so that every timed rebuild also clears a full index.
    bench::timeCommand(findCmd);
    rebuildOnce();

    std::vector<double> ours, find, updatedb;
    for (int run = 0; run < o.runs; ++run) {
        find.push_back(bench::timeCommand(findCmd));
        if (haveUpdatedb) updatedb.push_back(bench::timeCommand(updatedbCmd));
        ours.push_back(rebuildOnce());
        std::fprintf(stderr, "run %d: trovander %.3f s, find %.3f s, updatedb %.3f s\n", run + 1, ours.back(),
                     find.back(), haveUpdatedb ? updatedb.back() : -1.0);
    }
    const double m = bench::median(ours), mf = bench::median(find);
    const double mu = haveUpdatedb ? bench::median(updatedb) : -1;
    service.reset();
    store.reset();
    struct stat st {};
    ::stat(dbPath.c_str(), &st);
    const double bytesPerEntry =
        tree.entries ? static_cast<double>(st.st_size) / static_cast<double>(tree.entries) : 0;

    std::printf("tree %s: %llu entries\n", tree.root.c_str(), static_cast<unsigned long long>(tree.entries));
    std::printf("trovander rebuild: median %.3f s of %d, %.0f entries/s\n", m, o.runs,
                static_cast<double>(tree.entries) / m);
    std::printf("find -printf:      median %.3f s, ratio %.2f\n", mf, m / mf);
    if (haveUpdatedb)
        std::printf("plocate updatedb:  median %.3f s, ratio %.2f\n", mu, m / mu);
    else
        std::printf("plocate updatedb:  not installed\n");
    // After the last rebuild, with the store closed: what the file takes at rest.
    std::printf("database: %lld bytes, %.1f bytes per entry at rest\n", static_cast<long long>(st.st_size),
                bytesPerEntry);
    std::printf(
        "rebuild entries=%llu median_s=%.3f find_s=%.3f updatedb_s=%s ratio_find=%.2f ratio_updatedb=%s "
        "bytes_at_rest_per_entry=%.1f\n",
        static_cast<unsigned long long>(tree.entries), m, mf,
        haveUpdatedb ? std::to_string(mu).c_str() : "na", m / mf,
        haveUpdatedb ? std::to_string(m / mu).c_str() : "na", bytesPerEntry);
    fs::remove_all(work);
    return 0;
}

namespace {

double longestHandler = 0, longestHandlerCpu = 0;
std::string longestWhat;

// The processor time this thread has used, in milliseconds: time the system gave other threads is not in it.
double threadCpuMs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Times every event the window thread is given at the outermost level: an event sent from inside a
// handler is part of that handler's time.
class TimedApplication : public QApplication {
  public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_ > 0 || QThread::currentThread() != thread()) return QApplication::notify(receiver, event);
        ++depth_;
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuMs();
        // The receiver may go while its event is handled (a deferred delete): its name is taken first.
        const QMetaObject* meta = receiver->metaObject();
        const bool taken = QApplication::notify(receiver, event);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const double cpuMs = threadCpuMs() - cpuStart;
        --depth_;
        longestHandlerCpu = std::max(longestHandlerCpu, cpuMs);
        if (ms > longestHandler) {
            longestHandler = ms;
            longestWhat =
                std::string(meta->className()) + " event " + std::to_string(static_cast<int>(event->type()));
        }
        return taken;
    }

  private:
    int depth_ = 0;
};

}  // namespace

double trovander::bench::longestHandlerMs() { return longestHandler; }
double trovander::bench::longestHandlerCpuMs() { return longestHandlerCpu; }
std::string trovander::bench::longestHandlerWhat() { return longestWhat; }
void trovander::bench::resetLongestHandler() {
    longestHandler = 0;
    longestHandlerCpu = 0;
    longestWhat.clear();
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the program does: its memory is measured as it runs.
    trovander::returnLargeBlocksWhenFreed();
    TimedApplication app(argc, argv);
    const bool known =
        argc >= 2 && (std::strcmp(argv[1], "rebuild") == 0 || std::strcmp(argv[1], "rescan") == 0 ||
                      std::strcmp(argv[1], "search") == 0 || std::strcmp(argv[1], "deep") == 0 ||
                      std::strcmp(argv[1], "open") == 0 || std::strcmp(argv[1], "live") == 0 ||
                      std::strcmp(argv[1], "cli") == 0 || std::strcmp(argv[1], "churn") == 0);
    if (!known) {
        std::fprintf(
            stderr,
            "usage: trovander-bench rebuild [--entries N] [--tree DIR] [--runs K]\n"
            "       trovander-bench rescan [--entries N] [--tree DIR] [--runs K]\n"
            "       trovander-bench search [--entries N] [--tree DIR] [--pattern P]...\n"
            "       trovander-bench deep [--depth N]... [--runs K]\n"
            "       trovander-bench open [--runs K]\n"
            "       trovander-bench live [--entries N] [--tree DIR] [--changes K] [--idle-s S] [--runs K]\n"
            "       trovander-bench cli [--entries N] [--tree DIR] [--text T] [--runs K]\n"
            "       trovander-bench churn [--entries N] [--tree DIR] [--depth D] [--files F]\n");
        return 2;
    }
    try {
        if (std::strcmp(argv[1], "rebuild") == 0) return runRebuildBench(argc - 2, argv + 2);
        if (std::strcmp(argv[1], "rescan") == 0) return runRescanBench(argc - 2, argv + 2);
        if (std::strcmp(argv[1], "deep") == 0) return runDeepBench(argc - 2, argv + 2);
        if (std::strcmp(argv[1], "open") == 0) return runOpenBench(argc - 2, argv + 2);
        if (std::strcmp(argv[1], "live") == 0) return runLiveBench(argc - 2, argv + 2);
        if (std::strcmp(argv[1], "cli") == 0) return runCliBench(argc - 2, argv + 2);
        if (std::strcmp(argv[1], "churn") == 0) return runChurnBench(argc - 2, argv + 2);
        return runSearchBench(argc - 2, argv + 2);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "trovander-bench: %s\n", e.what());
        return 1;
    }
}
