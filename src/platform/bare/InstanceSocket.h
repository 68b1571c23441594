// The running copy's socket for an index: its name, and the asking end of a connection to it. Plain C++
// (no Qt), so that the command-line search can ask without loading what the program itself needs.
#pragma once

#include <optional>
#include <string>

namespace trovander {

// The index path as one file has one name: the canonical path of its nearest part that exists, with the
// rest appended (the file, or its folders, may not exist yet: a first start makes them after the check).
std::string canonicalIndexPath(const std::string& indexPath);
// "trovander-" and the first 32 hex digits of the SHA-256 of the canonical path, in folder (none: the bare
// name, where local socket names are private without a folder).
std::string instanceSocketName(const std::string& indexPath, const std::string& folder);

// The folder that only this user can enter where the program listens (see platform/PrivateFolder.h), when
// it is there already: it is never made here, since nobody listens in a folder that was not there.
std::optional<std::string> existingPrivateRuntimeFolder();

// Connects to the socket name, and only when the listener runs as this user sends ask and reads until the
// listener closes the connection. Nothing when nobody listens, the listener is another user's, it stays
// silent for waitMs, or the connection fails.
std::optional<std::string> askLocalSocket(const std::string& name, const std::string& ask, int waitMs);

}  // namespace trovander
