// Reaching an indexed folder as the walk reached it: from the root, one name at a time, no link followed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace trovander {

class FolderReader;

// The path of the entry called name in the folder at folder.
std::string joinedPath(std::string_view folder, std::string_view name);

// Opens the set-up's folders one after another, each from the deepest folder open before it that lies
// above it. The rows come as the walk wrote them, a folder after its parent, so most opens take one name
// from a folder open already rather than the whole path, and no link on the way is followed. Handles stay
// the cursor's.
class FolderCursor {
  public:
    explicit FolderCursor(FolderReader& reader) : reader_(reader) {}
    ~FolderCursor() { clear(); }
    FolderCursor(const FolderCursor&) = delete;
    FolderCursor& operator=(const FolderCursor&) = delete;

    // The folder that holds path, open, with path's own name in name; -EXDEV for a drive's root (whose
    // folder above is not walked), or another negative errno.
    int parentOf(std::string_view path, std::string& name);

    // The folder at path, open; or a negative errno.
    int open(std::string_view path);

    void clear();

  private:
    // Levels kept open; a deeper folder is opened from the deepest of them each time.
    static constexpr size_t kLevels = 64;
    struct Level {
        size_t length;  // its path is at_.substr(0, length)
        int handle;
    };

    // True when the folder of at_.substr(0, length) is path or lies above it.
    bool holds(size_t length, std::string_view path) const;

    void push(size_t length, int handle);

    FolderReader& reader_;
    std::string at_;    // the path of the deepest level open
    std::string name_;  // the name opened last
    std::vector<Level> levels_;
    int loose_ = -1;
};

// The folder called name in the open folder parent, opened as the walk goes into it: not a link, and not the
// root of another mount (a drive of its own, or one not indexed). A handle, or a negative errno.
int openWalked(FolderReader& reader, int parent, const std::string& name);

}  // namespace trovander
