// Memory the program has freed, given back to the system.
#pragma once

namespace trovander {

// After a burst of work that allocated and freed much (a Scan, thousands of live changes, names read into
// memory again), the C library may keep the freed pages for later allocations, and the program's resident
// memory stays at its peak. This hands every free page it can back to the system. A few milliseconds on a
// large heap: for after a burst, not for every step.
void returnFreeMemory() noexcept;

}  // namespace trovander
