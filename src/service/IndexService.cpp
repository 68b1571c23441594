#include "service/IndexService.h"

#include <QMetaObject>
#include <chrono>
#include <exception>
#include <future>
#include <new>

#include "indexer/Rebuild.h"
#include "platform/DriveProbe.h"
#include "platform/FolderReader.h"
#include "platform/FolderWatch.h"
#include "search/Search.h"
#include "store/IndexStore.h"

namespace trovander {

namespace {

// The rebuild's report on the service's thread: every event goes to the asker's thread; a stop comes from
// the job's handle. The window thread is free all along, so the walk's yields have nothing to do.
class ForwardingReport final : public RebuildReport {
  public:
    using Deliver = std::function<void(std::function<void()>)>;
    ForwardingReport(const IndexService::Job& job, const RebuildEvents& events, Deliver deliver)
        : job_(job), events_(events), deliver_(std::move(deliver)) {}

    bool stopRequested() override { return job_.cancelled(); }
    void walkBegins() override {
        if (events_.walkBegins) deliver_(events_.walkBegins);
    }
    void driveBegins(const std::string& drive) override {
        if (events_.driveBegins) deliver_([f = events_.driveBegins, drive] { f(drive); });
    }
    void progress(uint64_t records) override {
        if (!events_.progress) return;
        latest_->store(records, std::memory_order_relaxed);
        // One count on its way at a time: a walk finishes folders far faster than a window redraws.
        if (pending_->exchange(true)) return;
        deliver_([f = events_.progress, latest = latest_, pending = pending_] {
            pending->store(false);
            f(latest->load(std::memory_order_relaxed));
        });
    }

  private:
    const IndexService::Job& job_;
    const RebuildEvents& events_;
    Deliver deliver_;
    std::shared_ptr<std::atomic<uint64_t>> latest_ = std::make_shared<std::atomic<uint64_t>>(0);
    std::shared_ptr<std::atomic<bool>> pending_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace

IndexService::IndexService(IndexStore& store, WorkPool* pool, QObject* parent)
    : QObject(parent), store_(store), pool_(pool) {
    // The store is the service's from the moment the constructor returns: a call from the thread that
    // made it, after that, is refused at once rather than depending on how soon the new thread ran.
    std::promise<void> taken;
    thread_ = std::thread([this, &taken] {
        store_.handToThisThread();
        store_.useWorkPool(pool_);
        taken.set_value();
        run();
    });
    taken.get_future().wait();
}

IndexService::~IndexService() {
    // The watch thread first: it posts live jobs.
    if (watch_) watch_->stop();
    if (watchThread_.joinable()) watchThread_.join();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        jobs_.clear();
        if (current_) current_->cancel();
    }
    wake_.notify_all();
    thread_.join();
    // The thread has ended: the store is this thread's again, and no longer splits work over the pool,
    // which may go before it.
    store_.handToThisThread();
    store_.useWorkPool(nullptr);
    live_.reset();
}

void IndexService::post(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void IndexService::postAsked(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        asked_.fetch_add(1, std::memory_order_relaxed);
        jobs_.push_back([this, job = std::move(job)] {
            asked_.fetch_sub(1, std::memory_order_relaxed);
            job();
        });
    }
    wake_.notify_one();
}

void IndexService::deliver(const QPointer<QObject>& context, std::function<void()> answer) {
    // The answers wait in a queue of the service's own, under its lock, for the asking thread, which a call
    // posted to the service object (it lives there, and outlives the service's thread) tells to take them.
    // The context is checked there, where it could be destroyed.
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(answersMutex_);
        answers_.push_back({context, std::move(answer)});
        wake = !answersPosted_;
        answersPosted_ = true;
    }
    if (wake) QMetaObject::invokeMethod(this, &IndexService::takeAnswersForAWhile, Qt::QueuedConnection);
}

void IndexService::takeAnswersForAWhile() {
    // Answers that came together (a search's rows and slices of look-ups) are taken in order, but the asking
    // thread's event loop gets a turn every few milliseconds in between: it paints and takes input.
    constexpr auto kTurn = std::chrono::milliseconds(4);
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        Answer answer;
        {
            std::lock_guard<std::mutex> lock(answersMutex_);
            if (answers_.empty()) {
                answersPosted_ = false;
                return;
            }
            answer = std::move(answers_.front());
            answers_.pop_front();
        }
        if (answer.context) answer.call();
        if (std::chrono::steady_clock::now() - start >= kTurn) {
            std::lock_guard<std::mutex> lock(answersMutex_);
            if (answers_.empty()) {
                answersPosted_ = false;
            } else {
                QMetaObject::invokeMethod(this, &IndexService::takeAnswersForAWhile, Qt::QueuedConnection);
            }
            return;
        }
    }
}

