// The index service: the store's one owner. Answers come on the asking thread in the order asked; an asker
// that is gone gets none; a search can be stopped; a rebuild reports its steps and its end; and the store
// itself refuses any thread but its owner.
#include <sys/wait.h>
#include <unistd.h>

#include <QThread>
#include <QtTest>
#include <algorithm>
#include <csignal>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/DriveProbe.h"
#include "platform/FolderReader.h"
#include "platform/RebuildLock.h"
#include "platform/WorkPool.h"
#include "service/IndexService.h"
#include "store/IndexStore.h"
#include "store/StoreTesting.h"
#include "support/Fixtures.h"

using namespace trovander;
using trovander::testing::TempIndex;
using trovander::testing::TempTree;

namespace {

// Runs what in a child process and gives its end: the signal that ended it, or 0 with its status.
struct ChildEnd {
    int signal = 0;
    int status = 0;
};
template <typename What>
ChildEnd inChild(What what) {
    const pid_t child = ::fork();
    if (child == 0) {
        what();
        ::_exit(0);
    }
    int raw = 0;
    ::waitpid(child, &raw, 0);
    return WIFSIGNALED(raw) ? ChildEnd{WTERMSIG(raw), 0} : ChildEnd{0, WEXITSTATUS(raw)};
}

bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 30000); }

}  // namespace

class TestIndexService : public QObject {
    Q_OBJECT

    std::unique_ptr<TempTree> tree_;
    std::unique_ptr<TempIndex> index_;

  private Q_SLOTS:
    void init() {
        tree_ = std::make_unique<TempTree>();
        index_ = std::make_unique<TempIndex>();
        for (int i = 0; i < 3; ++i) {
            tree_->file("d/report" + std::to_string(i) + ".txt", "x");
            IndexStoreTesting::insertRecord(index_->store(), tree_->path("d"),
                                            "report" + std::to_string(i) + ".txt", EntryType::File);
        }
        IndexStoreTesting::commitBatch(index_->store());
    }
    void cleanup() {
        index_.reset();
        tree_.reset();
    }

    // Jobs of every kind, asked in a row, are answered in that order, each on the thread that asked.
    void answersComeInOrderOnTheAskingThread() {
        IndexService service(index_->store());
        QObject asker;
        std::vector<std::string> order;
        bool allHere = true;
        const auto here = [&] { allHere = allHere && QThread::currentThread() == asker.thread(); };
        service.age(QDateTime::currentDateTime(), &asker, [&](AgeAnswer answer) {
            here();
            QVERIFY(!answer.error);
            QCOMPARE(answer.age, IndexAge::NeverBuilt);
            order.push_back("age");
        });
        service.search(
            "report", &asker, [&] { order.push_back("shown"); },
            [&](SearchAnswer answer) {
                here();
                QCOMPARE(answer.outcome, SearchAnswer::Outcome::Rows);
                QCOMPARE(answer.rows.size(), size_t(3));
                QCOMPARE(answer.rows.kind(0), ResultRows::Kind::File);  // looked up: the file is there
                order.push_back("search");
            });
        service.search("nothing-like-this", &asker, {}, [&](SearchAnswer answer) {
            here();
            QCOMPARE(answer.outcome, SearchAnswer::Outcome::Rows);
            QCOMPARE(answer.rows.size(), size_t(0));
            order.push_back("no hits");
        });
        QVERIFY(waitFor([&] { return order.size() == 4; }));
        QCOMPARE(order, (std::vector<std::string>{"age", "shown", "search", "no hits"}));
        QVERIFY(allHere);
    }

