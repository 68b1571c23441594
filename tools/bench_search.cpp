// trovander-bench search [--entries N] [--tree DIR] [--pattern P]... [--runs K] [--type WORD]
// Times searches from Enter in the search box to the painted results window (rows on screen, the count
// final) and on to every size looked up, through the windows the program shows, over an index of a
// generated tree; beside them plocate -i (basename) and find -iname on that tree. Then a word typed into
// the results window's box a key at a time, each key to the painted list; the header clicks of the four
// columns over the empty search's rows; and the longest the window thread went without its event loop.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench.h"
#include "bench_tree.h"
#include "platform/ProgramEnd.h"
#include "platform/WorkPool.h"
#include "results/ResultsModel.h"
#include "search/Search.h"
#include "service/IndexService.h"
#include "store/IndexStore.h"
#include "ui/WindowSet.h"
#include "ui/frmMain.h"
#include "ui/frmResult.h"
#include "ui/frmSearching.h"

namespace {

using Clock = std::chrono::steady_clock;

struct SearchOptions {
    uint64_t entries = 1000000;
    std::string treeDir;
    std::vector<std::string> patterns;
    int runs = 5;
    // Typed into the results window's box a letter at a time: eight letters, broad at first, selective at
    // the end.
    std::string typeWord = "report_1";
};

SearchOptions parse(int argc, char** argv) {
    SearchOptions o;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--entries" && i + 1 < argc)
            o.entries = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--tree" && i + 1 < argc)
            o.treeDir = argv[++i];
        else if (a == "--pattern" && i + 1 < argc)
            o.patterns.emplace_back(argv[++i]);
        else if (a == "--runs" && i + 1 < argc)
            o.runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--type" && i + 1 < argc)
            o.typeWord = argv[++i];
    }
    return o;
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs argv without a shell and counts the NUL-terminated records it prints; -1 seconds when it failed.
struct Counted {
    double seconds = -1;
    long long records = 0;
};
Counted runCounting(const std::vector<std::string>& argv) {
    int out[2];
    if (::pipe(out) != 0) return {};
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) return {};
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(out[1], 1);
        ::dup2(null, 2);
        ::close(out[0]);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(out[1]);
    Counted c;
    char buffer[1 << 16];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        c.records += std::count(buffer, buffer + n, '\0');
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // plocate exits 1 when nothing matched; that is still an answer.
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return {};
    c.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return c;
}

// The search text as a glob over the whole name for find and plocate: "*", blank and "?" stand for any run.
std::string globOf(const std::string& text) {
    std::string glob = "*";
    for (char ch : text) glob += (ch == ' ' || ch == '?') ? '*' : ch;
    if (glob.back() != '*') glob += '*';
    return glob;
}

// Peak resident memory since the last reset, in MiB (VmHWM).
double peakResidentMb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    return trovander::bench::peakRssMb();
}
void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string toolsDir() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("tools") : self.parent_path().string();
}

