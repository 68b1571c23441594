// Reaching a folder below an open one without following links, for the walk and the watch alike.
#pragma once

#include <string>

namespace trovander {

// Opens the folder called name in the folder open at parent for reading: no link followed (-ELOOP for one),
// whatever mount it is on. The new descriptor, or a negative errno.
int openFolderBelow(int parent, const std::string& name);

// A path the system resolves to name in the folder open at parent, through the process's own descriptor
// table: no link on the way to it is followed, and its length is that of name alone.
std::string pathThroughOpen(int parent, const std::string& name);

// True when pathThroughOpen's paths can be used (/proc is mounted).
bool canPassThroughOpen();

}  // namespace trovander
