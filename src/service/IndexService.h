// The index's one owner: a thread of its own that alone uses the store, and the typed jobs the windows
// and tools send it (a search, the index's age, a rebuild, the names in memory). Answers come back as
// queued calls on the thread that asked, in the order the jobs were asked; no window ever waits for one.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "indexer/IndexBuilder.h"
#include "indexer/LiveIndex.h"
#include "indexer/Staleness.h"
#include "search/ResultRows.h"
#include "search/Search.h"
#include "service/InstanceProtocol.h"
#include "store/StoreError.h"

namespace trovander {

class DriveProbe;
class FolderReader;
class FolderWatch;
class IndexStore;
class WorkPool;

// What a search job answers: the rows with every file looked up, or why there are none.
struct SearchAnswer {
    enum class Outcome {
        Rows,         // the query ran to its end; rows holds every hit (none is a real "no hits")
        Failed,       // the index could not answer (locked, damaged, a failing disk): error says why
        OutOfMemory,  // the rows did not fit in memory: nothing to show
        Cancelled,    // the user stopped it: nothing half done is given
    };
    Outcome outcome = Outcome::Cancelled;
    ResultRows rows;
    std::optional<StoreError> error;
    // searchRows: the view order its arrangement made of the rows (view row -> row); empty for none.
    std::vector<uint32_t> order;
};

// What the age job answers: the index's age by its newest stamp, or the fault that kept it from being read.
struct AgeAnswer {
    IndexAge age = IndexAge::Unreadable;
    std::optional<StoreError> error;
};

// How a rebuild ended, with the drives it walked and its counts.
struct RebuildAnswer {
    enum class Outcome {
        Done,     // the index was replaced and stamped
        Stopped,  // stopped on request: the index is as it was
        Failed,   // storeError or walkError says why: the index is as it was
    };
    Outcome outcome = Outcome::Stopped;
    std::optional<StoreError> storeError;
    std::optional<WalkError> walkError;
    std::vector<std::string> drives;
    IndexBuilder::Counts counts;
};

// What the asker of a rebuild hears while it runs, on its own thread. Progress is coalesced: a count
// that comes while the last one is still waiting to be shown replaces it.
struct RebuildEvents {
    std::function<void()> walkBegins;                           // the drives are probed; the walk begins
    std::function<void(const std::string& drive)> driveBegins;  // each drive's walk, in walk order
    std::function<void(uint64_t records)> progress;             // the records written so far
    std::function<void(const RebuildAnswer&)> finished;         // last of all, exactly once
};

class IndexService : public QObject {
    Q_OBJECT
  public:
    // Takes store over: from now on only the service's thread uses it, until the service goes, when the
    // store comes back to the thread that destroys the service. The thread that makes the service must be
    // the one that owned the store; answers are delivered on it (it needs an event loop). Searches split
    // their name scans and look-ups over pool's threads (none: the service's thread does all); the pool
    // must outlive the service.
    explicit IndexService(IndexStore& store, WorkPool* pool = nullptr, QObject* parent = nullptr);
    ~IndexService() override;
    IndexService(const IndexService&) = delete;
    IndexService& operator=(const IndexService&) = delete;

    // A job's handle: cancel() stops it between two rows, from any thread. Its answer still comes (as
    // Cancelled or Stopped, unless it had ended first).
    class Job {
      public:
        void cancel() { stop_.store(true, std::memory_order_relaxed); }
        bool cancelled() const { return stop_.load(std::memory_order_relaxed); }
        const std::atomic<bool>* flag() const { return &stop_; }

      private:
        std::atomic<bool> stop_{false};
    };
    // A look-up job's handle: hurry() has rows looked up next (the rows the user scrolled to), from any
    // thread; rows already looked up are passed over.
    class LookUpJob : public Job {
      public:
        void hurry(std::vector<uint32_t> rows) {
            std::lock_guard<std::mutex> lock(mutex_);
            urgent_ = std::move(rows);
        }
        std::vector<uint32_t> takeUrgent() {
            std::lock_guard<std::mutex> lock(mutex_);
            return std::exchange(urgent_, {});
        }

