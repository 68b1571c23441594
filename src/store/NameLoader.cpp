#include "store/NameLoader.h"

#include <sqlcipher/sqlite3.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/FileAccess.h"
#include "platform/FreeMemory.h"
#include "store/IndexStore.h"
#include "store/KeptOrders.h"
#include "store/LiveOverlay.h"
#include "store/NameArena.h"
#include "store/Sqlite.h"

namespace trovander {

namespace {
// The loader reads each page once, in order: a small cache of its own is enough.
constexpr int kLoaderCacheKiB = 2 * 1024;

// The file's data version as this connection sees it now; -1 when it cannot be read.
int64_t dataVersion(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    int64_t version = -1;
    if (sqlite3_prepare_v2(db, sql::kDataVersion.data(), static_cast<int>(sql::kDataVersion.size()), &stmt,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        version = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return version;
}
}  // namespace

struct NameLoader::State {
    explicit State(std::string p) : path(std::move(p)) {}
    ~State() { stop(); }

    CurrentNames current(sqlite3* db);
    void startLoad(int64_t version, uint64_t generation);
    void run(int64_t version, uint64_t generation, FileIdentity file);
    void stop();

    const std::string path;
    std::atomic<uint64_t> generation{1};
    std::atomic<bool> cancel{false};
    // Ends the building of kept orders for names that are being replaced, or when the loader stops.
    std::atomic<bool> ordersCancel{false};

    mutable std::mutex mutex;  // guards what follows
    std::shared_ptr<const NameArena> arena;
    std::shared_ptr<LiveOverlay> overlay;      // made with the arena
    std::shared_ptr<const KeptOrders> orders;  // of the arena, once built
    bool buildingOrders = false;
    // Live rows committed while a read runs: given to its arena when it is done.
    std::vector<LiveEdit> journal;
    int64_t arenaVersion = -1;
    uint64_t arenaGeneration = 0;
    // The last read started, so that tables the arena cannot stand for are not read again and again.
    int64_t triedVersion = -1;
    uint64_t triedGeneration = 0;
    bool wanted = false, loading = false, finished = false, stopped = false;
    sqlite3* loaderDb = nullptr;
    FileIdentity file;  // as setFile gave it
    std::thread loader;
};

CurrentNames NameLoader::State::current(sqlite3* db) {
    // What this connection has written and not committed is in the view, not in the arena.
    if (sqlite3_get_autocommit(db) == 0) return {};
    const uint64_t gen = generation.load();
    const int64_t version = dataVersion(db);
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (arena && version >= 0 && arenaVersion == version && arenaGeneration == gen)
            return {arena, overlay, orders};
        // Stale names go at once: the searches still reading them keep their own hold on them.
        arena.reset();
        overlay.reset();
        orders.reset();
        if (!wanted || version < 0 || (triedVersion == version && triedGeneration == gen)) return {};
    }
    startLoad(version, gen);
    return {};
}

void NameLoader::State::startLoad(int64_t version, uint64_t gen) {
    std::thread previous;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (loading || stopped) return;
        // A loader that is not loading has read its names; it may still be building their orders, which
        // these names replace: it ends them soon, and is joined outside the lock it publishes them under.
        ordersCancel = true;
        previous = std::move(loader);
    }
    if (previous.joinable()) previous.join();
    std::lock_guard<std::mutex> lock(mutex);
    if (loading || stopped) return;
    ordersCancel = false;
    loading = true;
    triedVersion = version;
    triedGeneration = gen;
    cancel = false;
    journal.clear();
    loader = std::thread([this, version, gen, f = file] { run(version, gen, f); });
}

void NameLoader::State::run(int64_t version, uint64_t gen, FileIdentity expected) {
    std::shared_ptr<const NameArena> loaded;
    try {
        Connection conn = Connection::open(path, kDatabasePassword, Connection::Mode::OpenExisting);
        // Another file now: the store finds that out before its next search, and has the names read again.
        if (!(conn.identity() == expected)) throw StoreError(StoreFault::Moved, path, {});
        {
            std::lock_guard<std::mutex> lock(mutex);
            loaderDb = handleOf(conn);
        }
        struct Forget {
            State& state;
            ~Forget() {
                std::lock_guard<std::mutex> lock(state.mutex);
                state.loaderDb = nullptr;
            }
        } forget{*this};
        conn.setCacheKiB(kLoaderCacheKiB);
        loaded = NameArena::load(conn, cancel);
    } catch (const std::exception&) {
        // Not read (locked, damaged, out of memory): searches go to the tables, which say what is wrong.
    }
    // The names they replace (tens of megabytes for a large index) are freed here, outside the lock, once
    // no search holds them any more, and their pages given back to the system.
    std::shared_ptr<const NameArena> replaced;
    std::shared_ptr<LiveOverlay> replacedOverlay;
    std::unique_lock<std::mutex> lock(mutex);
    const std::shared_ptr<const NameArena> built = cancel ? nullptr : loaded;
    if (!cancel) {
        replaced = std::exchange(arena, std::move(loaded));
        replacedOverlay = std::exchange(overlay, nullptr);
        orders.reset();
        try {
            if (arena) {
                overlay = std::make_shared<LiveOverlay>(arena->size());
                overlay->apply(*arena, journal);
            }
        } catch (const std::bad_alloc&) {
            arena.reset();
            overlay.reset();
        }
        arenaVersion = version;
        arenaGeneration = gen;
    }
    journal.clear();
    journal.shrink_to_fit();
    loading = false;
    finished = true;
    buildingOrders = built != nullptr;  // next, outside the lock
    lock.unlock();
    replaced.reset();
    replacedOverlay.reset();
    returnFreeMemory();
    if (!built) return;
    // The orders come after the names, so that no search waits for them: until they are there, its rows
    // carry none.
    std::shared_ptr<const KeptOrders> madeOrders;
    try {
        madeOrders = KeptOrders::build(*built, ordersCancel);
    } catch (const std::bad_alloc&) {
        // Searches go on without kept orders; the list sorts by its texts.
    }
    lock.lock();
    buildingOrders = false;
    if (madeOrders && arena == built) orders = std::move(madeOrders);
}

void NameLoader::State::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopped = true;
        cancel = true;
        ordersCancel = true;
        if (loaderDb) sqlite3_interrupt(loaderDb);
    }
    if (loader.joinable()) loader.join();
}

