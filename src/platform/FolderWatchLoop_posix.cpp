#include <fcntl.h>
#include <time.h>

#include <algorithm>

#include "platform/FolderWatchLoop.h"

namespace trovander {

std::string readSmallFile(int dirFd, const char* name) {
    const int fd = ::openat(dirFd, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(chunk, static_cast<size_t>(got));
    }
    ::close(fd);
    return text;
}

int64_t monotonicMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

LoopFolderWatch::LoopFolderWatch(std::unique_ptr<WatchKind> kind, int wakeFd)
    : kind_(std::move(kind)), wakeFd_(wakeFd) {
    loop_ = std::thread([this] { run(); });
}

LoopFolderWatch::~LoopFolderWatch() {
    stop();
    loop_.join();
    ::close(wakeFd_);
}

int LoopFolderWatch::add(const std::string& path) {
    return call([&] { return kind_->add(path); }, kEnded);
}

int LoopFolderWatch::addBelow(int parent, const std::string& name, const std::string& path) {
    // The loop uses the caller's open handle while the caller waits for the answer, so it stays open.
    return call([&] { return kind_->addBelow(parent, name, path); }, kEnded);
}

std::vector<int> LoopFolderWatch::addAll(const std::vector<FolderToWatch>& folders) {
    // One command, one wait, for the lot: a round trip to the loop costs more than the kernel's own work
    // for a watch. The parents stay open meanwhile, as with addBelow.
    std::vector<int> watches;
    watches.reserve(folders.size());
    const bool ran = call(
        [&] {
            for (const FolderToWatch& f : folders)
                watches.push_back(f.parent >= 0 ? kind_->addBelow(f.parent, f.name, f.path)
                                                : kind_->add(f.path));
            return true;
        },
        false);
    if (!ran) watches.assign(folders.size(), kEnded);
    return watches;
}

void LoopFolderWatch::expect(size_t folders) {
    send([this, folders](bool run) {
        if (run) kind_->expect(folders);
    });
}

void LoopFolderWatch::remove(int watch) {
    // Answered once done, so that no change of the watch is handed over after remove returns.
    call(
        [&] {
            kind_->remove(watch);
            std::lock_guard lock(mutex_);
            std::erase_if(waiting_, [&](const FolderChange& c) {
                return c.kind != FolderChange::Kind::Lost && c.watch == watch;
            });
            return 0;
        },
        0);
}

size_t LoopFolderWatch::watchesFree() const {
    return call([&] { return kind_->watchesFree(); }, size_t{0});
}

void LoopFolderWatch::send(Command command) const {
    {
        std::unique_lock lock(mutex_);
        if (!ended_) {
            const bool first = commands_.empty();
            commands_.push_back(std::move(command));
            lock.unlock();
            // One wake-up for the commands that wait: the loop takes them all.
            if (first) raise();
            return;
        }
    }
    command(false);
}

void LoopFolderWatch::raise() const {
    const uint64_t one = 1;
    while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

bool LoopFolderWatch::wait(std::vector<FolderChange>& out, int timeoutMs) {
    std::unique_lock lock(mutex_);
    if (stopped_.load(std::memory_order_acquire)) return false;
    if (waiting_.empty()) {
        // The loop reads the kernel's queues for this wait: at once without sleeping, so that even a wait of
        // no time gets what they hold now, then sleeping in poll until changes come.
        ++waiters_;
        const uint64_t ticket = ++asked_;
        lock.unlock();
        raise();
        lock.lock();
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
        changed_.wait(lock, [&] {
            return stopped_.load(std::memory_order_acquire) || !waiting_.empty() || woken_ ||
                   sweptFor_ >= ticket;
        });
        const auto ready = [&] {
            return stopped_.load(std::memory_order_acquire) || !waiting_.empty() || woken_;
        };
        if (timeoutMs < 0)
            changed_.wait(lock, ready);
        else
            changed_.wait_until(lock, until, ready);
        --waiters_;
    }
    woken_ = false;  // taken by this wait, which ends now
    if (stopped_.load(std::memory_order_acquire)) return false;
    if (out.empty())
        out.swap(waiting_);
    else
        std::move(waiting_.begin(), waiting_.end(), std::back_inserter(out));
    waiting_.clear();
    return true;
}

void LoopFolderWatch::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_.store(true, std::memory_order_release);
    }
    changed_.notify_all();
    raise();
}

void LoopFolderWatch::wake() {
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    changed_.notify_all();
}

void LoopFolderWatch::drain(std::vector<FolderChange>& out) {
    // On the loop, which alone reads the queues: while it runs the command it hands nothing over, so what
    // it had handed over comes first and what the queues hold now after it, in the order they happened.
    call(
        [&] {
            {
                std::lock_guard lock(mutex_);
                std::move(waiting_.begin(), waiting_.end(), std::back_inserter(out));
                waiting_.clear();
            }
            kind_->drain(out);
            return true;
        },
        false);
}

void LoopFolderWatch::runCommands() {
    std::vector<Command> taken;
    {
        std::lock_guard lock(mutex_);
        taken.swap(commands_);
    }
    for (Command& command : taken) command(true);
}

void LoopFolderWatch::publish(std::vector<FolderChange>& got, bool sweep, uint64_t covering) {
    if (got.empty() && !sweep) return;
    {
        std::lock_guard lock(mutex_);
        if (waiting_.empty())
            waiting_.swap(got);
        else
            std::move(got.begin(), got.end(), std::back_inserter(waiting_));
        if (sweep) sweptFor_ = std::max(sweptFor_, covering);
    }
    got.clear();
    changed_.notify_all();
}

void LoopFolderWatch::run() {
    std::vector<FolderChange> got;
    bool swept = false;  // the queues were read in full since the loop was last woken
    while (!stopped_.load(std::memory_order_acquire)) {
        runCommands();
        if (stopped_.load(std::memory_order_acquire)) break;
        pollfd fds[1 + WatchKind::kMaxPolled] = {{wakeFd_, POLLIN, 0}};
        int64_t sleepMs = -1;
        bool wanted = false;
        uint64_t covering = 0;
        {
            std::lock_guard lock(mutex_);
            wanted = waiters_ > 0 && waiting_.empty();
            covering = asked_;
        }
        // Nobody wants changes, or some wait to be taken: the kernel keeps the rest.
        const size_t polled = wanted ? std::min(kind_->polled(fds + 1, sleepMs), WatchKind::kMaxPolled) : 0;
        if (wanted && !swept) sleepMs = 0;
        const int ready = ::poll(fds, static_cast<nfds_t>(1 + polled), static_cast<int>(sleepMs));
        if (ready < 0) {
            if (errno == EINTR) continue;
            // With no way to wait, nothing can be said of what changed; a moment passes before the next try.
            got.push_back(lostChange());
            publish(got, false, 0);
            ::poll(nullptr, 0, 100);
            continue;
        }
        bool woken = false;
        if (fds[0].revents & POLLIN) {
            uint64_t count = 0;
            while (::read(wakeFd_, &count, sizeof count) < 0 && errno == EINTR) {
            }
            woken = true;
        }
        // The kind reads what is ready, and does what its own timers ask. A poll that looked at the queues
        // answers the waits asked before it began; one woken may have a wait behind it that asked since,
        // so the next looks again without sleeping.
        if (polled > 0) kind_->read(fds + 1, got);
        publish(got, polled > 0, covering);
        swept = polled > 0 && !woken;
    }
    // The commands sent until now, and any sent from now on, are answered as refused.
    std::vector<Command> left;
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        left.swap(commands_);
    }
    for (Command& command : left) command(false);
}

}  // namespace trovander
