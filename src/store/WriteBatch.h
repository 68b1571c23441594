// The rows one connection has written since its last commit: a rebuild's, or those put straight into the
// index by the tests and tools.
#pragma once

#include <cstddef>
#include <string>

#include "store/Sqlite.h"

namespace trovander {

class WriteBatch {
  public:
    bool open() const { return open_; }
    // Opens a batch on conn unless one is open; true when it opened one.
    bool begin(Connection& conn);
    // Counts a row of `bytes`; true once the batch holds maxRows rows or maxBytes bytes.
    bool count(size_t bytes, size_t maxRows, size_t maxBytes);
    // Commits what is open; does nothing when nothing is. A failed commit is rolled back, so that the file
    // keeps its last commit; throws StoreError naming path.
    void commit(Connection& conn, const std::string& path);
    void rollback(Connection& conn) noexcept;

  private:
    bool open_ = false;
    size_t rows_ = 0, bytes_ = 0;
};

}  // namespace trovander
