// The store's LIKE put in the engine's place: case folded for every letter (CaseFolding.h), where the
// engine's own LIKE folds ASCII only.
#pragma once

struct sqlite3;

namespace trovander {

// Registers LIKE(pattern, text) on the connection in place of the built-in one. Returns the engine's
// result code: anything but SQLITE_OK leaves the ASCII-only LIKE in place, which the caller must not accept.
int registerFoldingLike(sqlite3* db);

}  // namespace trovander
