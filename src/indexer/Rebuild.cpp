/*
 * Probes the drives, then has the builder walk them. Each probed drive that proves valid is kept
 * with the folder facts its file-system type gives, and the two lists stay in matching order for
 * the builder's walk, write and stamp. indexAge judges the store's stamps at the given time.
 */
#include "indexer/Rebuild.h"

#include "platform/DriveProbe.h"
#include "platform/FolderReader.h"
#include "store/IndexStore.h"
#include "store/RecordSet.h"

namespace trovander {

Rebuild::Rebuild(IndexStore& store, DriveProbe& drives, FolderReader& folders, std::function<QDateTime()> now)
    : probe_(drives), builder_(store, folders, std::move(now)) {}

Rebuild::Outcome Rebuild::run(RebuildReport& report) {
    // Cleared first, so drives() names only this run's drives, even after a stop.
    drives_.clear();
    std::vector<IndexBuilder::DriveFolders> driveFolders;
    for (const std::string& drive : probe_.candidates()) {
        // Stopped while probing: nothing has been changed yet.
        if (report.stopRequested()) return Outcome::Stopped;
        bool valid = false;
        IndexBuilder::DriveFolders folders;
        try {
            valid = probe_.validDrive(drive);
            const std::string type = valid ? probe_.fileSystemType(drive) : std::string();
            // An invalid drive is never asked its type, and a failed probe's partly-set facts are
            // dropped with the drive.
            folders = {folderTimesTrusted(type), linkCountCountsSubfolders(type)};
        } catch (...) {
            // A probe that fails in any way leaves the drive out.
            valid = false;
        }
        if (valid) {
            drives_.push_back(drive);
            driveFolders.push_back(folders);
        }
    }
    report.walkBegins();
    builder_.scanDrives(drives_, report, driveFolders);
    return builder_.stopped() ? Outcome::Stopped : Outcome::Done;
}

IndexAge indexAge(IndexStore& store, const QDateTime& now) {
    return judgeIndexAge(store.selectStamps(), now);
}

}  // namespace trovander
