// trovander-index FILE ROOT...: rebuilds the index in FILE over the given folders as its drives, through the
// program's own walk, with the event-loop yields. Exits 0 when the rebuild got through,
// 1 when it did not (the index is then left as it was), 2 for a command line it cannot carry out (no
// folder, an unknown option, an option's value that is no whole number), before FILE is opened.
//   --end-after-folders N   end the program at once during the yields after the N-th folder, as the start
//                           window's Exit does (for tests of what a cut-short rebuild leaves)
//   --pause-after-folders N write "paused" after the N-th folder and wait for a line on standard input
//                           before going on (for tests of what others see while a rebuild runs)
//   --live-for MS           after the rebuild, keep the index current for MS milliseconds as the program
//                           does, writing "live" once the watches are set up (for tests of a kill while
//                           changes are written)
#include <QCoreApplication>
#include <QDateTime>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "indexer/LiveIndex.h"
#include "indexer/Rebuild.h"
#include "platform/CommandLine.h"
#include "platform/DriveProbe.h"
#include "platform/FolderReader.h"
#include "platform/FolderWatch.h"
#include "platform/ProgramEnd.h"
#include "store/IndexStore.h"

namespace {
// The two test switches, counted in folders walked (the probe comes before the walk and is not counted).
class ToolReport final : public trovander::RebuildReport {
  public:
    ToolReport(trovander::ProgramEnd& end, long endAfterFolders, long pauseAfterFolders)
        : end_(end), endAfterFolders_(endAfterFolders), pauseAfterFolders_(pauseAfterFolders) {}

    bool stopRequested() override { return end_.ending(); }
    void progress(uint64_t /*records*/) override {
        ++folders_;
        if (endAfterFolders_ >= 0 && folders_ == endAfterFolders_) end_.endNow(3);
        if (pauseAfterFolders_ >= 0 && folders_ == pauseAfterFolders_) {
            std::printf("paused\n");
            std::fflush(stdout);
            char line[8];
            if (!std::fgets(line, sizeof line, stdin)) {
                // Nobody will say go on; carry on all the same.
            }
        }
    }

  private:
    trovander::ProgramEnd& end_;
    long endAfterFolders_, pauseAfterFolders_;
    long folders_ = 0;
};
// Keeps the index current for a while on this one thread: the watch's reports, then the live index's work.
void keepLive(trovander::IndexStore& store, long forMs) {
    const auto watch = trovander::makeSystemFolderWatch();
    const auto folders = trovander::makeSystemFolderReader();
    trovander::LiveIndex live(store, watch.get(), *folders, {});
    live.indexReplaced();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(forMs);
    bool said = false;
    std::vector<trovander::FolderChange> changes;
    while (std::chrono::steady_clock::now() < end) {
        while (live.step()) {
        }
        if (!said && !live.coverage().settingUp) {
            std::printf("live\n");
            std::fflush(stdout);
            said = true;
        }
        changes.clear();
        if (!watch || !watch->wait(changes, 20)) continue;
        trovander::PendingChanges pending;
        pending.add(changes);
        live.take(std::move(pending));
    }
}

constexpr trovander::ProgramText kCommandLine{
    "trovander-index",
    "Usage: trovander-index [OPTION...] [--] FILE ROOT...\n"
    "Rebuilds the index in FILE over the given folders, as the program does, and prints what it counted.\n"
    "The new index replaces the old one whole, or FILE is left as it was. A relative ROOT is taken from the\n"
    "current folder; a ROOT given twice, or one the walk of another ROOT reaches, is walked once, as part "
    "of\n"
    "the outermost.\n"
    "  --live-for MS            then keep the index current for MS milliseconds, as the program does\n"
    "  --end-after-folders N    (for tests) end at once after the N-th folder walked\n"
    "  --pause-after-folders N  (for tests) print \"paused\" after the N-th folder and wait for a line\n"
    "Exit status: 0 the new index is in place, 1 it is not (the reason on standard error), 2 a bad command\n"
    "line.\n"};

struct Arguments {
    std::string file;
    std::vector<std::string> roots;
    long endAfterFolders = -1, pauseAfterFolders = -1, liveForMs = -1;
};

// One line on standard error that names the fault and where to look; the command line's status.
int refuse(const std::string& why) {
    std::fprintf(stderr, "trovander-index: %s (see trovander-index --help)\n", why.c_str());
    return 2;
}

std::string quoted(const char* argument) { return "'" + trovander::printableArgument(argument) + "'"; }

// A count or a time as the options take it: digits only, so "-5", "+5", "5x" and "" are refused, and no
// larger than a deadline of that many milliseconds can be counted without overflow.
constexpr long kLargestValue = 2147483647;
std::optional<long> wholeNumber(std::string_view text) {
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value > kLargestValue)
        return std::nullopt;
    return value;
}

