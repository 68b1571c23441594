// Reading folders for the walk: names are bytes, links are never followed, and a walk stays on its mount.
#pragma once

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace trovander {

struct FolderEntry {
    std::string name;       // the entry's own name, bytes as the file system gives them
    bool isFolder = false;  // a folder, or a link that points to one (as the listing found its target)
    bool descend = false;   // a real subfolder the walk goes into (not a link)
    bool link = false;      // a symbolic link (a reparse point on Windows), never gone into
};

// Which folder a handle stands on, to check that a folder reached again is the one that was left.
struct FolderIdentity {
    uint64_t device = 0, inode = 0;
    bool known = false;  // false where the platform gives no such numbers: nothing to compare then
    bool operator==(const FolderIdentity&) const = default;
};

// Handles are small non-negative numbers; failures are negative errno values.
class FolderReader {
  public:
    virtual ~FolderReader() = default;
    // Opens a drive root. The walk that starts here stays on the root's mount.
    virtual int openRoot(const std::string& path) = 0;
    // Opens a subfolder of an open folder. -EXDEV when the subfolder is the root of another mount.
    //
    // Where links count subfolders (lookAtChild), openChild and lookAtChild may also be given a path of
    // several names below the open folder, joined by the separator: a walk that knows a folder unchanged
    // need not open it to reach what lies in it. openChild follows no link and leaves no mount on the way.
    virtual int openChild(int parent, const std::string& name) = 0;
    // Opens a subfolder of an open folder whatever mount it is on (no link followed all the same), for one
    // that only goes from folder to folder. The default is openChild, with -EXDEV for another mount's root.
    virtual int openBelow(int parent, const std::string& name) { return openChild(parent, name); }
    // Lists an open folder in the platform's order; 0 or an errno.
    virtual int list(int handle, std::vector<FolderEntry>& out) = 0;
    virtual void close(int handle) = 0;
    // One name of an open folder, as list would give it: 0 with out filled, ENOENT when the folder holds no
    // such entry, or another errno (EACCES: the folder may no longer be searched). A change the system
    // reported by name costs that name, not the folder. The default lists the folder.
    virtual int lookEntry(int handle, const std::string& name, FolderEntry& out) {
        std::vector<FolderEntry> all;
        if (const int error = list(handle, all); error != 0) return error;
        for (FolderEntry& e : all)
            if (e.name == name) {
                out = std::move(e);
                return 0;
            }
        return ENOENT;
    }
    // Opens the folder that holds an open folder, for a walk that gave up the parent's handle to keep its
    // open handles few. The caller checks the identity.
    virtual int openParent(int handle) = 0;
    virtual FolderIdentity identity(int handle) = 0;
    // When the open folder's listing last changed, as far as its times tell: the later of its modification
    // and status-change times (archivers and copies backdate the first, never the second), in nanoseconds
    // since the epoch. 0 when unknown: the walk then reads the folder every time.
    virtual int64_t changeTime(int /*handle*/) { return 0; }
    // The open folder's link count (see lookAtChild); 0 when unknown.
    virtual uint64_t linkCount(int /*handle*/) { return 0; }
    // A subfolder of an open folder looked at by name, without opening it: its change time as changeTime
    // gives it, and its link count (where a file system keeps the convention, a folder has 2 plus one per
    // subfolder). Zeros unless the name is a folder on the walk's mount (not a link) whose time is known:
    // a walk that finds a folder unchanged need not open it at all. Given a path of several names, a link
    // on the way may be followed: what the answer is good for is to keep what the index holds, never to
    // read anything new. identity is the folder's as identity() would give it once opened (not known where
    // the platform cannot tell without opening it: the walk then opens the folder).
    struct ChildLook {
        int64_t changedNs = 0;
        uint64_t links = 0;
        FolderIdentity identity;
    };
    virtual ChildLook lookAtChild(int /*parent*/, const std::string& /*name*/) { return {}; }
    // The same for one name, whatever mount the folder is on (a live index that reaches folders from the
    // root compares what it finds with what the walk saw). Zeros where the platform cannot tell without
    // opening the folder: the folder is then taken as changed.
    virtual ChildLook lookBelow(int /*parent*/, const std::string& /*name*/) { return {}; }
};

// The platform's own reader (POSIX: openat/fdopendir/readdir, d_type, fstatat when unknown).
std::unique_ptr<FolderReader> makeSystemFolderReader();

// True for the failures that mean "access refused" (EACCES, EPERM on POSIX).
bool isRefusedAccess(int error);
// True for the failures that mean the process ran out of something (open files, memory): the folder is
// not at fault, and a walk that skipped it would drop a subtree that is there.
bool isOutOfResources(int error);

}  // namespace trovander
