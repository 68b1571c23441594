// trovander-bench search --entries N (without --tree)
// The search engine alone over N generated records written straight into an index (no tree on disk): the
// names the benchmark tree is made of (the selective word in about a hundred of them at any size), about
// one folder in ten, folders up to twelve deep. Times the match
// of the names in memory with the trigram lists beside the scan of every name, side by side, and counts the
// bytes each entry takes.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_tree.h"
#include "platform/WorkPool.h"
#include "search/ResultRows.h"
#include "search/Search.h"
#include "store/IndexRebuild.h"
#include "store/IndexStore.h"
#include "store/KeptOrders.h"
#include "store/NameArena.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Writes entries records into a new index at dbPath: folders first picked as the benchmark tree picks them,
// then each folder's row with its subfolders and its files, as a walk writes them.
void writeRecords(const std::string& dbPath, uint64_t entries) {
    using namespace trovander;
    // About a hundred names hold the selective word whatever the number of entries, as in the 1M tree.
    bench::NameMaker names{42, std::max<uint64_t>(1, entries / 100)};
    struct Folder {
        uint32_t parent;
        uint8_t depth;
        std::string name;
    };
    const uint64_t folderCount = std::max<uint64_t>(1, entries / 10);
    std::vector<Folder> folders{{0, 0, "/bench"}};
    std::vector<uint32_t> open{0};  // folders shallow enough to take subfolders
    for (uint64_t i = 0; i < folderCount; ++i) {
        const size_t pick = names.below(4) == 0
                                ? open[names.below(open.size())]
                                : open[open.size() - 1 - names.below(std::min<size_t>(open.size(), 50))];
        folders.push_back({static_cast<uint32_t>(pick), static_cast<uint8_t>(folders[pick].depth + 1),
                           names.next(i, true)});
        if (folders.back().depth < 12) open.push_back(static_cast<uint32_t>(folders.size() - 1));
    }
    std::vector<std::vector<uint32_t>> children(folders.size());
    for (uint32_t f = 1; f < folders.size(); ++f) children[folders[f].parent].push_back(f);
    std::vector<uint32_t> files(folders.size(), 0);
    for (uint64_t i = folderCount; i < entries; ++i) ++files[names.below(folders.size())];
    std::vector<std::string> paths(folders.size());
    paths[0] = folders[0].name;
    for (uint32_t f = 1; f < folders.size(); ++f) paths[f] = paths[folders[f].parent] + "/" + folders[f].name;

    auto store = IndexStore::open(dbPath);
    const std::unique_ptr<IndexRebuild> rebuild = store->beginRebuild();
    uint64_t serial = folderCount;
    for (uint32_t f = 0; f < folders.size(); ++f) {
        rebuild->addFolder(f + 1, paths[f]);
        for (uint32_t child : children[f]) rebuild->addEntry(f + 1, folders[child].name, EntryType::Folder);
        for (uint32_t k = 0; k < files[f]; ++k)
            rebuild->addEntry(f + 1, names.next(serial++, false), EntryType::File);
    }
    rebuild->finish("2026-12-14T00:00:00");
}

// Median milliseconds of fn over runs.
template <typename Fn>
double medianMs(int runs, Fn fn) {
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        fn();
        times.push_back(msSince(start));
    }
    return trovander::bench::median(times);
}

}  // namespace

