#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/FolderReader.h"

namespace trovander {
namespace {

// Identifies the mount a folder lies on. statx's mount id tells a bind mount of the same file system apart,
// which the device number cannot; older kernels without it fall back to the device number.
struct MountKey {
    unsigned long long id = 0;
    bool isMountId = false;
    bool operator==(const MountKey&) const = default;
};

int64_t nanoseconds(int64_t seconds, int64_t nanos) { return seconds * 1'000'000'000 + nanos; }

// The later of a folder's modification and status-change times; 0 when unknown.
int64_t laterTime(int64_t modified, int64_t changed) {
    const int64_t later = std::max(modified, changed);
    return later > 0 ? later : 0;
}

// A folder's identity as statx gives it: the device as fstat's st_dev has it.
FolderIdentity identityOf(const struct statx& sx) {
    if (!(sx.stx_mask & STATX_INO)) return {};
    return {static_cast<uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor)), sx.stx_ino, true};
}

// What the walk asks of a folder right after opening it, answered by the open's own look at it.
struct OpenedLook {
    int64_t changedNs = -1;  // -1: that call had none
    int64_t links = -1;
    FolderIdentity identity;
};

// The mount an open folder lies on, and its change time, link count and identity from the same call. An
// error (the system out of memory) is the errno in error: the folder is then not known to lie on any mount,
// and must not be taken for another mount's root.
MountKey mountOf(int fd, OpenedLook& look, int& error) {
    error = 0;
    look = OpenedLook();
    struct statx sx {};
    constexpr unsigned kTimes = STATX_MTIME | STATX_CTIME;
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_MNT_ID | STATX_NLINK | STATX_INO | kTimes,
                &sx) == 0 &&
        (sx.stx_mask & STATX_MNT_ID)) {
        if ((sx.stx_mask & kTimes) == kTimes)
            look.changedNs = laterTime(nanoseconds(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec),
                                       nanoseconds(sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec));
        if (sx.stx_mask & STATX_NLINK) look.links = sx.stx_nlink;
        look.identity = identityOf(sx);
        return {sx.stx_mnt_id, true};
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0) return {static_cast<unsigned long long>(st.st_dev), false};
    error = errno;
    return {};
}

// Opens the folder at a path of several names below an open folder, following no link and leaving no mount
// on the way: openat2 (Linux 5.6), else one name at a time. -errno on failure.
int openBeneath(int parent, const std::string& relative) {
    constexpr uint64_t kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    open_how how{};
    how.flags = kFlags;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV;
    const long fd = ::syscall(SYS_openat2, parent, relative.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    if (errno != ENOSYS) return -errno;
    int at = parent;
    size_t from = 0;
    for (;;) {
        const size_t cut = relative.find('/', from);
        const std::string name = relative.substr(from, cut == std::string::npos ? cut : cut - from);
        const int next = ::openat(at, name.c_str(), static_cast<int>(kFlags));
        const int err = errno;
        if (at != parent) ::close(at);
        if (next < 0) return -err;
        at = next;
        if (cut == std::string::npos) return at;
        from = cut + 1;
    }
}

// What a listed name is (type as the listing gave it, DT_UNKNOWN to look): 0, ENOENT when it is gone, or
// the errno of a look that failed for want of resources, which must fail the listing rather than record
// the entry as a file (a walk would then drop the subtree below it).
int describe(int folder, const char* name, unsigned char type, FolderEntry& e) {
    if (type == DT_UNKNOWN) {
        struct stat st {};
        if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            const int err = errno;
            // One that cannot be looked at otherwise is kept, as a file.
            return err == ENOENT || isOutOfResources(err) ? err : 0;
        }
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
    }
    if (type == DT_DIR) {
        e.isFolder = true;
        e.descend = true;
    } else if (type == DT_LNK) {
        // Recorded as a folder when it points to one, and never walked; a link that leads nowhere (or
        // nowhere this user may look) is a file.
        e.link = true;
        struct stat st {};
        if (::fstatat(folder, name, &st, 0) == 0)
            e.isFolder = S_ISDIR(st.st_mode);
        else if (isOutOfResources(errno))
            return errno;
    }
    return 0;
}

class PosixFolderReader final : public FolderReader {
  public:
    int openRoot(const std::string& path) override {
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return -errno;
        int error = 0;
        rootMount_ = mountOf(fd, openedLook_, error);
        if (error != 0) {
            ::close(fd);
            return -error;
        }
        opened_ = fd;
        return fd;
    }

