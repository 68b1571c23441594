// Asking the file system about a path by name, and the few file operations the store needs to put a new
// index in place of the old one, for code above the platform layer. Paths are bytes (UTF-8 on Windows,
// where the backend speaks the wide API).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace trovander {

// Something is at path (a link is followed).
bool pathExists(const std::string& path);
// This process may read the file at path.
bool pathReadable(const std::string& path);
// This process may write the file at path, or make files in the folder at path.
bool pathWritable(const std::string& path);
// Removes the file at path; false when it could not be removed (or was not there).
bool removeFile(const std::string& path);

// Which file a path names now (a link is followed): two paths, or one path at two moments, name the same
// file when their identities are equal. Device and inode on POSIX, volume serial and file index on Windows.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t file = 0;
    uint64_t links = 0;  // how many names the file has; not part of the identity
    bool operator==(const FileIdentity& other) const { return device == other.device && file == other.file; }
};
std::optional<FileIdentity> fileIdentity(const std::string& path);

// The path with every link resolved: the file itself, where a new file must be put to take its place.
// The path as it is when it names nothing (yet).
std::string resolvedPath(const std::string& path);

// Makes an empty file at path that only its owner may read and write (0600 whatever the umask); fails with
// the system's error number when anything is there already. 0 on success.
int createPrivateFile(const std::string& path);
// Makes the folder at path (and its parents) where missing, the last one readable by its owner only (0700);
// a folder of this user's that is there and open to others is closed. 0 on success, else the system's
// error number (ENOTDIR where something other than a folder has the name).
int createPrivateFolder(const std::string& path);

// Gives the new file at `to` the owner and group of the file at `from` where this process may (root, or the
// same owner), and the owner's permissions of `from` without any for group and others: an index names every
// file on the machine. 0 on success, else the system's error number.
int keepOwnerPrivately(const std::string& from, const std::string& to);

// Puts the bytes of the file at `from` into the file at `to` (which must be there; what it held goes), for a
// new file that starts as a copy of another. 0 on success, else the system's error number.
int copyFileInto(const std::string& from, const std::string& to);

// The first `bytes` bytes of the file at path (fewer when it is shorter; empty when it cannot be read).
std::string fileStart(const std::string& path, size_t bytes);

// Forces the file's data to the disk (the new index must be whole there before it takes the old one's name).
int syncFile(const std::string& path);
// Puts the file at `from` in place of the one at `to` in one step (readers see one or the other whole), and
// forces the rename to the disk. 0 on success, else the system's error number; `from` is left on failure.
int replaceFile(const std::string& from, const std::string& to);
// Renames `from` to `to` only while nothing is at `to`. 0 on success, else the system's error number.
int renameNoReplace(const std::string& from, const std::string& to);

}  // namespace trovander
