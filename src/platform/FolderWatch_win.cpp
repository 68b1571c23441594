// Windows watch: one ReadDirectoryChangesW over the whole tree of each volume root that holds a watched
// folder, not one per folder: a handle per folder would keep every watched folder open, so it could not be
// deleted nor its drive ejected, and one wait takes at most 64 handles. Changes come as paths below the
// root; the folder part is looked up among the folders added, and the rest passed over. Watches are by
// path: a watched folder deleted or renamed ends its watch, and the watches below it.
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/FolderWatch.h"
#include "platform/WideText.h"

namespace trovander {
namespace {

// What a read over the network takes at most; ample for the names of one burst of changes.
constexpr DWORD kBufferBytes = 64 * 1024;
constexpr DWORD kNotify = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME;

int negativeErrnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
        case ERROR_NOT_READY:
            return -ENOENT;
        case ERROR_DIRECTORY:
            return -ENOTDIR;
        case ERROR_ACCESS_DENIED:
            return -EACCES;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return -ENOMEM;
        default:
            return -EIO;
    }
}

FolderChange lost() { return {FolderChange::Kind::Lost, -1, {}, false, 0}; }

// Drive letters and server names compare without case; enough to find one volume spelled two ways.
std::string lowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool startsWithIgnoringCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && lowerAscii(text.substr(0, prefix.size())) == lowerAscii(prefix);
}

// One volume's read of changes: the OVERLAPPED and the buffer stay where they are while it runs.
struct Volume {
    std::string root;  // as the system spells it, ending in its separator: "C:\", "\\server\share\"
    HANDLE folder = INVALID_HANDLE_VALUE;
    HANDLE done = nullptr;  // set when the read completes
    OVERLAPPED overlapped{};
    std::vector<DWORD> buffer = std::vector<DWORD>(kBufferBytes / sizeof(DWORD));  // DWORD-aligned, as asked
    bool reading = false;
    std::map<std::string, int> watches;  // folder below the root ("" for the root, "a\b") → its number

    Volume() = default;
    Volume(const Volume&) = delete;
    Volume& operator=(const Volume&) = delete;
    ~Volume() {
        if (reading) {
            // The read writes into this object until it is over.
            CancelIoEx(folder, &overlapped);
            DWORD bytes = 0;
            GetOverlappedResult(folder, &overlapped, &bytes, TRUE);
        }
        if (folder != INVALID_HANDLE_VALUE) CloseHandle(folder);
        if (done) CloseHandle(done);
    }

    bool startRead() {
        ResetEvent(done);
        overlapped = {};
        overlapped.hEvent = done;
        reading = ReadDirectoryChangesW(folder, buffer.data(), kBufferBytes, /*bWatchSubtree=*/TRUE, kNotify,
                                        nullptr, &overlapped, nullptr);
        return reading;
    }
};

class WinFolderWatch final : public FolderWatch {
  public:
    WinFolderWatch(HANDLE stopEvent, HANDLE wakeEvent) : stopEvent_(stopEvent), wakeEvent_(wakeEvent) {}
    ~WinFolderWatch() override {
        volumes_.clear();
        CloseHandle(stopEvent_);
        CloseHandle(wakeEvent_);
    }

    int add(const std::string& path) override {
        const std::optional<std::u16string> widePath = widenName(path);
        if (!widePath || path.empty()) return -ENOENT;
        // The full path, "." and ".." gone and separators made "\", so that it starts with its volume's root.
        const DWORD fullSize = GetFullPathNameW(wideChars(*widePath), 0, nullptr, nullptr);
        if (fullSize == 0) return negativeErrnoOf(GetLastError());
        std::u16string full(fullSize, u'\0');
        const DWORD fullLength = GetFullPathNameW(wideChars(*widePath), fullSize, wideChars(full), nullptr);
        if (fullLength == 0 || fullLength >= fullSize) return -ENOENT;
        full.resize(fullLength);
        const DWORD attributes = GetFileAttributesW(wideChars(full));
        if (attributes == INVALID_FILE_ATTRIBUTES) return negativeErrnoOf(GetLastError());
        // A junction or link is not followed, as on Linux.
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return -ENOTDIR;
        // The volume's root: a drive letter, a share, or a folder a volume is mounted on (whose changes
        // the root above it does not see). Never longer than the path and its separator.
        std::u16string root(full.size() + 2, u'\0');
        if (!GetVolumePathNameW(wideChars(full), wideChars(root), static_cast<DWORD>(root.size())))
            return negativeErrnoOf(GetLastError());
        root.resize(std::char_traits<char16_t>::length(root.c_str()));
        const std::string rootPath = narrowName(root);
        std::string folder = narrowName(full);
        if (folder.empty() || folder.back() != '\\') folder += '\\';
        if (!startsWithIgnoringCase(folder, rootPath)) return -ENOENT;
        folder.erase(0, rootPath.size());
        if (!folder.empty()) folder.pop_back();

        std::lock_guard lock(mutex_);
        Volume* volume = volumeOf(rootPath);
        if (!volume) {
            // The wait takes the stop and wake events and one event per volume.
            if (volumes_.size() + 2 >= MAXIMUM_WAIT_OBJECTS) return -ENOSPC;
            const int error = openVolume(rootPath);
            if (error) return error;
            volume = volumes_.back().get();
            SetEvent(wakeEvent_);  // a wait that runs takes the new volume's event from now on
        } else if (!volume->reading) {
            if (!volume->startRead()) return negativeErrnoOf(GetLastError());
            SetEvent(wakeEvent_);
        }
        const auto [at, added] = volume->watches.emplace(folder, next_);
        if (added) folders_[next_++] = {volume, folder};
        return at->second;
    }

