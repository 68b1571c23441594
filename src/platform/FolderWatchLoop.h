// The Linux watch's one owner: a thread of the watch's own reads the kernel's queues and alone touches the
// tables of the watch kind it runs (inotify, fanotify marks). Adding and removing watches are commands sent
// to it: a queue beside an eventfd that the loop polls with the kernel's descriptors, answered in order.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/FolderWatch.h"

namespace trovander {

// What one kind of watch does, every call on the loop's thread.
class WatchKind {
  public:
    virtual ~WatchKind() = default;

    static constexpr size_t kMaxPolled = 4;
    // The descriptors to poll now (at most kMaxPolled; fd -1 for one left alone for a while), and how long
    // at most to sleep before polling again in sleepMs (left as it is, -1, for no limit of the kind's own).
    virtual size_t polled(pollfd* fds, int64_t& sleepMs) = 0;
    // Reads what the descriptors polled ready hold.
    virtual void read(const pollfd* fds, std::vector<FolderChange>& out) = 0;
    // Reads every queue now, without polling, one left to fill for a while included.
    virtual void drain(std::vector<FolderChange>& out) = 0;

    // FolderWatch's calls of the same names. After remove, nothing more of that watch is read.
    virtual int add(const std::string& path) = 0;
    virtual int addBelow(int parent, const std::string& name, const std::string& path) = 0;
    virtual void remove(int watch) = 0;
    virtual void expect(size_t folders) = 0;
    virtual size_t watchesFree() = 0;
};

// The watch on its loop's thread, started at once and ended with it. The loop reads the kernel's queues
// while a wait() wants changes, and while a burst of them lasts ahead of the reader, up to kAhead changes:
// what waits beyond is in the kernel's queues, which overflow (Lost) when nobody reads, as they would with no
// loop in between. The hand-over costs the reader nothing while the loop reads: no wake-up of the loop, no
// look at the queues of its own, and the loop signals only a wait that sleeps.
class LoopFolderWatch final : public FolderWatch {
  public:
    // The answer a command gets once the loop has ended.
    static constexpr int kEnded = -ECANCELED;
    // Changes read ahead of the reader at most, while a burst lasts (a few MiB at most).
    static constexpr size_t kAhead = 16384;
    // While changes come, the loop reads the queues once in this many milliseconds at most, so that a burst
    // is handed over in slices of many changes, not of one or two: the delay a wait may see during a burst.
    static constexpr int kBurstPaceMs = 2;
    // A burst has ended once this long passes without a change.
    static constexpr int kBurstQuietMs = 100;

    LoopFolderWatch(std::unique_ptr<WatchKind> kind, int wakeFd);
    ~LoopFolderWatch() override;
    LoopFolderWatch(const LoopFolderWatch&) = delete;
    LoopFolderWatch& operator=(const LoopFolderWatch&) = delete;

    int add(const std::string& path) override;
    int addBelow(int parent, const std::string& name, const std::string& path) override;
    std::vector<int> addAll(const std::vector<FolderToWatch>& folders) override;
    void expect(size_t folders) override;
    void remove(int watch) override;
    bool wait(std::vector<FolderChange>& out, int timeoutMs) override;
    void stop() override;
    void wake() override;
    void drain(std::vector<FolderChange>& out) override;
    size_t watchesFree() const override;
    std::string limitSetting() const override { return "fs.inotify.max_user_watches"; }

  private:
    // A command runs on the loop (true), or is answered as refused once the loop has ended (false).
    using Command = std::function<void(bool run)>;

    template <class Answer, class Work>
    Answer call(Work work, Answer ifEnded) const {
        std::promise<Answer> answer;
        std::future<Answer> answered = answer.get_future();
        send([&](bool run) { answer.set_value(run ? work() : ifEnded); });
        return answered.get();
    }
    void send(Command command) const;
    void raise() const;
    void run();
    void runCommands();
    // Hands over what was read; a sweep (a read of the queues in full) answers the waits up to covering.
    void publish(std::vector<FolderChange>& got, bool sweep, uint64_t covering);
    // The loop's next poll: what it polls and for how long, and what it reads for. Under the lock.
    struct Round {
        bool wanted = false;     // the kernel's queues are polled
        bool ahead = false;      // for no wait, ahead of the reader
        bool sweepOwed = false;  // a wait of no time waits for a poll that does not sleep
        uint64_t covering = 0;
    };
    Round nextRound();

    const std::unique_ptr<WatchKind> kind_;  // the loop's alone
    const int wakeFd_;  // raised for commands, for a wait that wants changes, and by stop
    std::atomic<bool> stopped_{false};

    mutable std::mutex mutex_;
    mutable std::vector<Command> commands_;  // in the order sent
    bool ended_ = false;                     // the loop has answered its last command
    std::vector<FolderChange> waiting_;      // read and not yet taken by wait
    int waiters_ = 0;                        // waits that want changes
    uint64_t asked_ = 0;                     // waits that asked for the queues to be read, in turn
    uint64_t sweepAsked_ = 0;                // the last of them that waits for a poll that does not sleep
    uint64_t sweptFor_ = 0;                  // those a read of the queues in full began after
    bool reading_ = false;  // the loop polls the queues now, or is about to: no need to raise
    bool burst_ = false;    // changes came in the last reads: the loop reads ahead
    bool woken_ = false;    // wake(): the running or next wait returns at once
    std::condition_variable changed_;

    std::thread loop_;  // last: started once everything above is there
};

// A change with no watch: any folder may have changed unreported.
inline FolderChange lostChange() { return {FolderChange::Kind::Lost, -1, {}, false, 0}; }

// Reads a descriptor until it is empty, so one wake-up takes every change that waits: each chunk read goes
// to take(size). A read that fails for another reason than an empty queue loses what it held.
template <class Take>
void readUntilEmpty(int fd, char* buffer, size_t capacity, std::vector<FolderChange>& out, Take take) {
    for (;;) {
        const ssize_t got = ::read(fd, buffer, capacity);
        if (got < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) out.push_back(lostChange());
            return;
        }
        if (got == 0) return;
        take(static_cast<size_t>(got));
    }
}

// A whole file's text, or empty when it cannot be read; for the small files under /proc.
std::string readSmallFile(int dirFd, const char* name);

int64_t monotonicMs();

}  // namespace trovander
