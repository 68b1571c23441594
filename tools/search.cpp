// trovander-search [OPTIONS] TEXT...: the search box's search from a shell. Each TEXT follows the search
// box's rules, and a record must match every one. The answer comes from the names in memory of the copy of
// the program that runs on the index, when one runs for this user; otherwise the index is read here, opened
// for reading alone. Exit status: 0 something was found, 1 nothing, 2 an error.
#include "search/Search.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QStandardPaths>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "indexer/Staleness.h"
#include "platform/CommandLine.h"
#include "service/InstanceProtocol.h"
#include "store/IndexLocation.h"
#include "store/IndexStore.h"
#include "store/RecordSet.h"
#include "store/StoreError.h"

namespace {

using namespace trovander;

constexpr ProgramText kCommandLine{
    "trovander-search",
    "Usage: trovander-search [OPTIONS] TEXT...\n"
    "Prints the full path of every indexed file and folder whose name holds each TEXT, one a line, in the\n"
    "index's order. A TEXT follows the search box's rules: '*', '?' and blanks stand for any run of\n"
    "characters, '%' for any run and '_' for one character, and letters match in either case.\n"
    "The answer comes from the running program when it runs for this user, else from the index itself.\n"
    "\n"
    "  -0, --null       end each path with a NUL byte instead of a newline; names are written as they are\n"
    "  -c, --count      print only the number of hits\n"
    "  -l, --limit N    stop after N hits\n"
    "      --files      only files\n"
    "      --folders    only folders\n"
    "  -L, --existing   only entries that exist now\n"
    "      --long       add the size in bytes and the time of last change (ISO 8601), tab-separated, as\n"
    "                   the disk has them now; '-' where there is none\n"
    "      --index FILE search the index in FILE instead of the program's own\n"
    "      --help       show this help and exit\n"
    "      --version    show the version and exit\n"
    "\n"
    "Without -0, a newline in a name is written as \\n and a backslash as \\\\.\n"
    "Exit status: 0 something was found, 1 nothing, 2 an error (said on standard error).\n"
    "See trovander-search(1).\n"};

// How long the running program may stay silent before its index is read here instead.
constexpr int kRunningCopyWaitMs = 5000;

struct Options {
    SearchRequest request;
    bool null = false, count = false, existing = false, longForm = false;
    uint64_t limit = 0;
    std::string index;
};

int refuse(const std::string& why) {
    std::fprintf(stderr, "trovander-search: %s\nTry 'trovander-search --help' for more.\n", why.c_str());
    return 2;
}

bool parseLimit(std::string_view text, uint64_t& limit) {
    if (text.empty() || text.size() > 18) return false;
    uint64_t n = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
        n = n * 10 + static_cast<uint64_t>(ch - '0');
    }
    if (n == 0) return false;
    limit = n;
    return true;
}

// Nothing when the command line is sound; the status to leave with otherwise (said already).
std::optional<int> parse(int argc, char** argv, Options& o) {
    bool files = false, folders = false, texts = false, optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (optionsEnd || a.empty() || a[0] != '-' || a == "-") {
            o.request.texts.emplace_back(a);
            texts = true;
            continue;
        }
        auto value = [&](std::string_view name, std::string& out) -> bool {
            if (a.size() > name.size() && a.substr(0, name.size()) == name && a[name.size()] == '=') {
                out = std::string(a.substr(name.size() + 1));
                return true;
            }
            if (a != name) return false;
            if (i + 1 >= argc) {
                out.clear();
                return true;
            }
            out = argv[++i];
            return true;
        };
        std::string given;
        if (a == "--") {
            optionsEnd = true;
        } else if (a == "--null") {
            o.null = true;
        } else if (a == "--count") {
            o.count = true;
        } else if (a == "--existing") {
            o.existing = true;
        } else if (a == "--long") {
            o.longForm = true;
        } else if (a == "--files") {
            files = true;
        } else if (a == "--folders") {
            folders = true;
        } else if (value("--limit", given)) {
            if (!parseLimit(given, o.limit)) return refuse("--limit needs a whole number above 0");
        } else if (value("--index", given)) {
            if (given.empty()) return refuse("--index needs a FILE");
            o.index = given;
        } else if (a.size() > 1 && a[1] != '-') {
            // Short options, several in one argument; -l takes the rest of it or the next argument.
            for (size_t c = 1; c < a.size(); ++c) {
                const char ch = a[c];
                if (ch == '0') {
                    o.null = true;
                } else if (ch == 'c') {
                    o.count = true;
                } else if (ch == 'L') {
                    o.existing = true;
                } else if (ch == 'l') {
                    const std::string_view rest = a.substr(c + 1);
                    const std::string_view n = !rest.empty() ? rest : i + 1 < argc ? argv[++i] : "";
                    if (!parseLimit(n, o.limit)) return refuse("-l needs a whole number above 0");
                    break;
                } else {
                    return refuse("unknown option -" + std::string(1, ch) + " in " + printableArgument(a));
                }
            }
        } else {
            return refuse("unknown option " + printableArgument(a));
        }
    }
    if (files && folders) return refuse("--files and --folders leave nothing to list; give one of them");
    if (!texts) return refuse("no TEXT given (give \"\" to list every entry)");
    o.request.kinds = files ? EntryKinds::FilesOnly : folders ? EntryKinds::FoldersOnly : EntryKinds::All;
    // With --existing the limit counts the entries that are still there, so only this side can apply it.
    o.request.limit = o.existing ? 0 : o.limit;
    return std::nullopt;
}