void IndexService::takeAnswers() {
    std::deque<Answer> due;
    {
        std::lock_guard<std::mutex> lock(answersMutex_);
        due.swap(answers_);
        answersPosted_ = false;
    }
    for (Answer& answer : due)
        if (answer.context) answer.call();
}

void IndexService::waitUntilShown(const QPointer<QObject>& context, const std::function<void()>& shown,
                                  const Job& job) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ran = done->get_future();
    // Kept by the answer alone: the promise is kept when the answer is taken and let go, whether its
    // context lives or not.
    std::shared_ptr<void> setter(nullptr, [done](void*) { done->set_value(); });
    deliver(context, [shown, setter] { shown(); });
    setter.reset();
    // A service that goes, or a job cancelled, stops waiting: the answers may never be taken.
    while (ran.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        if (job.cancelled()) return;
}

// The job that runs now, for the service's end to cancel, from the job's start to its end.
class IndexService::Running {
  public:
    Running(IndexService& service, std::shared_ptr<Job> job) : service_(service) {
        std::lock_guard<std::mutex> lock(service_.mutex_);
        service_.current_ = std::move(job);
    }
    ~Running() {
        std::lock_guard<std::mutex> lock(service_.mutex_);
        service_.current_.reset();
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

  private:
    IndexService& service_;
};

void IndexService::run() {
    for (;;) {
        std::function<void()> job;
        bool live = false, shed = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            while (!stop_ && jobs_.empty() && !liveQueued_) {
                // Nothing to do but a recheck, or the memory of a burst to give back, later: sleep until
                // then, no sooner.
                std::optional<std::chrono::steady_clock::time_point> until = liveDue_;
                if (shedAt_ && (!until || *shedAt_ < *until)) until = shedAt_;
                if (!until) {
                    wake_.wait(lock);
                    continue;
                }
                if (wake_.wait_until(lock, *until) != std::cv_status::timeout || !jobs_.empty()) continue;
                const auto now = std::chrono::steady_clock::now();
                if (liveDue_ && now >= *liveDue_) {
                    liveDue_.reset();
                    queueLiveLocked();
                } else if (shedAt_ && now >= *shedAt_) {
                    shedAt_.reset();
                    shed = true;
                    break;
                }
            }
            if (stop_) return;
            if (!shed) {
                // Live batches and the other jobs take turns: a search asked while a batch runs is taken
                // before the next batch, and a stream of jobs still lets a batch through after each.
                live = liveQueued_ && (jobs_.empty() || liveWaited_);
                if (live) {
                    liveWaited_ = false;
                } else {
                    job = std::move(jobs_.front());
                    jobs_.pop_front();
                    liveWaited_ = liveQueued_;
                }
            }
        }
        if (shed) {
            store_.shedIdleMemory();
            continue;
        }
        if (live)
            liveJob();
        else
            job();
        // Memory goes back once the service has had nothing to do for a while, not between two jobs.
        if (shedAt_) shedAt_ = std::chrono::steady_clock::now() + kShedAfterIdle;
    }
}

void IndexService::queueLiveLocked() {
    if (live_) liveQueued_ = true;
}

