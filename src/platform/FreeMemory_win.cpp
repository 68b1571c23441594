#include <windows.h>

#include "platform/FreeMemory.h"

namespace trovander {

void returnFreeMemory() noexcept {
    // The process heap gives back what it can of its free blocks.
    ::HeapCompact(::GetProcessHeap(), 0);
}

void returnLargeBlocksWhenFreed() noexcept {
    // The process heap gives large blocks to the system by itself.
}

}  // namespace trovander
