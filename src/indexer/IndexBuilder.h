// One rebuild of the index over the drive list: clear, walk every drive depth-first, stamp.
#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "indexer/PreviousIndex.h"
#include "indexer/RecordWriter.h"
#include "platform/FolderReader.h"
#include "store/IndexStore.h"

namespace trovander {

class WorkPool;

// What a rebuild tells whoever runs it, and how it hears that it must stop. Every call has a default that
// does nothing, so a runner says only what it shows.
class RebuildReport {
  public:
    virtual ~RebuildReport() = default;
    // True once whoever runs the rebuild wants it stopped (the program is ending): the rebuild stops at its
    // next step (a drive probed, a folder walked) and is dropped.
    virtual bool stopRequested() { return false; }
    // The probe is over; the walk over the drives found begins now.
    virtual void walkBegins() {}
    // Each drive's walk begins, in walk order (a window names the drive in its caption).
    virtual void driveBegins(const std::string& /*drive*/) {}
    // A folder has been walked (or refused): the records written so far. For a display, which decides
    // itself how often to redraw (called often: keep it to a clock read).
    virtual void progress(uint64_t /*records*/) {}
};

// The stamp form: local date and time, ISO 8601 with seconds, the same under any regional settings.
QString stampText(const QDateTime& localTime);

// A rebuild that could not read what it had to: a drive root, or a folder for lack of open files or memory.
// The index keeps what it held before that rebuild began.
class WalkError : public std::runtime_error {
  public:
    enum class Kind { DriveUnreadable, OutOfResources };
    WalkError(Kind kind, std::string path, int error);
    Kind kind() const { return kind_; }
    const std::string& path() const { return path_; }
    int error() const { return error_; }

  private:
    Kind kind_;
    std::string path_;
    int error_;
};

// The walk and the write of one rebuild over a given drive list; the rebuild use case (Rebuild.h) probes
// the drives and runs it.
class IndexBuilder {
  public:
    // now gives the local date and time the stamp records.
    IndexBuilder(IndexStore& store, FolderReader& reader, std::function<QDateTime()> now);
    ~IndexBuilder();

    // Statement 1, every drive's walk in the given order, statement 4, as one replacement of the index:
    // until it gets through, every reader sees the index as it was, and a rebuild that does not get
    // through leaves it so. A fault of the store (another rebuild running, a lock, a full disk, a damaged
    // file) ends it with StoreError; a drive root that cannot be read, or a folder that cannot be opened
    // for lack of resources, with WalkError. A rebuild stopped because the report asks it to is dropped
    // and throws nothing; stopped() then says so.
    //
    //
    // A Scan reads again only the folders that changed since the index was written: another folder at the
    // path (identity), a change time that moved or is not known, a link whose target changed kind, or a
    // folder that is new. The new file starts as a copy of the index, the entries of the folders read
    // again or gone are taken out of it and the new listings added. The walk still visits every folder: an
    // unchanged one is listed for its subfolders (or for its links) but nothing of it is written, and one
    // without subfolders is looked at by name only. driveFolders says for each drive whether its folder times
    // can be trusted (folderTimesTrusted) and whether its link counts tell a folder without subfolders; a
    // drive without trusted times is read whole.
    struct DriveFolders {
        bool timesTrusted = false;
        bool linksCountSubfolders = false;
    };
    void scanDrives(const std::vector<std::string>& drives, RebuildReport& report,
                    const std::vector<DriveFolders>& driveFolders = {});
    // Every folder is read, whatever its time says (a full rebuild, to compare with).
    void setReadEverything(bool everything) { readEverything_ = everything; }
    // The threads a Scan reads the copy's folders on, besides its own (none: its own alone).
    void setWorkPool(WorkPool* pool) { pool_ = pool; }
    // The walk's "now" in nanoseconds since the epoch, taken once as it begins: a folder time within
    // kSettleNs of it is kept as unknown. The system's clock unless a test gives another.
    void setWalkClock(std::function<int64_t()> nowNs) { walkClock_ = std::move(nowNs); }
    // A change this close to the walk may be followed by another one in the same tick of the file system's
    // clock, leaving the folder's time where it was: such a folder is read again by the next Scan.
    static constexpr int64_t kSettleNs = int64_t(3) * 1'000'000'000;
    bool stopped() const { return stopped_; }

    struct Counts {
        uint64_t records = 0, folders = 0, refused = 0, failed = 0;
        // Folders whose entries were read into the new file; the others' came from the index.
        uint64_t reread = 0;
    };
    const Counts& counts() const { return counts_; }

  private:
    struct Frame;
    struct Walk;
    // One walk into a new file started from base; false when the copy of the index could not be read whole,
    // and nothing was changed.
    bool walkOnce(const std::vector<std::string>& drives, RebuildReport& report,
                  const std::vector<DriveFolders>& driveFolders, IndexStore::RebuildBase base,
                  int64_t startNs);
    // Records a drive's folder's files, then each subfolder's record and its contents, depth-first, on a
    // stack of its own. A folder that fails gives up only its own contents, except as scanDrives says.
    void walkDrive(Walk& w, const std::string& rootPath);
    // Lists the folder at w.path and writes its file records, then pushes its frame with the handle open;
    // false when the folder was given up (w.listError says why). slot: the copy's folder at w.path when
    // already looked up (PreviousIndex::kNone: none).
    bool enterFolder(Walk& w, int handle, std::vector<Frame>& stack,
                     std::optional<uint32_t> slot = std::nullopt);
    int64_t changeTimeOf(Walk& w, int handle);
    // A folder's time, or 0 when it is too close to the walk's start to be kept (kSettleNs).
    int64_t settled(const Walk& w, int64_t changedNs) const;
    // True when the subfolder w.name of the folder at w.path (the top of stack) is one of the copy's, the
    // same folder (identity), holds no links, and its time and link count stayed: it is counted as walked,
    // from the copy, without being opened, and one with subfolders is pushed to be walked the same way. via
    // and relative reach it: an open folder and the path below it. slot: the copy's folder at that path
    // (PreviousIndex::kNone: none), once looked up.
    bool keptUnopened(Walk& w, std::vector<Frame>& stack, int via, const std::string& relative,
                      std::optional<uint32_t>& slot);
    // The copy's folder at slot is unchanged and every subfolder it has is one the copy has in it: it is kept
    // without being listed, its records counted once the copy's entries are read.
    void keepUnread(Walk& w, uint32_t slot);
    // Pushes the frame of such a folder at w.path, its subfolders the copy's: open at handle, or reached
    // through the frame at anchor (see Frame).
    void pushUnread(Walk& w, std::vector<Frame>& stack, uint32_t slot, int handle, int anchor);
    // w.path goes one name down.
    void descendInto(Walk& w, const std::string& name);
    int64_t folderIdOf(Walk& w, Frame& frame);
    int reopen(std::vector<Frame>& stack, size_t index, int& carry, size_t& carryIndex);
    void folderDone(Walk& w);
    void failFolder(Walk& w, int error, const std::string& path);
    bool stopping(const Walk& w) const;
    std::string joined(const Walk& w, const std::string& name) const;

    IndexStore& store_;
    FolderReader& reader_;
    std::function<QDateTime()> now_;
    bool readEverything_ = false;
    std::function<int64_t()> walkClock_;
    WorkPool* pool_ = nullptr;
    // What the last rebuild did.
    bool stopped_ = false;
    Counts counts_;
};

}  // namespace trovander
