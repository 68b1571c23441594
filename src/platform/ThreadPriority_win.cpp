/*
 * Windows: drops the calling thread to below-normal priority for the rest of its life.
 */
#include <windows.h>

#include "platform/ThreadPriority.h"

namespace trovander {

void lowerThisThreadsPriority() noexcept {
    ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

}  // namespace trovander
