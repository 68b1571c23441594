// fanotify: one mark per file system, whatever the number of folders on it, with inotify beside it for the
// folders of file systems that refuse a mark. Folders are known by their file handles; the marks report the
// whole file system, and what is of folders not watched is passed over.
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/FolderBelow.h"
#include "platform/FolderWatchBudget.h"
#include "platform/FolderWatchInotify.h"
#include "platform/FolderWatchLinux.h"
#include "platform/FolderWatchLoop.h"

namespace trovander {
namespace {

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
class MarkingKind final : public WatchKind {
  public:
    MarkingKind(int fanFd, int inotifyFd, int mountsFd)
        : fanFd_(fanFd), inotify_(inotifyFd), mountsFd_(mountsFd) {}
    ~MarkingKind() override {
        ::close(fanFd_);
        if (mountsFd_ >= 0) ::close(mountsFd_);
    }
    MarkingKind(const MarkingKind&) = delete;
    MarkingKind& operator=(const MarkingKind&) = delete;

    size_t polled(pollfd* fds, int64_t& sleepMs) override {
        // poll passes over a negative fd: a muted queue, no mount table.
        const int64_t now = monotonicMs();
        const bool muted = now < fanMutedUntil_;
        if (muted) sleepMs = fanMutedUntil_ - now;
        if (mountRechecks_ > 0) {
            const int64_t untilRecheck = std::max<int64_t>(0, mountRecheckAt_ - now);
            sleepMs = sleepMs < 0 ? untilRecheck : std::min(sleepMs, untilRecheck);
        }
        fds[0] = {muted ? -1 : fanFd_, POLLIN, 0};
        fds[1] = {inotify_.fd(), POLLIN, 0};
        fds[2] = {mountsFd_, POLLPRI, 0};
        return 3;
    }

    void read(const pollfd* fds, std::vector<FolderChange>& out) override {
        if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
            const size_t had = out.size();
            readMarks(out);
            // The mark reports the whole file system, mostly folders not watched. After a wake-up for
            // nothing the queue is left to fill for a moment, to be read in one go: one wake-up for each
            // change elsewhere costs more than all the rest.
            if (out.size() == had) fanMutedUntil_ = monotonicMs() + kMuteMs;
        }
        if (fds[1].revents & (POLLIN | POLLERR | POLLHUP)) readInotify(out);
        if (fds[2].revents & (POLLPRI | POLLERR)) {
            checkMounts(out);
            // The mount table says a file system went before the unmount has let go of it (the last
            // reference goes on the unmounting program's way back from the call): its mark may still be
            // listed, so the marks are looked at again a few times.
            mountRechecks_ = kMountRecheckMs.size();
            mountRecheckAt_ = monotonicMs() + kMountRecheckMs[0];
        } else if (mountRechecks_ > 0 && monotonicMs() >= mountRecheckAt_) {
            checkMounts(out);
            --mountRechecks_;
            if (mountRechecks_ > 0)
                mountRecheckAt_ = monotonicMs() + kMountRecheckMs[kMountRecheckMs.size() - mountRechecks_];
        }
    }

    void drain(std::vector<FolderChange>& out) override {
        // A muted queue too: what it holds happened before now.
        readMarks(out);
        readInotify(out);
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
            if (const auto known = mountFsids_.find(mountId); known != mountFsids_.end()) {
                makeKey(addKey_, fsNumbers_[known->second], *handle);
                return markedWatch(known->second, path);
            }
        } else if (errno == ENOENT || errno == ENOTDIR) {
            return -errno;
        }
        const int fd = openFolderBelow(parent, name);
        if (fd < 0) return fd == -ELOOP ? -ENOTDIR : fd;
        const int watch = addOpen(fd, path);
        ::close(fd);
        return watch;
    }

    // The folder open at fd; by its path where its file system cannot be marked.
    int addOpen(int fd, const std::string& path) {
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
        if (const auto it = toInotify_.find(watch); it != toInotify_.end()) {
            inotify_.remove(it->second);
            fromInotify_.erase(it->second);
            toInotify_.erase(it);
            return;
        }
        dropMarked(watch);
    }

    size_t watchesFree() override {
        // The marks take nothing from any budget; only the folders inotify watches do.
        if (toInotify_.empty()) return SIZE_MAX;
        return inotifyWatchesFree(inotify_.fd());
    }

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
    // reached through; false with errno set when there is none.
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
            out.push_back(lostChange());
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
    const int
        mountsFd_;  // /proc/self/mountinfo, which polls ready when a file system is mounted or unmounted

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

    static constexpr int64_t kMuteMs = 20;
    static constexpr std::array<int64_t, 3> kMountRecheckMs = {20, 200, 1000};
    size_t mountRechecks_ = 0;  // looks at the marks still due after the mount table changed
    int64_t mountRecheckAt_ = 0;
    int64_t fanMutedUntil_ = 0;
    std::string eventKey_;
    std::vector<FolderChange> fromQueue_;
    uint32_t cookie_ = 0;
    uint32_t halfMoveCookie_ = 0;
    alignas(fanotify_event_metadata) char buffer_[64 * 1024];
};

}  // namespace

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
    const int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (inotifyFd < 0 || wakeFd < 0) {
        ::close(fanFd);
        if (inotifyFd >= 0) ::close(inotifyFd);
        if (wakeFd >= 0) ::close(wakeFd);
        return nullptr;
    }
    const int mountsFd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    return std::make_unique<LoopFolderWatch>(std::make_unique<MarkingKind>(fanFd, inotifyFd, mountsFd),
                                             wakeFd);
}

}  // namespace trovander
