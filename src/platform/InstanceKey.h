// The name of the local socket on which the copy of the program that runs on an index answers later starts
// and the command-line search; the same name for every program that asks it.
#pragma once

#include <QString>
#include <string>

namespace trovander {

// Derived from the index file's canonical path, so two names of the same file (a link, a relative path)
// meet, and two indexes never do; in a folder of the user's own (the runtime folder, or one made for it,
// PrivateFolder.h). The derivation is instanceSocketName's (platform/bare/InstanceSocket.h).
// Empty when the user has no such folder: nobody then listens, and nobody asks.
QString instanceKey(const std::string& indexPath);

}  // namespace trovander