// The longest time the window thread went without running its event loop, from start() on: a timer that
// asks to run every millisecond notes the largest gap between two of its runs.
class BlockWatch {
  public:
    BlockWatch() {
        timer_.setInterval(1);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    void start() {
        last_ = Clock::now();
        timer_.start();
    }
    void stop() {
        tick();
        timer_.stop();
    }
    double maxBlockMs() const { return maxMs_; }

  private:
    void tick() {
        const auto now = Clock::now();
        maxMs_ = std::max(maxMs_, std::chrono::duration<double, std::milli>(now - last_).count());
        last_ = now;
    }
    QTimer timer_;
    Clock::time_point last_;
    double maxMs_ = 0;
};

// One start of the program's windows over a freshly opened index: the page cache of the engine is empty.
class Session {
  public:
    // watch, when given, starts once the index is open: the program opens it before it has any window.
    Session(const std::string& dbPath, bool idleWarmUp, BlockWatch* watch = nullptr) {
        store_ = trovander::IndexStore::open(dbPath);
        if (watch) watch->start();
        service_ = std::make_unique<trovander::IndexService>(*store_, &pool_);
        services_.end = &end_;
        services_.index = service_.get();
        services_.pool = &pool_;
        services_.warmUpNames = idleWarmUp;
        windows_ = std::make_unique<trovander::Windows>(services_);
        windows_->main().show();
        const auto start = Clock::now();
        // The warm-up reads the index a slice at a time from the event loop: let it get through.
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        } while (!windows_->main().indexWarm() && msSince(start) < 30000);
        idleMs_ = msSince(start);
    }
    double idleMs() const { return idleMs_; }
    // Statement 6 alone, read to its end, without the look-ups and the windows. Milliseconds.
    double statementOnly(const std::string& text) {
        const auto start = Clock::now();
        service_->runAndWait([&](trovander::IndexStore& store) {
            trovander::ResultRows rows;
            trovander::readSearch(&store, trovander::namePattern(text), rows, nullptr,
                                  trovander::matchOnFor(text));
        });
        return msSince(start);
    }
    double namesMb() const { return static_cast<double>(store_->namesBytes()) / (1024.0 * 1024.0); }

    // A click on a header of the results list (counted from 1, "File Name" is 1), to the list laid out
    // again. Milliseconds.
    double sortBy(int columnFrom1) {
        trovander::frmResult& result = windows_->result();
        const auto start = Clock::now();
        result.lstResult_ColumnClick(columnFrom1);
        // The order is made off the window thread; the list shows it when it comes.
        while (result.sortRunning()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();
        return msSince(start);
    }

    // Each letter of word typed into the results window's box (emptied first), from the key to the list
    // painted with that text's rows. Milliseconds, one a letter.
    std::vector<double> type(const std::string& word) {
        trovander::frmResult& result = windows_->result();
        result.txtSearch->setText(QString());
        result.txtSearch->setFocus();
        QCoreApplication::processEvents();
        std::vector<double> times;
        for (const char letter : word) {
            const QString text(QChar::fromLatin1(letter));
            const auto start = Clock::now();
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, text);
            QCoreApplication::sendEvent(result.txtSearch, &press);
            QCoreApplication::sendEvent(result.txtSearch, &release);
            while (result.typedSearchRunning())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            QCoreApplication::processEvents();  // the list lays out and paints
            times.push_back(msSince(start));
        }
        return times;
    }
    // Waits until the look-ups of the list's rows have ended.
    void waitForLookUps() {
        while (windows_->result().lookUpsRunning())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    // Enter in the search box, then Escape on the waiting window after delayMs, to the search window back
    // and the search over. Milliseconds from the Escape; -1 when the search ended before the key came.
    double cancelAfter(const std::string& text, int delayMs) {
        trovander::frmMain& main = windows_->main();
        trovander::frmResult& result = windows_->result();
        if (result.isVisible()) result.cmdNewSearch_Click();
        main.txtSearch->setText(QString::fromStdString(text));
        QCoreApplication::processEvents();
        Clock::time_point pressed{};
        bool sent = false;
        // A timer of this call's own: when the search ends before it fires, it goes with the call, never
        // to fire later into this call's gone locals or a session that has ended.
        QTimer escapeTimer;
        escapeTimer.setSingleShot(true);
        QObject::connect(&escapeTimer, &QTimer::timeout, [&] {
            QWidget* target = windows_->searching().isVisible()
                                  ? static_cast<QWidget*>(&windows_->searching())
                                  : main.txtSearch;
            pressed = Clock::now();
            sent = true;
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &escape);
        });
        escapeTimer.start(delayMs);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(main.txtSearch, &press);
        QCoreApplication::sendEvent(main.txtSearch, &release);
        waitForAnswer();
        const double ms = msSince(pressed);
        // A search that ended first left the results window up: that run measured nothing.
        if (!sent || result.isVisible() || !main.isVisible()) {
            QCoreApplication::processEvents();
            return -1;
        }
        return ms;
    }

