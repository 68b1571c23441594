// Doubles for the start window's tests: a drive list that answers from a table, a fixed clock, and a
// bind mount that goes away with its owner.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/DriveProbe.h"
#include "platform/FolderReader.h"

namespace trovander::testing {

// Holds a rebuild, which runs on the index service's thread, at each of its steps (a drive probed, a folder
// listed) until the test's thread has taken that step: what onStep does there (a click, a look at the
// window) happens at that point of the rebuild, with every event the rebuild sent before it already shown.
// Made on the test's thread, whose event loop must run while a rebuild does.
class RebuildSteps : public QObject {
  public:
    ~RebuildSteps() override { release(); }
    std::function<void(int step)> onStep;  // given the step's number, from 1
    int steps = 0;                         // taken so far, on the test's thread
    // From the rebuild's thread.
    void step();
    // Lets every step through from now on without waiting: before the service and its thread go.
    void release() { released_ = true; }

  private:
    std::atomic<bool> released_{false};
};

// The system's folder reader, which takes a step before each folder it lists.
class SteppedFolderReader final : public FolderReader {
  public:
    explicit SteppedFolderReader(RebuildSteps& steps) : steps_(steps) {}
    int openRoot(const std::string& path) override { return real_->openRoot(path); }
    int openChild(int parent, const std::string& name) override { return real_->openChild(parent, name); }
    int list(int handle, std::vector<FolderEntry>& out) override {
        steps_.step();
        return real_->list(handle, out);
    }
    void close(int handle) override { real_->close(handle); }
    int openParent(int handle) override { return real_->openParent(handle); }
    FolderIdentity identity(int handle) override { return real_->identity(handle); }
    int64_t changeTime(int handle) override { return real_->changeTime(handle); }

  private:
    RebuildSteps& steps_;
    std::unique_ptr<FolderReader> real_ = makeSystemFolderReader();
};

// Offers the given drives in the given order; those in refused fail the probe. Counts the probes, and takes
// a step before each when given steps.
class ListDriveProbe final : public DriveProbe {
  public:
    explicit ListDriveProbe(std::vector<std::string> drives, std::set<std::string> refused = {})
        : drives_(std::move(drives)), refused_(std::move(refused)) {}
    std::vector<std::string> candidates() override { return drives_; }
    bool validDrive(const std::string& drive) override {
        if (steps) steps->step();
        ++probes;
        return refused_.count(drive) == 0;
    }
    void setDrives(std::vector<std::string> drives) { drives_ = std::move(drives); }
    std::atomic<int> probes{0};
    RebuildSteps* steps = nullptr;

  private:
    std::vector<std::string> drives_;
    std::set<std::string> refused_;
};

// A local date-time on a fixed calendar day, for the clock the check is given.
QDateTime localAt(int year, int month, int day, int hour = 12, int minute = 0, int second = 0);

// A temporary folder on a disk-backed file system when one is at hand (the build folder), so that bind
// mounts of it count as real file systems; the system's temporary folder otherwise.
class DiskTempDir {
  public:
    DiskTempDir();
    const std::string& path() const { return path_; }
    std::string sub(const std::string& relative) const { return path_ + "/" + relative; }

  private:
    QTemporaryDir dir_;
    std::string path_;
};

// mount --bind source target for the owner's lifetime (detached on destruction). ok() is false, with the
// reason in error(), when the system refuses the mount (no privilege, no mount namespace).
class BindMount {
  public:
    BindMount(const std::string& source, const std::string& target);
    ~BindMount();
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;
    bool ok() const { return mounted_; }
    const std::string& error() const { return error_; }

  private:
    std::string target_;
    bool mounted_ = false;
    std::string error_;
};

// The lines of the system's mount table whose mount point is folder or lies inside it.
std::string mountTableWithin(const std::string& folder);

}  // namespace trovander::testing
