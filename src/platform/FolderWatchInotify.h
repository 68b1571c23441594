// One inotify instance, on its own or beside the fanotify marks for the file systems that refuse a mark.
#pragma once

#include <sys/inotify.h>

#include <set>
#include <string>
#include <vector>

#include "platform/FolderWatch.h"

namespace trovander {

// An inotify instance's watches and what its queue holds, under the kernel's watch numbers. Every call on
// the loop's thread.
class InotifyQueue {
  public:
    explicit InotifyQueue(int fd) : fd_(fd) {}
    ~InotifyQueue();
    InotifyQueue(const InotifyQueue&) = delete;
    InotifyQueue& operator=(const InotifyQueue&) = delete;

    int fd() const { return fd_; }

    // The kernel gives the same number for a folder (its inode) watched already.
    int add(const std::string& path);
    // The folder called name in the folder open at parent (known by path where /proc is not there).
    int addBelow(int parent, const std::string& name, const std::string& path);
    // What the queue still holds of the watch is passed over, its end too.
    void remove(int wd);

    // Reads until the queue is empty, so one wake-up takes every change that waits.
    void read(std::vector<FolderChange>& out);

  private:
    void take(const inotify_event& event, std::vector<FolderChange>& out);

    const int fd_;
    std::set<int> ended_;    // watches whose WatchEnded went out and whose IN_IGNORED has not come yet
    std::set<int> removed_;  // watches removed whose IN_IGNORED has not come yet
    // 64 KiB holds hundreds of events even at the longest names.
    alignas(inotify_event) char buffer_[64 * 1024];
};

}  // namespace trovander