int runEngineBench(uint64_t entries, int runs) {
    using namespace trovander;
    namespace fs = std::filesystem;
    const fs::path work = fs::path("/var/tmp") / ("trovander-bench-engine-" + std::to_string(::getpid()));
    fs::create_directories(work);
    const std::string dbPath = (work / "Main.mdb").string();
    struct Remove {
        fs::path dir;
        ~Remove() {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    } remove{work};
    IndexStore::createEmpty(dbPath);

    std::fprintf(stderr, "writing %llu records ...\n", static_cast<unsigned long long>(entries));
    const auto writeStart = Clock::now();
    writeRecords(dbPath, entries);
    const double writeS = msSince(writeStart) / 1000;
    std::fprintf(stderr, "written in %.1f s\n", writeS);

    WorkPool pool;
    auto store = IndexStore::open(dbPath);
    store->useWorkPool(&pool);
    const auto loadStart = Clock::now();
    store->loadNames();
    while (!store->namesLoaded()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double loadS = msSince(loadStart) / 1000;
    CurrentNames names = store->currentNames();
    if (!names) {
        std::fprintf(stderr, "trovander-bench: the names could not be read into memory\n");
        return 1;
    }
    // The kept orders are made after the names, in the background: wait for them too.
    while (!(names = store->currentNames()).orders) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double ordersS = msSince(loadStart) / 1000 - loadS;
    std::fprintf(stderr, "names read in %.1f s, kept orders %.1f s after\n", loadS, ordersS);

    const NameArena& arena = *names.arena;
    struct Figures {
        size_t hits = 0;
        double scanMs = 0, trigramMs = 0, searchMs = 0;
    };
    auto measure = [&](const std::string& text) {
        Figures f;
        const std::string pattern = "%" + namePattern(text) + "%";
        f.hits = arena.match(pattern, &pool).size();
        if (arena.matchByScan(pattern, &pool).size() != f.hits)
            std::fprintf(stderr, "trovander-bench: the scan and the trigram lists disagree on \"%s\"\n",
                         text.c_str());
        // Alternated, so that both see the same machine.
        std::vector<double> scan, trigram, search;
        for (int run = 0; run < runs; ++run) {
            scan.push_back(medianMs(1, [&] { arena.matchByScan(pattern, &pool); }));
            trigram.push_back(medianMs(1, [&] { arena.match(pattern, &pool); }));
            search.push_back(medianMs(1, [&] {
                ResultRows rows;
                readSearch(store.get(), namePattern(text), rows);
            }));
        }
        f.scanMs = bench::median(scan);
        f.trigramMs = bench::median(trigram);
        f.searchMs = bench::median(search);
        return f;
    };
    const Figures selective = measure(bench::kSelectiveWord), broad = measure(bench::kBroadWord);

    const double n = static_cast<double>(std::max<size_t>(1, arena.size()));
    const double trigramB = static_cast<double>(arena.trigramBytes()) / n;
    const double namesB = static_cast<double>(arena.bytes()) / n - trigramB;
    const double ordersB = static_cast<double>(names.orders->bytes()) / n;
    std::printf(
        "%zu entries written in %.1f s; names read in %.1f s, kept orders %.1f s after; %d runs each, "
        "medians, alternated\n",
        arena.size(), writeS, loadS, ordersS, runs);
    for (const auto& [label, f] : {std::pair{bench::kSelectiveWord, selective}, {bench::kBroadWord, broad}})
        std::printf(
            "\"%s\": %zu hits; scan of every name %.2f ms, trigram lists %.2f ms (%.1fx); the search's "
            "rows %.2f ms\n",
            label, f.hits, f.scanMs, f.trigramMs, f.scanMs / std::max(f.trigramMs, 1e-6), f.searchMs);
    std::printf("bytes per entry: %.1f names, %.1f trigram lists, %.1f kept orders, %.1f in all\n", namesB,
                trigramB, ordersB, namesB + trigramB + ordersB);
    std::printf(
        "engine entries=%zu selective_hits=%zu selective_scan_ms=%.2f selective_ms=%.2f broad_hits=%zu "
        "broad_scan_ms=%.2f broad_ms=%.2f selective_rows_ms=%.2f broad_rows_ms=%.2f bytes_per_entry=%.1f "
        "write_s=%.1f load_s=%.1f orders_s=%.1f\n",
        arena.size(), selective.hits, selective.scanMs, selective.trigramMs, broad.hits, broad.scanMs,
        broad.trigramMs, selective.searchMs, broad.searchMs, namesB + trigramB + ordersB, writeS, loadS,
        ordersS);
    return 0;
}
