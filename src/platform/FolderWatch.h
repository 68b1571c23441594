// Watching folders for changes: which folders had entries come, go or move, as the kernel reports it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace trovander {

// One change the system reported. The watch is the number add() gave for the folder it happened in.
struct FolderChange {
    enum class Kind {
        Appeared,  // an entry was made in the folder, or moved into it (cookie pairs it with its MovedOut)
        Gone,      // an entry was deleted from the folder, or moved out of it (cookie as above)
        Changed,   // a folder's attributes changed (its permissions may let it be read now, or no more): the
                   // watched folder itself (name empty), or a folder in it (name)
        WatchEnded,  // the folder itself is gone, or its file system was unmounted: the watch is over
        Lost,        // the system's queue overflowed: changes in any folder may have gone unreported
    };
    Kind kind = Kind::Lost;
    int watch = -1;    // -1 with Lost
    std::string name;  // the entry's own name, bytes as the file system gives them; empty for the folder
    bool isFolder = false;
    uint32_t cookie = 0;  // the same in both halves of one move; 0 when the change is not a move
};

// Threads: add and remove belong to one thread (the index's owner); wait to another (the reader), which
// alone takes changes; stop from any thread.
class FolderWatch {
  public:
    virtual ~FolderWatch() = default;

    // Starts watching the folder at path (links are not followed); the watch's number, or a negative errno:
    // -ENOSPC when the user's watch budget is used up, -ENOENT/-ENOTDIR when it is gone, -EACCES when it
    // cannot be read. Watching a folder again that is watched already gives the same number.
    virtual int add(const std::string& path) = 0;
    // The same for the folder called name in the folder that `parent` has open (a handle of the system's
    // FolderReader, which opened it without following links), known by path: spares the system a look-up
    // of the whole path, follows no link on the way to it, and works whatever the path's length. It also
    // tells which watched folder is there now: the number is the folder's, whatever path it was watched by.
    // The default looks the path up again.
    virtual int addBelow(int parent, const std::string& name, const std::string& path) {
        (void)parent;
        (void)name;
        return add(path);
    }
    // Room for about this many watches, made at once rather than as they come: a hint.
    virtual void expect(size_t /*folders*/) {}
    // Ends a watch; its WatchEnded may still come, and is to be passed over.
    virtual void remove(int watch) = 0;

    // Waits for changes and appends them to out, at most timeoutMs (negative: until some come); false once
    // stop() has been called. Changes of one folder keep their order.
    virtual bool wait(std::vector<FolderChange>& out, int timeoutMs) = 0;
    // Makes a wait that runs, and every wait from now on, return false at once.
    virtual void stop() = 0;
    // Makes the wait that runs now, or else the next one, return true at once, with what it has read. Any
    // thread: how another thread gets the reader to drain() without a change to wake it.
    virtual void wake() = 0;
    // Appends every change the system holds for the watch now, without waiting, queues left to fill for a
    // moment included: after it, nothing that happened before the call is still to come. The reader's.
    virtual void drain(std::vector<FolderChange>& out) = 0;

    // How many watches this one may hold in all before the system refuses more: the user's limit less what
    // the user's programs hold now besides this watch's own. Nothing (SIZE_MAX) when the system sets no such
    // limit.
    virtual size_t watchesFree() const = 0;
    // The system setting that raises the limit, for a message ("fs.inotify.max_user_watches").
    virtual std::string limitSetting() const = 0;
};

// The system's watch (Linux: a fanotify mark per file system where the program may, with inotify for the
// folders of file systems that refuse one, else inotify alone; Windows: ReadDirectoryChangesW). Null when the
// system gives none (no inotify instance can be had).
std::unique_ptr<FolderWatch> makeSystemFolderWatch();

}  // namespace trovander
