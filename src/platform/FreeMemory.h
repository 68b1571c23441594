// Memory the program has freed, given back to the system.
#pragma once

namespace trovander {

// After a burst of work that allocated and freed much (a Scan, thousands of live changes, names read into
// memory again), the C library may keep the freed pages for later allocations, and the program's resident
// memory stays at its peak. This hands every free page it can back to the system. A few milliseconds on a
// large heap: for after a burst, not for every step.
void returnFreeMemory() noexcept;

// Once at start: blocks of 4 MiB and more come from the system and go back to it when freed, and a thread's
// heap gives back what is free at its top. Without this, the C library serves large blocks from the threads'
// heaps once a first one was freed, and the room they leave at the top of a thread's heap is kept for good
// (returnFreeMemory does not reach it): after a burst, resident memory stays near its peak.
void returnLargeBlocksWhenFreed() noexcept;

}  // namespace trovander