    // Enter in the search box to the painted results window, rows on screen and the count final. Returns
    // milliseconds; hits gets the count, allMs (when given) the time until every file was looked up.
    double search(const std::string& text, long long* hits, double* allMs = nullptr) {
        trovander::frmMain& main = windows_->main();
        trovander::frmResult& result = windows_->result();
        if (result.isVisible()) result.cmdNewSearch_Click();
        main.txtSearch->setText(QString::fromStdString(text));
        QCoreApplication::processEvents();
        const auto start = Clock::now();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(main.txtSearch, &press);
        QCoreApplication::sendEvent(main.txtSearch, &release);
        waitForAnswer();
        QCoreApplication::processEvents();  // the results window lays out and paints
        const double ms = msSince(start);
        if (hits) *hits = result.results().count();
        waitForLookUps();
        if (allMs) *allMs = msSince(start);
        return ms;
    }

  private:
    // The window thread's event loop runs until the search's answer has been shown.
    void waitForAnswer() {
        while (windows_->main().searchRunning())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    // The threads the program makes for its parallel work: the service's searches and the list's sorts.
    trovander::WorkPool pool_;
    std::unique_ptr<trovander::IndexStore> store_;
    std::unique_ptr<trovander::IndexService> service_;
    trovander::ProgramEnd end_;  // nothing here ends the program; it is there for the windows that could
    trovander::Services services_;
    std::unique_ptr<trovander::Windows> windows_;
    double idleMs_ = 0;
};

struct PatternResult {
    std::string text;
    long long hits = 0;
    double ms = -1;     // rows on screen, the count final
    double allMs = -1;  // every file looked up
    double plocateMs = -1, findMs = -1;
    long long plocateHits = -1, findHits = -1;
};

}  // namespace

