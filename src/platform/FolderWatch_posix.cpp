// The Linux watch: fanotify marks where the program may have them (FolderWatchMarks_posix.cpp), else inotify
// (FolderWatchInotify_posix.cpp); either runs on a loop thread of its own (FolderWatchLoop.h).
#include "platform/FolderWatch.h"
#include "platform/FolderWatchLinux.h"

namespace trovander {

// The marks where the program may have them: no watch budget to run out of, however many folders.
std::unique_ptr<FolderWatch> makeSystemFolderWatch() {
    if (auto marking = makeMarkingFolderWatch()) return marking;
    return makeInotifyFolderWatch();
}

}  // namespace trovander
