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
    size_t pathLength = 0;    // this folder's path is path_.substr(0, pathLength)
    int64_t folderId = 0;     // 0 until the folder's path is written
    FolderState seen;         // kept with its path (a changedNs of 0: unknown)
    bool kept = false;        // its entries are the copy's: none is written again
    bool unread = false;      // kept without being listed: its subfolders are the copy's
    // Kept without being opened (handle stays -1): the frame whose open folder reaches it, by the path
    // that follows that folder's in path_. -1: the folder is reached by its own handle.
    int anchor = -1;
    std::vector<FolderEntry> subfolders;
    size_t next = 0;
    uint32_t copyNext = kNoSlot;  // unread: the next of the copy's subfolders to walk, instead of subfolders
    bool hasNext() const { return copyNext != kNoSlot || next < subfolders.size(); }
};

IndexBuilder::IndexBuilder(IndexStore& store, FolderReader& reader, std::function<QDateTime()> now)
    : store_(store), reader_(reader), now_(std::move(now)) {}

IndexBuilder::~IndexBuilder() = default;

void IndexBuilder::scanDrives(const std::vector<std::string>& drives, RebuildReport& report,
                              const std::vector<DriveFolders>& driveFolders) {
    report_ = &report;
    struct Unset {
        RebuildReport*& report;
        std::unique_ptr<PreviousIndex>& previous;
        ~Unset() {
            report = nullptr;
            previous.reset();
        }
    } unset{report_, previous_};
    walkStartNs_ = walkClock_ ? walkClock_()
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
    if (fromCopy && walkOnce(drives, report, driveFolders, IndexStore::RebuildBase::CopyOfIndex)) return;
    walkOnce(drives, report, driveFolders, IndexStore::RebuildBase::Empty);
}

bool IndexBuilder::walkOnce(const std::vector<std::string>& drives, RebuildReport& report,
                            const std::vector<DriveFolders>& driveFolders, IndexStore::RebuildBase base) {
    storeFault_.reset();
    walkFault_.reset();
    counts_ = Counts();
    lastFolderId_ = 0;
    stopped_ = false;
    previous_.reset();
    // Takes the index for this rebuild alone; a refusal here has changed nothing. A rebuild that does not
    // finish is dropped with its object, and the index stays as it was.
    std::unique_ptr<IndexRebuild> rebuild = store_.beginRebuild(base);
    std::function<void()> readEntries;
    if (rebuild->startedFromCopy()) {
        try {
            previous_ = PreviousIndex::load(*rebuild, pool_);
        } catch (const StoreError&) {
            return false;
        }
        // An entry whose folder is gone keeps its folder's id until it is taken out at the end, after the new
        // folders have their ids: those come after every id the copy's folders have had.
        lastFolderId_ = previous_->lastId();
        IndexRebuild* copy = rebuild.get();
        PreviousIndex* previous = previous_.get();
        readEntries = [previous, copy] { previous->loadEntries(*copy); };
    }
    try {
        bool copyUnreadable = false;
        {
            // The copy's entries are read on the writer's thread while the walk goes on here.
            RecordWriter writer(*rebuild, std::move(readEntries));
            writer_ = &writer;
            for (size_t d = 0; d < drives.size() && !stopping(); ++d) {
                report.driveBegins(drives[d]);
                const DriveFolders folders = d < driveFolders.size() ? driveFolders[d] : DriveFolders();
                timesTrusted_ = folders.timesTrusted;
                linksCountSubfolders_ = folders.linksCountSubfolders;
                folderFiles(driveRoot(drives[d]));
            }
            writer.drain();
            copyUnreadable = writer.firstFailed();
            if (!storeFault_ && !copyUnreadable) storeFault_ = writer.fault();
            writer_ = nullptr;
        }
        if (report.stopRequested()) {
            stopped_ = true;
            rebuild.reset();
            return true;
        }
        if (copyUnreadable) {
            rebuild.reset();
            previous_.reset();
            return false;
        }
        if (storeFault_) throw *storeFault_;
        if (walkFault_) throw *walkFault_;
        if (previous_) {
            counts_.records += previous_->unreadRecords();
            previous_->removeUnkept(*rebuild);
        }
        rebuild->finish(stampText(now_()).toStdString());
    } catch (...) {
        writer_ = nullptr;
        rebuild.reset();
        throw;
    }
    return true;
}

