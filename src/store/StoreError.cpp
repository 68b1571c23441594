// The fault of the index store and the sentence that tells the user what to do about it.
#include "store/StoreError.h"

namespace trovander {

// The base message is built from path before path_ takes it by move, because the base class is
// initialised before the members. A non-empty detail is added in parentheses after the sentence:
// Locked with detail "busy" gives "...try again. (busy)".
StoreError::StoreError(StoreFault fault, std::string path, std::string detail)
    : std::runtime_error(describeFault(fault, path) + (detail.empty() ? "" : " (" + detail + ")")),
      fault_(fault),
      path_(std::move(path)),
      detail_(std::move(detail)) {}

std::string describeFault(StoreFault fault, const std::string& path) {
    // Most sentences start with this prefix. Rebuilding builds its own so that it can name the
    // other copy first.
    const std::string where = "The index database " + path;
    // Every enumerator has a case that returns, so leaving the switch means fault holds a value
    // outside the enum.
    switch (fault) {
        case StoreFault::Missing:
            return where + " does not exist; put an empty index database there (trovander-mkdb makes one).";
        case StoreFault::NotAFile:
            return where + " is not a file; move it away and put an index database there.";
        case StoreFault::NotReadable:
            return where + " cannot be opened; check that you may read and write it.";
        // A wrong password and a file that is not an index are told apart no further, so one
        // sentence covers both.
        case StoreFault::WrongKey:
            return where +
                   " is not a Trovander index or was made with another password; replace it with an "
                   "empty index database.";
        case StoreFault::MissingTables:
            return where + " lacks the index tables; replace it with an empty index database.";
        case StoreFault::Locked:
            return where + " is locked by another program; close the other Trovander and try again.";
        case StoreFault::ReadOnly:
            return where + " cannot be written; make the file and its folder writable.";
        case StoreFault::DiskFull:
            return where + " cannot grow: the disk is full. Free some space and scan again.";
        case StoreFault::Corrupt:
            return where + " is damaged; a Scan builds it anew.";
        case StoreFault::Io:
            return where + " could not be read or written: the disk reported an error.";
        case StoreFault::Sql:
            return where + " rejected a statement.";
        // The path comes mid-sentence here, so this case does not use where.
        case StoreFault::Rebuilding:
            return "Another copy of Trovander is rebuilding the index database " + path +
                   "; wait until it has finished, then try again.";
        case StoreFault::AlreadyThere:
            return where + " is already there; it is left as it is. Remove it first to make a new one.";
        case StoreFault::Moved:
            return where +
                   " was moved or deleted while Trovander was running; put it back, or start Trovander "
                   "again.";
    }
    // Reached only for an out-of-range value, such as an integer cast to StoreFault. It still
    // names the path.
    return where + " failed.";
}

}  // namespace trovander
