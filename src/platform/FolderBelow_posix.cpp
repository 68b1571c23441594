/*
 * POSIX versions of these helpers: one openat call with O_NOFOLLOW and O_DIRECTORY, a path through
 * /proc/self/fd, and a check that this path exists.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FolderBelow.h"

namespace trovander {

int openFolderBelow(int parent, const std::string& name) {
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd < 0 ? -errno : fd;
}

std::string pathThroughOpen(int parent, const std::string& name) {
    // Parent 5 and name "a" give /proc/self/fd/5/a.
    return "/proc/self/fd/" + std::to_string(parent) + "/" + name;
}

bool canPassThroughOpen() { return ::access("/proc/self/fd", F_OK) == 0; }

}  // namespace trovander
