// A folder reader that fails on chosen folder names with a chosen errno, over the real one.
#pragma once

#include <cerrno>
#include <map>
#include <memory>
#include <string>

#include "platform/FolderReader.h"
#include "support/ForwardingReader.h"

namespace trovander::testing {

class FailingFolderReader final : public ForwardingReader {
  public:
    enum class When { Open, List };
    // A folder with this own name fails when opened (or listed) with error.
    void failOn(const std::string& name, int error, When when = When::Open) { fail_[name] = {error, when}; }

    int openRoot(const std::string& path) override {
        const std::string name = path.substr(path.rfind('/') + 1);
        auto it = fail_.find(name);
        if (it != fail_.end() && it->second.when == When::Open) return -it->second.error;
        const int h = real().openRoot(path);
        if (h >= 0) names_[h] = name;
        return h;
    }
    // A walk may reach a folder by a path of several names: the folder's own name is the last.
    int openChild(int parent, const std::string& path) override {
        return opened(path, [&] { return real().openChild(parent, path); });
    }
    int openBelow(int parent, const std::string& name) override {
        return opened(name, [&] { return real().openBelow(parent, name); });
    }
    int list(int handle, std::vector<FolderEntry>& out) override {
        auto it = fail_.find(names_[handle]);
        if (it != fail_.end() && it->second.when == When::List) {
            out.clear();
            return it->second.error;
        }
        return real().list(handle, out);
    }
    // A folder whose listing fails fails a look at one of its names the same way.
    int lookEntry(int handle, const std::string& name, FolderEntry& out) override {
        auto it = fail_.find(names_[handle]);
        if (it != fail_.end() && it->second.when == When::List) return it->second.error;
        return real().lookEntry(handle, name, out);
    }
    void close(int handle) override {
        names_.erase(handle);
        real().close(handle);
    }
    ChildLook lookAtChild(int parent, const std::string& path) override {
        return fail_.count(path.substr(path.rfind('/') + 1)) ? ChildLook{} : real().lookAtChild(parent, path);
    }
    ChildLook lookBelow(int parent, const std::string& name) override {
        return fail_.count(name) ? ChildLook{} : real().lookBelow(parent, name);
    }

  private:
    template <class Open>
    int opened(const std::string& path, Open open) {
        const std::string name = path.substr(path.rfind('/') + 1);
        auto it = fail_.find(name);
        if (it != fail_.end() && it->second.when == When::Open) return -it->second.error;
        const int h = open();
        if (h >= 0) names_[h] = name;
        return h;
    }
    struct Failure {
        int error;
        When when;
    };
    std::map<std::string, Failure> fail_;
    std::map<int, std::string> names_;
};

}  // namespace trovander::testing