void IndexService::startLive(std::unique_ptr<FolderWatch> watch, std::unique_ptr<FolderReader> folders,
                             LiveIndex::Options options) {
    liveStarted_ = true;
    watch_ = std::move(watch);
    liveFolders_ = std::move(folders);
    std::promise<void> made;
    post([this, options, &made] {
        live_ = std::make_unique<LiveIndex>(store_, watch_.get(), *liveFolders_, options);
        made.set_value();
        liveJob();
    });
    made.get_future().wait();
    if (watch_) watchThread_ = std::thread([this] { watchLoop(); });
}

void IndexService::watchLoop() {
    std::vector<FolderChange> changes;
    uint64_t drained = 0;
    while (watch_->wait(changes, -1)) {
        uint64_t asked = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            asked = drainsAsked_;
        }
        // A drain asked for before now: the system's queues are read after the asking, so that whatever
        // happened before it is in the inbox once the drain is said to be done.
        if (asked != drained) watch_->drain(changes);
        const bool some = !changes.empty();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (some) {
                inbox_.add(changes);
                queueLiveLocked();
            }
            drainsDone_ = asked;
        }
        changes.clear();
        if (some) wake_.notify_one();
        if (asked != drained) flushed_.notify_all();
        drained = asked;
    }
}

void IndexService::liveJob() {
    PendingChanges taken;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        liveQueued_ = false;
        std::swap(taken, inbox_);
    }
    live_->take(std::move(taken));
    bool more = false;
    std::optional<std::chrono::steady_clock::time_point> due;
    std::optional<StoreError> failed;
    try {
        // A batch gives way, after its first folder, to what a user waits for: a search asked meanwhile
        // waits for a folder's writing, never for a batch of thousands of folders.
        more = live_->step([this] { return asked_.load(std::memory_order_relaxed) != 0; });
        due = live_->nextDue();
    } catch (const StoreError& e) {
        failed = e;
    } catch (const std::exception& e) {
        failed = StoreError(StoreFault::Io, store_.path(), e.what());
    }
    if (failed) {
        // The index could not be written now (another writer held it, a full disk): the work stays due and
        // is tried again in a while, without a loop that spins.
        due = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        ++liveFailures_;
        liveFailure_ = failed;
    } else {
        liveFailures_ = 0;
        liveFailure_.reset();
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // More work goes behind the jobs that wait: a search is never held up by more than one batch.
        if (more) queueLiveLocked();
        liveDue_ = due;
    }
    // Work that runs over several batches is a burst: the memory it took goes back once it has ended.
    if (more) shedAt_ = std::chrono::steady_clock::now() + kShedAfterIdle;
    LiveCoverage now = live_->coverage();
    // A failure that lasts is said; one that the next try gets past (another copy's batch) is not.
    constexpr int kLastingFailures = 3;
    if (liveFailures_ >= kLastingFailures && liveFailure_) {
        now.writeFault = liveFailure_->fault();
        now.writeFaultPath = liveFailure_->path();
    }
    if (!(now == published_)) {
        published_ = now;
        deliver(QPointer<QObject>(this), [this, now] {
            coverage_ = now;
            Q_EMIT liveChanged();
        });
    }
}

bool IndexService::stampIfLive(const QDateTime& now) {
    // Called on the way out, maybe while a search waits for this very thread to show its window: the job
    // that runs is stopped, and the stamp is waited for a while at most (none is the safe side).
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (current_) current_->cancel();
    }
    auto stamped = std::make_shared<std::promise<bool>>();
    std::future<bool> answer = stamped->get_future();
    post([this, now, stamped] {
        bool done = false;
        try {
            // Changes the system holds and the live index has not read yet would make the stamp a lie: the
            // watch thread hands over all it holds now, then they are read, for a second at most; a stamp is
            // written only once none wait.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            if (watch_ && !drained(until)) {
                stamped->set_value(false);
                return;
            }
            for (;;) {
                bool waiting = false;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    waiting = !inbox_.empty();
                }
                if (!live_) break;
                const LiveCoverage& coverage = live_->coverage();
                waiting = waiting || coverage.settingUp || coverage.rereading != 0;
                if (!waiting) {
                    done = live_->stampIfComplete(now);
                    break;
                }
                if (std::chrono::steady_clock::now() >= until) break;
                liveJob();
            }
        } catch (const std::exception&) {
            done = false;
        }
        stamped->set_value(done);
    });
    return answer.wait_for(std::chrono::seconds(2)) == std::future_status::ready && answer.get();
}