// The command line read whole before anything is opened; nullopt after a refusal is printed.
std::optional<Arguments> readArguments(int argc, char** argv) {
    Arguments a;
    const std::pair<const char*, long*> valued[] = {{"--live-for", &a.liveForMs},
                                                    {"--end-after-folders", &a.endAfterFolders},
                                                    {"--pause-after-folders", &a.pauseAfterFolders}};
    std::vector<const char*> operands;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (optionsEnded || argument.empty() || argument.front() != '-' || argument == "-") {
            operands.push_back(argv[i]);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        long* target = nullptr;
        for (const auto& [name, value] : valued)
            if (argument == name) target = value;
        if (!target) {
            refuse("unknown option " + quoted(argv[i]));
            return std::nullopt;
        }
        if (i + 1 == argc) {
            refuse(std::string(argument) + " needs a whole number after it");
            return std::nullopt;
        }
        const std::optional<long> value = wholeNumber(argv[++i]);
        if (!value) {
            refuse(std::string(argument) + " needs a whole number from 0 to " +
                   std::to_string(kLargestValue) + ", not " + quoted(argv[i]));
            return std::nullopt;
        }
        *target = *value;
    }
    for (const char* operand : operands) {
        if (*operand == '\0') {
            refuse(a.file.empty() ? "an empty FILE names no file" : "an empty ROOT names no folder");
            return std::nullopt;
        }
        if (a.file.empty())
            a.file = operand;
        else
            a.roots.emplace_back(operand);
    }
    if (a.file.empty()) {
        refuse("no FILE given");
        return std::nullopt;
    }
    // A rebuild over no folder would replace the index with an empty one.
    if (a.roots.empty()) {
        refuse("no ROOT given: name at least one folder to index");
        return std::nullopt;
    }
    return a;
}

// The root as an absolute path without "." parts, doubled or trailing separators: the index holds the
// paths the walk builds from it. A ".." is taken as the folder it leads to on the disk (not by cutting a
// name off the text, which a link before it would make wrong).
std::string absoluteRoot(const std::string& root) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path path = fs::absolute(fs::path(root), error);
    if (error) return root;
    bool climbs = false;
    for (const fs::path& part : path)
        if (part == "..") climbs = true;
    if (climbs) {
        fs::path resolved = fs::weakly_canonical(path, error);
        if (!error) path = resolved;
    }
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// A root as the walk would open it: its folder's identity and its path with every link resolved.
struct RootFolder {
    std::string given;  // as the command line spelt it, for messages
    std::string path;
    std::string canonical;
    trovander::FolderIdentity identity;
};

RootFolder lookAtRoot(trovander::FolderReader& reader, const std::string& given) {
    const std::string path = absoluteRoot(given);
    RootFolder root{given, path, {}, {}};
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::canonical(path, error);
    if (!error) root.canonical = canonical.string();
    const int handle = reader.openRoot(path);
    if (handle >= 0) {
        root.identity = reader.identity(handle);
        reader.close(handle);
    }
    return root;
}

