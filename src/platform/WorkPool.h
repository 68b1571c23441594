// The program's one set of threads for work that is split into parts: made once by the composition root
// and handed in through the services, so nothing else starts threads of its own for parallel work.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace trovander {

// A fixed set of worker threads, started with the pool and ended with it. run() splits one piece of work
// into parts that the workers and the calling thread take in turn, and returns when every part has ended.
// Any number of threads may call run() at once; each call waits for its own parts only.
class WorkPool {
  public:
    // More threads than this gain nothing for the work run here (name scans, look-ups, sorts) and only add
    // waiting for the parts that end last.
    static constexpr size_t kMaxWorkers = 7;
    // One worker fewer than the machine's cores (the caller is the other one), at most kMaxWorkers; none on
    // a single core, where every part runs on the caller.
    static size_t defaultWorkers();

    explicit WorkPool(size_t workers = defaultWorkers());
    // Ends the workers. No run() may be going on.
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    // The workers that could be started (fewer than asked when the system gave no more threads).
    size_t workers() const { return threads_.size(); }
    // How many parts may run at once through pool: its workers and the caller; 1 without a pool.
    static size_t width(const WorkPool* pool) { return pool ? pool->workers() + 1 : 1; }

    // Calls work(part) once for every part in [0, parts), on the workers and on the calling thread, and
    // returns when all have ended. Every part runs even when one throws; the first exception thrown is
    // thrown again here once the others have ended. A call from inside a part runs its parts on that
    // thread, one after another: a part never waits for workers that may all be waiting for it.
    void run(size_t parts, const std::function<void(size_t part)>& work);
    // The same through a pool that may be null: without one, every part runs on the calling thread.
    static void run(WorkPool* pool, size_t parts, const std::function<void(size_t part)>& work);

  private:
    struct Batch;
    void serve();
    // Runs part of batch, keeping what it throws; then counts it as ended. Called without the lock.
    void runPart(Batch& batch, size_t part);
    // The next part of batch not yet taken, or false; drops the batch from the queue with its last part.
    bool takePart(Batch& batch, size_t& part);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Batch*> queue_;  // calls with parts not yet taken, oldest first
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace trovander
