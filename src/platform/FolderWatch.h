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

// A folder for addAll: the one called name in the folder that `parent` has open, known by path, as addBelow
// takes it; by path alone, as add takes it, when parent is negative.
struct FolderToWatch {
    int parent = -1;
    std::string name;
    std::string path;
};

// Threads: add, addBelow, addAll, expect, remove and watchesFree may be called from any thread, in the order
// the caller wants them done. On Linux they are commands to the watch's own loop thread, the one owner of
// its tables and the reader of the system's queues, refused (a negative errno) once stop() has ended it, and
// after remove returns wait hands over nothing more of that watch; on Windows they take the tables' lock.
// wait and drain belong to one reader at a time, which alone takes changes (on Linux drain too is a command
// to the loop, answered once it has read every queue); stop and wake from any thread.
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
    virtual int addBelow(int parent, const std::string& name, const std::string& path) = 0;
    // Each folder as addBelow (or add) would take it, in order, all in one go: the answers in the same order.
    // The parents stay open until it returns. On Linux one command for the lot, so that a set-up of a
    // hundred thousand folders waits for the loop a few hundred times, not a hundred thousand.
    virtual std::vector<int> addAll(const std::vector<FolderToWatch>& folders) = 0;
    // Room for about this many watches, made at once rather than as they come: a hint.
    virtual void expect(size_t folders) = 0;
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