// Whether the walk of outer reaches inner's folder: the same folder, or one below it that is reached from
// it name by name as the walk goes (no link, no other mount on the way). The names come from the resolved
// paths, and the folder reached must be inner's own: a name that merely begins the same ("/a/bc" beside
// "/a/b") or a path through a mount the walk does not enter is no match.
bool walkReaches(trovander::FolderReader& reader, const RootFolder& outer, const RootFolder& inner) {
    if (!outer.identity.known || !inner.identity.known) return false;
    if (outer.identity == inner.identity) return true;
    if (outer.canonical.empty() || inner.canonical.empty()) return false;
    const std::string prefix = outer.canonical == "/" ? outer.canonical : outer.canonical + "/";
    if (inner.canonical.size() <= prefix.size() || inner.canonical.compare(0, prefix.size(), prefix) != 0)
        return false;
    int handle = reader.openRoot(outer.path);
    size_t from = prefix.size();
    while (handle >= 0 && from < inner.canonical.size()) {
        const size_t cut = std::min(inner.canonical.find('/', from), inner.canonical.size());
        const int child = reader.openChild(handle, inner.canonical.substr(from, cut - from));
        reader.close(handle);
        handle = child;
        from = cut + 1;
    }
    if (handle < 0) return false;
    const bool same = reader.identity(handle) == inner.identity;
    reader.close(handle);
    return same;
}

// The roots, absolute, each folder walked once: a root that another root's walk reaches is left out (of
// two names for the same folder, the first given stays). What is left out is said on standard error.
std::vector<std::string> outermostRoots(const std::vector<std::string>& given) {
    const auto reader = trovander::makeSystemFolderReader();
    std::vector<RootFolder> roots;
    for (const std::string& root : given) roots.push_back(lookAtRoot(*reader, root));
    std::vector<std::string> kept;
    for (size_t i = 0; i < roots.size(); ++i) {
        std::optional<size_t> within;
        bool same = false;
        for (size_t j = 0; j < roots.size() && !within; ++j) {
            if (j == i || !walkReaches(*reader, roots[j], roots[i])) continue;
            // Each reaches the other only when both name one folder: the earlier one is kept.
            same = walkReaches(*reader, roots[i], roots[j]);
            if (j < i || !same) within = j;
        }
        if (within) {
            std::fprintf(stderr, "trovander-index: %s %s %s and is walked once, as part of it\n",
                         trovander::printableArgument(roots[i].given).c_str(),
                         same ? "is the same folder as" : "lies inside",
                         trovander::printableArgument(roots[*within].given).c_str());
            continue;
        }
        kept.push_back(roots[i].path);
    }
    return kept;
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto answer =
            trovander::answerStandardOptions(kCommandLine, trovander::argumentsOf(argc, argv)))
        return trovander::deliver(*answer);
    const std::optional<Arguments> arguments = readArguments(argc, argv);
    if (!arguments) return 2;
    const long endAfterFolders = arguments->endAfterFolders, pauseAfterFolders = arguments->pauseAfterFolders,
               liveForMs = arguments->liveForMs;
    const std::string& file = arguments->file;
    QCoreApplication app(argc, argv);
    const std::vector<std::string> roots = outermostRoots(arguments->roots);
    try {
        auto store = trovander::IndexStore::open(file);
        const auto drives = trovander::makeListDriveProbe(roots);
        const auto folders = trovander::makeSystemFolderReader();
        trovander::ProgramEnd end;
        ToolReport report(end, endAfterFolders, pauseAfterFolders);
        trovander::Rebuild rebuild(*store, *drives, *folders, [] { return QDateTime::currentDateTime(); });
        rebuild.run(report);
        const auto& c = rebuild.counts();
        std::printf("records=%llu folders=%llu refused=%llu failed=%llu\n",
                    static_cast<unsigned long long>(c.records), static_cast<unsigned long long>(c.folders),
                    static_cast<unsigned long long>(c.refused), static_cast<unsigned long long>(c.failed));
        std::fflush(stdout);
        if (liveForMs > 0) keepLive(*store, liveForMs);
    } catch (const trovander::StoreError& e) {
        std::fprintf(stderr, "trovander-index: %s\n", e.what());
        return 1;
    } catch (const trovander::WalkError& e) {
        std::fprintf(stderr, "trovander-index: %s\n", e.what());
        return 1;
    }
    return 0;
}
