// trovander-search-index --index=FILE [OPTIONS] TEXT...: trovander-search's reader of the index, started
// in its place when no running copy answers. Opens the index for reading alone: the file is never written,
// and no rebuild's lock is waited for. Says on standard error when the index is a week old or more, or was
// never built. Its command line is trovander-search's.
#include <QDateTime>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "IndexScan.h"
#include "SearchCli.h"
#include "indexer/Staleness.h"
#include "store/IndexStore.h"
#include "store/RecordSet.h"
#include "store/StoreError.h"

namespace {

using namespace trovander;

void sayAge(IndexStore& store, const std::string& path) {
    RecordSet stamps = store.selectStamps();
    if (stamps.rowCount() < 1) {
        std::fprintf(stderr,
                     "trovander-search: the index %s has never been built; start trovander to build it\n",
                     path.c_str());
        return;
    }
    const int column = stamps.columnIndex("dated");
    if (column < 0) return;
    const std::optional<QDateTime> newest = parseStamp(stamps.value(0, static_cast<size_t>(column)));
    if (!newest) return;
    const qint64 days = ageInCalendarDays(*newest, QDateTime::currentDateTime());
    if (days >= kStaleAgeDays)
        std::fprintf(stderr, "trovander-search: the index was last brought up to date on %s, %lld days ago\n",
                     newest->toString(Qt::ISODate).toStdString().c_str(), static_cast<long long>(days));
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto answer = answerStandardOptions(kSearchCommandLine, argumentsOf(argc, argv)))
        return deliver(*answer);
    SearchOptions o;
    if (const auto status = parseSearchArguments(argc, argv, o)) return *status;
    if (o.index.empty()) {
        std::fprintf(stderr, "trovander-search-index: --index FILE is needed; trovander-search gives it\n");
        return 2;
    }
    ScanResult found;
    try {
        const auto store = IndexStore::openReadOnly(o.index);
        found = scanIndex(*store, o.index, o.request);
        sayAge(*store, o.index);
    } catch (const StoreError& e) {
        std::fprintf(stderr, "trovander-search: %s\n", describeFault(e.fault(), e.path()).c_str());
        return 2;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "trovander-search: the hits did not fit in memory\n");
        return 2;
    }
    std::vector<WireHit> hits;
    hits.reserve(found.hits.size());
    for (const ScanHit& hit : found.hits) hits.push_back({hit.isFolder, hit.folder, hit.name});
    return printHits(hits, o);
}