      private:
        std::mutex mutex_;
        std::vector<uint32_t> urgent_;  // the last rows asked for: earlier ones are out of view by then
    };

    // Statement 6 for the search text (namePattern, over what matchOnFor names), then every file looked up.
    // queryDone comes when the query has run and the look-ups begin (a waiting window is worth showing from
    // then on); answered comes last. Both are dropped when context is gone by then.
    std::shared_ptr<Job> search(const QString& searchText, QObject* context, std::function<void()> queryDone,
                                std::function<void(SearchAnswer)> answered);
    // The same search answered as soon as the match ends: the rows with no file looked up yet (lookUp does
    // that after), and, when arrange is given, the view order it makes of them on the service's thread.
    // queryDone, when given, comes first, when the match has ended.
    std::shared_ptr<Job> searchRows(const QString& searchText, QObject* context,
                                    std::function<void()> queryDone,
                                    std::function<std::vector<uint32_t>(const ResultRows&)> arrange,
                                    std::function<void(SearchAnswer)> answered);
    // Looks up the files of rows, which nobody changes meanwhile: the rows of first, then every other, a
    // slice at a time between the other jobs (a search or a sort waits for one slice at most), each slice
    // split over the pool. What each slice found comes to found on the asking thread; done comes last,
    // true when every row was looked up, false when the job was cancelled first.
    std::shared_ptr<LookUpJob> lookUp(std::shared_ptr<const ResultRows> rows, std::vector<uint32_t> first,
                                      QObject* context, std::function<void(std::vector<RowLookUp>)> found,
                                      std::function<void(bool complete)> done);
    // Work the window thread must not wait for (the sort of a long list), on the service's thread, which
    // may split it over the pool; it never touches the store. What work returns runs on the asking thread
    // after, unless the job was cancelled or context is gone; work that throws has no answer.
    std::shared_ptr<Job> compute(QObject* context, std::function<std::function<void()>(const Job&)> work);
    // A search the running copy answers on its local socket (InstanceProtocol.h): every text of request
    // through readSearchTexts, no look-ups, the hits framed for the socket on the service's thread; a
    // failure of the index is framed as one. The answer goes to `send` there and then, which sends what the
    // connection takes without waiting and returns the rest (empty once all went): an answer costs no trip
    // through the asking thread's event loop. A rest comes to `rest` on the asking thread, unless context is
    // gone.
    void searchForSocket(SearchRequest request, std::function<std::string(std::string answer)> send,
                         QObject* context, std::function<void(std::string rest)> rest);
    // The index's age at now (statement 5).
    void age(const QDateTime& now, QObject* context, std::function<void(AgeAnswer)> answered);
    // One rebuild over the drives the probe finds, read through folders, stamped with now(). The probe,
    // the reader and the clock are used on the service's thread while it runs. The job's cancel() stops
    // it at its next step; the index then stays as it was.
    std::shared_ptr<Job> rebuild(DriveProbe& drives, FolderReader& folders, std::function<QDateTime()> now,
                                 QObject* context, RebuildEvents events);
    // Has every name read into memory in the background, so that searches are answered from there.
    void loadNames();
    // The read loadNames asked for has ended (with the names in memory, or failed and left to the tables).
    bool namesLoaded() const;
    // The same, with their kept orders built: nothing of the names runs in the background.
    bool namesSettled() const;

    // Runs work on the service's thread with the store, and waits for it: for tests and tools that set an
    // index up or look into it while the service owns it.
    void runAndWait(const std::function<void(IndexStore&)>& work);