    void remove(int watch) override {
        std::lock_guard lock(mutex_);
        const auto at = folders_.find(watch);
        if (at == folders_.end()) return;
        at->second.first->watches.erase(at->second.second);
        folders_.erase(at);
        SetEvent(wakeEvent_);  // the reader lets a volume go once nothing on it is watched
    }

    bool wait(std::vector<FolderChange>& out, int timeoutMs) override {
        const ULONGLONG start = GetTickCount64();
        while (!stopped_.load(std::memory_order_acquire)) {
            HANDLE handles[MAXIMUM_WAIT_OBJECTS] = {stopEvent_, wakeEvent_};
            DWORD count = 2;
            {
                std::lock_guard lock(mutex_);
                // Only this thread waits on a volume's event, so only it may close one.
                std::erase_if(volumes_, [](const std::unique_ptr<Volume>& v) { return v->watches.empty(); });
                for (const auto& volume : volumes_)
                    if (volume->reading) handles[count++] = volume->done;
            }
            DWORD left = INFINITE;
            if (timeoutMs >= 0) {
                const ULONGLONG spent = GetTickCount64() - start;
                left = spent >= ULONGLONG(timeoutMs) ? 0 : DWORD(ULONGLONG(timeoutMs) - spent);
            }
            const DWORD which = WaitForMultipleObjects(count, handles, FALSE, left);
            if (stopped_.load(std::memory_order_acquire)) break;
            if (which == WAIT_TIMEOUT) return true;
            if (which == WAIT_OBJECT_0 + 1) {
                if (woken_.exchange(false, std::memory_order_acq_rel)) return true;
                continue;  // volumes came or went: wait on the new set
            }
            if (which == WAIT_FAILED) {
                out.push_back(lost());  // with no way to wait, nothing can be said of what changed
                return true;
            }
            std::lock_guard lock(mutex_);
            for (const auto& volume : volumes_) takeCompleted(*volume, out);
            return true;
        }
        return false;
    }

    void stop() override {
        stopped_.store(true, std::memory_order_release);
        SetEvent(stopEvent_);  // manual reset: it stays set for every later wait
    }

    void wake() override {
        woken_.store(true, std::memory_order_release);
        SetEvent(wakeEvent_);
    }

    void drain(std::vector<FolderChange>& out) override {
        // What a read has finished with; a read under way holds what came after it began.
        std::lock_guard lock(mutex_);
        for (const auto& volume : volumes_) takeCompleted(*volume, out);
    }

    // Windows sets no budget of watches.
    size_t watchesFree() const override { return SIZE_MAX; }
    std::string limitSetting() const override { return {}; }

  private:
    Volume* volumeOf(const std::string& root) {
        for (const auto& volume : volumes_)
            if (lowerAscii(volume->root) == lowerAscii(root)) return volume.get();
        return nullptr;
    }

    int openVolume(const std::string& root) {
        const std::optional<std::u16string> wideRoot = widenName(root);
        if (!wideRoot) return -ENOENT;
        auto volume = std::make_unique<Volume>();
        volume->root = root;
        // Shared for every use, so that watching keeps no one from renaming or deleting anything.
        volume->folder = CreateFileW(
            wideChars(*wideRoot), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
        if (volume->folder == INVALID_HANDLE_VALUE) return negativeErrnoOf(GetLastError());
        volume->done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!volume->done || !volume->startRead()) return negativeErrnoOf(GetLastError());
        volumes_.push_back(std::move(volume));
        return 0;
    }

    // A read that is over: its changes, then the next read into the same buffer.
    void takeCompleted(Volume& volume, std::vector<FolderChange>& out) {
        if (!volume.reading) return;
        DWORD bytes = 0;
        if (GetOverlappedResult(volume.folder, &volume.overlapped, &bytes, FALSE)) {
            volume.reading = false;
            if (bytes == 0)
                out.push_back(lost());  // more changes than the buffer held: the system dropped them all
            else
                takeChanges(volume, bytes, out);
        } else {
            const DWORD error = GetLastError();
            if (error == ERROR_IO_INCOMPLETE) return;
            volume.reading = false;
            // Too many changes at once, or a first read cancelled because the thread that added the
            // volume ended (the system cancels a thread's reads with it): changes were missed, the
            // volume is still there. Anything else: the volume went away (ejected, share lost).
            if (error != ERROR_NOTIFY_ENUM_DIR && error != ERROR_OPERATION_ABORTED) {
                endVolume(volume, out);
                return;
            }
            out.push_back(lost());
        }
        if (!volume.startRead()) endVolume(volume, out);
    }

