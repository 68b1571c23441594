/*
 * Runs the live-index tests against the program's own index service: the rig builds a tree, hands
 * the temporary index to a service that loads its names and starts live updates, and routes every
 * index check through that service's thread. scan, records and readFromMemory all work through the
 * service. The destructor and restartAfter clear the route before they end the service.
 */
#include "support/LiveRig.h"

#include <QDateTime>
#include <QtTest>
#include <algorithm>
#include <optional>

#include "store/StoreTesting.h"

namespace trovander::testing {

// Waits at most thirty seconds, checking done while events are processed.
bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 30000); }

LiveRig::LiveRig(LiveIndex::Options options, std::unique_ptr<FolderWatch> watch,
                 std::unique_ptr<FolderReader> walkReader, const std::function<void(LiveRig&)>& beforeLive,
                 bool plainTree, std::unique_ptr<FolderReader> liveReader)
    : walkReader_(std::move(walkReader)) {
    // The plain tree is made before beforeLive runs, so beforeLive sees it and may change it.
    if (plainTree) {
        tree.folder("docs/old");
        tree.file("docs/report.txt", "r");
        tree.file("docs/old/notes.txt", "n");
        tree.file("music/song.ogg", "s");
        tree.folder("empty");
    }
    if (beforeLive) beforeLive(*this);
    drives_ = makeListDriveProbe({tree.root()});
    service = std::make_unique<IndexService>(index.store());
    // From here TempIndex checks run on the service's thread, which owns the store.
    index.routeThrough([this](const TempIndex::Work& work) { service->runAndWait(work); });
    service->loadNames();
    service->startLive(std::move(watch), std::move(liveReader), options);
}

void LiveRig::restartAfter(const std::function<void(LiveRig&)>& whileClosed) {
    // The route is cleared first so no check goes to a service being destroyed; whileClosed can
    // then use the store directly.
    index.routeThrough({});
    service.reset();
    whileClosed(*this);
    service = std::make_unique<IndexService>(index.store());
    index.routeThrough([this](const TempIndex::Work& work) { service->runAndWait(work); });
    service->loadNames();
    // The restarted program uses the system's watch and reader and default options, not those
    // given to the constructor.
    service->startLive(makeSystemFolderWatch(), makeSystemFolderReader(), {});
}

LiveRig::~LiveRig() {
    index.routeThrough({});
    service.reset();
}

RebuildAnswer LiveRig::scan() {
    std::optional<RebuildAnswer> end;
    RebuildEvents events;
    events.finished = [&](const RebuildAnswer& answer) { end = answer; };
    service->rebuild(
        *drives_, *walkReader_, [] { return QDateTime::currentDateTime(); }, &asker_, events);
    waitFor([&] { return end.has_value(); });
    // Waits for live updates to settle and the names to load again before returning, so the next
    // read sees the scan's result.
    service->waitLiveSettled();
    // The names are read into memory again after a rebuild, as the program has them.
    waitFor([&] { return service->namesLoaded(); });
    // A scan that never finished within the wait gives a default answer.
    return end.value_or(RebuildAnswer{});
}

bool LiveRig::readFromMemory() {
    uint64_t before = 0, after = 0;
    auto answered = [&](uint64_t& into) {
        service->runAndWait([&](IndexStore& store) { into = IndexStoreTesting::namesAnswered(store); });
    };
    // Names read again in the background (after a batch that wrote more than entries) stand for the file
    // once that read ends: a slow build (ThreadSanitizer) takes a moment for it.
    return waitFor([&] {
        answered(before);
        records();
        answered(after);
        // One read between the two counts raises namesAnswered by exactly one only if memory
        // answered it: 4 before and 5 after passes.
        return after == before + 1;
    });
}

Records LiveRig::records() {
    Records rows = index.records();
    std::sort(rows.begin(), rows.end());
    return rows;
}

Records LiveRig::freshWalk() {
    TempIndex fresh;
    rebuildOver(fresh.store(), {tree.root()});
    Records rows = fresh.records();
    std::sort(rows.begin(), rows.end());
    return rows;
}

bool LiveRig::becomesFresh(int timeoutMs) {
    Records want = freshWalk();
    // want is taken once, at the start; changes to the tree during the wait are not in it.
    return QTest::qWaitFor([&] { return records() == want; }, timeoutMs);
}

bool LiveRig::listed(const std::string& folder, const std::string& name) {
    const Records all = records();
    // Only folder and name are compared; the type column is ignored.
    return std::any_of(all.begin(), all.end(),
                       [&](const auto& r) { return std::get<0>(r) == folder && std::get<1>(r) == name; });
}

}  // namespace trovander::testing
