// A watch that hands every call to the system's own: test watches change one or two calls over it and keep
// the rest, none left to a default that would quietly do something else.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/FolderWatch.h"

namespace trovander::testing {

class ForwardingWatch : public FolderWatch {
  public:
    explicit ForwardingWatch(std::unique_ptr<FolderWatch> real) : real_(std::move(real)) {}

    int add(const std::string& path) override { return real_->add(path); }
    int addBelow(int parent, const std::string& name, const std::string& path) override {
        return real_->addBelow(parent, name, path);
    }
    void expect(size_t folders) override { real_->expect(folders); }
    void remove(int watch) override { real_->remove(watch); }
    bool wait(std::vector<FolderChange>& out, int timeoutMs) override { return real_->wait(out, timeoutMs); }
    void stop() override { real_->stop(); }
    void wake() override { real_->wake(); }
    void drain(std::vector<FolderChange>& out) override { real_->drain(out); }
    size_t watchesFree() const override { return real_->watchesFree(); }
    std::string limitSetting() const override { return real_->limitSetting(); }

  protected:
    FolderWatch& real() { return *real_; }

  private:
    std::unique_ptr<FolderWatch> real_;
};

}  // namespace trovander::testing
