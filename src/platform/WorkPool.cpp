#include "platform/WorkPool.h"

#include <algorithm>
#include <exception>
#include <system_error>

namespace trovander {

namespace {

// Set on a worker for its whole life and on a caller while it runs one of its parts: a run() from there
// runs inline, since the threads that would take its parts may all be busy with parts waiting for it.
thread_local bool tInsidePart = false;

// Every part on this thread, the first exception kept for after the last part.
void runInline(size_t parts, const std::function<void(size_t)>& work) {
    std::exception_ptr first;
    for (size_t part = 0; part < parts; ++part) {
        try {
            work(part);
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    if (first) std::rethrow_exception(first);
}

}  // namespace

// One call to run(): it lives on the caller's stack until its last part has ended.
struct WorkPool::Batch {
    Batch(const std::function<void(size_t)>& w, size_t n) : work(w), parts(n) {}

    const std::function<void(size_t)>& work;
    const size_t parts;
    size_t next = 0;   // the next part to take
    size_t ended = 0;  // parts that have ended
    std::exception_ptr error;
    std::condition_variable done;
};

size_t WorkPool::defaultWorkers() {
    const unsigned cores = std::thread::hardware_concurrency();
    if (cores <= 1) return 0;
    return std::min<size_t>(cores - 1, kMaxWorkers);
}

WorkPool::WorkPool(size_t workers) {
    threads_.reserve(workers);
    for (size_t i = 0; i < workers; ++i) {
        try {
            threads_.emplace_back([this] { serve(); });
        } catch (const std::system_error&) {
            // No more threads to be had: the pool works with those it has, the caller being one of them.
            break;
        }
    }
}

WorkPool::~WorkPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void WorkPool::run(WorkPool* pool, size_t parts, const std::function<void(size_t)>& work) {
    if (pool)
        pool->run(parts, work);
    else
        runInline(parts, work);
}

void WorkPool::run(size_t parts, const std::function<void(size_t)>& work) {
    if (parts == 0) return;
    if (parts == 1 || threads_.empty() || tInsidePart) {
        runInline(parts, work);
        return;
    }
    Batch batch(work, parts);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(&batch);
    }
    wake_.notify_all();
    size_t part = 0;
    while (takePart(batch, part)) runPart(batch, part);
    {
        std::unique_lock<std::mutex> lock(mutex_);
        batch.done.wait(lock, [&batch] { return batch.ended == batch.parts; });
    }
    if (batch.error) std::rethrow_exception(batch.error);
}

bool WorkPool::takePart(Batch& batch, size_t& part) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (batch.next == batch.parts) return false;
    part = batch.next++;
    if (batch.next == batch.parts) queue_.erase(std::find(queue_.begin(), queue_.end(), &batch));
    return true;
}

void WorkPool::runPart(Batch& batch, size_t part) {
    const bool inside = tInsidePart;
    tInsidePart = true;
    std::exception_ptr error;
    try {
        batch.work(part);
    } catch (...) {
        error = std::current_exception();
    }
    tInsidePart = inside;
    // Told while the lock is held: once the caller sees its last part ended, no worker touches its batch.
    std::lock_guard<std::mutex> lock(mutex_);
    if (error && !batch.error) batch.error = error;
    if (++batch.ended == batch.parts) batch.done.notify_all();
}

void WorkPool::serve() {
    tInsidePart = true;
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        Batch& batch = *queue_.front();
        const size_t part = batch.next++;
        if (batch.next == batch.parts) queue_.pop_front();
        lock.unlock();
        runPart(batch, part);
    }
}

}  // namespace trovander
