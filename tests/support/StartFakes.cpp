/*
 * Implements the start-window doubles: the step handshake between the rebuild's thread and the
 * test's thread, a fixed local time, a temporary folder placed under TROVANDER_BUILD when that is
 * set, a bind mount undone on destruction, and a filter over the system mount table.
 */
#include "support/StartFakes.h"

#include <sys/mount.h>

#include <QDir>
#include <QMetaObject>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <stdexcept>

#include "platform/MountTable.h"

namespace trovander::testing {

void RebuildSteps::step() {
    if (released_) return;
    // The promise is shared with the queued lambda, so it stays alive if step returns early on
    // release before the test's thread runs the lambda.
    auto taken = std::make_shared<std::promise<void>>();
    std::future<void> done = taken->get_future();
    // The queued invocation runs on this object's thread, the test's, so onStep runs only after
    // the events posted before it.
    QMetaObject::invokeMethod(
        this,
        [this, taken] {
            ++steps;
            if (onStep) onStep(steps);
            taken->set_value();
        },
        Qt::QueuedConnection);
    // Released meanwhile: the test is over, and nobody may take the step any more.
    while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        if (released_) return;
}

QDateTime localAt(int year, int month, int day, int hour, int minute, int second) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

DiskTempDir::DiskTempDir()
    : dir_([] {
          const QByteArray build = qgetenv("TROVANDER_BUILD");
          const QString base = build.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(build);
          return base + QStringLiteral("/start-XXXXXX");
      }()) {
    // A temporary folder that could not be made throws instead of leaving path_ empty.
    if (!dir_.isValid()) throw std::runtime_error("no temporary folder");
    path_ = dir_.path().toStdString();
}

BindMount::BindMount(const std::string& source, const std::string& target) : target_(target) {
    if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0)
        mounted_ = true;
    else
        error_ = std::strerror(errno);
}

BindMount::~BindMount() {
    // MNT_DETACH detaches the mount lazily, so the unmount succeeds even while something still
    // uses it.
    if (mounted_) ::umount2(target_.c_str(), MNT_DETACH);
}

std::string mountTableWithin(const std::string& folder) {
    std::string kept;
    for (const MountEntry& e : parseMountTable(readSystemMountTable())) {
        // The rfind(..., 0) check is a prefix test: with folder "/t/a", "/t/a" and "/t/a/b" are
        // kept, while "/t/ab" is skipped.
        if (e.mountPoint != folder && e.mountPoint.rfind(folder + "/", 0) != 0) continue;
        // Written back in the table's own shape; these test paths hold no blanks to escape.
        kept += std::to_string(e.id) + " " + std::to_string(e.parentId) + " " + e.device + " " + e.root +
                " " + e.mountPoint + " rw - " + e.fsType + " src rw\n";
    }
    return kept;
}

}  // namespace trovander::testing
