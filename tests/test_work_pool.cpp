// The one pool of threads for parallel work: every part runs once, on the workers and the caller; a null
// pool or one without workers runs them on the caller; a run inside a part, an exception in a part and
// callers on several threads at once all come back.
#include <QtTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/WorkPool.h"

using namespace trovander;

namespace {

// No pool at all.
constexpr int kNoPool = -1;

std::unique_ptr<WorkPool> makePool(int workers) {
    return workers == kNoPool ? nullptr : std::make_unique<WorkPool>(static_cast<size_t>(workers));
}

// How often each part ran, and on which threads.
struct Tally {
    explicit Tally(size_t parts) : runs(parts) {}
    std::vector<std::atomic<int>> runs;
    std::mutex mutex;
    std::set<std::thread::id> threads;

    void count(size_t part) {
        runs[part].fetch_add(1);
        std::lock_guard<std::mutex> lock(mutex);
        threads.insert(std::this_thread::get_id());
    }
    bool eachOnce() const {
        for (const auto& r : runs)
            if (r.load() != 1) return false;
        return true;
    }
};

// Seen when a fault would otherwise leave a test waiting for ever: the test then fails instead.
constexpr auto kGiveUp = std::chrono::seconds(60);

}  // namespace

class TestWorkPool : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void everyPartRunsOnce_data() {
        QTest::addColumn<int>("workers");
        QTest::addColumn<int>("parts");
        QTest::addColumn<bool>("onCaller");  // every part runs on the calling thread
        QTest::newRow("no pool, no parts") << kNoPool << 0 << true;
        QTest::newRow("no pool, many parts") << kNoPool << 50 << true;
        QTest::newRow("no workers") << 0 << 20 << true;
        QTest::newRow("one worker, no parts") << 1 << 0 << true;
        QTest::newRow("one worker, one part") << 1 << 1 << true;
        QTest::newRow("one worker, many parts") << 1 << 200 << false;
        QTest::newRow("fewer parts than threads") << 3 << 2 << false;
        QTest::newRow("three workers, many parts") << 3 << 1000 << false;
    }
    void everyPartRunsOnce() {
        QFETCH(int, workers);
        QFETCH(int, parts);
        QFETCH(bool, onCaller);
        const auto pool = makePool(workers);
        Tally tally(static_cast<size_t>(parts));
        WorkPool::run(pool.get(), tally.runs.size(), [&](size_t part) { tally.count(part); });
        QVERIFY(tally.eachOnce());
        if (onCaller && parts > 0) {
            QCOMPARE(tally.threads.size(), size_t(1));
            QVERIFY(*tally.threads.begin() == std::this_thread::get_id());
        }
        QCOMPARE(WorkPool::width(pool.get()), workers == kNoPool ? size_t(1) : size_t(workers) + 1);
    }

    // Each part waits until a second thread has taken one: with workers there, the caller is never alone.
    void partsRunOnSeveralThreads_data() {
        QTest::addColumn<int>("workers");
        QTest::newRow("one worker") << 1;
        QTest::newRow("three workers") << 3;
    }
    void partsRunOnSeveralThreads() {
        QFETCH(int, workers);
        WorkPool pool(static_cast<size_t>(workers));
        QCOMPARE(pool.workers(), size_t(workers));
        const size_t parts = pool.workers() + 1;
        Tally tally(parts);
        std::condition_variable seen;
        bool gaveUp = false;
        pool.run(parts, [&](size_t part) {
            tally.count(part);
            std::unique_lock<std::mutex> lock(tally.mutex);
            seen.notify_all();
            if (!seen.wait_for(lock, kGiveUp, [&] { return tally.threads.size() >= 2; })) gaveUp = true;
        });
        QVERIFY(!gaveUp);
        QVERIFY(tally.eachOnce());
        QVERIFY(tally.threads.size() >= 2);
    }

    // Parts that split their own work again, through the same pool: the inner parts run on the outer
    // part's thread, and all of them end.
    void runInsideAPartRunsInline_data() {
        QTest::addColumn<int>("workers");
        QTest::newRow("no workers") << 0;
        QTest::newRow("one worker") << 1;
        QTest::newRow("three workers") << 3;
    }
    void runInsideAPartRunsInline() {
        QFETCH(int, workers);
        WorkPool pool(static_cast<size_t>(workers));
        constexpr size_t kOuter = 6, kInner = 5;
        Tally tally(kOuter * kInner);
        std::atomic<int> strayInner{0};
        pool.run(kOuter, [&](size_t outer) {
            const auto outerThread = std::this_thread::get_id();
            pool.run(kInner, [&](size_t inner) {
                if (std::this_thread::get_id() != outerThread) strayInner.fetch_add(1);
                tally.count(outer * kInner + inner);
            });
        });
        QVERIFY(tally.eachOnce());
        QCOMPARE(strayInner.load(), 0);
    }

    // The part that throws goes first; every other part waits until it has thrown, so the exception is
    // only seen once they have all ended.
    void exceptionComesOutAfterTheOtherParts_data() {
        QTest::addColumn<int>("workers");
        QTest::newRow("no pool") << kNoPool;
        QTest::newRow("no workers") << 0;
        QTest::newRow("one worker") << 1;
        QTest::newRow("three workers") << 3;
    }
    void exceptionComesOutAfterTheOtherParts() {
        QFETCH(int, workers);
        const auto pool = makePool(workers);
        constexpr size_t kParts = 12;
        std::atomic<bool> thrown{false};
        std::atomic<size_t> ended{0};
        std::vector<std::atomic<int>> runs(kParts);
        QString message;
        size_t endedWhenCaught = 0;
        try {
            WorkPool::run(pool.get(), kParts, [&](size_t part) {
                runs[part].fetch_add(1);
                if (part == 0) {
                    thrown.store(true);
                    throw std::runtime_error("part 0 failed");
                }
                while (!thrown.load()) std::this_thread::yield();
                ended.fetch_add(1);
            });
        } catch (const std::runtime_error& e) {
            message = QString::fromUtf8(e.what());
            endedWhenCaught = ended.load();
        }
        QCOMPARE(message, QStringLiteral("part 0 failed"));
        QCOMPARE(endedWhenCaught, kParts - 1);
        for (const auto& r : runs) QCOMPARE(r.load(), 1);
    }

    // Callers on several threads at once (a sort in the window thread while the service matches names):
    // each call gets all of its own parts, none of another's.
    void callersOnSeveralThreadsAllComplete_data() {
        QTest::addColumn<int>("workers");
        QTest::newRow("one worker") << 1;
        QTest::newRow("three workers") << 3;
    }
    void callersOnSeveralThreadsAllComplete() {
        QFETCH(int, workers);
        WorkPool pool(static_cast<size_t>(workers));
        constexpr size_t kCallers = 3, kRounds = 40, kParts = 64;
        std::vector<std::unique_ptr<Tally>> tallies;
        for (size_t c = 0; c < kCallers * kRounds; ++c) tallies.push_back(std::make_unique<Tally>(kParts));
        auto call = [&](size_t caller) {
            for (size_t round = 0; round < kRounds; ++round) {
                Tally& tally = *tallies[caller * kRounds + round];
                pool.run(kParts, [&](size_t part) { tally.count(part); });
            }
        };
        std::vector<std::thread> others;
        for (size_t c = 1; c < kCallers; ++c) others.emplace_back(call, c);
        call(0);
        for (std::thread& t : others) t.join();
        for (const auto& tally : tallies) QVERIFY(tally->eachOnce());
    }

    void defaultSizeLeavesACoreToTheCaller() {
        const size_t workers = WorkPool::defaultWorkers();
        QVERIFY(workers <= WorkPool::kMaxWorkers);
        const unsigned cores = std::thread::hardware_concurrency();
        if (cores <= 1)
            QCOMPARE(workers, size_t(0));
        else
            QVERIFY(workers <= cores - 1);
    }
};

QTEST_GUILESS_MAIN(TestWorkPool)
#include "test_work_pool.moc"
