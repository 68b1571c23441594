#include "indexer/IndexBuilder.h"

#include <QDateTime>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <unordered_map>

#include "platform/DriveNames.h"
#include "platform/FolderSeparator.h"
#include "store/IndexRebuild.h"

namespace trovander {

namespace {
// Levels of the walk that keep their folder open while the walk is below them. Deeper levels give their
// handle up and reach their folder again through "..", so a walk holds at most this many folders open
// (and a few more on the way back up) whatever the depth of the tree or the process's limit.
constexpr size_t kOpenLevels = 32;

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
    int64_t changedNs = 0;    // the folder's change time, kept with its path (0: unknown)
    bool kept = false;        // its entries are the copy's: none is written again
    std::vector<FolderEntry> subfolders;
    size_t next = 0;
};

// The copy's folders, found by path, and its entries: each subfolder's name (the walk goes on into it from
// an unchanged folder) and each entry's rowid (to take it out when its folder is read again or gone). Flat
// arrays: a million entries cost a few allocations, not one each.
struct IndexBuilder::Previous {
    static constexpr uint32_t kNone = UINT32_MAX;
    struct Folder {
        int64_t id = 0;
        int64_t changedNs = 0;
        uint64_t files = 0;        // entries that are not subfolders
        uint32_t lastSub = kNone;  // its subfolder names, a list through Sub::previous
        bool kept = false;
    };
    struct Sub {
        size_t offset;
        uint32_t length, previous;
    };
    struct Row {
        int64_t rowid;
        uint32_t folder;  // kNone: no folder of its own, so nothing shows it and it goes
    };
    std::vector<Folder> folders;                       // by id
    std::unordered_map<std::string, uint32_t> byPath;  // the folders with a known time
    std::string names;
    std::vector<Sub> subs;
    std::vector<Row> rows;
    int64_t lastId = 0;
    uint32_t lastFound = kNone;  // the folder of the entry before: a folder's files come one after another

