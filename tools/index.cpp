// trovander-index FILE ROOT...: rebuilds the index in FILE over the given folders as its drives, through the
// program's own walk, with the event-loop yields. Exits 0 when the rebuild got through,
// 1 when it did not (the index is then left as it was).
//   --end-after-folders N   end the program at once during the yields after the N-th folder, as the start
//                           window's Exit does (for tests of what a cut-short rebuild leaves)
//   --pause-after-folders N write "paused" after the N-th folder and wait for a line on standard input
//                           before going on (for tests of what others see while a rebuild runs)
//   --live-for MS           after the rebuild, keep the index current for MS milliseconds as the program
//                           does, writing "live" once the watches are set up (for tests of a kill while
//                           changes are written)
#include <QCoreApplication>
#include <QDateTime>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "indexer/LiveIndex.h"
#include "indexer/Rebuild.h"
#include "platform/CommandLine.h"
#include "platform/DriveProbe.h"
#include "platform/FolderReader.h"
#include "platform/FolderWatch.h"
#include "platform/ProgramEnd.h"
#include "store/IndexStore.h"

namespace {
// The two test switches, counted in folders walked (the probe comes before the walk and is not counted).
class ToolReport final : public trovander::RebuildReport {
  public:
    ToolReport(trovander::ProgramEnd& end, long endAfterFolders, long pauseAfterFolders)
        : end_(end), endAfterFolders_(endAfterFolders), pauseAfterFolders_(pauseAfterFolders) {}

    bool stopRequested() override { return end_.ending(); }
    void progress(uint64_t /*records*/) override {
        ++folders_;
        if (endAfterFolders_ >= 0 && folders_ == endAfterFolders_) end_.endNow(3);
        if (pauseAfterFolders_ >= 0 && folders_ == pauseAfterFolders_) {
            std::printf("paused\n");
            std::fflush(stdout);
            char line[8];
            if (!std::fgets(line, sizeof line, stdin)) {
                // Nobody will say go on; carry on all the same.
            }
        }
    }

  private:
    trovander::ProgramEnd& end_;
    long endAfterFolders_, pauseAfterFolders_;
    long folders_ = 0;
};
// Keeps the index current for a while on this one thread: the watch's reports, then the live index's work.
void keepLive(trovander::IndexStore& store, long forMs) {
    const auto watch = trovander::makeSystemFolderWatch();
    const auto folders = trovander::makeSystemFolderReader();
    trovander::LiveIndex live(store, watch.get(), *folders, {});
    live.indexReplaced();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(forMs);
    bool said = false;
    std::vector<trovander::FolderChange> changes;
    while (std::chrono::steady_clock::now() < end) {
        while (live.step()) {
        }
        if (!said && !live.coverage().settingUp) {
            std::printf("live\n");
            std::fflush(stdout);
            said = true;
        }
        changes.clear();
        if (!watch || !watch->wait(changes, 20)) continue;
        trovander::PendingChanges pending;
        pending.add(changes);
        live.take(std::move(pending));
    }
}

constexpr trovander::ProgramText kCommandLine{
    "trovander-index",
    "Usage: trovander-index FILE ROOT...\n"
    "Rebuilds the index in FILE over the given folders, as the program does, and prints what it counted.\n"
    "The new index replaces the old one whole, or FILE is left as it was.\n"
    "Exit status: 0 the new index is in place, 1 it is not (the reason on standard error), 2 a bad command\n"
    "line.\n"};

}  // namespace

int main(int argc, char** argv) {
    if (const auto answer =
            trovander::answerStandardOptions(kCommandLine, trovander::argumentsOf(argc, argv)))
        return trovander::deliver(*answer);
    QCoreApplication app(argc, argv);
    long endAfterFolders = -1, pauseAfterFolders = -1, liveForMs = -1;
    std::string file;
    std::vector<std::string> roots;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--end-after-folders") == 0 && i + 1 < argc) {
            endAfterFolders = std::strtol(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--pause-after-folders") == 0 && i + 1 < argc) {
            pauseAfterFolders = std::strtol(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--live-for") == 0 && i + 1 < argc) {
            liveForMs = std::strtol(argv[++i], nullptr, 10);
        } else if (file.empty()) {
            file = argv[i];
        } else {
            roots.emplace_back(argv[i]);
        }
    }
    if (file.empty()) {
        std::fprintf(stderr, "usage: trovander-index FILE ROOT...\n");
        return 2;
    }
    try {
        auto store = trovander::IndexStore::open(file);
        const auto drives = trovander::makeListDriveProbe(roots);
        const auto folders = trovander::makeSystemFolderReader();
        trovander::ProgramEnd end;
        ToolReport report(end, endAfterFolders, pauseAfterFolders);
        trovander::Rebuild rebuild(*store, *drives, *folders, [] { return QDateTime::currentDateTime(); });
        rebuild.run(report);
        const auto& c = rebuild.counts();
        std::printf("records=%llu folders=%llu refused=%llu failed=%llu\n",
                    static_cast<unsigned long long>(c.records), static_cast<unsigned long long>(c.folders),
                    static_cast<unsigned long long>(c.refused), static_cast<unsigned long long>(c.failed));
        std::fflush(stdout);
        if (liveForMs > 0) keepLive(*store, liveForMs);
    } catch (const trovander::StoreError& e) {
        std::fprintf(stderr, "trovander-index: %s\n", e.what());
        return 1;
    } catch (const trovander::WalkError& e) {
        std::fprintf(stderr, "trovander-index: %s\n", e.what());
        return 1;
    }
    return 0;
}
