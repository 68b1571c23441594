// Why the index store failed, and what to tell the user: all a caller above the store needs of its faults.
#pragma once

#include <stdexcept>
#include <string>

namespace trovander {

// Why the index store failed, so that callers can say what to do about it.
enum class StoreFault {
    Missing,        // no file at the path
    NotAFile,       // the path is a folder or something else
    NotReadable,    // the file cannot be opened for reading
    WrongKey,       // wrong password, or not an index database at all
    MissingTables,  // opens with the password but lacks tblFiles/tblDated
    Locked,         // another process holds a lock and did not let go in time
    ReadOnly,       // the file or its folder cannot be written
    DiskFull,       // no space left for the journal or the data
    Corrupt,        // the file is damaged
    Io,             // the disk failed to read or write
    Sql,            // a statement was rejected (a fault of the caller's SQL or pattern)
    Rebuilding,     // another rebuild of the same file is running
    AlreadyThere,   // a new index was asked for where a file already is; that file is left alone
    Moved,          // the file this program had open is no longer at the path (moved or deleted)
};

class StoreError : public std::runtime_error {
  public:
    StoreError(StoreFault fault, std::string path, std::string detail);
    StoreFault fault() const { return fault_; }
    const std::string& path() const { return path_; }
    const std::string& detail() const { return detail_; }

  private:
    StoreFault fault_;
    std::string path_;
    std::string detail_;
};

// One sentence for the user: what is wrong, where, and what to do.
std::string describeFault(StoreFault fault, const std::string& path);

}  // namespace trovander
