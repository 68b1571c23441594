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
    if (waiting_.empty() && !woken_) {
        ++waiters_;
        const uint64_t ticket = ++asked_;
        // A wait of no time waits for the loop to poll the queues without sleeping, so that it gets what they
        // hold now. Any other is answered by the loop's next read: a poll that sleeps ends as soon as the
        // queues hold something, and the loop is raised only when it does not poll them already.
        const bool sweep = timeoutMs == 0;
        if (sweep) sweepAsked_ = ticket;
        if (sweep || !reading_) {
            lock.unlock();
            raise();
            lock.lock();
        }
        const auto ready = [&] {
            return stopped_.load(std::memory_order_acquire) || !waiting_.empty() || woken_;
        };
        if (sweep)
            changed_.wait(lock, [&] { return ready() || sweptFor_ >= ticket; });
        else if (timeoutMs < 0)
            changed_.wait(lock, ready);
        else
            changed_.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs),
                                ready);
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

LoopFolderWatch::Round LoopFolderWatch::nextRound() {
    std::lock_guard lock(mutex_);
    Round round;
    // Some waiting to be taken beyond kAhead: the kernel keeps the rest.
    const bool room = waiting_.size() < kAhead;
    round.wanted = room && (waiters_ > 0 || burst_);
    round.ahead = round.wanted && waiters_ == 0;
    round.sweepOwed = round.wanted && sweepAsked_ > sweptFor_;
    round.covering = asked_;
    reading_ = round.wanted;
    return round;
}

void LoopFolderWatch::publish(std::vector<FolderChange>& got, bool sweep, uint64_t covering) {
    if (got.empty() && !sweep) return;
    bool signal = false;
    {
        std::lock_guard lock(mutex_);
        if (waiting_.empty())
            waiting_.swap(got);
        else
            std::move(got.begin(), got.end(), std::back_inserter(waiting_));
        const bool answered = sweep && covering > sweptFor_ && sweepAsked_ > sweptFor_;
        if (sweep) sweptFor_ = std::max(sweptFor_, covering);
        // Only a wait that sleeps is signalled: read ahead, the changes wait for the reader's next wait.
        signal = waiters_ > 0 && (!waiting_.empty() || answered);
    }
    got.clear();
    if (signal) changed_.notify_all();
}

void LoopFolderWatch::run() {
    std::vector<FolderChange> got;
    int64_t nextReadAt = 0;  // in a burst: the next read of the queues, not before
    while (!stopped_.load(std::memory_order_acquire)) {
        runCommands();
        if (stopped_.load(std::memory_order_acquire)) break;
        pollfd fds[1 + WatchKind::kMaxPolled] = {{wakeFd_, POLLIN, 0}};
        int64_t sleepMs = -1;
        const Round round = nextRound();
        // Nobody wants changes, or enough wait to be taken: the kernel keeps the rest.
        size_t polled = round.wanted ? std::min(kind_->polled(fds + 1, sleepMs), WatchKind::kMaxPolled) : 0;
        const int64_t now = monotonicMs();
        if (round.sweepOwed) {
            sleepMs = 0;
        } else if (polled > 0 && now < nextReadAt) {
            // A burst goes on: what comes in the next moment is read with what is there, in one go, and a
            // wait that comes meanwhile is answered then, without raising the loop. Commands still wake it.
            polled = 0;
            sleepMs = nextReadAt - now;
        } else if (round.ahead) {
            sleepMs = sleepMs < 0 ? kBurstQuietMs : std::min<int64_t>(sleepMs, kBurstQuietMs);
        }
        const int ready = ::poll(fds, static_cast<nfds_t>(1 + polled), static_cast<int>(sleepMs));
        if (ready < 0) {
            if (errno == EINTR) continue;
            // With no way to wait, nothing can be said of what changed; a moment passes before the next try.
            got.push_back(lostChange());
            publish(got, false, 0);
            ::poll(nullptr, 0, 100);
            continue;
        }
        if (fds[0].revents & POLLIN) {
            uint64_t count = 0;
            while (::read(wakeFd_, &count, sizeof count) < 0 && errno == EINTR) {
            }
        }
        // The kind reads what is ready, and does what its own timers ask. A poll that looked at the queues
        // answers the waits asked before it began.
        if (polled > 0) {
            kind_->read(fds + 1, got);
            const bool came = !got.empty();
            if (came) nextReadAt = monotonicMs() + kBurstPaceMs;
            // Read ahead until the changes stop for a while.
            if (came || (round.ahead && ready == 0)) {
                std::lock_guard lock(mutex_);
                burst_ = came;
            }
        }
        publish(got, polled > 0, round.covering);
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
