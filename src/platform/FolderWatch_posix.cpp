// Linux watch: inotify, one kernel watch per folder; or, where the program may (CAP_SYS_ADMIN), one fanotify
// mark per file system with inotify beside it for the file systems that refuse one. An eventfd that stop()
// raises, and one that wake() raises, wake a reader asleep in poll(). Only names that come and go are asked
// for: sizes and dates are read at search time.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/FolderWatch.h"
#include "platform/FolderWatchLinux.h"

namespace trovander {
namespace {

// IN_ATTRIB: a folder made unreadable (or readable again) by chmod changes what a walk would list in it.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                IN_MOVE_SELF | IN_ATTRIB | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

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

// The watches held by the inotify instances of one process, 0 for what cannot be read; skipFd's not counted.
size_t watchesOfProcess(int procFd, const char* pid, int skipFd) {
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
    const std::string skip = skipFd >= 0 ? std::to_string(skipFd) : std::string();
    while (const dirent* d = ::readdir(fds)) {
        if (d->d_name[0] == '.' || d->d_name == skip) continue;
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

// The watches every process of this user holds now, but for this process's instance ownFd. A process's
// inotify fd shared with a child (or dup'd) is counted twice: the estimate errs on the side of fewer watches
// free.
size_t watchesHeldByUser(int ownFd) {
    const int procFd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (procFd < 0) return 0;
    DIR* proc = ::fdopendir(procFd);
    if (!proc) {
        ::close(procFd);
        return 0;
    }
    const uid_t user = ::geteuid();
    const std::string self = std::to_string(::getpid());
    size_t held = 0;
    while (const dirent* d = ::readdir(proc)) {
        if (d->d_name[0] < '0' || d->d_name[0] > '9') continue;
        // The watches count against the user that made the instance; a process's folder belongs to it.
        struct stat st {};
        if (::fstatat(procFd, d->d_name, &st, 0) != 0 || st.st_uid != user) continue;
        held += watchesOfProcess(procFd, d->d_name, d->d_name == self ? ownFd : -1);
    }
    ::closedir(proc);
    return held;
}

FolderChange lost() { return {FolderChange::Kind::Lost, -1, {}, false, 0}; }

// Reads a watch's queue until it is empty, so one wake-up takes every change that waits: each chunk read
// goes to take(size). A read that fails for another reason than an empty queue loses what it held.
template <class Take>
void readUntilEmpty(int fd, char* buffer, size_t capacity, std::vector<FolderChange>& out, Take take) {
    for (;;) {
        const ssize_t got = ::read(fd, buffer, capacity);
        if (got < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) out.push_back(lost());
            return;
        }
        if (got == 0) return;
        take(static_cast<size_t>(got));
    }
}

int64_t nowMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// How many inotify watches the instance ownFd may hold in all: the limit less what the user's programs hold
// now besides it. Its own are not read: the kernel writes a line with a file handle for each of them, and
// for a hundred thousand that took longer than the set-up that made them.
size_t inotifyWatchesFree(int ownFd) {
    const int sysFd = ::open("/proc/sys/fs/inotify", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (sysFd < 0) return SIZE_MAX;
    const std::string text = readSmallFile(sysFd, "max_user_watches");
    ::close(sysFd);
    size_t limit = 0;
    const char* end = text.data() + text.size();
    if (std::from_chars(text.data(), end, limit).ec != std::errc()) return SIZE_MAX;
    const size_t held = watchesHeldByUser(ownFd);
    return held >= limit ? 0 : limit - held;
}

enum class Woken { Stopped, Quiet, Ready, Failed };

// Sleeps in poll() until one of fds is ready, at most timeoutMs (negative: until one is).
Woken waitForAny(pollfd* fds, nfds_t count, int timeoutMs, const std::atomic<bool>& stopped) {
    const int64_t deadline = timeoutMs < 0 ? -1 : nowMs() + timeoutMs;
    for (;;) {
        int left = -1;
        if (deadline >= 0) left = static_cast<int>(std::max<int64_t>(0, deadline - nowMs()));
        const int ready = ::poll(fds, count, left);
        if (stopped.load(std::memory_order_acquire)) return Woken::Stopped;
        if (ready > 0) return Woken::Ready;
        if (ready == 0) return Woken::Quiet;
        if (errno != EINTR) return Woken::Failed;
    }
}

void raiseStop(std::atomic<bool>& stopped, int stopFd) {
    stopped.store(true, std::memory_order_release);
    const uint64_t one = 1;
    // The eventfd stays readable from now on, so no later poll sleeps either.
    while (::write(stopFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void raiseWake(int wakeFd) {
    const uint64_t one = 1;
    while (::write(wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

// True when the wake was raised, which is then taken: it ends one wait, not every one after.
bool tookWake(const pollfd& wake) {
    if (!(wake.revents & POLLIN)) return false;
    uint64_t count = 0;
    while (::read(wake.fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
    return true;
}

// One inotify instance: its watches and the changes its queue holds, under the kernel's watch numbers.
// add and remove are the owner's; read and what it keeps are the reader's.
class InotifyQueue {
  public:
    explicit InotifyQueue(int fd) : fd_(fd) {}
    ~InotifyQueue() { ::close(fd_); }
    InotifyQueue(const InotifyQueue&) = delete;
    InotifyQueue& operator=(const InotifyQueue&) = delete;

    int fd() const { return fd_; }

    int add(const std::string& path) {
        // The kernel gives the same number for a folder (its inode) watched already.
        const int wd = ::inotify_add_watch(fd_, path.c_str(), kWatchMask);
        return wd < 0 ? -errno : wd;
    }

    void remove(int wd) { ::inotify_rm_watch(fd_, wd); }

    // Reads until the queue is empty, so one wake-up takes every change that waits.
    void read(std::vector<FolderChange>& out) {
        readUntilEmpty(fd_, buffer_, sizeof buffer_, out, [&](size_t size) {
            for (size_t at = 0; at + sizeof(inotify_event) <= size;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer_ + at);
                take(*event, out);
                at += sizeof(inotify_event) + event->len;
            }
        });
    }

  private:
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
        else if ((event.mask & IN_ATTRIB) && (event.len == 0 || (event.mask & IN_ISDIR)))
            change.kind = FolderChange::Kind::Changed;  // a file's attributes change nothing the index holds
        else
            return;  // IN_MOVE_SELF: the folder that held it reports the move
        if (event.mask & (IN_MOVED_FROM | IN_MOVED_TO)) change.cookie = event.cookie;
        // The name is padded with NULs to the event's length.
        change.name.assign(event.name, ::strnlen(event.name, event.len));
        out.push_back(std::move(change));
    }

    const int fd_;
    std::set<int> ended_;  // watches whose WatchEnded went out and whose IN_IGNORED has not come yet
    // 64 KiB holds hundreds of events even at the longest names.
    alignas(inotify_event) char buffer_[64 * 1024];
};

class InotifyFolderWatch final : public FolderWatch {
  public:
    InotifyFolderWatch(int inotifyFd, int stopFd, int wakeFd)
        : queue_(inotifyFd), stopFd_(stopFd), wakeFd_(wakeFd) {}
    ~InotifyFolderWatch() override {
        ::close(stopFd_);
        ::close(wakeFd_);
    }

    int add(const std::string& path) override { return queue_.add(path); }

    int addBelow(int parent, const std::string& name, const std::string& path) override {
        // Through the parent's open handle: no link on the way is followed (IN_DONT_FOLLOW keeps the last
        // name), and a path longer than the system takes is no obstacle. Without /proc, by the path.
        const std::string below = "/proc/self/fd/" + std::to_string(parent) + "/" + name;
        const int watch = queue_.add(below);
        if (watch == -ENOENT && ::access("/proc/self/fd", F_OK) != 0) return queue_.add(path);
        return watch;
    }

    void remove(int watch) override { queue_.remove(watch); }

    bool wait(std::vector<FolderChange>& out, int timeoutMs) override {
        if (stopped_.load(std::memory_order_acquire)) return false;
        pollfd fds[3] = {{queue_.fd(), POLLIN, 0}, {stopFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        switch (waitForAny(fds, 3, timeoutMs, stopped_)) {
            case Woken::Stopped:
                return false;
            case Woken::Quiet:
                return true;
            case Woken::Failed:
                out.push_back(lost());  // with no way to wait, nothing can be said of what changed
                return true;
            case Woken::Ready:
                break;
        }
        tookWake(fds[2]);
        if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) queue_.read(out);
        return !stopped_.load(std::memory_order_acquire);
    }

    void stop() override { raiseStop(stopped_, stopFd_); }
    void wake() override { raiseWake(wakeFd_); }
    void drain(std::vector<FolderChange>& out) override { queue_.read(out); }

    size_t watchesFree() const override { return inotifyWatchesFree(queue_.fd()); }

    std::string limitSetting() const override { return "fs.inotify.max_user_watches"; }

  private:
    InotifyQueue queue_;
    const int stopFd_;
    const int wakeFd_;
    std::atomic<bool> stopped_{false};
};

#ifndef AT_HANDLE_FID
#define AT_HANDLE_FID AT_REMOVEDIR  // Linux 6.5: the handle fanotify reports, whether it can be opened or not
#endif

constexpr uint64_t kAppearedBits = FAN_CREATE | FAN_MOVED_TO;
constexpr uint64_t kGoneBits = FAN_DELETE | FAN_MOVED_FROM;

// A folder as fanotify names it: its file system's number (the watch's own for its fsid), its handle's type,
// then the handle's bytes. Short enough for the usual handles (8 bytes) to need no memory of their own.
void makeKey(std::string& key, uint16_t fileSystem, const file_handle& handle) {
    key.assign(reinterpret_cast<const char*>(&fileSystem), sizeof fileSystem);
    key.append(reinterpret_cast<const char*>(&handle.handle_type), sizeof handle.handle_type);
    key.append(reinterpret_cast<const char*>(handle.f_handle), handle.handle_bytes);
}

// The file systems whose mark the fanotify group still holds, by device number, as its fdinfo lists them;
// false when that cannot be read.
bool markedDevices(int fanFd, std::unordered_set<dev_t>& devices) {
    const int dirFd = ::open("/proc/self/fdinfo", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return false;
    const std::string text = readSmallFile(dirFd, std::to_string(fanFd).c_str());
    ::close(dirFd);
    if (text.find("fanotify flags:") == std::string::npos) return false;
    static constexpr std::string_view kMark = "fanotify sdev:";
    for (size_t at = text.find(kMark); at != std::string::npos; at = text.find(kMark, at)) {
        at += kMark.size();
        unsigned long kernelDev = 0;
        if (std::from_chars(text.data() + at, text.data() + text.size(), kernelDev, 16).ec != std::errc())
            continue;
        // The kernel's own encoding: 12 bits of major above 20 of minor.
        devices.insert(
            makedev(static_cast<unsigned>(kernelDev >> 20), static_cast<unsigned>(kernelDev & 0xfffff)));
    }
    return true;
}

// fanotify for the file systems that take a mark, inotify for the folders of those that refuse one. Every
// folder has a number of this watch's own, taken in turn for both, so the numbers stay small and dense as
// inotify's are; the kernel's inotify numbers are translated.
class MarkingFolderWatch final : public FolderWatch {
  public:
    MarkingFolderWatch(int fanFd, int inotifyFd, int stopFd, int wakeFd, int mountsFd)
        : fanFd_(fanFd), inotify_(inotifyFd), stopFd_(stopFd), wakeFd_(wakeFd), mountsFd_(mountsFd) {}
    ~MarkingFolderWatch() override {
        ::close(fanFd_);
        ::close(stopFd_);
        ::close(wakeFd_);
        if (mountsFd_ >= 0) ::close(mountsFd_);
    }

    int add(const std::string& path) override {
        // Opened for reading, as inotify would need: a folder that cannot be read is not watched.
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return errno == ELOOP ? -ENOTDIR : -errno;  // a link is not a folder to the watch
        const int watch = addOpen(fd, path);
        ::close(fd);
        return watch;
    }

    int addBelow(int parent, const std::string& name, const std::string& path) override {
        // A folder on a file system marked through a mount this watch knows needs no more than its handle,
        // had by name without opening it. What is not a folder (any more: a link, a file) gets a key that no
        // report names, as a folder gone would.
        alignas(file_handle) char space[sizeof(file_handle) + MAX_HANDLE_SZ];
        auto* handle = reinterpret_cast<file_handle*>(space);
        int mountId = 0;
        if (handleOf(parent, name.c_str(), 0, handle, mountId)) {
            std::lock_guard lock(mutex_);
            if (const auto known = mountFsids_.find(mountId); known != mountFsids_.end()) {
                makeKey(addKey_, fsNumbers_[known->second], *handle);
                return markedWatch(known->second, path);
            }
        } else if (errno == ENOENT || errno == ENOTDIR) {
            return -errno;
        }
        const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return errno == ELOOP ? -ENOTDIR : -errno;
        const int watch = addOpen(fd, path);
        ::close(fd);
        return watch;
    }

    // The folder open at fd; by its path where its file system cannot be marked.
    int addOpen(int fd, const std::string& path) {
        std::lock_guard lock(mutex_);
        const uint64_t fsid = markedFileSystem(fd);
        if (fsid != 0) return markedWatch(fsid, path);
        const int wd = inotify_.add(path);
        if (wd < 0) return wd;
        if (const auto known = fromInotify_.find(wd); known != fromInotify_.end()) return known->second;
        const int watch = nextWatch_++;
        fromInotify_.emplace(wd, watch);
        toInotify_.emplace(watch, wd);
        return watch;
    }

    void expect(size_t folders) override {
        std::lock_guard lock(mutex_);
        byKey_.reserve(folders);
        marked_.reserve(folders);
    }

    // The watch of the folder whose key is in addKey_, on the marked file system fsid.
    int markedWatch(uint64_t fsid, const std::string& path) {
        const auto [at, made] = byKey_.try_emplace(addKey_, nextWatch_);
        if (!made) return at->second;
        const int watch = nextWatch_++;
        marked_.emplace(watch, Marked{&at->first, fsid});
        FileSystem& fs = fileSystems_[fsid];
        ++fs.watches;
        fs.someFolder = path;
        return watch;
    }

    void remove(int watch) override {
        std::lock_guard lock(mutex_);
        if (const auto it = toInotify_.find(watch); it != toInotify_.end()) {
            inotify_.remove(it->second);
            fromInotify_.erase(it->second);
            toInotify_.erase(it);
            return;
        }
        dropMarked(watch);
    }

    bool wait(std::vector<FolderChange>& out, int timeoutMs) override {
        const size_t before = out.size();
        const int64_t deadline = timeoutMs < 0 ? -1 : nowMs() + timeoutMs;
        while (!stopped_.load(std::memory_order_acquire)) {
            const int64_t now = nowMs();
            int64_t left = deadline < 0 ? -1 : std::max<int64_t>(0, deadline - now);
            const bool muted = now < fanMutedUntil_;
            if (muted && (left < 0 || left > fanMutedUntil_ - now)) left = fanMutedUntil_ - now;
            // poll passes over a negative fd: a muted queue, no mount table.
            pollfd fds[5] = {{muted ? -1 : fanFd_, POLLIN, 0},
                             {inotify_.fd(), POLLIN, 0},
                             {mountsFd_, POLLPRI, 0},
                             {stopFd_, POLLIN, 0},
                             {wakeFd_, POLLIN, 0}};
            const int ready = ::poll(fds, 5, static_cast<int>(left));
            if (stopped_.load(std::memory_order_acquire)) break;
            if (ready < 0) {
                if (errno == EINTR) continue;
                out.push_back(lost());  // with no way to wait, nothing can be said of what changed
                return true;
            }
            if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
                const size_t had = out.size();
                readMarks(out);
                // The mark reports the whole file system, mostly folders not watched. After a wake-up for
                // nothing the queue is left to fill for a moment, to be read in one go: one wake-up for
                // each change elsewhere costs more than all the rest.
                if (out.size() == had) fanMutedUntil_ = nowMs() + kMuteMs;
            }
            if (fds[1].revents & (POLLIN | POLLERR | POLLHUP)) readInotify(out);
            if (fds[2].revents & (POLLPRI | POLLERR)) checkMounts(out);
            const bool woken = tookWake(fds[4]);
            if (woken || out.size() > before || (deadline >= 0 && nowMs() >= deadline)) return true;
        }
        return false;
    }

    void stop() override { raiseStop(stopped_, stopFd_); }
    void wake() override { raiseWake(wakeFd_); }

    void drain(std::vector<FolderChange>& out) override {
        // A muted queue too: what it holds happened before now.
        readMarks(out);
        readInotify(out);
    }

    size_t watchesFree() const override {
        {
            // The marks take nothing from any budget; only the folders inotify watches do.
            std::lock_guard lock(mutex_);
            if (toInotify_.empty()) return SIZE_MAX;
        }
        return inotifyWatchesFree(inotify_.fd());
    }

    std::string limitSetting() const override { return "fs.inotify.max_user_watches"; }

  private:
    struct Marked {
        const std::string* key;  // in byKey_, whose nodes stay where they are
        uint64_t fsid;
    };
    struct FileSystem {
        bool marked = false;
        bool refused = false;
        dev_t device = 0;
        size_t watches = 0;
        std::string someFolder;  // a path on it, to take the mark off by when its last folder goes
    };

    uint32_t eventMask() const {
        // Before Linux 5.17 there is no FAN_RENAME, with both folders in one event: a move comes in halves.
        return FAN_CREATE | FAN_DELETE | FAN_DELETE_SELF | FAN_ATTRIB | FAN_ONDIR |
               (withRename_ ? FAN_RENAME : FAN_MOVED_FROM | FAN_MOVED_TO);
    }

    // The handle of name in the folder open at dirFd (a link's own, not followed), with the mount it was
    // reached through; false with errno set when there is none. The owner's thread's.
    bool handleOf(int dirFd, const char* name, int flags, file_handle* handle, int& mountId) {
        for (;;) {
            handle->handle_bytes = MAX_HANDLE_SZ;
            if (::name_to_handle_at(dirFd, name, handle, &mountId,
                                    flags | (handleFid_ ? AT_HANDLE_FID : 0)) == 0)
                return true;
            if (errno != EINVAL || !handleFid_) return false;
            handleFid_ = false;  // before Linux 6.5: the handle to open a file by is the same
        }
    }

    // The fsid of the folder open at fd when its file system is marked (marking it if this is its first
    // folder), its key in addKey_; 0 when the folder is for inotify.
    uint64_t markedFileSystem(int fd) {
        struct statfs about {};
        if (::fstatfs(fd, &about) != 0) return 0;
        uint64_t fsid = 0;
        static_assert(sizeof about.f_fsid == sizeof fsid);
        std::memcpy(&fsid, &about.f_fsid, sizeof fsid);
        // FUSE and the like give none: fanotify could not tell their folders from another file system's.
        if (fsid == 0) return 0;
        const auto existing = fileSystems_.find(fsid);
        if (existing != fileSystems_.end() && existing->second.refused) return 0;

        alignas(file_handle) char space[sizeof(file_handle) + MAX_HANDLE_SZ];
        auto* handle = reinterpret_cast<file_handle*>(space);
        int mountId = 0;
        if (!handleOf(fd, "", AT_EMPTY_PATH, handle, mountId)) return 0;  // EOPNOTSUPP: no handles here
        // Numbers are never given back: a file system mounted again keeps its number. Past 65,536 file
        // systems, the rest are inotify's.
        auto number = fsNumbers_.find(fsid);
        if (number == fsNumbers_.end()) {
            if (fsNumbers_.size() > UINT16_MAX) return 0;
            number = fsNumbers_.emplace(fsid, static_cast<uint16_t>(fsNumbers_.size())).first;
        }
        makeKey(addKey_, number->second, *handle);
        if (existing != fileSystems_.end() && existing->second.marked) {
            mountFsids_[mountId] = fsid;
            return fsid;
        }

        // The first folder of this file system: the one mark covers all of it.
        FileSystem& fs = fileSystems_[fsid];
        if (!mark(fd)) {
            // Refusals that last (a subvolume, a file system fanotify cannot name) are remembered; a lack
            // of memory or of marks is not.
            if (errno == EXDEV || errno == ENODEV || errno == EOPNOTSUPP || errno == EINVAL || errno == EPERM)
                fs.refused = true;
            else
                fileSystems_.erase(fsid);
            return 0;
        }
        // Nor are files' own ends wanted, the most common event on a busy file system: the kernel drops them
        // (Linux 6.0; before it they are passed over as they are read).
        ::fanotify_mark(fanFd_, FAN_MARK_ADD | FAN_MARK_FILESYSTEM | FAN_MARK_IGNORE_SURV, FAN_DELETE_SELF,
                        fd, nullptr);
        struct stat st {};
        ::fstat(fd, &st);
        fs.marked = true;
        fs.device = st.st_dev;
        mountFsids_[mountId] = fsid;
        return fsid;
    }

    bool mark(int fd) {
        if (::fanotify_mark(fanFd_, FAN_MARK_ADD | FAN_MARK_FILESYSTEM, eventMask(), fd, nullptr) == 0)
            return true;
        if (errno != EINVAL || !withRename_) return false;
        withRename_ = false;
        if (::fanotify_mark(fanFd_, FAN_MARK_ADD | FAN_MARK_FILESYSTEM, eventMask(), fd, nullptr) == 0)
            return true;
        withRename_ = true;  // EINVAL for another reason: this file system's refusal
        errno = EINVAL;
        return false;
    }

    // Ends a marked folder's watch; the file system's mark goes with its last folder, when a path on it can
    // still be opened (else it stays, and what it reports is passed over as of folders not watched).
    void dropMarked(int watch) {
        const auto it = marked_.find(watch);
        if (it == marked_.end()) return;
        byKey_.erase(byKey_.find(*it->second.key));
        const uint64_t fsid = it->second.fsid;
        marked_.erase(it);
        const auto fs = fileSystems_.find(fsid);
        if (fs == fileSystems_.end() || --fs->second.watches > 0) return;
        const int fd = ::open(fs->second.someFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return;
        struct statfs about {};
        uint64_t onFsid = 0;
        if (::fstatfs(fd, &about) == 0) std::memcpy(&onFsid, &about.f_fsid, sizeof onFsid);
        if (onFsid == fsid &&
            ::fanotify_mark(fanFd_, FAN_MARK_REMOVE | FAN_MARK_FILESYSTEM, eventMask(), fd, nullptr) == 0) {
            ::fanotify_mark(fanFd_, FAN_MARK_REMOVE | FAN_MARK_FILESYSTEM | FAN_MARK_IGNORE_SURV,
                            FAN_DELETE_SELF, fd, nullptr);
            fileSystems_.erase(fs);
        }
        ::close(fd);
    }

    uint32_t nextCookie() {
        if (++cookie_ == 0) ++cookie_;
        return cookie_;
    }

    void readInotify(std::vector<FolderChange>& out) {
        fromQueue_.clear();
        inotify_.read(fromQueue_);
        std::lock_guard lock(mutex_);
        for (FolderChange& change : fromQueue_) {
            if (change.kind != FolderChange::Kind::Lost) {
                const auto known = fromInotify_.find(change.watch);
                if (known == fromInotify_.end()) continue;  // removed while its changes waited
                change.watch = known->second;
                if (change.kind == FolderChange::Kind::WatchEnded) {
                    toInotify_.erase(known->second);
                    fromInotify_.erase(known);
                }
            }
            out.push_back(std::move(change));
        }
    }

    // Reads until the queue is empty, so one wake-up takes every change that waits.
    void readMarks(std::vector<FolderChange>& out) {
        readUntilEmpty(fanFd_, buffer_, sizeof buffer_, out, [&](size_t size) {
            std::lock_guard lock(mutex_);
            for (size_t at = 0; at + sizeof(fanotify_event_metadata) <= size;) {
                // Events are packed to 4 bytes, the metadata's mask wants 8: copied out to be read.
                fanotify_event_metadata event;
                std::memcpy(&event, buffer_ + at, sizeof event);
                if (event.event_len < sizeof event || at + event.event_len > size) break;
                take(event, buffer_ + at, out);
                at += event.event_len;
            }
        });
    }

    // One event, whose bytes (info records and all) start at base.
    void take(const fanotify_event_metadata& event, const char* base, std::vector<FolderChange>& out) {
        if (event.fd >= 0) ::close(event.fd);  // never with handles reported, but not to be leaked
        const uint64_t mask = event.mask;
        if (mask & FAN_Q_OVERFLOW) {
            out.push_back(lost());
            return;
        }
        // The mark covers every file: a file's own end is the most common event, and needs no look-up.
        if (!(mask & (FAN_ONDIR | kAppearedBits | kGoneBits | FAN_RENAME))) return;
        // A file's attributes change nothing the index holds; a folder's may make it readable or not.
        if ((mask & FAN_ATTRIB) && !(mask & FAN_ONDIR) && !(mask & (kAppearedBits | kGoneBits | FAN_RENAME)))
            return;
        // Without FAN_RENAME a move's halves come one after the other: the second takes the first's cookie.
        uint32_t cookie = 0;
        if ((mask & kGoneBits) == FAN_MOVED_FROM) {
            cookie = nextCookie();
            halfMoveCookie_ = cookie;
        } else if ((mask & kAppearedBits) == FAN_MOVED_TO) {
            cookie = halfMoveCookie_ != 0 ? halfMoveCookie_ : nextCookie();
        }
        if (!(mask & FAN_MOVED_FROM)) halfMoveCookie_ = 0;

        for (size_t at = event.metadata_len; at + sizeof(fanotify_event_info_header) <= event.event_len;) {
            const auto* header = reinterpret_cast<const fanotify_event_info_header*>(base + at);
            if (header->len < sizeof *header || at + header->len > event.event_len) break;
            takeRecord(mask, base + at, header->len, cookie, out);
            at += header->len;
        }
    }

    // One info record: the folder it names by handle, and the entry's name in it ("." for the folder itself).
    void takeRecord(uint64_t mask, const char* record, size_t length, uint32_t& cookie,
                    std::vector<FolderChange>& out) {
        const auto type = reinterpret_cast<const fanotify_event_info_header*>(record)->info_type;
        if (type != FAN_EVENT_INFO_TYPE_FID && type != FAN_EVENT_INFO_TYPE_DFID_NAME &&
            type != FAN_EVENT_INFO_TYPE_OLD_DFID_NAME && type != FAN_EVENT_INFO_TYPE_NEW_DFID_NAME)
            return;
        constexpr size_t kHandleAt = sizeof(fanotify_event_info_fid);
        if (length < kHandleAt + sizeof(file_handle)) return;
        const auto* info = reinterpret_cast<const fanotify_event_info_fid*>(record);
        const auto* handle = reinterpret_cast<const file_handle*>(record + kHandleAt);
        const size_t nameAt = kHandleAt + sizeof(file_handle) + handle->handle_bytes;
        if (nameAt > length) return;
        std::string_view name;
        if (type != FAN_EVENT_INFO_TYPE_FID)
            name = {record + nameAt, ::strnlen(record + nameAt, length - nameAt)};
        const bool itself = type == FAN_EVENT_INFO_TYPE_FID || name == ".";
        // The entry's own handle beside its folder's is there to keep the kernel from merging the events of
        // different files; it is needed only when a folder itself goes.
        if (itself && !((mask & FAN_DELETE_SELF) && (mask & FAN_ONDIR))) return;

        uint64_t fsid = 0;
        static_assert(sizeof info->fsid == sizeof fsid);
        std::memcpy(&fsid, &info->fsid, sizeof fsid);
        const auto number = fsNumbers_.find(fsid);
        if (number == fsNumbers_.end()) return;
        makeKey(eventKey_, number->second, *handle);
        const auto known = byKey_.find(eventKey_);
        if (known == byKey_.end()) return;  // a folder not watched: the mark covers its whole file system
        const int watch = known->second;
        if (itself) {
            out.push_back({FolderChange::Kind::WatchEnded, watch, {}, false, 0});
            dropMarked(watch);
            return;
        }
        const bool isFolder = mask & FAN_ONDIR;
        const auto report = [&](FolderChange::Kind kind, uint32_t withCookie) {
            out.push_back({kind, watch, std::string(name), isFolder, withCookie});
        };
        if (type == FAN_EVENT_INFO_TYPE_OLD_DFID_NAME || type == FAN_EVENT_INFO_TYPE_NEW_DFID_NAME) {
            if (cookie == 0) cookie = nextCookie();
            report(type == FAN_EVENT_INFO_TYPE_OLD_DFID_NAME ? FolderChange::Kind::Gone
                                                             : FolderChange::Kind::Appeared,
                   cookie);
            return;
        }
        // Changes to one name not read yet are merged into one event. With the entry's own handle in it,
        // only those of one file are, and a file is made before it goes.
        if (mask & kAppearedBits) report(FolderChange::Kind::Appeared, (mask & FAN_MOVED_TO) ? cookie : 0);
        if (mask & kGoneBits) report(FolderChange::Kind::Gone, (mask & FAN_MOVED_FROM) ? cookie : 0);
        if ((mask & FAN_ATTRIB) && isFolder) report(FolderChange::Kind::Changed, 0);
    }

    // A file system unmounted takes its mark with it and says nothing: the marks the group still holds tell
    // which went, whenever the mount table changes.
    void checkMounts(std::vector<FolderChange>& out) {
        // Under the lock: a file system marked after the list was read would look unmounted.
        std::lock_guard lock(mutex_);
        // A mount's number may be another file system's from now on.
        mountFsids_.clear();
        std::unordered_set<dev_t> devices;
        if (!markedDevices(fanFd_, devices)) return;
        std::unordered_set<uint64_t> gone;
        for (auto it = fileSystems_.begin(); it != fileSystems_.end();) {
            if (it->second.marked && !devices.count(it->second.device)) {
                gone.insert(it->first);
                it = fileSystems_.erase(it);
            } else {
                ++it;
            }
        }
        if (gone.empty()) return;
        for (auto it = marked_.begin(); it != marked_.end();) {
            if (!gone.count(it->second.fsid)) {
                ++it;
                continue;
            }
            out.push_back({FolderChange::Kind::WatchEnded, it->first, {}, false, 0});
            byKey_.erase(byKey_.find(*it->second.key));
            it = marked_.erase(it);
        }
    }

    const int fanFd_;
    InotifyQueue inotify_;
    const int stopFd_;
    const int wakeFd_;
    const int
        mountsFd_;  // /proc/self/mountinfo, which polls ready when a file system is mounted or unmounted
    std::atomic<bool> stopped_{false};

    // What add and remove change and wait reads.
    mutable std::mutex mutex_;
    int nextWatch_ = 1;
    std::unordered_map<std::string, int> byKey_;  // marked folders
    std::unordered_map<int, Marked> marked_;
    std::unordered_map<uint64_t, FileSystem> fileSystems_;  // by fsid
    std::unordered_map<int, uint64_t> mountFsids_;          // the marked file system seen through each mount
    std::unordered_map<uint64_t, uint16_t> fsNumbers_;      // the keys' numbers of file systems, by fsid
    std::unordered_map<int, int> fromInotify_;              // the kernel's inotify numbers to this watch's
    std::unordered_map<int, int> toInotify_;
    bool withRename_ = true;
    bool handleFid_ = true;
    std::string addKey_;

    // The reader's alone.
    static constexpr int64_t kMuteMs = 20;
    int64_t fanMutedUntil_ = 0;
    std::string eventKey_;
    std::vector<FolderChange> fromQueue_;
    uint32_t cookie_ = 0;
    uint32_t halfMoveCookie_ = 0;
    alignas(fanotify_event_metadata) char buffer_[64 * 1024];
};

}  // namespace

std::unique_ptr<FolderWatch> makeInotifyFolderWatch() {
    const int inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyFd < 0) return nullptr;
    const int stopFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    const int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (stopFd < 0 || wakeFd < 0) {
        ::close(inotifyFd);
        if (stopFd >= 0) ::close(stopFd);
        if (wakeFd >= 0) ::close(wakeFd);
        return nullptr;
    }
    return std::make_unique<InotifyFolderWatch>(inotifyFd, stopFd, wakeFd);
}

std::unique_ptr<FolderWatch> makeMarkingFolderWatch() {
    constexpr unsigned kGroup = FAN_CLASS_NOTIF | FAN_CLOEXEC | FAN_NONBLOCK;
    constexpr unsigned kEventFiles = O_RDONLY | O_CLOEXEC | O_LARGEFILE;
    // The entry's own handle in each event (Linux 6.0) keeps two files' changes under one name apart.
    int fanFd = ::fanotify_init(kGroup | FAN_REPORT_DFID_NAME_TARGET, kEventFiles);
    if (fanFd < 0 && errno == EINVAL)
        fanFd = ::fanotify_init(kGroup | FAN_REPORT_DFID_NAME | FAN_REPORT_FID, kEventFiles);
    if (fanFd < 0) return nullptr;  // EPERM without CAP_SYS_ADMIN, EINVAL before Linux 5.9
    // An unprivileged group (Linux 5.13) has no whole-file-system marks: taking away one that is not there
    // says so (EPERM) without marking anything.
    if (::fanotify_mark(fanFd, FAN_MARK_REMOVE | FAN_MARK_FILESYSTEM, FAN_CREATE, AT_FDCWD, "/") != 0 &&
        errno == EPERM) {
        ::close(fanFd);
        return nullptr;
    }
    const int inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    const int stopFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    const int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (inotifyFd < 0 || stopFd < 0 || wakeFd < 0) {
        ::close(fanFd);
        for (const int fd : {inotifyFd, stopFd, wakeFd})
            if (fd >= 0) ::close(fd);
        return nullptr;
    }
    const int mountsFd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    return std::make_unique<MarkingFolderWatch>(fanFd, inotifyFd, stopFd, wakeFd, mountsFd);
}

// The marks where the program may have them: no watch budget to run out of, however many folders.
std::unique_ptr<FolderWatch> makeSystemFolderWatch() {
    if (auto marking = makeMarkingFolderWatch()) return marking;
    return makeInotifyFolderWatch();
}

}  // namespace trovander
