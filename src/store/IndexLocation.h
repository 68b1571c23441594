// Where the index of the program lives, for the program and for the tools that read the same index.
#pragma once

#include <QString>
#include <string>

#include "platform/bare/IndexPlace.h"

namespace trovander {

// Where the index lives (platform/bare/IndexPlace.h says by which rule).
IndexLocation locateIndex(const QString& programDir, const QString& dataDir);
// The location for this process: the program's folder and the user's data folder (QStandardPaths).
IndexLocation locateIndex();
}  // namespace trovander
