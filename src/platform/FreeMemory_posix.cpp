#include "platform/FreeMemory.h"

// Any header of the C library defines __GLIBC__: without one first, the test below never holds and
// nothing is given back.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace trovander {

void returnFreeMemory() noexcept {
#if defined(__GLIBC__)
    // glibc returns the top of its main heap by itself, but neither the pages inside it nor those of its
    // other arenas (one per thread that allocated, the work pool's and the service's among them).
    ::malloc_trim(0);
#endif
}

void returnLargeBlocksWhenFreed() noexcept {
#if defined(__GLIBC__)
    // A fixed threshold also fixes the heaps' trim threshold (128 KiB), which glibc would otherwise raise
    // with it to twice the largest block freed. 4 MiB rather than less: a search's own blocks of a few
    // megabytes stay in the heaps, and are not mapped and faulted in again for every keystroke.
    ::mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
#endif
}

}  // namespace trovander
