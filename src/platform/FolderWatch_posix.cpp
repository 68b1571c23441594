// Linux watch: one inotify instance for every folder, and an eventfd that stop() raises so a reader asleep
// in poll() wakes. Only names that come and go are asked for: sizes and dates are read at search time.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <set>

#include "platform/FolderWatch.h"

namespace trovander {
namespace {

constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

// A whole file's text, or empty when it cannot be read; for the small files under /proc.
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

size_t countLinesStartingWith(const std::string& text, std::string_view prefix) {
    size_t count = 0;
    for (size_t at = 0; at < text.size();) {
        if (text.compare(at, prefix.size(), prefix) == 0) ++count;
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return count;
}

// The watches held by the inotify instances of one process, 0 for what cannot be read.
size_t watchesOfProcess(int procFd, const char* pid) {
    const std::string fdPath = std::string(pid) + "/fd";
    const std::string infoPath = std::string(pid) + "/fdinfo";
    const int fdDir = ::openat(procFd, fdPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdDir < 0) return 0;
    DIR* fds = ::fdopendir(fdDir);
    if (!fds) {
        ::close(fdDir);
        return 0;
    }
    int infoDir = -1;
    size_t watches = 0;
    while (const dirent* d = ::readdir(fds)) {
        if (d->d_name[0] == '.') continue;
        char target[32];
        const ssize_t length = ::readlinkat(fdDir, d->d_name, target, sizeof target);
        static constexpr std::string_view kInotify = "anon_inode:inotify";
        if (length != static_cast<ssize_t>(kInotify.size()) ||
            std::string_view(target, kInotify.size()) != kInotify)
            continue;
        if (infoDir < 0) infoDir = ::openat(procFd, infoPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (infoDir < 0) break;
        watches += countLinesStartingWith(readSmallFile(infoDir, d->d_name), "inotify wd:");
    }
    if (infoDir >= 0) ::close(infoDir);
    ::closedir(fds);
    return watches;
}

// The watches every process of this user holds now. A process's inotify fd shared with a child (or dup'd)
// is counted twice: the estimate errs on the side of fewer watches free.
size_t watchesHeldByUser() {
    const int procFd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (procFd < 0) return 0;
    DIR* proc = ::fdopendir(procFd);
    if (!proc) {
        ::close(procFd);
        return 0;
    }
    const uid_t user = ::geteuid();
    size_t held = 0;
    while (const dirent* d = ::readdir(proc)) {
        if (d->d_name[0] < '0' || d->d_name[0] > '9') continue;
        // The watches count against the user that made the instance; a process's folder belongs to it.
        struct stat st {};
        if (::fstatat(procFd, d->d_name, &st, 0) != 0 || st.st_uid != user) continue;
        held += watchesOfProcess(procFd, d->d_name);
    }
    ::closedir(proc);
    return held;
}

FolderChange lost() { return {FolderChange::Kind::Lost, -1, {}, false, 0}; }

int64_t nowMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

class InotifyFolderWatch final : public FolderWatch {
  public:
    InotifyFolderWatch(int inotifyFd, int stopFd) : inotifyFd_(inotifyFd), stopFd_(stopFd) {}
    ~InotifyFolderWatch() override {
        ::close(inotifyFd_);
        ::close(stopFd_);
    }

    int add(const std::string& path) override {
        // The kernel gives the same number for a folder (its inode) watched already.
        const int wd = ::inotify_add_watch(inotifyFd_, path.c_str(), kWatchMask);
        return wd < 0 ? -errno : wd;
    }

    void remove(int watch) override { ::inotify_rm_watch(inotifyFd_, watch); }

    bool wait(std::vector<FolderChange>& out, int timeoutMs) override {
        if (stopped_.load(std::memory_order_acquire)) return false;
        pollfd fds[2] = {{inotifyFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        const int64_t deadline = timeoutMs < 0 ? -1 : nowMs() + timeoutMs;
        for (;;) {
            int left = -1;
            if (deadline >= 0) left = static_cast<int>(std::max<int64_t>(0, deadline - nowMs()));
            const int ready = ::poll(fds, 2, left);
            if (stopped_.load(std::memory_order_acquire)) return false;
            if (ready > 0) break;
            if (ready == 0) return true;
            if (errno != EINTR) {
                out.push_back(lost());  // with no way to wait, nothing can be said of what changed
                return true;
            }
        }
        if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) readQueue(out);
        return !stopped_.load(std::memory_order_acquire);
    }

    void stop() override {
        stopped_.store(true, std::memory_order_release);
        const uint64_t one = 1;
        // The eventfd stays readable from now on, so no later poll sleeps either.
        while (::write(stopFd_, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }

    size_t watchesFree() const override {
        const int sysFd = ::open("/proc/sys/fs/inotify", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (sysFd < 0) return SIZE_MAX;
        const std::string text = readSmallFile(sysFd, "max_user_watches");
        ::close(sysFd);
        size_t limit = 0;
        const char* end = text.data() + text.size();
        if (std::from_chars(text.data(), end, limit).ec != std::errc()) return SIZE_MAX;
        const size_t held = watchesHeldByUser();
        return held >= limit ? 0 : limit - held;
    }

    std::string limitSetting() const override { return "fs.inotify.max_user_watches"; }

  private:
    // Reads until the queue is empty, so one wake-up takes every change that waits.
    void readQueue(std::vector<FolderChange>& out) {
        for (;;) {
            const ssize_t got = ::read(inotifyFd_, buffer_, sizeof buffer_);
            if (got < 0) {
                if (errno == EINTR) continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK) out.push_back(lost());
                return;
            }
            if (got == 0) return;
            for (size_t at = 0; at + sizeof(inotify_event) <= static_cast<size_t>(got);) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer_ + at);
                take(*event, out);
                at += sizeof(inotify_event) + event->len;
            }
        }
    }

    void take(const inotify_event& event, std::vector<FolderChange>& out) {
        FolderChange change;
        change.watch = event.wd;
        change.isFolder = event.mask & IN_ISDIR;
        if (event.mask & IN_Q_OVERFLOW) {
            out.push_back(lost());
            return;
        }
        if (event.mask & (IN_DELETE_SELF | IN_UNMOUNT | IN_IGNORED)) {
            // A deleted folder reports IN_DELETE_SELF then IN_IGNORED, an unmounted one IN_UNMOUNT then
            // IN_IGNORED: one ending each. IN_IGNORED is always a watch's last event, so the mark goes
            // with it and a number the kernel hands out again starts clean.
            const bool endedAlready = ended_.count(event.wd) != 0;
            if (event.mask & IN_IGNORED)
                ended_.erase(event.wd);
            else
                ended_.insert(event.wd);
            if (endedAlready) return;
            change.kind = FolderChange::Kind::WatchEnded;
            change.isFolder = false;
            out.push_back(std::move(change));
            return;
        }
        if (event.mask & (IN_CREATE | IN_MOVED_TO))
            change.kind = FolderChange::Kind::Appeared;
        else if (event.mask & (IN_DELETE | IN_MOVED_FROM))
            change.kind = FolderChange::Kind::Gone;
        else
            return;  // IN_MOVE_SELF: the folder that held it reports the move
        if (event.mask & (IN_MOVED_FROM | IN_MOVED_TO)) change.cookie = event.cookie;
        // The name is padded with NULs to the event's length.
        change.name.assign(event.name, ::strnlen(event.name, event.len));
        out.push_back(std::move(change));
    }

    const int inotifyFd_;
    const int stopFd_;
    std::atomic<bool> stopped_{false};
    std::set<int> ended_;  // watches whose WatchEnded went out and whose IN_IGNORED has not come yet
    // The reader's alone. 64 KiB holds hundreds of events even at the longest names.
    alignas(inotify_event) char buffer_[64 * 1024];
};

}  // namespace

std::unique_ptr<FolderWatch> makeSystemFolderWatch() {
    const int inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyFd < 0) return nullptr;
    const int stopFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (stopFd < 0) {
        ::close(inotifyFd);
        return nullptr;
    }
    return std::make_unique<InotifyFolderWatch>(inotifyFd, stopFd);
}

}  // namespace trovander