    uint32_t find(int64_t id) {
        if (lastFound != kNone && folders[lastFound].id == id) return lastFound;
        const auto at = std::lower_bound(folders.begin(), folders.end(), id,
                                         [](const Folder& f, int64_t wanted) { return f.id < wanted; });
        if (at == folders.end() || at->id != id) return kNone;
        return lastFound = static_cast<uint32_t>(at - folders.begin());
    }
};

IndexBuilder::IndexBuilder(IndexStore& store, FolderReader& reader, std::function<QDateTime()> now)
    : store_(store), reader_(reader), now_(std::move(now)) {}

IndexBuilder::~IndexBuilder() = default;

void IndexBuilder::scanDrives(const std::vector<std::string>& drives, RebuildReport& report,
                              const std::vector<bool>& timesTrusted) {
    storeFault_.reset();
    walkFault_.reset();
    counts_ = Counts();
    lastFolderId_ = 0;
    stopped_ = false;
    report_ = &report;
    previous_.reset();
    struct Unset {
        RebuildReport*& report;
        std::unique_ptr<Previous>& previous;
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
    const bool anyTrusted = std::find(timesTrusted.begin(), timesTrusted.end(), true) != timesTrusted.end();
    bool fromCopy = false;
    if (!readEverything_ && anyTrusted) {
        try {
            fromCopy = store_.hasFolderTimes();
        } catch (const StoreError&) {
            // The rebuild itself says what is wrong with the index, or makes it whole again.
        }
    }
    // Takes the index for this rebuild alone; a refusal here has changed nothing. A rebuild that does not
    // finish is dropped with its object, and the index stays as it was.
    std::unique_ptr<IndexRebuild> rebuild =
        store_.beginRebuild(fromCopy ? IndexStore::RebuildBase::CopyOfIndex : IndexStore::RebuildBase::Empty);
    if (rebuild->startedFromCopy()) {
        try {
            loadPrevious(*rebuild);
        } catch (const StoreError&) {
            // A copy that cannot be read whole (a damaged page): an empty start, and every folder read.
            previous_.reset();
            rebuild.reset();
            rebuild = store_.beginRebuild();
        }
    }
    try {
        {
            RecordWriter writer(*rebuild);
            writer_ = &writer;
            for (size_t d = 0; d < drives.size() && !stopping(); ++d) {
                report.driveBegins(drives[d]);
                timesTrusted_ = d < timesTrusted.size() && timesTrusted[d];
                folderFiles(driveRoot(drives[d]));
            }
            writer.drain();
            if (!storeFault_) storeFault_ = writer.fault();
            writer_ = nullptr;
        }
        if (report.stopRequested()) {
            stopped_ = true;
            rebuild.reset();
            return;
        }
        if (storeFault_) throw *storeFault_;
        if (walkFault_) throw *walkFault_;
        if (previous_) removeUnkept(*rebuild);
        rebuild->finish(stampText(now_()).toStdString());
    } catch (...) {
        writer_ = nullptr;
        rebuild.reset();
        throw;
    }
}

void IndexBuilder::loadPrevious(IndexRebuild& rebuild) {
    previous_ = std::make_unique<Previous>();
    Previous& p = *previous_;
    // The folders come in id order, as the table keeps them; a slot is a folder's place in that order.
    bool inOrder = true;
    const auto putInOrder = [&] {
        if (inOrder) return;
        std::vector<int64_t> idOfSlot;
        idOfSlot.reserve(p.folders.size());
        for (const Previous::Folder& f : p.folders) idOfSlot.push_back(f.id);
        std::sort(p.folders.begin(), p.folders.end(),
                  [](const Previous::Folder& x, const Previous::Folder& y) { return x.id < y.id; });
        for (auto& entry : p.byPath) entry.second = p.find(idOfSlot[entry.second]);
        inOrder = true;
    };
    rebuild.readPrevious(
        [&](int64_t id, std::string_view path, int64_t changedNs) {
            inOrder = inOrder && (p.folders.empty() || p.folders.back().id < id);
            if (changedNs != 0) p.byPath.emplace(path, static_cast<uint32_t>(p.folders.size()));
            p.folders.push_back({id, changedNs, 0, Previous::kNone, false});
            p.lastId = std::max(p.lastId, id);
        },
        [&](int64_t rowid, int64_t folderId, std::string_view subfolder) {
            putInOrder();
            // An id is never given again while an entry still names it.
            p.lastId = std::max(p.lastId, folderId);
            const uint32_t slot = p.find(folderId);
            p.rows.push_back({rowid, slot});
            if (slot == Previous::kNone) return;
            Previous::Folder& f = p.folders[slot];
            if (subfolder.empty()) {
                ++f.files;
            } else if (f.changedNs != 0) {
                p.subs.push_back({p.names.size(), static_cast<uint32_t>(subfolder.size()), f.lastSub});
                p.names.append(subfolder);
                f.lastSub = static_cast<uint32_t>(p.subs.size() - 1);
            }
        });
    putInOrder();
    lastFolderId_ = p.lastId;
}

void IndexBuilder::removeUnkept(IndexRebuild& rebuild) {
    const Previous& p = *previous_;
    for (const Previous::Row& row : p.rows)
        if (row.folder == Previous::kNone || !p.folders[row.folder].kept) rebuild.removeEntry(row.rowid);
    for (const Previous::Folder& f : p.folders)
        if (!f.kept) rebuild.removeFolder(f.id);
}

bool IndexBuilder::keptUnopened(int parent, const std::string& name) {
    if (!previous_ || !timesTrusted_) return false;
    Previous& p = *previous_;
    const auto at = p.byPath.find(joined(name));
    if (at == p.byPath.end()) return false;
    Previous::Folder& old = p.folders[at->second];
    if (old.kept || old.lastSub != Previous::kNone) return false;
    const int64_t changedNs = settled(reader_.childChangeTime(parent, name));
    if (changedNs == 0 || changedNs != old.changedNs) return false;
    // Unchanged and without subfolders: nothing of it needs reading, nor the folder opening.
    old.kept = true;
    ++counts_.folders;
    counts_.records += old.files;
    folderDone();
    return true;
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
        writer_->addFolder(frame.folderId, std::string_view(path_).substr(0, frame.pathLength),
                           frame.changedNs);
    }
    return frame.folderId;
}

// Lists the folder at path_ and writes its file records, then pushes its frame with the handle open.
// Returns false when the folder was given up (listError_ says why).
bool IndexBuilder::enterFolder(int handle, std::vector<Frame>& stack) {
    const int64_t changedNs = changeTimeOf(handle);
    if (previous_ && changedNs != 0) {
        Previous& p = *previous_;
        const auto at = p.byPath.find(path_);
        Previous::Folder* old = at == p.byPath.end() ? nullptr : &p.folders[at->second];
        if (old && old->changedNs == changedNs && !old->kept) {
            // Unchanged since the index was written: its entries stay as the copy has them, and the walk
            // goes on into the subfolders the index names.
            old->kept = true;
            ++counts_.folders;
            counts_.records += old->files;
            Frame frame;
            frame.handle = handle;
            frame.pathLength = path_.size();
            frame.folderId = old->id;
            frame.kept = true;
            for (uint32_t sub = old->lastSub; sub != Previous::kNone; sub = p.subs[sub].previous)
                frame.subfolders.push_back({p.names.substr(p.subs[sub].offset, p.subs[sub].length),
                                            /*isFolder=*/true, /*descend=*/true});
            // The list runs from the last name to the first: walked in the order the index has them.
            std::reverse(frame.subfolders.begin(), frame.subfolders.end());
            stack.push_back(std::move(frame));
            return true;
        }
    }
    const int err = reader_.list(handle, listing_);
    if (err != 0) {
        reader_.close(handle);
        listError_ = err;
        failFolder(err, path_);
        return false;
    }
    ++counts_.folders;
    Frame frame;
    frame.handle = handle;
    frame.pathLength = path_.size();
    frame.changedNs = changedNs;
    for (FolderEntry& e : listing_) {
        if (e.isFolder) {
            frame.subfolders.push_back(std::move(e));
        } else {
            writer_->add(folderIdOf(frame), e.name, EntryType::File);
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
        walkFault_.emplace(WalkError::Kind::DriveUnreadable, rootPath, -root);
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
        if (top.next < top.subfolders.size()) {
            if (top.handle < 0) {
                top.handle = reopen(stack, index, carry, carryIndex);
                if (top.handle < 0) {
                    // The rest of this folder is given up, as for a folder that cannot be listed.
                    failFolder(-top.handle, path_);
                    top.handle = -1;
                    top.subfolders.clear();
                    top.next = 0;
                    continue;
                }
            }
            dropCarry();
            const FolderEntry& sub = top.subfolders[top.next++];
            if (!top.kept) writer_->add(folderIdOf(top), sub.name, EntryType::Folder);
            ++counts_.records;
            if (!sub.descend) continue;
            if (keptUnopened(top.handle, sub.name)) continue;
            const int child = reader_.openChild(top.handle, sub.name);
            if (child == -EXDEV) continue;  // another mount: a drive of its own
            // The index records a link to a folder as a folder; it is never walked.
            if (top.kept && (child == -ELOOP || child == -ENOTDIR)) continue;
            if (child < 0) {
                failFolder(-child, joined(sub.name));
                continue;
            }
            const std::string name = sub.name;
            if (top.next == top.subfolders.size()) {
                // The last subfolder is open: this folder's handle and listing are no longer needed.
                reader_.close(top.handle);
                top.handle = -1;
                top.subfolders.clear();
                top.subfolders.shrink_to_fit();
                top.next = 0;
            } else if (index >= kOpenLevels) {
                top.identity = reader_.identity(top.handle);
                reader_.close(top.handle);
                top.handle = -1;
            }
            if (path_.empty() || path_.back() != kFolderSeparator) path_.push_back(kFolderSeparator);
            path_.append(name);
            enterFolder(child, stack);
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
