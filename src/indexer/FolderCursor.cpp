#include "indexer/FolderCursor.h"

#include <algorithm>
#include <cerrno>

#include "platform/FolderReader.h"
#include "platform/FolderSeparator.h"

namespace trovander {

std::string joinedPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (path.empty() || path.back() != kFolderSeparator) path.push_back(kFolderSeparator);
    path.append(name);
    return path;
}

namespace {

// How much of path names its root ("/", and on Windows "C:\\"); 0 for a path with none.
size_t rootLengthOf(std::string_view path) {
    const size_t slash = path.find(kFolderSeparator);
    if (slash == std::string_view::npos) return 0;
    if (kFolderSeparator == '/') return slash == 0 ? 1 : 0;
    return slash > 0 && path[slash - 1] == ':' ? slash + 1 : 0;
}

// How much of path names the folder that holds the entry after the separator at slash: a root keeps its
// separator ("/", and on Windows "C:\").
size_t parentLength(std::string_view path, size_t slash) {
    const bool root = slash == 0 || (kFolderSeparator == '\\' && path[slash - 1] == ':');
    return root ? slash + 1 : slash;
}

}  // namespace

int FolderCursor::parentOf(std::string_view path, std::string& name) {
    const size_t slash = path.find_last_of(kFolderSeparator);
    if (slash == std::string_view::npos || slash + 1 == path.size()) return -EXDEV;
    name.assign(path.substr(slash + 1));
    return open(path.substr(0, parentLength(path, slash)));
}

int FolderCursor::open(std::string_view path) {
    while (!levels_.empty() && !holds(levels_.back().length, path)) {
        reader_.close(levels_.back().handle);
        levels_.pop_back();
    }
    at_.assign(path);
    if (levels_.empty()) {
        // From the root, one name at a time: no link on the way is followed, whoever made it, and no
        // path is too long to be reached.
        const size_t rootLength = rootLengthOf(path);
        if (rootLength == 0) return -ENOENT;
        const int root = reader_.openRoot(std::string(path.substr(0, rootLength)));
        if (root < 0) return root;
        push(rootLength, root);
    }
    // One name at a time below the deepest folder open.
    size_t length = levels_.back().length;
    int handle = levels_.back().handle;
    while (length < path.size()) {
        const size_t from = path[length] == kFolderSeparator ? length + 1 : length;
        if (from >= path.size()) break;  // a separator at the end names the same folder
        const size_t end = std::min(path.find(kFolderSeparator, from), path.size());
        name_.assign(path.substr(from, end - from));
        const int child = reader_.openBelow(handle, name_);
        if (child == -EXDEV) {
            // A mount on the way: everything open lies on another, which the reader no longer compares
            // with.
            clear();
            at_.assign(path);
            const int root = reader_.openRoot(std::string(path.substr(0, end)));
            if (root < 0) return root;
            push(end, root);
            handle = root;
        } else if (child < 0) {
            return child;
        } else {
            push(end, child);
            handle = child;
        }
        length = end;
    }
    return handle;
}

void FolderCursor::clear() {
    for (const Level& level : levels_) reader_.close(level.handle);
    levels_.clear();
    if (loose_ >= 0) reader_.close(loose_);
    loose_ = -1;
}

bool FolderCursor::holds(size_t length, std::string_view path) const {
    if (path.size() < length || path.compare(0, length, at_, 0, length) != 0) return false;
    return path.size() == length || path[length] == kFolderSeparator ||
           (length > 0 && at_[length - 1] == kFolderSeparator);
}

void FolderCursor::push(size_t length, int handle) {
    if (levels_.size() < kLevels) {
        levels_.push_back({length, handle});
        return;
    }
    // Too deep to keep: held until the next one.
    if (loose_ >= 0) reader_.close(loose_);
    loose_ = handle;
}

int openWalked(FolderReader& reader, int parent, const std::string& name) {
    const int child = reader.openBelow(parent, name);
    if (child < 0) return child;
    const FolderIdentity above = reader.identity(parent), below = reader.identity(child);
    if (above.known && below.known && above.device != below.device) {
        reader.close(child);
        return -EXDEV;
    }
    return child;
}

}  // namespace trovander
