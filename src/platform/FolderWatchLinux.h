// The Linux watch's two ways, each to be had on its own so that tests can check both;
// makeSystemFolderWatch() takes the marking one where the system gives it.
#pragma once

#include <memory>

#include "platform/FolderWatch.h"

namespace trovander {

// One inotify watch per folder, each from the user's budget (fs.inotify.max_user_watches). Null when no
// inotify instance can be had.
std::unique_ptr<FolderWatch> makeInotifyFolderWatch();

// One fanotify mark per file system, whatever the number of folders on it, with inotify beside it for the
// folders of file systems that refuse a mark (no fsid, no file handles: FUSE, overlayfs, ramfs, a btrfs
// subvolume). Needs CAP_SYS_ADMIN and Linux 5.9; null when no fanotify group can be had.
std::unique_ptr<FolderWatch> makeMarkingFolderWatch();

}  // namespace trovander