bool IndexBuilder::keptUnopened(std::vector<Frame>& stack, int via, const std::string& relative,
                                std::optional<uint32_t>& slot) {
    // Without trusted times the copy is not looked at here (enterFolder does when it has a time).
    if (!previous_ || !timesTrusted_ || !linksCountSubfolders_) return false;
    if (!slot) slot = previous_->find(joined(name_));
    if (*slot == PreviousIndex::kNone) return false;
    PreviousIndex::Folder& old = previous_->folder(*slot);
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
    const int64_t changedNs = settled(look.changedNs);
    if (changedNs == 0 || changedNs != old.changedNs || !old.sameAs(look.identity)) return false;
    // Unchanged, and every subfolder it has is one the copy has in it: nothing of it needs reading, nor the
    // folder opening.
    keepUnread(*slot);
    if (old.subfolders == 0) {
        folderDone();
        return true;
    }
    descendInto(name_);
    pushUnread(stack, *slot, /*handle=*/-1, static_cast<int>(anchor));
    return true;
}

void IndexBuilder::keepUnread(uint32_t slot) {
    previous_->keepUnread(slot);
    ++counts_.folders;
}

void IndexBuilder::pushUnread(std::vector<Frame>& stack, uint32_t slot, int handle, int anchor) {
    const PreviousIndex::Folder& old = previous_->folder(slot);
    Frame frame;
    frame.handle = handle;
    frame.anchor = anchor;
    frame.pathLength = path_.size();
    frame.folderId = old.id;
    frame.kept = true;
    frame.unread = true;
    frame.copyNext = old.firstSubfolder;
    stack.push_back(std::move(frame));
}

void IndexBuilder::descendInto(const std::string& name) {
    if (path_.empty() || path_.back() != kFolderSeparator) path_.push_back(kFolderSeparator);
    path_.append(name);
}

int64_t IndexBuilder::settled(int64_t changedNs) const {
    return changedNs > 0 && changedNs < walkStartNs_ - kSettleNs ? changedNs : 0;
}

int64_t IndexBuilder::changeTimeOf(int handle) {
    if (!timesTrusted_) return 0;
    return settled(reader_.changeTime(handle));
}

bool IndexBuilder::stopping() const {
    return storeFault_.has_value() || walkFault_.has_value() || (writer_ && writer_->failed()) ||
           (report_ && report_->stopRequested());
}

void IndexBuilder::folderDone() {
    if (report_) report_->progress(counts_.records);
}

void IndexBuilder::failFolder(int error, const std::string& path) {
    ++counts_.failed;
    if (isOutOfResources(error)) {
        // Skipping the folder would drop a subtree that is there: the rebuild fails instead.
        if (!walkFault_) walkFault_.emplace(WalkError::Kind::OutOfResources, path, error);
        return;
    }
    if (isRefusedAccess(error)) {
        ++counts_.refused;
        folderDone();
    }
}

std::string IndexBuilder::joined(const std::string& name) const {
    std::string p = path_;
    if (p.empty() || p.back() != kFolderSeparator) p.push_back(kFolderSeparator);
    return p + name;
}

int64_t IndexBuilder::folderIdOf(Frame& frame) {
    if (frame.folderId == 0) {
        frame.folderId = ++lastFolderId_;
        writer_->addFolder(frame.folderId, std::string_view(path_).substr(0, frame.pathLength), frame.seen);
    }
    return frame.folderId;
}