int runSearchBench(int argc, char** argv) {
    using namespace trovander;
    namespace fs = std::filesystem;
    const SearchOptions o = parse(argc, argv);
    // A number of entries and no tree: records written straight into an index, the engine alone.
    const bool entriesGiven =
        std::any_of(argv, argv + argc, [](const char* a) { return std::strcmp(a, "--entries") == 0; });
    if (entriesGiven && o.treeDir.empty()) return runEngineBench(o.entries, o.runs);

    const bench::TreeInfo tree = bench::obtainTree(o.treeDir, o.entries);

    const fs::path work =
        fs::temp_directory_path() / ("trovander-bench-search-" + std::to_string(::getpid()));
    fs::create_directories(work);
    const std::string dbPath = (work / "Main.mdb").string();
    IndexStore::createEmpty(dbPath);
    // The index is built by the program's own walk in a process of its own, so this one's peak memory is the
    // searches' alone.
    std::fprintf(stderr, "indexing %s ...\n", tree.root.c_str());
    const auto indexStart = Clock::now();
    if (bench::timeCommand({toolsDir() + "/trovander-index", dbPath, tree.root}) < 0) {
        std::fprintf(stderr, "trovander-bench: trovander-index failed on %s\n", tree.root.c_str());
        fs::remove_all(work);
        return 1;
    }
    std::fprintf(stderr, "indexed in %.1f s\n", msSince(indexStart) / 1000);

    const bool havePlocate = bench::haveProgram("plocate") && bench::haveProgram("updatedb");
    const std::string plocateDb = (work / "plocate.db").string();
    if (havePlocate) {
        bench::timeCommand({"updatedb", "-U", tree.root, "-o", plocateDb, "--prunepaths", "", "--prunefs", "",
                            "--prunenames", "", "-l", "no"});
    }

    std::vector<PatternResult> results;
    auto addPattern = [&](const std::string& text) {
        PatternResult r;
        r.text = text;
        results.push_back(r);
    };
    addPattern(bench::kSelectiveWord);
    addPattern(bench::kBroadWord);
    for (const std::string& p : o.patterns) addPattern(p);
    addPattern("");
    const size_t selective = 0, broad = 1, empty = results.size() - 1;

    // First search after start-up: without and with the warm-up the search window runs in idle time.
    std::vector<double> cold, first, idle;
    for (int run = 0; run < o.runs; ++run) {
        cold.push_back(Session(dbPath, /*idleWarmUp=*/false).search(bench::kSelectiveWord, nullptr));
        Session s(dbPath, /*idleWarmUp=*/true);
        idle.push_back(s.idleMs());
        first.push_back(s.search(bench::kSelectiveWord, nullptr));
        std::fprintf(stderr, "start %d: cold first %.0f ms, idle warm-up %.0f ms, first %.1f ms\n", run + 1,
                     cold.back(), idle.back(), first.back());
    }

    // The window thread's longest block from the open index to the search window shown and warmed, and over
    // the empty searches below.
    BlockWatch startBlock;
    Session session(dbPath, /*idleWarmUp=*/true, &startBlock);
    for (int spin = 0; spin < 50; ++spin) QCoreApplication::processEvents();
    startBlock.stop();
    double emptyBlockMs = 0, emptyHandlerMs = 0, emptyHandlerCpuMs = 0;
    std::string emptyHandlerWhat;
    double emptyPeakMb = 0, runPeakMb = 0;
    for (size_t i = 0; i < results.size(); ++i) {
        PatternResult& r = results[i];
        if (i == empty) {
            runPeakMb = peakResidentMb();
            resetPeakResident();
        }
        std::vector<double> times, allTimes;
        BlockWatch block;
        if (i == empty) block.start(), bench::resetLongestHandler();
        for (int run = 0; run < o.runs; ++run) {
            double all = -1;
            times.push_back(session.search(r.text, &r.hits, &all));
            allTimes.push_back(all);
        }
        if (i == empty)
            block.stop(), emptyBlockMs = block.maxBlockMs(), emptyHandlerMs = bench::longestHandlerMs(),
                          emptyHandlerCpuMs = bench::longestHandlerCpuMs(),
                          emptyHandlerWhat = bench::longestHandlerWhat();
        if (i == empty) emptyPeakMb = peakResidentMb();
        r.ms = bench::median(times);
        r.allMs = bench::median(allTimes);
        std::fprintf(stderr, "trovander \"%s\": %lld hits, median %.1f ms on screen, %.1f ms all sizes\n",
                     r.text.c_str(), r.hits, r.ms, r.allMs);

        std::vector<double> plocate, find;
        for (int run = 0; run < o.runs; ++run) {
            if (havePlocate) {
                // -b: the name alone, as the index matches; a glob when the text has wildcards or is empty.
                const bool plain = !r.text.empty() && r.text.find_first_of(" *?") == std::string::npos;
                const Counted c = runCounting(
                    {"plocate", "-i", "-b", "-0", "-d", plocateDb, plain ? r.text : globOf(r.text)});
                if (c.seconds >= 0) plocate.push_back(c.seconds * 1000), r.plocateHits = c.records;
            }
            const Counted c =
                runCounting({"find", tree.root, "-mindepth", "1", "-iname", globOf(r.text), "-print0"});
            if (c.seconds >= 0) find.push_back(c.seconds * 1000), r.findHits = c.records;
        }
        r.plocateMs = bench::median(plocate);
        r.findMs = bench::median(find);
    }

    // Header clicks over the empty search's rows, every size looked up, until the list has laid out again:
    // each column clicked runs times (one way, then the other). The window thread's longest block is
    // watched over them and the typing after.
    BlockWatch sortBlock;
    sortBlock.start();
    bench::resetLongestHandler();
    std::vector<double> sortName, sortPath, sortSize, sortDate;
    for (int run = 0; run < o.runs; ++run) sortName.push_back(session.sortBy(1));
    for (int run = 0; run < o.runs; ++run) sortPath.push_back(session.sortBy(2));
    for (int run = 0; run < o.runs; ++run) sortSize.push_back(session.sortBy(3));
    for (int run = 0; run < o.runs; ++run) sortDate.push_back(session.sortBy(4));
    // The word typed into the results window's box, runs times, each letter to its painted list; the list
    // is sorted by date meanwhile, as the user left it.
    std::vector<double> typed;
    for (int run = 0; run < o.runs; ++run) {
        const std::vector<double> letters = session.type(o.typeWord);
        typed.insert(typed.end(), letters.begin(), letters.end());
    }
    session.waitForLookUps();
    sortBlock.stop();
    const double sortHandlerMs = bench::longestHandlerMs();
    const double sortHandlerCpuMs = bench::longestHandlerCpuMs();
    const std::string sortHandlerWhat = bench::longestHandlerWhat();
    std::vector<double> typedSorted = typed;
    std::sort(typedSorted.begin(), typedSorted.end());
    const double typeP99 = typedSorted.empty()
                               ? -1
                               : typedSorted[std::min(typedSorted.size() - 1, typedSorted.size() * 99 / 100)];
    std::fprintf(stderr, "typed \"%s\" %d times: median %.1f ms, 99th percentile %.1f ms a letter\n",
                 o.typeWord.c_str(), o.runs, bench::median(typed), typeP99);
    // Escape during the empty search, at several points of it: while the query runs and while the files
    // are looked up. The longest wait from the key to the search window back.
    std::vector<double> cancels;
    for (int run = 0; run < o.runs; ++run)
        for (const int delayMs : {5, 50, 150, 300})
            if (const double ms = session.cancelAfter("", delayMs); ms >= 0) cancels.push_back(ms);
    const double cancelMs = cancels.empty() ? -1 : *std::max_element(cancels.begin(), cancels.end());
    std::fprintf(stderr, "cancel: %zu searches stopped, longest %.1f ms, median %.1f ms\n", cancels.size(),
                 cancelMs, bench::median(cancels));
    // The same before the names are in memory, where the query reads the file: a text that matches no name
    // scans the whole index between two rows.
    std::vector<double> storedCancels;
    {
        Session unwarmed(dbPath, /*idleWarmUp=*/false);
        for (int run = 0; run < o.runs; ++run)
            for (const int delayMs : {5, 50, 150})
                if (const double ms = unwarmed.cancelAfter("nomatchzq", delayMs); ms >= 0)
                    storedCancels.push_back(ms);
    }
    const double storedCancelMs =
        storedCancels.empty() ? -1 : *std::max_element(storedCancels.begin(), storedCancels.end());
    std::fprintf(stderr, "cancel before the names are read: %zu searches stopped, longest %.1f ms\n",
                 storedCancels.size(), storedCancelMs);
    std::vector<double> statementSelective, statementBroad;
    for (int run = 0; run < o.runs; ++run) {
        statementSelective.push_back(session.statementOnly(bench::kSelectiveWord));
        statementBroad.push_back(session.statementOnly(bench::kBroadWord));
    }

    std::printf("tree %s: %llu entries; %d runs each, medians\n", tree.root.c_str(),
                static_cast<unsigned long long>(tree.entries), o.runs);
    std::printf("first search after start-up: %.1f ms after the idle warm-up (%.0f ms), %.0f ms without it\n",
                bench::median(first), bench::median(idle), bench::median(cold));
    for (const PatternResult& r : results) {
        std::printf("hits\t%s\t%lld\n", r.text.c_str(), r.hits);
        std::printf("  trovander %.1f ms on screen, %.1f ms every size looked up", r.ms, r.allMs);
        if (r.plocateMs >= 0)
            std::printf(" | plocate -i %.1f ms, %lld hits, ratio %.2f", r.plocateMs, r.plocateHits,
                        r.ms / r.plocateMs);
        else
            std::printf(" | plocate not installed");
        if (r.findMs >= 0)
            std::printf(" | find -iname %.1f ms, %lld hits, ratio %.2f", r.findMs, r.findHits,
                        r.ms / r.findMs);
        std::printf("\n");
    }
    std::printf("peak resident memory: %.0f MiB during the empty searches, %.0f MiB for the whole run\n",
                emptyPeakMb, std::max(runPeakMb, emptyPeakMb));
    std::printf("statement 6 alone, read to its end: %.1f ms selective, %.1f ms broad\n",
                bench::median(statementSelective), bench::median(statementBroad));
    const double arenaMb = session.namesMb();
    std::printf("names in memory: %.1f MiB, %.1f bytes per entry\n", arenaMb,
                arenaMb * 1024 * 1024 / static_cast<double>(std::max<uint64_t>(1, tree.entries)));
    // The longest handler over the million rows: the empty searches with their look-ups, the sorts, the
    // typing. The event loop's longest gap also counts the time the system gave the window thread no core.
    const double maxBlockMs = std::max(emptyHandlerMs, sortHandlerMs);
    const double maxBlockCpuMs = std::max(emptyHandlerCpuMs, sortHandlerCpuMs);
    const double loopGapMs = std::max({startBlock.maxBlockMs(), emptyBlockMs, sortBlock.maxBlockMs()});
    std::fprintf(stderr, "longest handlers: %s; %s\n", emptyHandlerWhat.c_str(), sortHandlerWhat.c_str());
    std::printf(
        "window thread: longest handler %.1f ms over the empty searches, %.1f ms over the sorts and the "
        "typing; the event loop's longest gap %.0f ms at start-up, %.0f ms and %.0f ms over them\n",
        emptyHandlerMs, sortHandlerMs, startBlock.maxBlockMs(), emptyBlockMs, sortBlock.maxBlockMs());
    auto plocateField = [](const PatternResult& r) {
        char text[32] = "na";
        if (r.plocateMs >= 0) std::snprintf(text, sizeof text, "%.1f", r.plocateMs);
        return std::string(text);
    };
    auto ahead = [](const PatternResult& r) {
        return r.plocateMs >= 0 && r.ms > 0 ? r.plocateMs / r.ms : -1;
    };
    std::printf(
        "search selective_ms=%.1f first_ms=%.1f broad_ms=%.1f empty_ms=%.1f type_ms=%.1f type_p99_ms=%.1f "
        "screen_broad_ms=%.1f screen_empty_ms=%.1f all_sizes_broad_ms=%.1f all_sizes_empty_ms=%.1f "
        "ahead_broad=%.1f ahead_empty=%.1f empty_peak_mb=%.0f arena_mb=%.1f sort_name_ms=%.0f "
        "sort_path_ms=%.0f "
        "sort_size_ms=%.0f sort_date_ms=%.0f cancel_ms=%.1f cancel_stored_ms=%.1f max_block_ms=%.1f "
        "max_block_cpu_ms=%.1f "
        "loop_gap_ms=%.0f "
        "plocate_selective_ms=%s plocate_broad_ms=%s plocate_empty_ms=%s\n",
        results[selective].ms, bench::median(first), results[broad].ms, results[empty].ms,
        bench::median(typed), typeP99, results[broad].ms, results[empty].ms, results[broad].allMs,
        results[empty].allMs, ahead(results[broad]), ahead(results[empty]), emptyPeakMb, arenaMb,
        bench::median(sortName), bench::median(sortPath), bench::median(sortSize), bench::median(sortDate),
        cancelMs, storedCancelMs, maxBlockMs, maxBlockCpuMs, loopGapMs,
        plocateField(results[selective]).c_str(), plocateField(results[broad]).c_str(),
        plocateField(results[empty]).c_str());
    fs::remove_all(work);
    return 0;
}
