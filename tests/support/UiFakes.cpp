/*
 * Wires the window-test doubles into a Services record. SystemOpening and ServedIndex each undo in
 * their destructor what their constructor set. TestServices points each service at a member it
 * owns, so it must outlive the windows. UiFixture resets its windows before its own members go.
 */
#include "support/UiFakes.h"

#include <QDateTime>
#include <QTest>

#include "ui/frmStart.h"

namespace trovander::testing {

EndRecorder::EndRecorder() : program([this](int) { ++ends; }) {}

SystemOpening::SystemOpening(Services& services)
    : services_(services),
      associations_(makeSystemAssociationStore()),
      launcher_(makeSystemLauncher(*associations_)) {
    // Services keeps raw pointers; the destructor sets them back to null before the owned objects
    // are freed.
    services.associations = associations_.get();
    services.launcher = launcher_.get();
}

SystemOpening::~SystemOpening() {
    services_.associations = nullptr;
    services_.launcher = nullptr;
}

ServedIndex::ServedIndex(IndexStore& store, TempIndex* route, WorkPool* pool)
    : route_(route), service_(store, pool) {
    // While this object lives, every TempIndex work item runs on the service through runAndWait;
    // the destructor hands back an empty function.
    if (route_) route_->routeThrough([this](const TempIndex::Work& work) { service_.runAndWait(work); });
}

ServedIndex::~ServedIndex() {
    if (route_) route_->routeThrough({});
}

bool startSettled(frmStart& start) {
    // Polls both flags while the event loop runs, and gives false after 20000 ms.
    return QTest::qWaitFor([&start] { return !start.loading() && !start.rebuilding(); }, 20000);
}

// &pool is taken before index is built, which holds only because pool is declared ahead of index
// in the class.
TestServices::TestServices(IndexStore& store, TempIndex* route) : index(store, route, &pool) {
    services.index = &index.service();
    services.pool = &pool;
    services.urls = &urls;
    services.now = [] { return QDateTime(QDate(2024, 3, 1), QTime(12, 0)); };
    services.yield = [this] { ++yields; };
    services.end = &end.program;
    services.drives = drives.get();
    services.folders = folders.get();
}

UiFixture::UiFixture() { windows_ = std::make_unique<Windows>(services_.services); }

// The windows go before the index and the opener they were given.
UiFixture::~UiFixture() { windows_.reset(); }

}  // namespace trovander::testing
