// A file that cannot be an index set aside for an empty one, and what a killed rebuild left cleared away.
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/FileAccess.h"
#include "platform/RebuildLock.h"
#include "store/IndexStore.h"

namespace trovander {

std::string IndexStore::setAside(const std::string& path) {
    const std::string target = resolvedPath(path);
    std::string aside = target + ".unreadable";
    int renamed = renameNoReplace(target, aside);
    for (int n = 2; renamed == EEXIST && n < 100; ++n)
        renamed = renameNoReplace(target, aside = target + ".unreadable-" + std::to_string(n));
    if (renamed != 0)
        throw StoreError(
            renamed == EACCES || renamed == EROFS || renamed == EPERM ? StoreFault::ReadOnly : StoreFault::Io,
            path, "it could not be set aside: " + std::string(std::strerror(renamed)));
    // The journal of the unreadable file belongs to it: a new index must not take it for its own.
    for (const char* journal : {"-journal", "-wal", "-shm"}) {
        const std::string from = target + journal;
        if (pathExists(from)) renameNoReplace(from, aside + journal);
    }
    // What is set aside may still hold every name of the machine: it is closed to others as the index is.
    keepOwnerPrivately(aside, aside);
    createEmpty(target);
    keepOwnerPrivately(aside, target);
    return aside;
}

void IndexStore::dropLeftoverRebuild() noexcept {
    // A rebuild that was killed left its new file, or (an earlier version) tables in the index itself.
    // They go only while no rebuild runs, and never wait for one: a start-up is not held up by this.
    const std::string fresh = freshPath();
    const bool leftFile =
        pathExists(fresh) || pathExists(fresh + "-journal") || pathExists(compactPath(fresh));
    const bool leftTables = hasRebuildTables();
    if (!leftFile && !leftTables) return;
    RebuildLock::Attempt attempt = RebuildLock::tryAcquire(path());
    if (!attempt.lock || !(attempt.locked == conn_.identity())) return;
    dropFreshFile(fresh);
    if (leftTables && conn_.tryExecute(sql::kBeginImmediate)) {
        bool dropped = true;
        for (std::string_view drop : sql::kDropOldRebuildTables) dropped = dropped && conn_.tryExecute(drop);
        if (!(dropped && conn_.tryExecute(sql::kCommit))) conn_.rollback();
    }
}

bool IndexStore::hasRebuildTables() noexcept {
    try {
        RecordSet left = OpenQuery(sql::kCountNewTables);
        return left.rowCount() == 1 && left.value(0, 0) != "0";
    } catch (const StoreError&) {
        return false;
    }
}

}  // namespace trovander