    // A search's rows come with no file looked up; the look-ups come after, in slices, the rows asked for
    // first and every row once (a folder's, and a file no longer there, as not found), split over the pool.
    // One cancelled before it runs ends at once, and says so.
    void rowsThenLookUps() {
        WorkPool pool(2);
        IndexService service(index_->store(), &pool);
        QObject asker;
        std::optional<SearchAnswer> answer;
        service.searchRows("report", &asker, {}, {}, [&](SearchAnswer a) { answer = std::move(a); });
        QVERIFY(waitFor([&] { return answer.has_value(); }));
        QCOMPARE(answer->outcome, SearchAnswer::Outcome::Rows);
        QCOMPARE(answer->rows.size(), size_t(3));
        QCOMPARE(answer->rows.kind(0), ResultRows::Kind::FileNotFound);  // not looked up yet

        // Many rows, so that they take several slices: the tree's three files again and again, a folder,
        // a file that is gone.
        ResultRows many;
        const size_t n = 40000;
        for (size_t i = 0; i < n; ++i)
            many.addFile("report" + std::to_string(i % 3) + ".txt", tree_->path("d"));
        many.addFolder("d", tree_->root());
        many.addFile("gone.txt", tree_->path("d"));
        auto rows = std::make_shared<const ResultRows>(std::move(many));
        std::vector<std::vector<RowLookUp>> slices;
        std::optional<bool> complete;
        service.lookUp(
            rows, {static_cast<uint32_t>(n + 1), 7}, &asker,
            [&](std::vector<RowLookUp> found) { slices.push_back(std::move(found)); },
            [&](bool done) { complete = done; });
        QVERIFY(waitFor([&] { return complete.has_value(); }));
        QVERIFY(*complete);
        QVERIFY(slices.size() > 2);
        QCOMPARE(slices.front().size(), size_t(2));
        QCOMPARE(slices.front()[0].row, uint32_t(n + 1));
        QVERIFY(!slices.front()[0].found);
        QCOMPARE(slices.front()[1].row, uint32_t(7));
        QVERIFY(slices.front()[1].found);
        QCOMPARE(slices.front()[1].sizeBytes, int64_t(1));
        std::vector<int> seen(rows->size(), 0);
        for (const auto& slice : slices)
            for (const RowLookUp& r : slice) {
                ++seen[r.row];
                QCOMPARE(r.found, r.row < n);
            }
        QVERIFY(std::all_of(seen.begin(), seen.end(), [](int times) { return times == 1; }));

        // Rows scrolled to while the look-ups wait are looked up before the pass over every row goes on.
        {
            std::promise<void> holding, letGo;
            std::shared_future<void> wait = letGo.get_future().share();
            std::thread hold([&] {
                service.runAndWait([&](IndexStore&) {
                    holding.set_value();
                    wait.wait();
                });
            });
            holding.get_future().wait();
            slices.clear();
            complete.reset();
            auto hurried = service.lookUp(
                rows, {}, &asker, [&](std::vector<RowLookUp> found) { slices.push_back(std::move(found)); },
                [&](bool done) { complete = done; });
            hurried->hurry({static_cast<uint32_t>(n - 5), static_cast<uint32_t>(n - 4)});
            letGo.set_value();
            hold.join();
            QVERIFY(waitFor([&] { return complete.has_value(); }));
            QVERIFY(!slices.empty());
            QCOMPARE(slices.front()[0].row, uint32_t(n - 5));
            QCOMPARE(slices.front()[1].row, uint32_t(n - 4));
        }

        // Cancelled while another job holds the service: it looks nothing up and says it did not end.
        std::promise<void> entered, release;
        std::shared_future<void> held = release.get_future().share();
        std::thread holder([&] {
            service.runAndWait([&](IndexStore&) {
                entered.set_value();
                held.wait();
            });
        });
        entered.get_future().wait();
        slices.clear();
        complete.reset();
        auto job = service.lookUp(
            rows, {}, &asker, [&](std::vector<RowLookUp> found) { slices.push_back(std::move(found)); },
            [&](bool done) { complete = done; });
        job->cancel();
        release.set_value();
        holder.join();
        QVERIFY(waitFor([&] { return complete.has_value(); }));
        QVERIFY(!*complete);
        QVERIFY(slices.empty());
    }

    // An asker destroyed before its answer comes gets none, and the service goes on with the next job.
    void goneAskerGetsNoAnswer() {
        IndexService service(index_->store());
        bool answeredGone = false, answeredHere = false;
        auto gone = std::make_unique<QObject>();
        service.search(
            "report", gone.get(), [&] { answeredGone = true; }, [&](SearchAnswer) { answeredGone = true; });
        gone.reset();
        QObject asker;
        service.age(QDateTime::currentDateTime(), &asker, [&](AgeAnswer) { answeredHere = true; });
        QVERIFY(waitFor([&] { return answeredHere; }));
        QVERIFY(!answeredGone);
    }