sqlite3* NameLoader::handleOf(Connection& conn) { return conn.db_.get(); }

NameLoader::NameLoader(std::string path) : state_(std::make_unique<State>(std::move(path))) {}

NameLoader::~NameLoader() = default;

void NameLoader::setFile(const FileIdentity& file) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->file = file;
}

CurrentNames NameLoader::current(sqlite3* db) { return state_->current(db); }

void NameLoader::changed() noexcept { state_->generation.fetch_add(1); }

void NameLoader::committedLive(const std::vector<LiveEdit>& edits) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    try {
        if (state_->arena && state_->overlay) state_->overlay->apply(*state_->arena, edits);
        if (state_->loading) state_->journal.insert(state_->journal.end(), edits.begin(), edits.end());
    } catch (const std::bad_alloc&) {
        // What is in memory no longer stands for the file: the tables answer until the names are read again.
        state_->arena.reset();
        state_->overlay.reset();
        state_->orders.reset();
        state_->generation.fetch_add(1);
    }
}

void NameLoader::load(sqlite3* db) {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->wanted = true;
    }
    reloadIfWanted(db);
}

void NameLoader::reloadIfWanted(sqlite3* db) {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (!state_->wanted) return;
    }
    state_->startLoad(dataVersion(db), state_->generation.load());
}

void NameLoader::stop() { state_->stop(); }

bool NameLoader::loaded() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->finished && !state_->loading;
}

bool NameLoader::settled() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->finished && !state_->loading && !state_->buildingOrders;
}

size_t NameLoader::bytes() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return (state_->arena ? state_->arena->bytes() : 0) + (state_->overlay ? state_->overlay->bytes() : 0) +
           (state_->orders ? state_->orders->bytes() : 0);
}

}  // namespace trovander
