// trovander-bench rescan [--entries N] [--tree DIR] [--runs K]: a Scan that reads only the changed folders
// against a full rebuild of the same tree, after 1 % of its folders changed (a file made or removed in each).
#include <fcntl.h>
#include <unistd.h>

#include <QDateTime>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench.h"
#include "bench_tree.h"
#include "indexer/Rebuild.h"
#include "platform/DriveProbe.h"
#include "platform/FolderReader.h"
#include "platform/WorkPool.h"
#include "store/IndexStore.h"

namespace {

using namespace trovander;

// The bench's own file in each changed folder: made by one change, removed by the next, so that the
// cached tree is as it was after an even number of changes (and the last call removes it in any case).
constexpr const char* kChangeName = ".trovander-rescan-change";

void toggle(const std::vector<std::string>& folders, bool make) {
    for (const std::string& folder : folders) {
        const std::string file = folder + "/" + kChangeName;
        if (make) {
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd >= 0) ::close(fd);
        } else {
            ::unlink(file.c_str());
        }
    }
}

}  // namespace

int runRescanBench(int argc, char** argv) {
    namespace fs = std::filesystem;
    uint64_t entries = 1000000;
    std::string treeDir;
    int runs = 3;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--entries" && i + 1 < argc)
            entries = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--tree" && i + 1 < argc)
            treeDir = argv[++i];
        else if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
    }
    const bench::TreeInfo tree = bench::obtainTree(treeDir, entries);

    // Every hundredth folder, the same ones each run.
    std::vector<std::string> folders{tree.root}, changed;
    for (auto it = fs::recursive_directory_iterator(tree.root); it != fs::recursive_directory_iterator();
         ++it)
        if (it->is_directory() && !it->is_symlink()) folders.push_back(it->path().string());
    for (size_t i = 0; i < folders.size(); i += 100) changed.push_back(folders[i]);
    toggle(changed, /*make=*/false);

    const fs::path work =
        fs::temp_directory_path() / ("trovander-bench-rescan-" + std::to_string(::getpid()));
    fs::create_directories(work);
    const std::string dbPath = (work / "Main.mdb").string();
    IndexStore::createEmpty(dbPath);
    auto store = IndexStore::open(dbPath);
    const auto drives = makeListDriveProbe({tree.root});
    const auto reader = makeSystemFolderReader();
    RebuildReport quiet;
    uint64_t reread = 0;
    WorkPool pool;  // as the program's index service has it

    const auto scanOnce = [&](bool everything) {
        Rebuild rebuild(*store, *drives, *reader, [] { return QDateTime::currentDateTime(); });
        rebuild.setReadEverything(everything);
        rebuild.setWorkPool(&pool);
        const auto start = std::chrono::steady_clock::now();
        rebuild.run(quiet);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        reread = rebuild.counts().reread;
        return seconds;
    };

    // Warms the cache and writes the folder times the Scans start from.
    scanOnce(/*everything=*/true);
    std::vector<double> incremental, full;
    bool make = true;
    for (int run = 0; run < runs; ++run) {
        toggle(changed, make);
        make = !make;
        incremental.push_back(scanOnce(/*everything=*/false));
        const uint64_t read = reread;
        toggle(changed, make);
        make = !make;
        full.push_back(scanOnce(/*everything=*/true));
        std::fprintf(stderr, "run %d: incremental %.3f s (%llu folders read), full %.3f s (%llu read)\n",
                     run + 1, incremental.back(), static_cast<unsigned long long>(read), full.back(),
                     static_cast<unsigned long long>(reread));
    }
    toggle(changed, /*make=*/false);
    store.reset();
    const double mi = bench::median(incremental), mf = bench::median(full);
    std::printf("rescan folders=%zu changed=%zu incremental_s=%.3f full_s=%.3f ratio=%.2f\n", folders.size(),
                changed.size(), mi, mf, mi / mf);
    fs::remove_all(work);
    return 0;
}