std::string fullPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (path.empty() || path.back() != '/') path.push_back('/');
    path.append(name);
    return path;
}

// A path on a line of its own: a newline in a name would start a false line, so it and the backslash that
// now has a meaning are written as escapes.
void putLine(std::string& out, std::string_view path) {
    for (char ch : path) {
        if (ch == '\n')
            out += "\\n";
        else if (ch == '\\')
            out += "\\\\";
        else
            out.push_back(ch);
    }
}

std::string isoTime(int64_t secs) {
    // The local time with its offset from UTC, so that the text names one moment wherever it is read.
    const QDateTime local = QDateTime::fromSecsSinceEpoch(secs);
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate).toStdString();
}

// Reads the index here: opened for reading alone, so the file is never written and no rebuild's lock is
// waited for. Says on standard error when the index is a week old or more, or was never built.
int readIndex(const std::string& path, const Options& o, ResultRows& rows) {
    try {
        const auto store = IndexStore::openReadOnly(path);
        readSearchTexts(store.get(), o.request.texts, rows);
        RecordSet stamps = store->selectStamps();
        const QDateTime now = QDateTime::currentDateTime();
        const int column = stamps.columnIndex("dated");
        if (stamps.rowCount() < 1) {
            std::fprintf(stderr,
                         "trovander-search: the index %s has never been built; start trovander to build it\n",
                         path.c_str());
        } else if (column >= 0) {
            const std::optional<QDateTime> newest = parseStamp(stamps.value(0, static_cast<size_t>(column)));
            if (newest && ageInCalendarDays(*newest, now) >= kStaleAgeDays)
                std::fprintf(stderr,
                             "trovander-search: the index was last brought up to date on %s, %lld days ago\n",
                             newest->toString(Qt::ISODate).toStdString().c_str(),
                             static_cast<long long>(ageInCalendarDays(*newest, now)));
        }
        return 0;
    } catch (const StoreError& e) {
        std::fprintf(stderr, "trovander-search: %s\n", describeFault(e.fault(), e.path()).c_str());
        return 2;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "trovander-search: the hits did not fit in memory\n");
        return 2;
    }
}

bool keeps(const Options& o, ResultRows::Kind kind) {
    if (o.request.kinds == EntryKinds::FilesOnly) return kind != ResultRows::Kind::Folder;
    if (o.request.kinds == EntryKinds::FoldersOnly) return kind == ResultRows::Kind::Folder;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto answer = answerStandardOptions(kCommandLine, argumentsOf(argc, argv)))
        return deliver(*answer);
    Options o;
    if (const auto status = parse(argc, argv, o)) return *status;
    QCoreApplication app(argc, argv);
    const std::string indexPath =
        !o.index.empty()
            ? o.index
            : locateProgramIndex(QCoreApplication::applicationDirPath(),
                                 QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                  .path;

    RunningCopyAnswer asked = askRunningCopy(indexPath, o.request, kRunningCopyWaitMs);
    if (asked.outcome == RunningCopyAnswer::Outcome::Failed) {
        std::fprintf(stderr, "trovander-search: the running program could not search its index: %s\n",
                     asked.error.c_str());
        return 2;
    }
    if (asked.outcome == RunningCopyAnswer::Outcome::NoCopy) {
        if (const int status = readIndex(indexPath, o, asked.rows)) return status;
    }
    const ResultRows& rows = asked.rows;

    uint64_t hits = 0;
    std::string out;
    for (size_t r = 0; r < rows.size(); ++r) {
        if (o.limit && hits == o.limit) break;
        const ResultRows::Kind kind = rows.kind(r);
        if (!keeps(o, kind)) continue;
        const std::string path = fullPath(rows.folder(r), rows.name(r));
        struct stat st {};
        const bool there = (o.existing || o.longForm) && ::stat(path.c_str(), &st) == 0;
        if (o.existing && !there) continue;
        ++hits;
        if (o.count) continue;
        if (o.null)
            out += path;
        else
            putLine(out, path);
        if (o.longForm) {
            if (there && !S_ISDIR(st.st_mode))
                out += "\t" + std::to_string(static_cast<long long>(st.st_size));
            else
                out += "\t-";
            out += "\t" + (there ? isoTime(static_cast<int64_t>(st.st_mtime)) : std::string("-"));
        }
        out.push_back(o.null ? '\0' : '\n');
        if (out.size() >= (size_t(1) << 16)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    if (o.count) out = std::to_string(static_cast<unsigned long long>(hits)) + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "trovander-search: the hits could not be written: %s\n", std::strerror(errno));
        return 2;
    }
    return hits > 0 ? 0 : 1;
}
