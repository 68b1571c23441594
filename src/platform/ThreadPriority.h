// Work that can wait, run below the work the user waits for.
#pragma once

namespace trovander {

// Lowers the calling thread's scheduling priority for the rest of its life: for a thread that builds
// what only makes later steps faster (sorting keys), so that on a busy machine it takes the cores only
// when the searches, the live updates and the windows leave them. Does nothing where it cannot.
void lowerThisThreadsPriority() noexcept;

}  // namespace trovander