    // A search stopped before it is taken up answers Cancelled, with no rows; a failed one says why.
    void searchEndings() {
        IndexService service(index_->store());
        QObject asker;
        std::optional<SearchAnswer> stopped;
        // The service is kept busy first, so the search is still waiting when it is stopped.
        std::promise<void> entered, release;
        std::shared_future<void> held = release.get_future().share();
        std::thread holder([&] {
            service.runAndWait([&](IndexStore&) {
                entered.set_value();
                held.wait();
            });
        });
        entered.get_future().wait();
        const auto job =
            service.search("report", &asker, {}, [&](SearchAnswer a) { stopped = std::move(a); });
        job->cancel();
        release.set_value();
        holder.join();
        QVERIFY(waitFor([&] { return stopped.has_value(); }));
        QCOMPARE(stopped->outcome, SearchAnswer::Outcome::Cancelled);
        QCOMPARE(stopped->rows.size(), size_t(0));

        std::optional<SearchAnswer> failed;
        service.runAndWait([](IndexStore& store) {
            IndexStoreTesting::dropTable(store, IndexStoreTesting::Table::Entries);
        });
        service.search("report", &asker, {}, [&](SearchAnswer a) { failed = std::move(a); });
        QVERIFY(waitFor([&] { return failed.has_value(); }));
        QCOMPARE(failed->outcome, SearchAnswer::Outcome::Failed);
        QVERIFY(failed->error.has_value());
        QCOMPARE(failed->rows.size(), size_t(0));
    }

    // A rebuild tells its walk, each drive and its counts as they come, and its end last; the asking thread
    // runs its event loop all along. One refused because another holds the file ends Failed, the index kept.
    void rebuildReportsItsSteps() {
        TempTree driveA, driveB;
        driveA.file("a/one.txt", "x");
        driveB.file("two.txt", "x");
        const std::unique_ptr<DriveProbe> drives = makeListDriveProbe({driveA.root(), driveB.root()});
        const std::unique_ptr<FolderReader> folders = makeSystemFolderReader();
        IndexService service(index_->store());
        QObject asker;
        std::vector<std::string> events;
        std::optional<RebuildAnswer> end;
        uint64_t lastCount = 0;
        RebuildEvents report;
        report.walkBegins = [&] { events.push_back("walk"); };
        report.driveBegins = [&](const std::string& drive) { events.push_back(drive); };
        report.progress = [&](uint64_t records) { lastCount = records; };
        report.finished = [&](const RebuildAnswer& answer) { end = answer; };
        service.rebuild(
            *drives, *folders, [] { return QDateTime::currentDateTime(); }, &asker, report);
        QVERIFY(waitFor([&] { return end.has_value(); }));
        QCOMPARE(end->outcome, RebuildAnswer::Outcome::Done);
        QCOMPARE(events, (std::vector<std::string>{"walk", driveA.root(), driveB.root()}));
        QCOMPARE(end->counts.records, uint64_t(3));  // a, a/one.txt, two.txt
        QVERIFY(lastCount <= end->counts.records);
        size_t records = 0;
        service.runAndWait([&](IndexStore& store) { records = testing::searchRows(store, "").size(); });
        QCOMPARE(records, size_t(3));

        RebuildLock::Attempt other = RebuildLock::tryAcquire(index_->path());
        QVERIFY(other.lock);
        end.reset();
        events.clear();
        service.rebuild(
            *drives, *folders, [] { return QDateTime::currentDateTime(); }, &asker, report);
        QVERIFY(waitFor([&] { return end.has_value(); }));
        QCOMPARE(end->outcome, RebuildAnswer::Outcome::Failed);
        QVERIFY(end->storeError.has_value());
        QCOMPARE(end->storeError->fault(), StoreFault::Rebuilding);
        service.runAndWait([&](IndexStore& store) { records = testing::searchRows(store, "").size(); });
        QCOMPARE(records, size_t(3));
    }

    // The store refuses every thread but its owner: a call from another ends the program at once, since
    // two threads on one engine connection corrupt memory.
    void storeRefusesOtherThreads_data() {
        QTest::addColumn<QString>("who");
        QTest::newRow("another thread, no service") << "thread";
        QTest::newRow("the opener while a service owns it") << "opener";
        QTest::newRow("the owner, for comparison") << "owner";
    }
    void storeRefusesOtherThreads() {
#if defined(__SANITIZE_THREAD__)
        QSKIP(
            "the calls run in a child forked from a process with threads, which ThreadSanitizer cannot "
            "follow");
#endif
        QFETCH(QString, who);
        const std::string path = index_->path();
        index_->close();
        const ChildEnd end = inChild([&] {
            ::signal(SIGABRT, SIG_DFL);
            const std::unique_ptr<IndexStore> store = IndexStore::open(path);
            if (who == "thread") {
                std::thread other([&] { store->selectStamps(); });
                other.join();
            } else if (who == "opener") {
                IndexService service(*store);
                store->selectStamps();
            } else {
                store->selectStamps();
            }
        });
        if (who == "owner") {
            QCOMPARE(end.signal, 0);
            QCOMPARE(end.status, 0);
        } else {
            QCOMPARE(end.signal, SIGABRT);
        }
    }
};

QTEST_GUILESS_MAIN(TestIndexService)
#include "test_index_service.moc"