    // Keeps the index current from now on: every folder of the index is watched through watch (null: the
    // system has none, and the coverage says so), and the folders it reports changed are read again through
    // folders and put right in the index, a batch at a time, between the other jobs. A thread of the
    // service's own waits for the watch's reports. Once only; both stay the service's until it goes.
    void startLive(std::unique_ptr<FolderWatch> watch, std::unique_ptr<FolderReader> folders,
                   LiveIndex::Options options = {});
    // How much of the index is kept current, as last reported on this (the asking) thread; liveChanged()
    // says when it changes.
    LiveCoverage liveCoverage() const { return coverage_; }
    // Whether startLive was called (on the asking thread).
    bool liveStarted() const { return liveStarted_; }
    // Stamps the index with now when it has been kept current since this program's last rebuild (every
    // folder watched, nothing lost): the age rule counts from then. For the way out: the job that runs is
    // stopped, and the stamp waited for two seconds at most; false when not stamped.
    bool stampIfLive(const QDateTime& now);
    // Waits until the live work due now is done (the changes reported so far are in the index), and takes
    // the answers delivered so far, the coverage among them: for tests and the benchmark.
    void waitLiveSettled();

  Q_SIGNALS:
    void liveChanged();

  private:
    class Running;
    void post(std::function<void()> job);
    // A job a user waits for (a search, a sort, the rows on screen): live batches give way to it.
    void postAsked(std::function<void()> job);
    // Calls answer on the asking thread when context still lives then.
    void deliver(const QPointer<QObject>& context, std::function<void()> answer);
    // On the asking thread: every answer delivered so far, in order.
    void takeAnswers();
    // The same a few milliseconds' worth at a time, the rest in a later turn of the event loop.
    void takeAnswersForAWhile();
    void run();
    struct LookUpRun;
    void lookUpStep(const std::shared_ptr<LookUpRun>& run);
    // Live work: the watch's reports go to the service's thread as one job at a time.
    void watchLoop();
    // Has the watch thread hand over every change the system holds now; false when it has not by until.
    bool drained(std::chrono::steady_clock::time_point until);
    void queueLiveLocked();
    void liveJob();
    // Runs shown on the asking thread and waits until it has run there, or the job is cancelled.
    void waitUntilShown(const QPointer<QObject>& context, const std::function<void()>& shown, const Job& job);

    IndexStore& store_;
    WorkPool* pool_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::atomic<int> asked_{0};  // jobs of jobs_ that a user waits for
    bool stop_ = false;
    std::shared_ptr<Job> current_;  // the job that runs now, cancelled when the service goes
    struct Answer {
        QPointer<QObject> context;
        std::function<void()> call;
    };
    std::mutex answersMutex_;
    std::deque<Answer> answers_;
    bool answersPosted_ = false;
    // Live updates. The watch and the reader of folders are used on the service's thread (the watch's wait
    // on the watch thread); the live index belongs to the service's thread.
    std::unique_ptr<FolderWatch> watch_;
    std::unique_ptr<FolderReader> liveFolders_;
    std::unique_ptr<LiveIndex> live_;
    // Under mutex_: what the watch thread gathered, whether a live job waits, when live work falls due.
    PendingChanges inbox_;
    bool liveQueued_ = false;  // a live job is due: run() takes it in turn with the jobs queued
    bool liveWaited_ = false;  // a job went before the live job that was due
    // Under mutex_: drains of the system's queues asked for (by the stamp on the way out) and the last one
    // the watch thread has done; flushed_ says when one is done.
    uint64_t drainsAsked_ = 0;
    uint64_t drainsDone_ = 0;
    std::condition_variable flushed_;
    bool liveStarted_ = false;  // the asking thread's
    std::optional<std::chrono::steady_clock::time_point> liveDue_;
    // The service's thread's: when the memory of the last burst (live batches, a rebuild) goes back, once
    // nothing has run for kShedAfterIdle; none while no burst ran since the last time.
    std::optional<std::chrono::steady_clock::time_point> shedAt_;
    static constexpr std::chrono::milliseconds kShedAfterIdle{500};
    LiveCoverage published_;  // the service's thread's last report
    // The service's thread's: live work that failed in a row, and why the last time.
    int liveFailures_ = 0;
    std::optional<StoreError> liveFailure_;
    LiveCoverage coverage_;  // the asking thread's copy
    std::thread watchThread_;

    std::thread thread_;
};

}  // namespace trovander
