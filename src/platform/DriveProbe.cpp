/*
 * Gives a DriveProbe that offers a fixed folder list and accepts each folder, and classifies file
 * system type names by exact matches against fixed lists.
 */
#include "platform/DriveProbe.h"

#include <algorithm>
#include <array>

namespace trovander {

namespace {
class ListDriveProbe final : public DriveProbe {
  public:
    explicit ListDriveProbe(std::vector<std::string> roots) : roots_(std::move(roots)) {}
    std::vector<std::string> candidates() override { return roots_; }
    // Every root passes, so an unreadable folder reaches the walk and is reported there.
    bool validDrive(const std::string&) override { return true; }
    std::string fileSystemType(const std::string& drive) override { return fileSystemTypeAt(drive); }

  private:
    std::vector<std::string> roots_;
};
}  // namespace

bool folderTimesTrusted(std::string_view fsType) {
    // An unknown type, reported as empty, is never trusted.
    if (fsType.empty()) return false;
    // fuse.sshfs, fuse.exfat, fuseblk and every other file system in user space.
    if (fsType.substr(0, 4) == "fuse") return false;
    static constexpr std::array<std::string_view, 22> kUntrusted = {
        "vfat", "msdos", "fat",      "umsdos", "exfat", "nfs",       "nfs4",   "cifs",
        "smb3", "smbfs", "9p",       "afs",    "ceph",  "glusterfs", "lustre", "ncpfs",
        "coda", "davfs", "virtiofs", "vboxsf", "gfs2",  "ocfs2"};
    // Names are matched exactly and case-sensitively: "vfat" is untrusted, while "ext4" or
    // "btrfs", absent from the list, is trusted.
    return std::find(kUntrusted.begin(), kUntrusted.end(), fsType) == kUntrusted.end();
}

bool linkCountCountsSubfolders(std::string_view fsType) {
    static constexpr std::array<std::string_view, 6> kCounting = {"ext2", "ext3", "ext4",
                                                                  "xfs",  "f2fs", "tmpfs"};
    // Any type outside the six, including an empty one, gives false.
    return std::find(kCounting.begin(), kCounting.end(), fsType) != kCounting.end();
}

std::unique_ptr<DriveProbe> makeListDriveProbe(std::vector<std::string> roots) {
    return std::make_unique<ListDriveProbe>(std::move(roots));
}

}  // namespace trovander
