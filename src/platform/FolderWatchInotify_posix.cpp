// inotify: one kernel watch per folder, each from the user's budget. Only names that come and go are asked
// for, and attribute changes (a folder made unreadable, or readable again): sizes and dates are read at
// search time.
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/FolderBelow.h"
#include "platform/FolderWatchBudget.h"
#include "platform/FolderWatchInotify.h"
#include "platform/FolderWatchLinux.h"
#include "platform/FolderWatchLoop.h"

namespace trovander {
namespace {

// IN_ATTRIB: a folder made unreadable (or readable again) by chmod changes what a walk would list in it.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                IN_MOVE_SELF | IN_ATTRIB | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

// inotify alone: the watch numbers are the kernel's.
class InotifyKind final : public WatchKind {
  public:
    explicit InotifyKind(int fd) : queue_(fd) {}

    size_t polled(pollfd* fds, int64_t&) override {
        fds[0] = {queue_.fd(), POLLIN, 0};
        return 1;
    }
    void read(const pollfd* fds, std::vector<FolderChange>& out) override {
        if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) queue_.read(out);
    }
    void drain(std::vector<FolderChange>& out) override { queue_.read(out); }

    int add(const std::string& path) override { return queue_.add(path); }
    int addBelow(int parent, const std::string& name, const std::string& path) override {
        return queue_.addBelow(parent, name, path);
    }
    void remove(int watch) override { queue_.remove(watch); }
    void expect(size_t) override {}  // the kernel keeps the table
    size_t watchesFree() override { return inotifyWatchesFree(queue_.fd()); }

  private:
    InotifyQueue queue_;
};

}  // namespace

InotifyQueue::~InotifyQueue() { ::close(fd_); }

int InotifyQueue::add(const std::string& path) {
    const int wd = ::inotify_add_watch(fd_, path.c_str(), kWatchMask);
    return wd < 0 ? -errno : wd;
}

int InotifyQueue::addBelow(int parent, const std::string& name, const std::string& path) {
    // Through the parent's open handle: no link on the way is followed (IN_DONT_FOLLOW keeps the last name),
    // and a path longer than the system takes is no obstacle. Without /proc, by the path.
    const int watch = add(pathThroughOpen(parent, name));
    if (watch == -ENOENT && !canPassThroughOpen()) return add(path);
    return watch;
}

void InotifyQueue::remove(int wd) {
    // A watch that ended already has had its IN_IGNORED queued: nothing to wait for.
    if (::inotify_rm_watch(fd_, wd) == 0) removed_.insert(wd);
}

void InotifyQueue::read(std::vector<FolderChange>& out) {
    readUntilEmpty(fd_, buffer_, sizeof buffer_, out, [&](size_t size) {
        for (size_t at = 0; at + sizeof(inotify_event) <= size;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer_ + at);
            take(*event, out);
            at += sizeof(inotify_event) + event->len;
        }
    });
}

void InotifyQueue::take(const inotify_event& event, std::vector<FolderChange>& out) {
    if (event.mask & IN_Q_OVERFLOW) {
        out.push_back(lostChange());
        return;
    }
    // IN_IGNORED is always a watch's last event, so the mark goes with it and a number the kernel hands out
    // again starts clean.
    if (removed_.count(event.wd) != 0) {
        if (event.mask & IN_IGNORED) {
            removed_.erase(event.wd);
            ended_.erase(event.wd);
        }
        return;
    }
    FolderChange change;
    change.watch = event.wd;
    change.isFolder = event.mask & IN_ISDIR;
    if (event.mask & (IN_DELETE_SELF | IN_UNMOUNT | IN_IGNORED)) {
        // A deleted folder reports IN_DELETE_SELF then IN_IGNORED, an unmounted one IN_UNMOUNT then
        // IN_IGNORED: one ending each.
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

std::unique_ptr<FolderWatch> makeInotifyFolderWatch() {
    const int inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyFd < 0) return nullptr;
    const int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0) {
        ::close(inotifyFd);
        return nullptr;
    }
    return std::make_unique<LoopFolderWatch>(std::make_unique<InotifyKind>(inotifyFd), wakeFd);
}

}  // namespace trovander
