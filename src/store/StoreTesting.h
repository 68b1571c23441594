// What tests and tools do to an index and the program never does; only tests and tools include it.
#pragma once

#include <string>
#include <string_view>

#include "store/IndexStore.h"
#include "store/Sqlite.h"

namespace trovander {

class IndexStoreTesting {
  public:
    // What another program's writer looks like from here. The connection holds the write lock with one
    // row written and not committed (so the journal exists), or, with `exclusive`, the lock that keeps
    // readers out as well, until it is destroyed.
    static Connection holdWriteLock(const std::string& path, bool exclusive);
    // The engine's own check of the file: "ok" when it is sound, else its first complaint.
    static std::string integrityCheck(IndexStore& store);
    // An index that lost its entries or its stamps, as a damaged or foreign file would be.
    enum class Table { Entries, Stamps };
    static void dropTable(IndexStore& store, Table table);
};

}  // namespace trovander