    int openChild(int parent, const std::string& name) override {
        // O_NOFOLLOW: a name that became a link since it was listed is refused, never followed.
        const bool oneName = name.find('/') == std::string::npos;
        const int fd = oneName
                           ? ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                           : openBeneath(parent, name);
        if (fd < 0) return oneName ? -errno : fd;
        int error = 0;
        const MountKey mount = mountOf(fd, openedLook_, error);
        if (error != 0 || !(mount == rootMount_)) {
            ::close(fd);
            return error != 0 ? -error : -EXDEV;
        }
        opened_ = fd;
        return fd;
    }

    int openBelow(int parent, const std::string& name) override {
        const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        return fd < 0 ? -errno : fd;
    }

    int list(int handle, std::vector<FolderEntry>& out) override {
        out.clear();
        const int fd = ::dup(handle);
        if (fd < 0) return errno;
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            const int err = errno;
            ::close(fd);
            return err;
        }
        ::rewinddir(dir);
        int err = 0;
        for (;;) {
            errno = 0;
            const dirent* d = ::readdir(dir);
            if (!d) {
                err = errno;
                break;
            }
            const char* n = d->d_name;
            if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
            FolderEntry e;
            e.name = n;
            const int described = describe(handle, n, d->d_type, e);
            if (described == ENOENT) continue;  // gone since it was listed
            if (described != 0) {
                err = described;
                break;
            }
            out.push_back(std::move(e));
        }
        ::closedir(dir);
        return err;
    }

    int lookEntry(int handle, const std::string& name, FolderEntry& out) override {
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return ENOENT;
        struct stat st {};
        if (::fstatat(handle, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
        out = FolderEntry();
        out.name = name;
        return describe(handle, name.c_str(),
                        S_ISDIR(st.st_mode)   ? DT_DIR
                        : S_ISLNK(st.st_mode) ? DT_LNK
                                              : DT_REG,
                        out);
    }

    void close(int handle) override {
        if (handle == opened_) opened_ = -1;
        ::close(handle);
    }

    int openParent(int handle) override {
        const int fd = ::openat(handle, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return fd < 0 ? -errno : fd;
    }

    FolderIdentity identity(int handle) override {
        if (handle == opened_ && openedLook_.identity.known) return openedLook_.identity;
        struct stat st {};
        if (::fstat(handle, &st) != 0) return {};
        return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), true};
    }

    int64_t changeTime(int handle) override {
        // The walk asks right after opening: the open's own look at the folder answers.
        if (handle == opened_ && openedLook_.changedNs >= 0) return openedLook_.changedNs;
        struct stat st {};
        if (::fstat(handle, &st) != 0) return 0;
        return laterTime(nanoseconds(st.st_mtim.tv_sec, st.st_mtim.tv_nsec),
                         nanoseconds(st.st_ctim.tv_sec, st.st_ctim.tv_nsec));
    }

    ChildLook lookAtChild(int parent, const std::string& name) override {
        struct statx sx {};
        constexpr unsigned kWanted =
            STATX_TYPE | STATX_NLINK | STATX_MNT_ID | STATX_MTIME | STATX_CTIME | STATX_INO;
        if (::statx(parent, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, kWanted, &sx) != 0)
            return {};
        if ((sx.stx_mask & kWanted) != kWanted || !S_ISDIR(sx.stx_mode) || !rootMount_.isMountId ||
            sx.stx_mnt_id != rootMount_.id)
            return {};
        return {laterTime(nanoseconds(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec),
                          nanoseconds(sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec)),
                sx.stx_nlink, identityOf(sx)};
    }

    ChildLook lookBelow(int parent, const std::string& name) override {
        struct statx sx {};
        constexpr unsigned kWanted = STATX_TYPE | STATX_NLINK | STATX_MTIME | STATX_CTIME | STATX_INO;
        if (::statx(parent, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, kWanted, &sx) != 0 ||
            (sx.stx_mask & kWanted) != kWanted || !S_ISDIR(sx.stx_mode))
            return {};
        return {laterTime(nanoseconds(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec),
                          nanoseconds(sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec)),
                sx.stx_nlink, identityOf(sx)};
    }

    uint64_t linkCount(int handle) override {
        if (handle == opened_ && openedLook_.links >= 0) return static_cast<uint64_t>(openedLook_.links);
        struct stat st {};
        return ::fstat(handle, &st) == 0 ? static_cast<uint64_t>(st.st_nlink) : 0;
    }

  private:
    MountKey rootMount_;
    int opened_ = -1;  // the folder opened last, while it is open, and what its open saw of it
    OpenedLook openedLook_;
};

}  // namespace

std::unique_ptr<FolderReader> makeSystemFolderReader() { return std::make_unique<PosixFolderReader>(); }

bool isRefusedAccess(int error) { return error == EACCES || error == EPERM; }
bool isOutOfResources(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM; }

}  // namespace trovander
