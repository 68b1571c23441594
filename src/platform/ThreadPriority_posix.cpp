#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/ThreadPriority.h"

namespace trovander {

void lowerThisThreadsPriority() noexcept {
#if defined(__linux__)
    // On Linux a thread has a nice value of its own, set through its thread id.
    const auto self = static_cast<id_t>(::syscall(SYS_gettid));
    const int now = ::getpriority(PRIO_PROCESS, self);
    if (now < 10) ::setpriority(PRIO_PROCESS, self, 10);
#endif
}

}  // namespace trovander
