#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/FileAccess.h"

namespace trovander {

namespace {
std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

int syncFolderOf(const std::string& path) {
    const int fd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int rc = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return rc;
}
}  // namespace

bool pathExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

bool pathReadable(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

// access() also answers for a file system mounted read-only.
bool pathWritable(const std::string& path) { return ::access(path.c_str(), W_OK) == 0; }

bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

int copyFileInto(const std::string& from, const std::string& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    const int out = ::open(to.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        return err;
    }
    int err = 0;
    // In the kernel where it can (no pass through this process), else through a buffer.
    bool inKernel = true;
    std::vector<char> buffer;
    for (;;) {
        if (inKernel) {
            const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
            if (n > 0) continue;
            if (n == 0) break;
            if (errno == EINTR) continue;
            if (errno != ENOSYS && errno != EXDEV && errno != EINVAL && errno != EOPNOTSUPP) {
                err = errno;
                break;
            }
            inKernel = false;
            buffer.resize(size_t(1) << 20);
        }
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        for (ssize_t done = 0; done < n && err == 0;) {
            const ssize_t w = ::write(out, buffer.data() + done, size_t(n - done));
            if (w < 0 && errno != EINTR) err = errno;
            if (w > 0) done += w;
        }
        if (err) break;
    }
    ::close(in);
    if (::close(out) != 0 && err == 0) err = errno;
    return err;
}

std::optional<FileIdentity> fileIdentity(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                        static_cast<uint64_t>(info.st_nlink)};
}

std::string resolvedPath(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string out(real);
    ::free(real);
    return out;
}

std::string fileStart(const std::string& path, size_t bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string head(bytes, '\0');
    const ssize_t got = ::pread(fd, head.data(), bytes, 0);
    ::close(fd);
    head.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return head;
}

int createPrivateFile(const std::string& path) {
    // O_EXCL with O_CREAT also refuses a link, dangling or not: nothing there is ever written through.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    // The mode given to open is narrowed by the umask, never widened: 0600 or less. Say it exactly.
    const int rc = ::fchmod(fd, 0600) == 0 ? 0 : errno;
    ::close(fd);
    return rc;
}

int createPrivateFolder(const std::string& path) {
    if (path.empty()) return ENOENT;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) return ENOTDIR;
        // One of ours that an earlier version left open to others is closed; another user's, or one that a
        // link of the user's leads to, is left as it is.
        struct stat own {};
        if (::lstat(path.c_str(), &own) == 0 && S_ISDIR(own.st_mode) && (own.st_mode & 077) != 0 &&
            own.st_uid == ::geteuid() && ::chmod(path.c_str(), 0700) != 0)
            return errno;
        return 0;
    }
    // The folders above are the user's (~/.local/share): made as the umask says, as other programs do.
    const std::string parent = folderOf(path);
    for (size_t slash = parent.find('/', 1); !parent.empty(); slash = parent.find('/', slash + 1)) {
        const std::string step = parent.substr(0, slash);
        if (::mkdir(step.c_str(), 0777) != 0 && errno != EEXIST) return errno;
        if (slash == std::string::npos) break;
    }
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    return ::chmod(path.c_str(), 0700) == 0 ? 0 : errno;
}

int keepOwnerPrivately(const std::string& from, const std::string& to) {
    struct stat old {};
    if (::stat(from.c_str(), &old) != 0) return errno;
    struct stat now {};
    if (::stat(to.c_str(), &now) != 0) return errno;
    // Only root can give a file away; for anyone else the file is theirs already, or stays theirs.
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && ::geteuid() == 0 &&
        ::chown(to.c_str(), old.st_uid, old.st_gid) != 0)
        return errno;
    const mode_t mode = (old.st_mode & 0700) | 0600;
    return ::chmod(to.c_str(), mode) == 0 ? 0 : errno;
}

int syncFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int rc = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return rc;
}

int replaceFile(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return errno;
    // A rename that is not on the disk yet may come back undone after a power cut: the old index, whole.
    syncFolderOf(to);
    return 0;
}

int renameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS) return errno;
        // A file system without that rename: a hard link fails just as well when anything is at `to`.
        if (::link(from.c_str(), to.c_str()) != 0) return errno;
        if (::unlink(from.c_str()) != 0) {
            const int rc = errno;
            ::unlink(to.c_str());
            return rc;
        }
    }
    syncFolderOf(to);
    return 0;
}

}  // namespace trovander
