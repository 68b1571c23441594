#include "indexer/IndexBuilder.h"

#include <QDateTime>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "platform/DriveNames.h"
#include "platform/FolderSeparator.h"
#include "store/IndexRebuild.h"

namespace trovander {

namespace {
// Levels of the walk that keep their folder open while the walk is below them. Deeper levels give their
// handle up and reach their folder again through "..", so a walk holds at most this many folders open
// (and a few more on the way back up) whatever the depth of the tree or the process's limit.
constexpr size_t kOpenLevels = 32;
// An unchanged folder of the copy is walked without being opened, through the nearest open folder above it,
// by a path of at most this many names: the look at each name costs a little more with every name, an open
// and a close cost more than the looks they save beyond it.
constexpr size_t kUnopenedLevels = 3;
constexpr uint32_t kNoSlot = PreviousIndex::kNone;

// FolderState::links of a listing: a sum, so that the order the folder lists in does not count, of a mix of
// each link's name and kind (FNV-1a, then the SplitMix64 finaliser).
int64_t linksDigest(const std::vector<FolderEntry>& listing) {
    uint64_t sum = 0;
    bool any = false;
    for (const FolderEntry& e : listing) {
        if (!e.link) continue;
        any = true;
        uint64_t h = 14695981039346656037ULL;
        for (const char c : e.name) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
        h ^= e.isFolder ? 0x9e3779b97f4a7c15ULL : 0;
        h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ULL;
        h = (h ^ (h >> 27)) * 0x94d049bb133111ebULL;
        sum += h ^ (h >> 31);
    }
    if (!any) return 0;
    return sum == 0 ? 1 : static_cast<int64_t>(sum);
}

std::string walkErrorText(WalkError::Kind kind, const std::string& path, int error) {
    const std::string cause = std::strerror(error);
    if (kind == WalkError::Kind::DriveUnreadable)
        return "The drive " + path + " could not be read (" + cause + "); the index was left as it was.";
    return "The folder " + path + " could not be opened (" + cause +
           "): the system ran out of resources. The index was left as it was; close some programs and scan "
           "again.";
}
}  // namespace

WalkError::WalkError(Kind kind, std::string path, int error)
    : std::runtime_error(walkErrorText(kind, path, error)),
      kind_(kind),
      path_(std::move(path)),
      error_(error) {}

QString stampText(const QDateTime& localTime) { return localTime.toString(Qt::ISODate); }

struct IndexBuilder::Frame {
    int handle = -1;          // -1 once given up: after its last subfolder is open, or to keep handles few
    FolderIdentity identity;  // taken when the handle is given up with subfolders still to walk
    size_t pathLength = 0;    // this folder's path is the walk's path.substr(0, pathLength)
    int64_t folderId = 0;     // 0 until the folder's path is written
    FolderState seen;         // kept with its path (a changedNs of 0: unknown)
    bool kept = false;        // its entries are the copy's: none is written again
    bool unread = false;      // kept without being listed: its subfolders are the copy's
    // Kept without being opened (handle stays -1): the frame whose open folder reaches it, by the path
    // that follows that folder's in the walk's path. -1: the folder is reached by its own handle.
    int anchor = -1;
    std::vector<FolderEntry> subfolders;
    size_t next = 0;
    uint32_t copyNext = kNoSlot;  // unread: the next of the copy's subfolders to walk, instead of subfolders
    bool hasNext() const { return copyNext != kNoSlot || next < subfolders.size(); }
};

// One walk over the drives into one new file: what it writes to, what it started from, where it is, and
// what it found so far.
struct IndexBuilder::Walk {
    RebuildReport* report;
    RecordWriter* writer;
    PreviousIndex* previous;  // null: the walk started from an empty file
    int64_t startNs;          // the walk's "now", taken once as it began
    DriveFolders drive;       // how the drive being walked keeps its folders' times
    Counts counts;
    std::optional<StoreError> storeFault;
    std::optional<WalkError> walkFault;
    int64_t lastFolderId = 0;
    int listError = 0;
    std::string path;  // the folder being walked; frames keep only its length
    std::vector<FolderEntry> listing;
    std::string name, relative;  // the subfolder the walk is at, and the path it is reached by
};

IndexBuilder::IndexBuilder(IndexStore& store, FolderReader& reader, std::function<QDateTime()> now)
    : store_(store), reader_(reader), now_(std::move(now)) {}

IndexBuilder::~IndexBuilder() = default;

void IndexBuilder::scanDrives(const std::vector<std::string>& drives, RebuildReport& report,
                              const std::vector<DriveFolders>& driveFolders) {
    const int64_t startNs = walkClock_ ? walkClock_()
                                       : std::chrono::duration_cast<std::chrono::nanoseconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count();
    // Only an index with a known folder time has anything to skip; any other starts empty, as a full
    // rebuild always did (no copy to make, no rows to take out).
    const bool anyTrusted = std::any_of(driveFolders.begin(), driveFolders.end(),
                                        [](const DriveFolders& d) { return d.timesTrusted; });
    bool fromCopy = false;
    if (!readEverything_ && anyTrusted) {
        try {
            fromCopy = store_.hasFolderTimes();
        } catch (const StoreError&) {
            // The rebuild itself says what is wrong with the index, or makes it whole again.
        }
    }
    // A copy that cannot be read whole (a damaged page) is given up for an empty start: a walk more, with
    // every folder read, which is how a damaged index gets whole again.
    if (fromCopy && walkOnce(drives, report, driveFolders, IndexStore::RebuildBase::CopyOfIndex, startNs))
        return;
    walkOnce(drives, report, driveFolders, IndexStore::RebuildBase::Empty, startNs);
}

bool IndexBuilder::walkOnce(const std::vector<std::string>& drives, RebuildReport& report,
                            const std::vector<DriveFolders>& driveFolders, IndexStore::RebuildBase base,
                            int64_t startNs) {
    counts_ = Counts();
    stopped_ = false;
    // Takes the index for this rebuild alone; a refusal here has changed nothing. A rebuild that does not
    // finish is dropped with its object, and the index stays as it was.
    std::unique_ptr<IndexRebuild> rebuild = store_.beginRebuild(base);
    std::unique_ptr<PreviousIndex> previous;
    std::function<void()> readEntries;
    if (rebuild->startedFromCopy()) {
        try {
            previous = PreviousIndex::load(*rebuild, pool_);
        } catch (const StoreError&) {
            return false;
        }
        IndexRebuild* copy = rebuild.get();
        PreviousIndex* from = previous.get();
        readEntries = [from, copy] { from->loadEntries(*copy); };
    }
    try {
        bool copyUnreadable = false;
        std::optional<StoreError> storeFault;
        std::optional<WalkError> walkFault;
        {
            // The copy's entries are read on the writer's thread while the walk goes on here.
            RecordWriter writer(*rebuild, std::move(readEntries));
            Walk w{&report, &writer, previous.get(), startNs, {}, {}, {}, {}, 0, 0, {}, {}, {}, {}};
            // An entry whose folder is gone keeps its folder's id until it is taken out at the end, after
            // the new folders have their ids: those come after every id the copy's folders have had.
            if (previous) w.lastFolderId = previous->lastId();
            try {
                for (size_t d = 0; d < drives.size() && !stopping(w); ++d) {
                    report.driveBegins(drives[d]);
                    w.drive = d < driveFolders.size() ? driveFolders[d] : DriveFolders();
                    walkDrive(w, driveRoot(drives[d]));
                }
            } catch (...) {
                counts_ = w.counts;
                throw;
            }
            writer.drain();
            copyUnreadable = writer.firstFailed();
            if (!w.storeFault && !copyUnreadable) w.storeFault = writer.fault();
            counts_ = w.counts;
            storeFault = std::move(w.storeFault);
            walkFault = std::move(w.walkFault);
        }
        if (report.stopRequested()) {
            stopped_ = true;
            rebuild.reset();
            return true;
        }
        if (copyUnreadable) {
            rebuild.reset();
            return false;
        }
        if (storeFault) throw *storeFault;
        if (walkFault) throw *walkFault;
        if (previous) {
            counts_.records += previous->unreadRecords();
            previous->removeUnkept(*rebuild);
        }
        rebuild->finish(stampText(now_()).toStdString());
    } catch (...) {
        rebuild.reset();
        throw;
    }
    return true;
}

bool IndexBuilder::keptUnopened(Walk& w, std::vector<Frame>& stack, int via, const std::string& relative,
                                std::optional<uint32_t>& slot) {
    // Without trusted times the copy is not looked at here (enterFolder does when it has a time).
    if (!w.previous || !w.drive.timesTrusted || !w.drive.linksCountSubfolders) return false;
    if (!slot) slot = w.previous->find(joined(w, w.name));
    if (*slot == PreviousIndex::kNone) return false;
    PreviousIndex::Folder& old = w.previous->folder(*slot);
    // A folder with links is listed by every Scan (FolderState::links): it is opened.
    if (old.kept || old.links != 0) return false;
    // One with subfolders is walked unopened only near enough to an open folder above it (and never as
    // deep as the walk gives its handles up); otherwise it is opened for them, with no look at it first.
    const size_t index = stack.size() - 1;
    const size_t anchor = stack.back().anchor >= 0 ? static_cast<size_t>(stack.back().anchor) : index;
    if (old.subfolders != 0 && (index + 1 - anchor >= kUnopenedLevels || index + 1 >= kOpenLevels))
        return false;
    const FolderReader::ChildLook look = reader_.lookAtChild(via, relative);
    // Any other count: subfolders it did not have, or a count that says nothing; the folder is opened.
    if (look.links != 2 + uint64_t(old.subfolders)) return false;
    const int64_t changedNs = settled(w, look.changedNs);
    if (changedNs == 0 || changedNs != old.changedNs || !old.sameAs(look.identity)) return false;
    // Unchanged, and every subfolder it has is one the copy has in it: nothing of it needs reading, nor the
    // folder opening.
    keepUnread(w, *slot);
    if (old.subfolders == 0) {
        folderDone(w);
        return true;
    }
    descendInto(w, w.name);
    pushUnread(w, stack, *slot, /*handle=*/-1, static_cast<int>(anchor));
    return true;
}

void IndexBuilder::keepUnread(Walk& w, uint32_t slot) {
    w.previous->keepUnread(slot);
    ++w.counts.folders;
}

void IndexBuilder::pushUnread(Walk& w, std::vector<Frame>& stack, uint32_t slot, int handle, int anchor) {
    const PreviousIndex::Folder& old = w.previous->folder(slot);
    Frame frame;
    frame.handle = handle;
    frame.anchor = anchor;
    frame.pathLength = w.path.size();
    frame.folderId = old.id;
    frame.kept = true;
    frame.unread = true;
    frame.copyNext = old.firstSubfolder;
    stack.push_back(std::move(frame));
}

void IndexBuilder::descendInto(Walk& w, const std::string& name) {
    if (w.path.empty() || w.path.back() != kFolderSeparator) w.path.push_back(kFolderSeparator);
    w.path.append(name);
}

int64_t IndexBuilder::settled(const Walk& w, int64_t changedNs) const {
    return changedNs > 0 && changedNs < w.startNs - kSettleNs ? changedNs : 0;
}

int64_t IndexBuilder::changeTimeOf(Walk& w, int handle) {
    if (!w.drive.timesTrusted) return 0;
    return settled(w, reader_.changeTime(handle));
}

bool IndexBuilder::stopping(const Walk& w) const {
    return w.storeFault.has_value() || w.walkFault.has_value() || (w.writer && w.writer->failed()) ||
           (w.report && w.report->stopRequested());
}

void IndexBuilder::folderDone(Walk& w) {
    if (w.report) w.report->progress(w.counts.records);
}

void IndexBuilder::failFolder(Walk& w, int error, const std::string& path) {
    ++w.counts.failed;
    if (isOutOfResources(error)) {
        // Skipping the folder would drop a subtree that is there: the rebuild fails instead.
        if (!w.walkFault) w.walkFault.emplace(WalkError::Kind::OutOfResources, path, error);
        return;
    }
    if (isRefusedAccess(error)) {
        ++w.counts.refused;
        folderDone(w);
    }
}

std::string IndexBuilder::joined(const Walk& w, const std::string& name) const {
    std::string p = w.path;
    if (p.empty() || p.back() != kFolderSeparator) p.push_back(kFolderSeparator);
    return p + name;
}

int64_t IndexBuilder::folderIdOf(Walk& w, Frame& frame) {
    if (frame.folderId == 0) {
        frame.folderId = ++w.lastFolderId;
        w.writer->addFolder(frame.folderId, std::string_view(w.path).substr(0, frame.pathLength), frame.seen);
    }
    return frame.folderId;
}

bool IndexBuilder::enterFolder(Walk& w, int handle, std::vector<Frame>& stack, std::optional<uint32_t> slot) {
    FolderState seen;
    seen.changedNs = changeTimeOf(w, handle);
    PreviousIndex::Folder* old = nullptr;
    uint32_t oldSlot = PreviousIndex::kNone;
    if (seen.changedNs != 0) {
        const FolderIdentity identity = reader_.identity(handle);
        if (identity.known) {
            seen.device = identity.device;
            seen.inode = identity.inode;
        } else {
            // Not known to be the same folder next time: its time is not kept either.
            seen.changedNs = 0;
        }
    }
    if (w.previous && seen.changedNs != 0) {
        if (!slot) slot = w.previous->find(w.path);
        if (*slot != PreviousIndex::kNone) {
            old = &w.previous->folder(*slot);
            oldSlot = *slot;
        }
        if (old &&
            (old->changedNs != seen.changedNs || old->kept || !old->sameAs({seen.device, seen.inode, true})))
            old = nullptr;
    }
    if (old && old->links == 0 && w.drive.linksCountSubfolders &&
        reader_.linkCount(handle) == 2 + uint64_t(old->subfolders)) {
        // Unchanged, and every subfolder it has is one the copy has in it (an empty one would not be): walked
        // from the copy without being listed.
        keepUnread(w, oldSlot);
        pushUnread(w, stack, oldSlot, handle, /*anchor=*/-1);
        return true;
    }
    // An unchanged folder is otherwise listed, for the subfolders to walk (its listing is the one the index
    // holds), but nothing of it is written again, unless one of its links now points to another kind of
    // file than the index says. One that cannot be listed loses its entries, as a full read would leave it.
    const int err = reader_.list(handle, w.listing);
    if (err != 0) {
        reader_.close(handle);
        w.listError = err;
        failFolder(w, err, w.path);
        return false;
    }
    ++w.counts.folders;
    seen.links = linksDigest(w.listing);
    if (old && old->links != seen.links) old = nullptr;
    Frame frame;
    frame.handle = handle;
    frame.pathLength = w.path.size();
    frame.seen = seen;
    if (old) {
        old->kept = true;
        frame.kept = true;
        frame.folderId = old->id;
    } else {
        ++w.counts.reread;
        // Every folder read has a row, an empty one too: live updates watch the folders by their rows, and
        // a Scan keeps an empty folder's time with it.
        folderIdOf(w, frame);
    }
    for (FolderEntry& e : w.listing) {
        if (e.isFolder) {
            frame.subfolders.push_back(std::move(e));
        } else {
            if (!frame.kept) w.writer->add(folderIdOf(w, frame), e.name, EntryType::File);
            ++w.counts.records;
        }
    }
    stack.push_back(std::move(frame));
    return true;
}

// Reaches the folder of stack[index] again from carry, the open handle of a folder below it that the walk
// has just left: one ".." per level, then a check that it is the folder the walk left.
int IndexBuilder::reopen(std::vector<Frame>& stack, size_t index, int& carry, size_t& carryIndex) {
    if (carry < 0) return -EBADF;
    int handle = carry;
    carry = -1;
    for (size_t level = carryIndex; level > index; --level) {
        const int up = reader_.openParent(handle);
        reader_.close(handle);
        if (up < 0) return up;
        handle = up;
    }
    const FolderIdentity& expected = stack[index].identity;
    if (expected.known && !(reader_.identity(handle) == expected)) {
        // Moved while the walk was below it: what is there now is not the folder whose entries were listed.
        reader_.close(handle);
        return -ENOENT;
    }
    return handle;
}

void IndexBuilder::walkDrive(Walk& w, const std::string& rootPath) {
    w.path = rootPath;
    const int root = reader_.openRoot(w.path);
    if (root < 0) {
        ++w.counts.failed;
        // A system out of open files or memory is not an unreadable drive: the advice differs.
        w.walkFault.emplace(
            isOutOfResources(-root) ? WalkError::Kind::OutOfResources : WalkError::Kind::DriveUnreadable,
            rootPath, -root);
        return;
    }
    std::vector<Frame> stack;
    if (!enterFolder(w, root, stack)) {
        // A drive whose root cannot be listed would leave the index without that drive.
        if (!w.walkFault) w.walkFault.emplace(WalkError::Kind::DriveUnreadable, rootPath, w.listError);
        return;
    }

    int carry = -1;  // the handle of the folder the walk last left, for reaching its parents again
    size_t carryIndex = 0;
    const auto dropCarry = [&] {
        if (carry >= 0) reader_.close(carry);
        carry = -1;
    };
    while (!stack.empty() && !stopping(w)) {
        const size_t index = stack.size() - 1;
        Frame& top = stack.back();
        w.path.resize(top.pathLength);
        if (top.hasNext()) {
            if (top.handle < 0 && top.anchor < 0) {
                top.handle = reopen(stack, index, carry, carryIndex);
                if (top.handle < 0) {
                    // The rest of this folder is given up, as for a folder that cannot be listed.
                    failFolder(w, -top.handle, w.path);
                    top.handle = -1;
                    top.subfolders.clear();
                    top.next = 0;
                    top.copyNext = kNoSlot;
                    continue;
                }
            }
            dropCarry();
            std::optional<uint32_t> slot;  // the copy's folder at this path, once looked up
            if (top.copyNext != kNoSlot) {
                // Unread: its subfolders are the copy's, each with its place there.
                slot = top.copyNext;
                top.copyNext = w.previous->folder(*slot).nextSibling;
                w.name.assign(w.previous->nameOf(*slot));
            } else {
                const FolderEntry& sub = top.subfolders[top.next++];
                if (!top.kept) w.writer->add(folderIdOf(w, top), sub.name, EntryType::Folder);
                ++w.counts.records;
                if (!sub.descend) continue;
                w.name = sub.name;
            }
            // The subfolder is reached through the nearest open folder: by name from this one, or by the
            // path below the one this unopened folder is reached through.
            int via = top.handle;
            w.relative = w.name;
            if (top.anchor >= 0) {
                const Frame& anchor = stack[static_cast<size_t>(top.anchor)];
                via = anchor.handle;
                size_t from = anchor.pathLength;
                if (from < w.path.size() && w.path[from] == kFolderSeparator) ++from;
                w.relative.assign(w.path, from);
                w.relative.push_back(kFolderSeparator);
                w.relative.append(w.name);
            }
            if (keptUnopened(w, stack, via, w.relative, slot)) continue;
            const int child = reader_.openChild(via, w.relative);
            if (child == -EXDEV) continue;  // another mount: a drive of its own
            if (child < 0) {
                failFolder(w, -child, joined(w, w.name));
                continue;
            }
            if (top.anchor < 0 && !top.hasNext()) {
                // The last subfolder is open: this folder's handle and listing are no longer needed.
                reader_.close(top.handle);
                top.handle = -1;
                top.subfolders.clear();
                top.subfolders.shrink_to_fit();
                top.next = 0;
            } else if (top.anchor < 0 && index >= kOpenLevels) {
                top.identity = reader_.identity(top.handle);
                reader_.close(top.handle);
                top.handle = -1;
            }
            descendInto(w, w.name);
            enterFolder(w, child, stack, slot);
            continue;
        }
        // Every subfolder is walked: the folder is done. Its handle leads back up to its parents.
        if (top.handle >= 0) {
            dropCarry();
            carry = top.handle;
            carryIndex = index;
        }
        stack.pop_back();
        folderDone(w);
    }
    dropCarry();
    for (Frame& f : stack)
        if (f.handle >= 0) reader_.close(f.handle);
}

}  // namespace trovander
