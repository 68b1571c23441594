// Which drives a rebuild walks. Windows offers the letters a to z; elsewhere the mounted file systems.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace trovander {

class DriveProbe {
  public:
    virtual ~DriveProbe() = default;
    // The drives worth probing, in walk order: "a" to "z" on Windows; elsewhere the mount point of each
    // real file system, in path order, with every part of a file system offered once.
    virtual std::vector<std::string> candidates() = 0;
    // True when the drive can be walked now: made the current drive on Windows, its root folder opened
    // elsewhere. A failure is an answer (false), never an exception.
    virtual bool validDrive(const std::string& drive) = 0;
    // The file system type of a drive the probe offered ("ext4", "vfat", "nfs4"...), empty when unknown.
    virtual std::string fileSystemType(const std::string& /*drive*/) { return {}; }
};

// The type of the file system that holds path, as the system's mount table says (empty when it cannot tell).
std::string fileSystemTypeAt(const std::string& path);
// Whether a folder's change time on a file system of this type moves with every change to its listing,
// finely enough for a Scan to skip a folder whose time stayed. False for FAT (2 s times), exFAT and FUSE
// (exfat-fuse changes neither time on a rename), network file systems (another machine's changes, cached
// attributes, clocks of their own) and an unknown type.
bool folderTimesTrusted(std::string_view fsType);
// Whether a folder's link count on a file system of this type is 2 plus its subfolders, so that a count
// of 2 says it has none (true for the ext family, XFS, F2FS and tmpfs; Btrfs and most others say 1 or
// count otherwise).
bool linkCountCountsSubfolders(std::string_view fsType);

// The platform's own probe.
std::unique_ptr<DriveProbe> makeSystemDriveProbe();

// A probe that offers the given folders as the drives, in the given order, and takes each as it is: a
// root that cannot be read is the walk's fault to report (trovander-index walks the folders it is given).
std::unique_ptr<DriveProbe> makeListDriveProbe(std::vector<std::string> roots);

}  // namespace trovander