// Lists the folder at path_ and writes its file records, then pushes its frame with the handle open.
// Returns false when the folder was given up (listError_ says why).
bool IndexBuilder::enterFolder(int handle, std::vector<Frame>& stack, std::optional<uint32_t> slot) {
    FolderState seen;
    seen.changedNs = changeTimeOf(handle);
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
    if (previous_ && seen.changedNs != 0) {
        if (!slot) slot = previous_->find(path_);
        if (*slot != PreviousIndex::kNone) {
            old = &previous_->folder(*slot);
            oldSlot = *slot;
        }
        if (old &&
            (old->changedNs != seen.changedNs || old->kept || !old->sameAs({seen.device, seen.inode, true})))
            old = nullptr;
    }
    if (old && old->links == 0 && linksCountSubfolders_ &&
        reader_.linkCount(handle) == 2 + uint64_t(old->subfolders)) {
        // Unchanged, and every subfolder it has is one the copy has in it (an empty one would not be): walked
        // from the copy without being listed.
        keepUnread(oldSlot);
        pushUnread(stack, oldSlot, handle, /*anchor=*/-1);
        return true;
    }
    // An unchanged folder is otherwise listed, for the subfolders to walk (its listing is the one the index
    // holds), but nothing of it is written again, unless one of its links now points to another kind of
    // file than the index says. One that cannot be listed loses its entries, as a full read would leave it.
    const int err = reader_.list(handle, listing_);
    if (err != 0) {
        reader_.close(handle);
        listError_ = err;
        failFolder(err, path_);
        return false;
    }
    ++counts_.folders;
    seen.links = linksDigest(listing_);
    if (old && old->links != seen.links) old = nullptr;
    Frame frame;
    frame.handle = handle;
    frame.pathLength = path_.size();
    frame.seen = seen;
    if (old) {
        old->kept = true;
        frame.kept = true;
        frame.folderId = old->id;
    } else {
        ++counts_.reread;
        // Every folder read has a row, an empty one too: live updates watch the folders by their rows, and
        // a Scan keeps an empty folder's time with it.
        folderIdOf(frame);
    }
    for (FolderEntry& e : listing_) {
        if (e.isFolder) {
            frame.subfolders.push_back(std::move(e));
        } else {
            if (!frame.kept) writer_->add(folderIdOf(frame), e.name, EntryType::File);
            ++counts_.records;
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

void IndexBuilder::folderFiles(const std::string& rootPath) {
    path_ = rootPath;
    const int root = reader_.openRoot(path_);
    if (root < 0) {
        ++counts_.failed;
        // A system out of open files or memory is not an unreadable drive: the advice differs.
        walkFault_.emplace(
            isOutOfResources(-root) ? WalkError::Kind::OutOfResources : WalkError::Kind::DriveUnreadable,
            rootPath, -root);
        return;
    }
    std::vector<Frame> stack;
    if (!enterFolder(root, stack)) {
        // A drive whose root cannot be listed would leave the index without that drive.
        if (!walkFault_) walkFault_.emplace(WalkError::Kind::DriveUnreadable, rootPath, listError_);
        return;
    }

    int carry = -1;  // the handle of the folder the walk last left, for reaching its parents again
    size_t carryIndex = 0;
    const auto dropCarry = [&] {
        if (carry >= 0) reader_.close(carry);
        carry = -1;
    };
    while (!stack.empty() && !stopping()) {
        const size_t index = stack.size() - 1;
        Frame& top = stack.back();
        path_.resize(top.pathLength);
        if (top.hasNext()) {
            if (top.handle < 0 && top.anchor < 0) {
                top.handle = reopen(stack, index, carry, carryIndex);
                if (top.handle < 0) {
                    // The rest of this folder is given up, as for a folder that cannot be listed.
                    failFolder(-top.handle, path_);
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
                top.copyNext = previous_->folder(*slot).nextSibling;
                name_.assign(previous_->nameOf(*slot));
            } else {
                const FolderEntry& sub = top.subfolders[top.next++];
                if (!top.kept) writer_->add(folderIdOf(top), sub.name, EntryType::Folder);
                ++counts_.records;
                if (!sub.descend) continue;
                name_ = sub.name;
            }
            // The subfolder is reached through the nearest open folder: by name from this one, or by the
            // path below the one this unopened folder is reached through.
            int via = top.handle;
            relative_ = name_;
            if (top.anchor >= 0) {
                const Frame& anchor = stack[static_cast<size_t>(top.anchor)];
                via = anchor.handle;
                size_t from = anchor.pathLength;
                if (from < path_.size() && path_[from] == kFolderSeparator) ++from;
                relative_.assign(path_, from);
                relative_.push_back(kFolderSeparator);
                relative_.append(name_);
            }
            if (keptUnopened(stack, via, relative_, slot)) continue;
            const int child = reader_.openChild(via, relative_);
            if (child == -EXDEV) continue;  // another mount: a drive of its own
            if (child < 0) {
                failFolder(-child, joined(name_));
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
            descendInto(name_);
            enterFolder(child, stack, slot);
            continue;
        }
        // Every subfolder is walked: the folder is done. Its handle leads back up to its parents.
        if (top.handle >= 0) {
            dropCarry();
            carry = top.handle;
            carryIndex = index;
        }
        stack.pop_back();
        folderDone();
    }
    dropCarry();
    for (Frame& f : stack)
        if (f.handle >= 0) reader_.close(f.handle);
}

}  // namespace trovander
