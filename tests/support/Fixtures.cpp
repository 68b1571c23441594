/*
 * Helpers the tests build on: a temporary tree made with raw system calls so names stay bytes, a
 * temporary index database, file readers and writers for checking and damaging files, a deep
 * folder chain made by handle, a runner for built tools, and wrappers that run a rebuild or a
 * search as the program does. TempIndex's records and stamps go through withStore, so once
 * routeThrough is set they run on the thread that owns the store instead of this one.
 */
#include "support/Fixtures.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QtGlobal>
#include <filesystem>
#include <stdexcept>

#include "platform/DriveProbe.h"
#include "platform/FolderReader.h"
#include "results/ResultsModel.h"
#include "search/Search.h"

namespace trovander::testing {

TempTree::TempTree() {
    // Throws at once, so no test runs against a folder that was never made.
    if (!dir_.isValid()) throw std::runtime_error("no temporary folder");
    root_ = dir_.path().toStdString();
}

TempTree::~TempTree() {
    // remove_all with an error code does not throw, so the destructor stays quiet when the tree is
    // already gone or cannot be removed.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

std::string TempTree::path(std::string_view relative) const { return root_ + "/" + std::string(relative); }

// Makes each level of relative in turn and ignores mkdir's result, so levels that already exist
// are passed over. For "a/b" it makes root/a, then root/a/b, and returns root/a/b.
std::string TempTree::folder(std::string_view relative) {
    std::string full = root_;
    std::string rel(relative);
    size_t start = 0;
    // The <= lets the last piece after the final slash be made too: slash then becomes rel.size()
    // and start ends past it.
    while (start <= rel.size()) {
        size_t slash = rel.find('/', start);
        if (slash == std::string::npos) slash = rel.size();
        full += "/" + rel.substr(start, slash - start);
        ::mkdir(full.c_str(), 0755);
        start = slash + 1;
    }
    return full;
}

// An existing file is truncated; with empty content nothing is written and the file is left empty.
std::string TempTree::file(std::string_view relative, std::string_view content) {
    const std::string rel(relative);
    const size_t slash = rel.rfind('/');
    if (slash != std::string::npos) folder(rel.substr(0, slash));
    const std::string full = path(rel);
    const int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + full);
    if (!content.empty() &&
        ::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
        throw std::runtime_error("cannot write " + full);
    ::close(fd);
    return full;
}

TempIndex::TempIndex() {
    if (!dir_.isValid()) throw std::runtime_error("no temporary folder");
    path_ = dir_.filePath(QStringLiteral("Main.mdb")).toStdString();
    // The database file is made first and then opened, so store_ is set once construction ends.
    IndexStore::createEmpty(path_);
    store_ = IndexStore::open(path_);
}

void TempIndex::reopen() {
    // The old store is destroyed before the same path is opened again, so no two stores hold the
    // file at once.
    store_.reset();
    store_ = IndexStore::open(path_);
}

void TempIndex::withStore(const Work& work) {
    // An empty route (the default, or after routeThrough({})) runs the work here on store_.
    if (route_)
        route_(work);
    else
        work(*store_);
}

std::vector<std::tuple<std::string, std::string, std::string>> TempIndex::records() {
    ResultRows rows;
    // An empty pattern reads every row through the search's own read, in the index's order.
    withStore([&](IndexStore& store) { rows = searchRows(store, ""); });
    std::vector<std::tuple<std::string, std::string, std::string>> out;
    for (size_t i = 0; i < rows.size(); ++i)
        out.emplace_back(rows.folder(i), rows.name(i), rows.isFile(i) ? "0" : "1");
    return out;
}

std::vector<std::string> TempIndex::stamps() {
    std::vector<std::string> out;
    withStore([&](IndexStore& store) {
        RecordSet rs = store.selectStamps();
        // A result without a dated column gives an empty list, not a failure: a negative index
        // stops the loop before its first row.
        const int dated = rs.columnIndex("dated");
        for (size_t row = 0; dated >= 0 && row < rs.rowCount(); ++row)
            out.emplace_back(rs.value(row, static_cast<size_t>(dated)));
    });
    return out;
}

QByteArray fileBytes(const std::string& path) {
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void writeFileBytes(const std::string& path, const QByteArray& content) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        throw std::runtime_error("cannot write " + path);
}

void damageMiddle(const std::string& path) {
    QFile f(QString::fromStdString(path));
    // The four fixed bytes go at half the file's size: for a 10-byte file, bytes 5 to 8 are
    // replaced. Files of 7 bytes or more keep their length.
    if (!f.open(QIODevice::ReadWrite) || !f.seek(f.size() / 2) || f.write("\xde\xad\xbe\xef", 4) != 4)
        throw std::runtime_error("cannot damage " + path);
}

size_t makeDeepTree(const std::string& root, int depth, int siblings) {
    // Each level is made relative to the handle of the one above, so no full path of the chain is
    // ever built.
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) throw std::runtime_error("cannot open " + root);
    size_t made = 0;
    for (int level = 0; level < depth; ++level) {
        const std::string down = "d" + std::to_string(level);
        // Any failure, including a name that already exists, stops the work and throws; root must
        // not hold a chain already.
        bool ok = ::mkdirat(fd, down.c_str(), 0755) == 0;
        for (int k = 0; ok && k < siblings; ++k)
            ok = ::mkdirat(fd, ("s" + std::to_string(level) + "_" + std::to_string(k)).c_str(), 0755) == 0;
        const int next = ok ? ::openat(fd, down.c_str(), O_RDONLY | O_DIRECTORY) : -1;
        ::close(fd);
        if (next < 0) throw std::runtime_error("cannot make a deep tree in " + root);
        fd = next;
        // Each level adds its chain folder plus its siblings: depth 2 with siblings 3 returns 2 ×
        // 4 = 8.
        made += size_t(1 + siblings);
    }
    ::close(fd);
    return made;
}

// Only root/d0 and what is under it go; the level-0 siblings stay in root, and rm's exit status is
// not checked.
void removeDeepTree(const std::string& root) {
    // rm walks by handle, so the chain's depth is no limit to it.
    QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), QString::fromStdString(root + "/d0")});
}

