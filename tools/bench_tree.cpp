/*
 * Builds, or reuses, a benchmark tree of files and folders that comes out the same on every run,
 * and adds small helpers for timing commands. generateTree seeds a fixed generator and makes
 * folders first, about one per ten entries, favouring recently made shallow ones. It then scatters
 * files over all folders and writes a marker file last, so a finished tree is found and reused.
 * obtainTree picks between a caller's own tree and a generated one. NameMaker keeps its generator
 * state between calls, so names can be made without touching the disk.
 */
#include "bench_tree.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace trovander::bench {
namespace {

// A fixed seed gives a fixed sequence, so the same entry count always yields the same names and
// shape.
struct SplitMix64 {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Reduces by modulo, so n must be above zero.
    uint64_t below(uint64_t n) { return next() % n; }
};

// Ten words, each about a tenth of the names; kBroadWord among them.
const char* const kWords[] = {"report", "photo", "setup",   "notes",  "Über",
                              "café",   "don't", "my file", "résumé", "Ærø data"};
const char* const kExtensions[] = {".txt", ".jpg", ".exe", ".pdf", ".doc", ".tar.gz", "", ".cfg"};

// A word, sometimes kSelectiveWord, then a blank or underscore, the serial and, for files, an
// extension. For example "photo", "_", serial 7 and ".jpg" give "photo_7.jpg". Distinct serials
// keep names distinct.
std::string makeName(SplitMix64& rng, uint64_t serial, bool folder, uint64_t selectiveOneIn = 10000) {
    std::string name = kWords[rng.below(std::size(kWords))];
    if (rng.below(selectiveOneIn) == 0) name += std::string(" ") + kSelectiveWord;
    name += (rng.below(2) ? " " : "_") + std::to_string(serial);
    if (!folder) name += kExtensions[rng.below(std::size(kExtensions))];
    return name;
}

}  // namespace

// Works on a copy of the state and stores it back, so each call continues where the last left off.
std::string NameMaker::next(uint64_t serial, bool folder) {
    SplitMix64 rng{state};
    std::string name = makeName(rng, serial, folder, selectiveOneIn);
    state = rng.state;
    return name;
}

uint64_t NameMaker::below(uint64_t n) {
    SplitMix64 rng{state};
    const uint64_t value = rng.below(n);
    state = rng.state;
    return value;
}

// An unset or empty TMPDIR falls back, so 1000 entries gives "/var/tmp/trovander-bench-tree-1000".
std::string defaultTreeDir(uint64_t entries) {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/var/tmp") + "/trovander-bench-tree-" + std::to_string(entries);
}

TreeInfo generateTree(const std::string& dir, uint64_t entries) {
    namespace fs = std::filesystem;
    TreeInfo info{dir + "/tree", entries};
    const std::string marker = dir + "/complete-" + std::to_string(entries);
    // The marker is written only after every entry exists, so its presence means the tree is
    // whole.
    if (fs::exists(marker)) return info;
    // A whole tree of another size (two benchmarks' defaults differ) is never generated over: others may be
    // measuring on it. Only what an interrupted generation left is.
    std::error_code error;
    // The error_code form makes a missing dir iterate nothing instead of throwing; substr(9) drops
    // "complete-".
    for (const auto& item : fs::directory_iterator(dir, error))
        if (item.path().filename().string().rfind("complete-", 0) == 0)
            throw std::runtime_error(dir + " holds a generated tree of " +
                                     item.path().filename().string().substr(9) + " entries, not " +
                                     std::to_string(entries) + ": pass that --entries, or --tree " +
                                     info.root + " to take it as it is");
    // Clears what an interrupted run left before starting again.
    fs::remove_all(dir);
    fs::create_directories(info.root);

    SplitMix64 rng{42};
    struct Folder {
        std::string path;
        int depth;
    };
    std::vector<Folder> folders{{info.root, 0}};
    std::vector<size_t> openFolders{0};  // folders shallow enough to take subfolders
    // For example, 1000 entries give 100 folders and 900 files; below 10 entries every file lands
    // in the root.
    const uint64_t folderCount = entries / 10;
    // One pick in four is any open folder; the rest come from the 50 most recently opened.
    for (uint64_t i = 0; i < folderCount; ++i) {
        // Prefer recent folders so the tree gets deep, as real disks are.
        const size_t pick =
            rng.below(4) == 0
                ? openFolders[rng.below(openFolders.size())]
                : openFolders[openFolders.size() - 1 - rng.below(std::min<size_t>(openFolders.size(), 50))];
        const Folder parent = folders[pick];
        Folder f{parent.path + "/" + makeName(rng, i, true), parent.depth + 1};
        if (::mkdir(f.path.c_str(), 0755) != 0) throw std::runtime_error("cannot make " + f.path);
        folders.push_back(f);
        // A folder at depth 12 never becomes a parent, so the root (depth 0) is at most 12 levels
        // above any entry.
        if (f.depth < 12) openFolders.push_back(folders.size() - 1);
    }
    // File serials continue after the folder serials, so no file shares a name with a folder.
    for (uint64_t i = folderCount; i < entries; ++i) {
        const std::string path = folders[rng.below(folders.size())].path + "/" + makeName(rng, i, false);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) throw std::runtime_error("cannot make " + path);
        // Every seventh file gets 0 to 4999 bytes; the rest stay empty.
        if (i % 7 == 0) {
            const std::string content(static_cast<size_t>(rng.below(5000)), 'x');
            if (::write(fd, content.data(), content.size()) < 0)
                throw std::runtime_error("cannot write " + path);
        }
        ::close(fd);
    }
    std::ofstream(marker) << entries << "\n";
    return info;
}

TreeInfo obtainTree(const std::string& treeDir, uint64_t entries) {
    namespace fs = std::filesystem;
    // An existing folder without a "tree" child counts as the caller's own and is taken as it is.
    if (!treeDir.empty() && fs::exists(treeDir) && !fs::exists(treeDir + "/tree"))
        return {treeDir, countEntries(treeDir)};
    const std::string dir = treeDir.empty() ? defaultTreeDir(entries) : treeDir;
    std::fprintf(stderr, "tree of %llu entries under %s ...\n", static_cast<unsigned long long>(entries),
                 dir.c_str());
    return generateTree(dir, entries);
}

uint64_t countEntries(const std::string& root) {
    uint64_t n = 0;
    // With default options, symlinked folders are not entered; an unreadable folder throws.
    for (auto it = std::filesystem::recursive_directory_iterator(root); it != decltype(it)(); ++it) ++n;
    return n;
}

// The clock starts before fork, so the time includes starting the program. A child whose exec
// fails exits with 127, which reads as -1.
double timeCommand(const std::vector<std::string>& argv) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A signal or any nonzero exit counts as failure.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy so the sort leaves the caller's order alone; for example {3,1,2,4} gives (2+3)/2 =
// 2.5.
double median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double peakRssMb() {
    struct rusage ru {};
    ::getrusage(RUSAGE_SELF, &ru);
    // On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives MiB.
    return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

bool haveProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The loop runs past the final colon so the last segment is also checked.
    while (start <= p.size()) {
        size_t colon = p.find(':', start);
        if (colon == std::string::npos) colon = p.size();
        if (::access((p.substr(start, colon - start) + "/" + name).c_str(), X_OK) == 0) return true;
        start = colon + 1;
    }
    return false;
}

}  // namespace trovander::bench
