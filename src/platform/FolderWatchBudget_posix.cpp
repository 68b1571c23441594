// The watch budget: inotify's limit is the user's, shared by every program the user runs, so what is left
// is the limit less what the user's processes hold, as their descriptors' fdinfo lists it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/FolderWatchBudget.h"
#include "platform/FolderWatchLoop.h"

namespace trovander {
namespace {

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

}  // namespace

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

}  // namespace trovander