    void endVolume(Volume& volume, std::vector<FolderChange>& out) {
        for (const auto& [folder, number] : volume.watches) {
            out.push_back({FolderChange::Kind::WatchEnded, number, {}, false, 0});
            folders_.erase(number);
        }
        volume.watches.clear();
    }

    void takeChanges(Volume& volume, DWORD bytes, std::vector<FolderChange>& out) {
        const auto* base = reinterpret_cast<const BYTE*>(volume.buffer.data());
        for (DWORD at = 0; at < bytes;) {
            const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(base + at);
            take(volume, info->Action, narrowName(info->FileName, info->FileNameLength / sizeof(WCHAR)), out);
            if (info->NextEntryOffset == 0) break;
            at += info->NextEntryOffset;
        }
    }

    void take(Volume& volume, DWORD action, const std::string& relative, std::vector<FolderChange>& out) {
        FolderChange change;
        switch (action) {
            case FILE_ACTION_ADDED:
                change.kind = FolderChange::Kind::Appeared;
                break;
            case FILE_ACTION_REMOVED:
                change.kind = FolderChange::Kind::Gone;
                break;
            // The two names of one rename come one after the other, the old first.
            case FILE_ACTION_RENAMED_OLD_NAME:
                change.kind = FolderChange::Kind::Gone;
                change.cookie = nextCookie();
                renameCookie_ = change.cookie;
                break;
            case FILE_ACTION_RENAMED_NEW_NAME:
                change.kind = FolderChange::Kind::Appeared;
                change.cookie = renameCookie_ ? renameCookie_ : nextCookie();
                renameCookie_ = 0;
                break;
            default:
                return;
        }
        if (change.kind == FolderChange::Kind::Gone) {
            // What it was is known only of a folder that was watched; its watch, and those below it, end
            // here, as the path they watched names nothing now.
            change.isFolder = volume.watches.count(relative) != 0;
            endWatchesAt(volume, relative, out);
        }
        const size_t cut = relative.rfind('\\');
        const auto watched =
            volume.watches.find(cut == std::string::npos ? std::string() : relative.substr(0, cut));
        if (watched == volume.watches.end()) return;
        change.watch = watched->second;
        change.name = cut == std::string::npos ? relative : relative.substr(cut + 1);
        if (change.kind == FolderChange::Kind::Appeared) {
            const std::optional<std::u16string> wide = widenName(volume.root + relative);
            const DWORD attributes = wide ? GetFileAttributesW(wideChars(*wide)) : INVALID_FILE_ATTRIBUTES;
            change.isFolder =
                attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        }
        out.push_back(std::move(change));
    }

    // The watches of a folder and of every folder below it.
    void endWatchesAt(Volume& volume, const std::string& relative, std::vector<FolderChange>& out) {
        if (relative.empty()) return;  // the root is never gone: a change always names an entry below it
        const std::string below = relative + "\\";
        for (auto at = volume.watches.lower_bound(relative);
             at != volume.watches.end() && at->first.compare(0, relative.size(), relative) == 0;) {
            if (at->first != relative && at->first.compare(0, below.size(), below) != 0) {
                ++at;
                continue;
            }
            out.push_back({FolderChange::Kind::WatchEnded, at->second, {}, false, 0});
            folders_.erase(at->second);
            at = volume.watches.erase(at);
        }
    }

    uint32_t nextCookie() {
        if (++lastCookie_ == 0) ++lastCookie_;
        return lastCookie_;
    }

    const HANDLE stopEvent_;  // manual reset, set by stop()
    const HANDLE wakeEvent_;  // auto reset, set when the volumes to wait on change or wake() is called
    std::atomic<bool> woken_{false};
    std::atomic<bool> stopped_{false};
    std::mutex mutex_;  // volumes_, folders_, next_ and each volume's watches: add and remove against wait
    std::vector<std::unique_ptr<Volume>> volumes_;
    std::map<int, std::pair<Volume*, std::string>> folders_;  // number → its volume and folder below the root
    int next_ = 0;
    // The reader's alone.
    uint32_t lastCookie_ = 0;
    uint32_t renameCookie_ = 0;  // the old name's cookie, until its new name comes
};

}  // namespace

std::unique_ptr<FolderWatch> makeSystemFolderWatch() {
    const HANDLE stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE wakeEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!stopEvent || !wakeEvent) {
        if (stopEvent) CloseHandle(stopEvent);
        if (wakeEvent) CloseHandle(wakeEvent);
        return nullptr;
    }
    return std::make_unique<WinFolderWatch>(stopEvent, wakeEvent);
}

}  // namespace trovander