bool IndexService::drained(std::chrono::steady_clock::time_point until) {
    std::unique_lock<std::mutex> lock(mutex_);
    const uint64_t ticket = ++drainsAsked_;
    lock.unlock();
    watch_->wake();
    lock.lock();
    return flushed_.wait_until(lock, until, [&] { return drainsDone_ >= ticket; });
}

void IndexService::waitLiveSettled() {
    for (;;) {
        bool settled = false;
        runAndWait([&](IndexStore&) {
            std::lock_guard<std::mutex> lock(mutex_);
            settled = !live_ || (!liveQueued_ && inbox_.empty() && live_->coverage().rereading == 0 &&
                                 !live_->coverage().settingUp);
        });
        if (settled) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // What the service said so far (the coverage among it) is taken here now, as the event loop would.
    takeAnswers();
}

void IndexService::runAndWait(const std::function<void(IndexStore&)>& work) {
    std::promise<void> done;
    post([&] {
        try {
            work(store_);
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    done.get_future().get();
}

std::shared_ptr<IndexService::Job> IndexService::search(const QString& searchText, QObject* context,
                                                        std::function<void()> queryDone,
                                                        std::function<void(SearchAnswer)> answered) {
    auto job = std::make_shared<Job>();
    const QByteArray text = searchText.toUtf8();
    const std::string_view textBytes(text.constData(), static_cast<size_t>(text.size()));
    std::string pattern = namePattern(textBytes);
    const MatchOn on = matchOnFor(textBytes);
    postAsked([this, job, context = QPointer<QObject>(context), pattern = std::move(pattern), on,
               queryDone = std::move(queryDone), answered = std::move(answered)]() mutable {
        auto answer = std::make_shared<SearchAnswer>();
        {
            const Running running(*this, job);
            try {
                readSearch(&store_, pattern, answer->rows, job->flag(), on);
                if (!job->cancelled()) {
                    // The look-ups wait for queryDone, as they would in steps of their own: emptying a long
                    // list and painting the waiting window would otherwise take cores from them.
                    if (queryDone) waitUntilShown(context, queryDone, *job);
                    lookUpFiles(answer->rows, job->flag(), pool_);
                }
                answer->outcome =
                    job->cancelled() ? SearchAnswer::Outcome::Cancelled : SearchAnswer::Outcome::Rows;
            } catch (const StoreError& e) {
                answer->outcome = SearchAnswer::Outcome::Failed;
                answer->error = e;
            } catch (const std::bad_alloc&) {
                answer->outcome = SearchAnswer::Outcome::OutOfMemory;
            }
            if (answer->outcome != SearchAnswer::Outcome::Rows) answer->rows = ResultRows();
        }
        deliver(context, [answered = std::move(answered), answer] { answered(std::move(*answer)); });
    });
    return job;
}

std::shared_ptr<IndexService::Job> IndexService::searchRows(
    const QString& searchText, QObject* context, std::function<void()> queryDone,
    std::function<std::vector<uint32_t>(const ResultRows&)> arrange,
    std::function<void(SearchAnswer)> answered) {
    auto job = std::make_shared<Job>();
    const QByteArray text = searchText.toUtf8();
    const std::string_view textBytes(text.constData(), static_cast<size_t>(text.size()));
    std::string pattern = namePattern(textBytes);
    const MatchOn on = matchOnFor(textBytes);
    postAsked([this, job, context = QPointer<QObject>(context), pattern = std::move(pattern), on,
               queryDone = std::move(queryDone), arrange = std::move(arrange),
               answered = std::move(answered)]() mutable {
        auto answer = std::make_shared<SearchAnswer>();
        {
            const Running running(*this, job);
            try {
                readSearch(&store_, pattern, answer->rows, job->flag(), on);
                // As with search: the window that shows the match has ended is up before the rows come, and
                // a stop meanwhile still stops it.
                if (queryDone && !job->cancelled()) waitUntilShown(context, queryDone, *job);
                if (arrange && !job->cancelled()) answer->order = arrange(answer->rows);
                answer->outcome =
                    job->cancelled() ? SearchAnswer::Outcome::Cancelled : SearchAnswer::Outcome::Rows;
            } catch (const StoreError& e) {
                answer->outcome = SearchAnswer::Outcome::Failed;
                answer->error = e;
            } catch (const std::bad_alloc&) {
                answer->outcome = SearchAnswer::Outcome::OutOfMemory;
            }
            if (answer->outcome != SearchAnswer::Outcome::Rows) {
                answer->rows = ResultRows();
                answer->order.clear();
            }
        }
        deliver(context, [answered = std::move(answered), answer] { answered(std::move(*answer)); });
    });
    return job;
}

// One look-up job between its slices: kept by the slice that runs next.
struct IndexService::LookUpRun {
    std::shared_ptr<LookUpJob> job;
    std::shared_ptr<const ResultRows> rows;
    std::vector<uint32_t> first;
    std::vector<bool> taken;  // the rows of first, which the pass over the rest passes by
    size_t rest = 0;          // the next row of the pass over every row
    bool firstDone = false;
    QPointer<QObject> context;
    std::function<void(std::vector<RowLookUp>)> found;
    std::function<void(bool)> done;
};

std::shared_ptr<IndexService::LookUpJob> IndexService::lookUp(
    std::shared_ptr<const ResultRows> rows, std::vector<uint32_t> first, QObject* context,
    std::function<void(std::vector<RowLookUp>)> found, std::function<void(bool complete)> done) {
    auto run = std::make_shared<LookUpRun>();
    run->job = std::make_shared<LookUpJob>();
    run->rows = std::move(rows);
    run->first = std::move(first);
    run->context = context;
    run->found = std::move(found);
    run->done = std::move(done);
    // The rows on screen are waited for; the slices after them are not.
    postAsked([this, run] { lookUpStep(run); });
    return run->job;
}

void IndexService::lookUpStep(const std::shared_ptr<LookUpRun>& run) {
    // About 10 to 50 ms of look-ups over the pool: what a search or a sort asked meanwhile waits at most.
    constexpr size_t kRowsPerSlice = 16384;
    const ResultRows& rows = *run->rows;
    const size_t n = rows.size();
    std::vector<uint32_t> which;
    if (!run->firstDone) {
        // The rows on screen first, in a slice of their own, so that they fill in at once.
        run->taken.assign(n, false);
        for (const uint32_t row : run->first) {
            if (row >= n || run->taken[row]) continue;
            run->taken[row] = true;
            which.push_back(row);
        }
        run->firstDone = true;
        run->first = {};
    } else {
        which.reserve(kRowsPerSlice);
        // The rows the user has scrolled to, before the pass over every row goes on.
        for (const uint32_t row : run->job->takeUrgent()) {
            if (row >= n || run->taken[row] || which.size() >= kRowsPerSlice) continue;
            run->taken[row] = true;
            which.push_back(row);
        }
        for (; run->rest < n && which.size() < kRowsPerSlice; ++run->rest)
            if (!run->taken[run->rest]) which.push_back(static_cast<uint32_t>(run->rest));
    }
    std::vector<RowLookUp> found;
    {
        const Running running(*this, run->job);
        try {
            lookUpRows(rows, which, found, run->job->flag(), pool_);
        } catch (const std::bad_alloc&) {
            // The slice's findings did not fit: its rows stay without size and date, as a file not found.
            run->job->cancel();
        }
    }
    if (!found.empty())
        deliver(run->context, [f = run->found, found = std::move(found)]() mutable { f(std::move(found)); });
    if (run->job->cancelled()) {
        deliver(run->context, [d = run->done] { d(false); });
    } else if (run->rest >= n) {
        deliver(run->context, [d = run->done] { d(true); });
    } else {
        // Behind the jobs that wait: a search or a sort asked meanwhile goes first.
        post([this, run] { lookUpStep(run); });
    }
}

std::shared_ptr<IndexService::Job> IndexService::compute(
    QObject* context, std::function<std::function<void()>(const Job&)> work) {
    auto job = std::make_shared<Job>();
    postAsked([this, job, context = QPointer<QObject>(context), work = std::move(work)] {
        std::function<void()> answer;
        {
            const Running running(*this, job);
            try {
                if (!job->cancelled()) answer = work(*job);
            } catch (const std::exception&) {
                // Work that could not be done (no memory for a sort) has no answer; the service goes on.
                answer = nullptr;
            }
        }
        if (answer && !job->cancelled()) deliver(context, std::move(answer));
    });
    return job;
}

void IndexService::searchForSocket(SearchRequest request, std::function<std::string(std::string answer)> send,
                                   QObject* context, std::function<void(std::string rest)> rest) {
    auto job = std::make_shared<Job>();
    postAsked([this, job, context = QPointer<QObject>(context), request = std::move(request),
               send = std::move(send), rest = std::move(rest)] {
        auto bytes = std::make_shared<std::string>();
        {
            const Running running(*this, job);
            try {
                ResultRows rows;
                readSearchTexts(&store_, request.texts, rows, job->flag());
                *bytes = job->cancelled() ? encodeSearchFailure("the program is ending")
                                          : encodeSearchAnswer(rows, request);
            } catch (const StoreError& e) {
                *bytes = encodeSearchFailure(describeFault(e.fault(), e.path()));
            } catch (const std::bad_alloc&) {
                *bytes = encodeSearchFailure("the hits did not fit in memory");
            }
        }
        auto left = std::make_shared<std::string>(send(std::move(*bytes)));
        if (!left->empty()) deliver(context, [rest, left] { rest(std::move(*left)); });
    });
}

void IndexService::age(const QDateTime& now, QObject* context, std::function<void(AgeAnswer)> answered) {
    postAsked([this, now, context = QPointer<QObject>(context), answered = std::move(answered)] {
        AgeAnswer answer;
        try {
            answer.age = indexAge(store_, now);
        } catch (const StoreError& e) {
            answer.error = e;
        }
        deliver(context, [answered, answer] { answered(answer); });
    });
}

std::shared_ptr<IndexService::Job> IndexService::rebuild(DriveProbe& drives, FolderReader& folders,
                                                         std::function<QDateTime()> now, QObject* context,
                                                         RebuildEvents events) {
    auto job = std::make_shared<Job>();
    post([this, job, &drives, &folders, now = std::move(now), context = QPointer<QObject>(context),
          events = std::move(events)] {
        const Running running(*this, job);
        ForwardingReport report(*job, events, [this, context](std::function<void()> event) {
            deliver(context, std::move(event));
        });
        Rebuild rebuild(store_, drives, folders, now);
        rebuild.setWorkPool(pool_);
        RebuildAnswer answer;
        try {
            answer.outcome = rebuild.run(report) == Rebuild::Outcome::Done ? RebuildAnswer::Outcome::Done
                                                                           : RebuildAnswer::Outcome::Stopped;
        } catch (const StoreError& e) {
            answer.outcome = RebuildAnswer::Outcome::Failed;
            answer.storeError = e;
        } catch (const WalkError& e) {
            answer.outcome = RebuildAnswer::Outcome::Failed;
            answer.walkError = e;
        }
        answer.drives = rebuild.drives();
        answer.counts = rebuild.counts();
        shedAt_ = std::chrono::steady_clock::now() + kShedAfterIdle;
        if (live_ && answer.outcome == RebuildAnswer::Outcome::Done) {
            // The watches are set up again for the new index's folders, and what changed during the walk
            // is read into it.
            live_->indexReplaced();
            std::lock_guard<std::mutex> lock(mutex_);
            queueLiveLocked();
        }
        if (events.finished) deliver(context, [f = events.finished, answer] { f(answer); });
    });
    return job;
}

void IndexService::loadNames() {
    post([this] { store_.loadNames(); });
}

bool IndexService::namesLoaded() const { return store_.namesLoaded(); }
bool IndexService::namesSettled() const { return store_.namesSettled(); }

}  // namespace trovander