std::string toolPath(const std::string& tool) {
    // With TROVANDER_TOOLS unset or empty the tools come from a relative tools folder, found from
    // the working directory.
    const QByteArray dir = qgetenv("TROVANDER_TOOLS");
    return (dir.isEmpty() ? std::string("tools") : dir.toStdString()) + "/" + tool;
}

int runTool(const std::string& tool, const std::vector<std::string>& args, std::string* output,
            int openFileLimit) {
    QProcess p;
    if (openFileLimit > 0)
        p.setChildProcessModifier([openFileLimit] {
            const struct rlimit limit = {rlim_t(openFileLimit), rlim_t(openFileLimit)};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        });
    QStringList list;
    for (const auto& a : args) list << QString::fromLocal8Bit(a.data(), static_cast<int>(a.size()));
    // Merged channels put the tool's error output into output too.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QString::fromStdString(toolPath(tool)), list);
    if (!p.waitForStarted()) return -1;
    // Waits up to ten minutes; the output is read whatever the wait gave.
    p.waitForFinished(600000);
    if (output) *output = p.readAll().toStdString();
    // A crash gives -1, like a failed start, so it cannot pass for an exit code.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

IndexBuilder::Counts rebuildOver(IndexStore& store, const std::vector<std::string>& roots,
                                 FolderReader* reader, RebuildReport* report) {
    const std::unique_ptr<DriveProbe> drives = makeListDriveProbe(roots);
    std::unique_ptr<FolderReader> system;
    // The system reader is made and owned here only when the caller gave none, and it lives until
    // the rebuild returns.
    if (!reader) {
        system = makeSystemFolderReader();
        reader = system.get();
    }
    // quiet stands in when no report is given and outlives the run.
    RebuildReport quiet;
    Rebuild rebuild(store, *drives, *reader, [] { return QDateTime::currentDateTime(); });
    rebuild.run(report ? *report : quiet);
    return rebuild.counts();
}

ResultRows searchRows(IndexStore& store, std::string_view pattern) {
    ResultRows rows;
    readSearch(&store, pattern, rows);
    return rows;
}

void appendFound(ResultsModel& list, std::string_view name, std::string_view folder, int64_t sizeBytes,
                 int64_t modifiedSecs) {
    ResultRows rows;
    rows.addFile(name, folder);
    // The found size and time go on row 0, the one row just added.
    rows.setFound(0, sizeBytes, modifiedSecs);
    list.append(std::move(rows));
}

void appendFolder(ResultsModel& list, std::string_view name, std::string_view folder) {
    ResultRows rows;
    rows.addFolder(name, folder);
    list.append(std::move(rows));
}

}  // namespace trovander::testing
