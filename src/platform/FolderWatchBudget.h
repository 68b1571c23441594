// The user's inotify watch budget (fs.inotify.max_user_watches), which every program of the user shares.
#pragma once

#include <cstddef>

namespace trovander {

// How many inotify watches the instance ownFd may hold in all: the limit less what the user's programs hold
// now besides it. SIZE_MAX when the system states no limit.
size_t inotifyWatchesFree(int ownFd);

}  // namespace trovander
