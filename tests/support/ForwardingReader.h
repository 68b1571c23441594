// A folder reader that hands every call to the system's own: test readers change one or two calls over it
// and keep the rest, none left to a default that would quietly do something else.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/FolderReader.h"

namespace trovander::testing {

class ForwardingReader : public FolderReader {
  public:
    ForwardingReader() : real_(makeSystemFolderReader()) {}
    explicit ForwardingReader(std::unique_ptr<FolderReader> real) : real_(std::move(real)) {}

    int openRoot(const std::string& path) override { return real_->openRoot(path); }
    int openChild(int parent, const std::string& name) override { return real_->openChild(parent, name); }
    int openBelow(int parent, const std::string& name) override { return real_->openBelow(parent, name); }
    int list(int handle, std::vector<FolderEntry>& out) override { return real_->list(handle, out); }
    void close(int handle) override { real_->close(handle); }
    int lookEntry(int handle, const std::string& name, FolderEntry& out) override {
        return real_->lookEntry(handle, name, out);
    }
    int openParent(int handle) override { return real_->openParent(handle); }
    FolderIdentity identity(int handle) override { return real_->identity(handle); }
    int64_t changeTime(int handle) override { return real_->changeTime(handle); }
    uint64_t linkCount(int handle) override { return real_->linkCount(handle); }
    ChildLook lookAtChild(int parent, const std::string& name) override {
        return real_->lookAtChild(parent, name);
    }
    ChildLook lookBelow(int parent, const std::string& name) override {
        return real_->lookBelow(parent, name);
    }

  protected:
    FolderReader& real() { return *real_; }

  private:
    std::unique_ptr<FolderReader> real_;
};

}  // namespace trovander::testing
