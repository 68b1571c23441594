// A tree, an index over it served by the index service with the names in memory, and live updates on: the
// program's own path from a change on disk to the search, for the tests of the live index.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "indexer/LiveIndex.h"
#include "indexer/Rebuild.h"
#include "platform/DriveProbe.h"
#include "platform/FolderReader.h"
#include "platform/FolderWatch.h"
#include "service/IndexService.h"
#include "support/Fixtures.h"

namespace trovander::testing {

// Sorted, twins kept: a row written twice is a fault.
using Records = std::vector<std::tuple<std::string, std::string, std::string>>;

// Waits at most 30 s, answering events meanwhile.
bool waitFor(const std::function<bool()>& done);

class LiveRig {
  public:
    // beforeLive: what is done to the tree and the index before the live updates start. With a plain tree
    // the rig makes a few files and folders first (docs/, music/, empty/). liveReader: what the live index
    // reads folders with.
    explicit LiveRig(LiveIndex::Options options = {},
                     std::unique_ptr<FolderWatch> watch = makeSystemFolderWatch(),
                     std::unique_ptr<FolderReader> walkReader = makeSystemFolderReader(),
                     const std::function<void(LiveRig&)>& beforeLive = {}, bool plainTree = true,
                     std::unique_ptr<FolderReader> liveReader = makeSystemFolderReader());
    ~LiveRig();
    LiveRig(const LiveRig&) = delete;
    LiveRig& operator=(const LiveRig&) = delete;

    // The program closed (its index service ended), whileClosed done to the tree, and the program started
    // again on the same index with live updates on.
    void restartAfter(const std::function<void(LiveRig&)>& whileClosed);
    // A Scan over the tree, waited for; the live index sets its watches up for it.
    RebuildAnswer scan();
    // The index as a search reads it comes from the names in memory (with what live changes did to them),
    // not from the tables, now or once a read of the names that runs has ended.
    bool readFromMemory();
    Records records();
    // What a rebuild of the tree as it is now gives.
    Records freshWalk();
    // Waits until the index holds what a fresh walk gives (the live updates have caught up).
    bool becomesFresh(int timeoutMs = 30000);
    bool listed(const std::string& folder, const std::string& name);

    TempTree tree;
    TempIndex index;
    std::unique_ptr<IndexService> service;

  private:
    std::unique_ptr<FolderReader> walkReader_;
    std::unique_ptr<DriveProbe> drives_;
    QObject asker_;
};

}  // namespace trovander::testing
