// trovander-bench open [--runs K]: how long opening an index takes while another connection writes it
// (a write transaction open, its journal on disk), side by side with opening it idle.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench.h"
#include "bench_tree.h"
#include "store/IndexStore.h"
#include "store/StoreTesting.h"

namespace {
// Only the open is timed: the store is closed after the clock is read, when the function returns,
// so closing never counts.
double timeOpen(const std::string& db) {
    const auto start = std::chrono::steady_clock::now();
    auto store = trovander::IndexStore::open(db);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}
}  // namespace

int runOpenBench(int argc, char** argv) {
    namespace fs = std::filesystem;
    using namespace trovander;
    int runs = 20;
    // Stopping one short of the end ignores a trailing "--runs" with no value; a value that is not
    // a number reads as 0 and becomes 1.
    for (int i = 0; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[++i]));
    // The process id in the name keeps benches running at once from sharing a folder.
    const fs::path work = fs::temp_directory_path() / ("trovander-bench-open-" + std::to_string(::getpid()));
    fs::create_directories(work);
    const std::string db = (work / "Main.mdb").string();
    IndexStore::createEmpty(db);
    {
        auto store = IndexStore::open(db);
        for (int i = 0; i < 10000; ++i)
            IndexStoreTesting::insertRecord(*store, "/some/folder", "entry " + std::to_string(i),
                                            EntryType::File);
        IndexStoreTesting::commitBatch(*store);
    }
    std::vector<double> idle, besideWriter;
    for (int run = 0; run < runs; ++run) {
        idle.push_back(timeOpen(db));
        // The writer lives until the end of this iteration, so each idle open of the next run has
        // no writer beside it.
        const Connection writer = IndexStoreTesting::holdWriteLock(db, /*exclusive=*/false);
        besideWriter.push_back(timeOpen(db));
    }
    const double mi = bench::median(idle), mw = bench::median(besideWriter);
    // extra_ms is the difference of the two medians.
    std::printf("open runs=%d idle_ms=%.2f beside_writer_ms=%.2f extra_ms=%.2f\n", runs, mi, mw, mw - mi);
    fs::remove_all(work);
    return 0;
}
