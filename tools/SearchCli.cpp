/*
 * Reads trovander-search's arguments into a SearchOptions and prints the hits a search gave back
 * under them. parseSearchArguments walks the arguments once, gathering texts and flags, then
 * settles the kinds and the limit the request carries; printHits relies on what it settled.
 * printHits applies the kinds, the limit and --existing itself, calls stat only when --existing or
 * --long needs it, and writes the output in blocks. Every error returns status 2 with the reason
 * on standard error.
 */
#include "SearchCli.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

namespace trovander {

const ProgramText kSearchCommandLine{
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

namespace {

// Gives 2, the status for an error, so a caller can return refuse(...) at once.
int refuse(const std::string& why) {
    std::fprintf(stderr, "trovander-search: %s\nTry 'trovander-search --help' for more.\n", why.c_str());
    return 2;
}

bool parseLimit(std::string_view text, uint64_t& limit) {
    // At most 18 digits, so n cannot overflow: 999999999999999999 is far below 2^64.
    if (text.empty() || text.size() > 18) return false;
    uint64_t n = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
        n = n * 10 + static_cast<uint64_t>(ch - '0');
    }
    // Zero is refused because a limit of 0 means every hit. "250" gives 250; "0", "2a" and "" give
    // false and leave limit as it was.
    if (n == 0) return false;
    limit = n;
    return true;
}

std::string fullPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    // A slash is added only when the folder does not end in one: "/" and "a.txt" give "/a.txt",
    // "/home" gives "/home/a.txt", and an empty folder gives "/a.txt".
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

// The local time with its offset from UTC (2026-12-14T05:00:00+01:00), so that it names one moment
// wherever it is read.
std::string isoTime(time_t secs) {
    struct tm local {};
    // A time localtime_r cannot convert prints as '-', as a missing one does.
    if (!::localtime_r(&secs, &local)) return "-";
    char text[64];
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    // tm_gmtoff is the offset in seconds east of UTC: 3600 gives 60 minutes, written +01:00;
    // -19800 gives 330 minutes, written -05:30.
    const long offset = local.tm_gmtoff;
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    char zone[48];
    std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return std::string(text, n) + zone;
}

}  // namespace

std::optional<int> parseSearchArguments(int argc, char** argv, SearchOptions& o) {
    bool files = false, folders = false, texts = false, optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        // An argument that is empty, is '-' alone, does not start with '-', or comes after "--" is
        // a TEXT, so "" lists every entry.
        if (optionsEnd || a.empty() || a[0] != '-' || a == "-") {
            o.request.texts.emplace_back(a);
            texts = true;
            continue;
        }
        // --name=VALUE or --name VALUE; true when a is that option (out then empty when the value is
        // missing).
        auto value = [&](std::string_view name, std::string& out) -> bool {
            if (a.size() > name.size() && a.substr(0, name.size()) == name && a[name.size()] == '=') {
                out = std::string(a.substr(name.size() + 1));
                return true;
            }
            if (a != name) return false;
            // ++i consumes the next argument as the value, whatever it looks like: "--index
            // --count" takes "--count" as the FILE.
            out = i + 1 < argc ? argv[++i] : "";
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
                    // "-l50" takes 50 from the same argument and "-cl 50" from the next one; the
                    // break ends the letters, since the rest of the argument was the number.
                    const std::string_view n = !rest.empty() ? rest : i + 1 < argc ? argv[++i] : "";
                    if (!parseLimit(n, o.limit)) return refuse("-l needs a whole number above 0");
                    break;
                } else {
                    return refuse("unknown option -" + printableArgument(std::string_view(&ch, 1)) + " in " +
                                  printableArgument(a));
                }
            }
        } else {
            return refuse("unknown option " + printableArgument(a));
        }
    }
    // Both flags together would keep nothing, so they are refused here rather than silently
    // printing no hits.
    if (files && folders) return refuse("--files and --folders leave nothing to list; give one of them");
    if (!texts) return refuse("no TEXT given (give \"\" to list every entry)");
    o.request.kinds = files ? EntryKinds::FilesOnly : folders ? EntryKinds::FoldersOnly : EntryKinds::All;
    // With --existing the limit counts the entries that are still there, so only this side can apply it.
    o.request.limit = o.existing ? 0 : o.limit;
    return std::nullopt;
}

int printHits(const std::vector<WireHit>& hits, const SearchOptions& o) {
    uint64_t printed = 0;
    std::string out;
    for (const WireHit& hit : hits) {
        // The limit is counted here on what is printed, since with --existing the request carries
        // none.
        if (o.limit && printed == o.limit) break;
        // The kinds are checked again here, whatever the source of the hits applied.
        if (!requestKeeps(o.request, hit.isFolder)) continue;
        const std::string path = fullPath(hit.folder, hit.name);
        struct stat st {};
        // A path that stat cannot reach counts as gone for --existing and prints '-' for both
        // columns under --long.
        const bool there = (o.existing || o.longForm) && ::stat(path.c_str(), &st) == 0;
        if (o.existing && !there) continue;
        ++printed;
        // With --count a hit is counted but nothing is written; out is replaced by the count after
        // the loop.
        if (o.count) continue;
        if (o.null)
            out += path;
        else
            putLine(out, path);
        if (o.longForm) {
            // A folder gets '-' for its size, as a path that is not there does.
            out += there && !S_ISDIR(st.st_mode) ? "\t" + std::to_string(static_cast<long long>(st.st_size))
                                                 : "\t-";
            out += "\t" + (there ? isoTime(st.st_mtime) : std::string("-"));
        }
        out.push_back(o.null ? '\0' : '\n');
        // Output goes out in blocks of about 64 KiB, so a large result is never held in one
        // string.
        if (out.size() >= (size_t(1) << 16)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    if (o.count) out = std::to_string(static_cast<unsigned long long>(printed)) + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    // A write that failed earlier shows up in fflush or ferror, and turns a search that found hits
    // into status 2.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "trovander-search: the hits could not be written: %s\n", std::strerror(errno));
        return 2;
    }
    // With --count, a count of 0 still exits with 1.
    return printed > 0 ? 0 : 1;
}

}  // namespace trovander
