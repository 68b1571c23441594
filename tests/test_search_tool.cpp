// trovander-search as a process over a temporary index: the search box's table of patterns, its options,
// names a line cannot hold, exit statuses, the running copy's answer over the socket and listeners that are
// not believed, and an index file that no use of the tool changes.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "platform/InstanceKey.h"
#include "platform/RebuildLock.h"
#include "search/Search.h"
#include "service/IndexService.h"
#include "service/InstanceProtocol.h"
#include "store/IndexStore.h"
#include "store/StoreTesting.h"
#include "support/Fixtures.h"
#include "support/PatternTable.h"
#include "tools/IndexScan.h"
#include "ui/SingleInstance.h"

using namespace trovander;
using namespace trovander::testing;

namespace {

QString tool() { return qEnvironmentVariable("TROVANDER_TOOLS") + "/trovander-search"; }

struct Run {
    int status = -1;
    QByteArray out, err;
};

// Runs the tool while this thread's event loop goes on, so that a running copy in this process answers.
Run runTool(const QStringList& args) {
    QProcess process;
    process.start(tool(), args);
    Run run;
    if (!process.waitForStarted(10000)) return run;
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// The names the tool printed, one a line, each without its folder, sorted.
QStringList printedNames(const QByteArray& out) {
    QStringList names;
    for (const QByteArray& line : out.split('\n')) {
        if (line.isEmpty()) continue;
        names << QString::fromUtf8(line.mid(line.lastIndexOf('/') + 1));
    }
    names.sort();
    return names;
}

// The copy of the program that runs on an index, as main() puts it together: the index service with its
// names in memory, answering searches on the instance socket.
class RunningCopy {
  public:
    explicit RunningCopy(TempIndex& index) : service_(index.store()), instance_(index.path(), [] {}) {
        instance_.answerSearches(&service_);
        service_.loadNames();
        loaded_ = QTest::qWaitFor([&] { return service_.namesLoaded(); }, 30000);
    }
    ~RunningCopy() { instance_.answerSearches(nullptr); }
    bool listening() const { return loaded_ && instance_.outcome() == SingleInstance::Outcome::First; }
    // Searches answered from the names in memory so far.
    uint64_t answered() {
        uint64_t n = 0;
        service_.runAndWait([&](IndexStore& store) { n = IndexStoreTesting::namesAnswered(store); });
        return n;
    }

  private:
    IndexService service_;
    SingleInstance instance_;
    bool loaded_ = false;
};

// Rows as "folder|name|kind", one a string, in their order.
QStringList rowTexts(const std::vector<ScanHit>& hits) {
    QStringList texts;
    for (const ScanHit& hit : hits)
        texts << QString::fromStdString(std::string(hit.folder) + "|" + hit.name + "|" +
                                        (hit.isFolder ? "1" : "0"));
    return texts;
}
QStringList rowTexts(const ResultRows& rows, const SearchRequest& request) {
    QStringList texts;
    for (size_t r = 0; r < rows.size(); ++r) {
        const bool isFolder = rows.kind(r) == ResultRows::Kind::Folder;
        if (!requestKeeps(request, isFolder)) continue;
        if (request.limit && uint64_t(texts.size()) == request.limit) break;
        texts << QString::fromStdString(std::string(rows.folder(r)) + "|" + std::string(rows.name(r)) + "|" +
                                        (isFolder ? "1" : "0"));
    }
    return texts;
}

// A listener at the index's socket name that answers every search with one made-up hit, framed as a running
// copy would frame it, or with bytes given.
class FakeListener {
  public:
    FakeListener(const QString& key, QByteArray answer) : answer_(std::move(answer)) {
        QLocalServer::removeServer(key);
        ok_ = server_.listen(key);
        QObject::connect(&server_, &QLocalServer::newConnection, [this] {
            while (QLocalSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                    socket->readAll();
                    socket->write(answer_);
                    socket->disconnectFromServer();
                });
            }
        });
    }
    bool ok() const { return ok_; }
    static QByteArray madeUpHit() {
        ResultRows rows;
        rows.addFile("made-up.txt", "/nowhere");
        const std::string bytes = encodeSearchAnswer(rows, SearchRequest{});
        return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }

  private:
    QLocalServer server_;
    QByteArray answer_;
    bool ok_ = false;
};

}  // namespace

class TestSearchTool : public QObject {
    Q_OBJECT

    QTemporaryDir runtime_;
    std::unique_ptr<TempTree> tree_;
    std::unique_ptr<TempIndex> index_;
    QByteArray indexBytes_;
    QString box_;
    std::unique_ptr<TempIndex> sliced_;

    QStringList withIndex(QStringList args) const {
        args.prepend(QString::fromStdString(index_->path()));
        args.prepend(QStringLiteral("--index"));
        return args;
    }

  private Q_SLOTS:
    void initTestCase() {
        QVERIFY(QFileInfo::exists(tool()));
        // The socket's folder: private to this user, and this test's own.
        QVERIFY(::chmod(QFile::encodeName(runtime_.path()).constData(), 0700) == 0);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
        tree_ = std::make_unique<TempTree>();
        index_ = std::make_unique<TempIndex>();
        fillPatternFixture(*tree_, index_->store());
        IndexStoreTesting::insertStamp(index_->store(),
                                       QDateTime::currentDateTime().toString(Qt::ISODate).toStdString());
        IndexStoreTesting::commitBatch(index_->store());
        box_ = QString::fromStdString(tree_->path("box"));
        indexBytes_ = fileBytes(index_->path());
    }

    // No use of the tool, nor a running copy's answer to it, changes a byte of the index.
    void cleanup() { QCOMPARE(fileBytes(index_->path()), indexBytes_); }

    // The search box's table, through the tool: read from the index itself, and asked of a running copy,
    // which answers from its names in memory.
    void patterns_data() {
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("listed");
        for (const bool running : {false, true})
            for (const PatternCase& c : patternCases())
                QTest::addRow("%s, %s", running ? "running copy" : "index", qPrintable(c.name))
                    << running << c.text << c.listed;
    }
    void patterns() {
        QFETCH(bool, running);
        QFETCH(QString, text);
        QFETCH(QStringList, listed);
        std::unique_ptr<RunningCopy> copy;
        if (running) {
            copy = std::make_unique<RunningCopy>(*index_);
            QVERIFY(copy->listening());
        }
        const uint64_t before = copy ? copy->answered() : 0;
        const Run run = runTool(withIndex({text}));
        QCOMPARE(run.status, listed.isEmpty() ? 1 : 0);
        QCOMPARE(printedNames(run.out), listed);
        if (copy) QCOMPARE(copy->answered(), before + 1);
    }

    // Every option, read from the index and asked of a running copy alike. "B" stands for the fixture's
    // folder; the records come in the order they were written.
    void options_data() {
        QTest::addColumn<bool>("running");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<int>("status");
        struct Case {
            const char* name;
            QStringList args;
            QByteArray out;
            int status;
        };
        const Case cases[] = {
            {"empty text, the index's order",
             {""},
             "B/setup.exe\nB/setup.exe.bak\nB/x.executable\nB/notes.txt\nB/my_big_file.doc\nB/file my.doc\n"
             "B/ac.txt\nB/abc.txt\nB/a_c.txt\nB/readme.txt\nB/don't.txt\nB/über.txt\nB/50%.txt\nB/docs\n",
             0},
            {"count", {"-c", ".txt"}, "8\n", 0},
            {"count of nothing", {"--count", "zzz"}, "0\n", 1},
            {"limit", {"-l", "2", ".txt"}, "B/notes.txt\nB/ac.txt\n", 0},
            {"limit joined", {"-l2", ".txt"}, "B/notes.txt\nB/ac.txt\n", 0},
            {"limit long", {"--limit=2", ".txt"}, "B/notes.txt\nB/ac.txt\n", 0},
            {"limit with count", {"-c", "--limit", "3", ""}, "3\n", 0},
            {"folders", {"--folders", ""}, "B/docs\n", 0},
            {"files", {"--files", "doc"}, "B/my_big_file.doc\nB/file my.doc\n", 0},
            {"every text required", {"setup", "bak"}, "B/setup.exe.bak\n", 0},
            {"texts in any order", {"BAK", "setup"}, "B/setup.exe.bak\n", 0},
            {"texts that never meet", {"setup", "txt"}, "", 1},
            {"null", {"-0", "readme"}, QByteArray("B/readme.txt\0", 13), 0},
            {"short options together", {"-0c", "readme"}, "1\n", 0},
            {"a text after --", {"--", "-c"}, "", 1},
            {"no such name", {"zzz"}, "", 1},
            {"unknown option", {"--frobnicate", "x"}, "", 2},
            {"unknown short option", {"-q", "x"}, "", 2},
            {"limit zero", {"-l", "0", "x"}, "", 2},
            {"limit not a number", {"--limit=ten", "x"}, "", 2},
            {"files and folders", {"--files", "--folders", "x"}, "", 2},
            {"no text", {"-c"}, "", 2},
        };
        for (const bool running : {false, true})
            for (const Case& c : cases)
                QTest::addRow("%s, %s", running ? "running copy" : "index", c.name)
                    << running << c.args << c.out << c.status;
    }
    void options() {
        QFETCH(bool, running);
        QFETCH(QStringList, args);
        QFETCH(QByteArray, out);
        QFETCH(int, status);
        std::unique_ptr<RunningCopy> copy;
        if (running) {
            copy = std::make_unique<RunningCopy>(*index_);
            QVERIFY(copy->listening());
        }
        const Run run = runTool(withIndex(args));
        QCOMPARE(run.status, status);
        QCOMPARE(run.out, QByteArray(out).replace("B/", box_.toUtf8() + "/"));
        // A refusal says why on standard error; a search that ran says nothing there.
        QCOMPARE(run.err.isEmpty(), status != 2);
    }

    // The reader's scan in slices of a few rowids, on two stores, gives statement 6's rows in the view's
    // order: both stores take many slices, a limit stops among them, and the entries of a folder that has
    // lost its row are left out, as the view leaves them out.
    void slicedReadGivesTheViewsRows_data() {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<int>("kinds");
        QTest::addColumn<int>("limit");
        const int all = int(EntryKinds::All);
        QTest::newRow("one text") << QStringList{"needle"} << all << 0;
        QTest::newRow("every entry") << QStringList{""} << all << 0;
        QTest::newRow("two texts") << QStringList{"needle", "7"} << all << 0;
        QTest::newRow("a letter folded") << QStringList{QString::fromUtf8("ÜBER")} << all << 0;
        QTest::newRow("a full path") << QStringList{"f3/needle"} << all << 0;
        QTest::newRow("a path, then a name") << QStringList{"f1/", "dir"} << all << 0;
        QTest::newRow("folders") << QStringList{"needle"} << int(EntryKinds::FoldersOnly) << 0;
        QTest::newRow("files") << QStringList{"needle"} << int(EntryKinds::FilesOnly) << 0;
        QTest::newRow("limit in the first slices") << QStringList{"needle"} << all << 3;
        QTest::newRow("limit among the slices") << QStringList{"needle"} << all << 40;
        QTest::newRow("limit past the hits") << QStringList{"needle"} << all << 100000;
        QTest::newRow("nothing") << QStringList{"zzz"} << all << 0;
    }
    void slicedReadGivesTheViewsRows() {
        QFETCH(QStringList, texts);
        QFETCH(int, kinds);
        QFETCH(int, limit);
        if (!sliced_) {
            sliced_ = std::make_unique<TempIndex>();
            for (int k = 0; k < 6000; ++k) {
                const std::string folder = "/sliced/f" + std::to_string(k * 7 % 40);
                const std::string n = std::to_string(k);
                if (k % 131 == 0)
                    IndexStoreTesting::insertRecord(sliced_->store(), folder, "needle-dir-" + n,
                                                    EntryType::Folder);
                else if (k % 97 == 0)
                    IndexStoreTesting::insertRecord(sliced_->store(), folder, "needle-" + n + ".txt",
                                                    EntryType::File);
                else
                    IndexStoreTesting::insertRecord(sliced_->store(), folder,
                                                    (k % 89 == 0 ? "\xc3\xbc"
                                                                   "ber-"
                                                                 : "plain-") +
                                                        n,
                                                    EntryType::File);
            }
            IndexStoreTesting::commitBatch(sliced_->store());
            IndexStoreTesting::dropFolderRow(sliced_->store(), "/sliced/f5");
        }
        SearchRequest request;
        for (const QString& text : texts) request.texts.push_back(text.toStdString());
        request.kinds = EntryKinds(kinds);
        request.limit = uint64_t(limit);
        ResultRows expected;
        readSearchTexts(&sliced_->store(), request.texts, expected);
        const auto reader = IndexStore::openReadOnly(sliced_->path());
        const ScanResult found = scanIndex(*reader, sliced_->path(), request, 7);
        const QStringList got = rowTexts(found.hits);
        QCOMPARE(got, rowTexts(expected, request));
        QVERIFY(texts != QStringList{""} || got.size() == 6000 - 150);
    }

    // -L keeps what exists as looked up now; --long gives its size and time from the disk; the limit counts
    // the entries kept.
    void existingAndLong() {
        TempTree tree;
        TempIndex index;
        const std::string here = tree.file("d/here.txt", "hello");
        tree.folder("d/sub");
        IndexStoreTesting::insertRecord(index.store(), tree.path("d"), "gone.txt", EntryType::File);
        IndexStoreTesting::insertRecord(index.store(), tree.path("d"), "here.txt", EntryType::File);
        IndexStoreTesting::insertRecord(index.store(), tree.path("d"), "sub", EntryType::Folder);
        IndexStoreTesting::commitBatch(index.store());
        const timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
        QVERIFY(::utimensat(AT_FDCWD, here.c_str(), times, 0) == 0);
        const QString d = QString::fromStdString(tree.path("d"));
        const QString db = QString::fromStdString(index.path());

        Run run = runTool({"--index", db, "-L", ""});
        QCOMPARE(run.status, 0);
        QCOMPARE(run.out, (d + "/here.txt\n" + d + "/sub\n").toUtf8());
        run = runTool({"--index", db, "-L", "-l", "1", ""});
        QCOMPARE(run.out, (d + "/here.txt\n").toUtf8());
        run = runTool({"--index", db, "-L", "gone"});
        QCOMPARE(run.status, 1);
        QCOMPARE(run.out, QByteArray());

        run = runTool({"--index", db, "--long", ""});
        QCOMPARE(run.status, 0);
        const QList<QByteArray> lines = run.out.split('\n');
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], (d + "/gone.txt\t-\t-").toUtf8());
        const QList<QByteArray> fields = lines[1].split('\t');
        QCOMPARE(fields.size(), 3);
        QCOMPARE(fields[0], (d + "/here.txt").toUtf8());
        QCOMPARE(fields[1], QByteArray("5"));
        QCOMPARE(QDateTime::fromString(QString::fromLatin1(fields[2]), Qt::ISODate).toSecsSinceEpoch(),
                 qint64(1700000000));
        QVERIFY2(fields[2].size() == 25,
                 fields[2].constData());  // 2023-11-14T23:13:20+01:00: with its offset
        QVERIFY(lines[2].startsWith((d + "/sub\t-\t").toUtf8()));
    }

    // A name with a newline, quotes, a backslash or bytes that are not UTF-8: as is after -0, escaped on a
    // line of its own otherwise; found alike through a running copy.
    void namesALineCannotHold_data() {
        QTest::addColumn<bool>("running");
        QTest::newRow("index") << false;
        QTest::newRow("running copy") << true;
    }
    void namesALineCannotHold() {
        QFETCH(bool, running);
        TempTree tree;
        TempIndex index;
        const QByteArray names[] = {"two\nlines.txt", "say \"hi\" 'there'.txt", "back\\slash.txt",
                                    "bad\xff\xfe.txt"};
        for (const QByteArray& name : names) {
            tree.file("q/" + name.toStdString());
            IndexStoreTesting::insertRecord(index.store(), tree.path("q"), name.toStdString(),
                                            EntryType::File);
        }
        IndexStoreTesting::commitBatch(index.store());
        const QByteArray q = QByteArray::fromStdString(tree.path("q"));
        std::unique_ptr<RunningCopy> copy;
        if (running) {
            copy = std::make_unique<RunningCopy>(index);
            QVERIFY(copy->listening());
        }
        const QString db = QString::fromStdString(index.path());
        Run run = runTool({"--index", db, ".txt"});
        QCOMPARE(run.status, 0);
        QCOMPARE(run.out, q + "/two\\nlines.txt\n" + q + "/say \"hi\" 'there'.txt\n" + q +
                              "/back\\\\slash.txt\n" + q + "/bad\xff\xfe.txt\n");
        run = runTool({"--index", db, "-0", ".txt"});
        QCOMPARE(run.out, q + "/two\nlines.txt" + QByteArray(1, '\0') + q + "/say \"hi\" 'there'.txt" +
                              QByteArray(1, '\0') + q + "/back\\slash.txt" + QByteArray(1, '\0') + q +
                              "/bad\xff\xfe.txt" + QByteArray(1, '\0'));
        // Each name printed after -0 is a file that is there.
        for (const QByteArray& path : run.out.split('\0'))
            if (!path.isEmpty()) QVERIFY2(::access(path.constData(), F_OK) == 0, path.constData());
        run = runTool({"--index", db, "\"hi\""});
        QCOMPARE(run.out, q + "/say \"hi\" 'there'.txt\n");
        run = runTool({"--index", db, QString::fromUtf8("bad\xef\xbf\xbd")});  // what a terminal shows
        QCOMPARE(run.status, 1);
    }

    // What cannot be searched is an error with its reason, never "nothing found"; nothing is made or written.
    void indexThatCannotBeRead_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("said");
        QTest::newRow("missing") << "missing"
                                 << "does not exist";
        QTest::newRow("not an index") << "foreign"
                                      << "Main.mdb";
        QTest::newRow("a folder") << "folder"
                                  << "Main.mdb";
    }
    void indexThatCannotBeRead() {
        QFETCH(QString, kind);
        QFETCH(QString, said);
        QTemporaryDir dir;
        const QString db = dir.filePath("Main.mdb");
        if (kind == "foreign") writeFileBytes(db.toStdString(), QByteArray(8192, 'x'));
        if (kind == "folder") QVERIFY(QDir().mkpath(db));
        const QByteArray before = fileBytes(db.toStdString());
        const Run run = runTool({"--index", db, "x"});
        QCOMPARE(run.status, 2);
        QCOMPARE(run.out, QByteArray());
        QVERIFY2(run.err.startsWith("trovander-search: ") && run.err.contains(said.toUtf8()),
                 run.err.constData());
        QCOMPARE(fileBytes(db.toStdString()), before);
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 kind == "missing" ? QStringList() : QStringList({"Main.mdb"}));
    }

    // An index a week old or more, or never built, is said on standard error; the hits still come.
    void oldIndexIsSaid() {
        TempTree tree;
        TempIndex index;
        IndexStoreTesting::insertRecord(index.store(), tree.root(), "old.txt", EntryType::File);
        IndexStoreTesting::commitBatch(index.store());
        const QString db = QString::fromStdString(index.path());
        Run run = runTool({"--index", db, "old"});
        QCOMPARE(run.status, 0);
        QVERIFY2(run.err.contains("never been built"), run.err.constData());
        IndexStoreTesting::insertStamp(index.store(), "2024-03-20T08:00:00");
        IndexStoreTesting::commitBatch(index.store());
        run = runTool({"--index", db, "old"});
        QCOMPARE(run.status, 0);
        QVERIFY2(run.err.contains("last brought up to date on 2024-03-20T08:00:00"), run.err.constData());
        QCOMPARE(printedNames(run.out), QStringList({"old.txt"}));
    }

    // The tool reads while a rebuild holds its lock and while another connection holds the write lock: it
    // never waits for either.
    void readsWhileTheIndexIsHeld() {
        RebuildLock::Attempt rebuild = RebuildLock::tryAcquire(index_->path());
        QVERIFY(rebuild.lock);
        Connection writer = IndexStoreTesting::holdWriteLock(index_->path(), /*exclusive=*/false);
        const Run run = runTool(withIndex({"setup"}));
        QCOMPARE(run.status, 0);
        QCOMPARE(printedNames(run.out), QStringList({"setup.exe", "setup.exe.bak"}));
    }

    // Only a whole, well-formed answer of a listener that runs as this user is believed; otherwise the
    // index is read.
    void listenersThatAreNotBelieved_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("believed");
        QTest::newRow("a well-formed answer") << FakeListener::madeUpHit() << true;
        QTest::newRow("an answer cut short") << FakeListener::madeUpHit().chopped(3) << false;
        QTest::newRow("a count that disagrees")
            << FakeListener::madeUpHit().chopped(8) + QByteArray(8, '\x07') << false;
        QTest::newRow("bytes after the end") << FakeListener::madeUpHit() + "R" << false;
        QTest::newRow("garbage") << QByteArray("shown\n") << false;
        QTest::newRow("nothing") << QByteArray() << false;
    }
    void listenersThatAreNotBelieved() {
        QFETCH(QByteArray, answer);
        QFETCH(bool, believed);
        FakeListener listener(instanceKey(index_->path()), answer);
        QVERIFY(listener.ok());
        const Run run = runTool(withIndex({"setup"}));
        QCOMPARE(run.status, 0);
        QCOMPARE(printedNames(run.out),
                 believed ? QStringList({"made-up.txt"}) : QStringList({"setup.exe", "setup.exe.bak"}));
    }

    // A running copy that says its index failed is an error with its reason, never "nothing found".
    void runningCopyThatFailsIsAnError() {
        const std::string failure = encodeSearchFailure("the index is damaged");
        FakeListener listener(instanceKey(index_->path()), QByteArray::fromStdString(failure));
        QVERIFY(listener.ok());
        const Run run = runTool(withIndex({"setup"}));
        QCOMPARE(run.status, 2);
        QCOMPARE(run.out, QByteArray());
        QVERIFY2(run.err.contains("the index is damaged"), run.err.constData());
    }

    // A listener of another user's, put in the socket's place by root, is never asked: the index is read.
    void listenerOfAnotherUserIsNotBelieved() {
        if (::geteuid() != 0) QSKIP("a second user's process needs root to start");
        QTemporaryDir temp;
        QVERIFY(::chmod(QFile::encodeName(temp.path()).constData(), 0711) == 0);
        const QString theirs = temp.filePath("theirs");
        QVERIFY(QDir().mkpath(theirs));
        QVERIFY(::chown(QFile::encodeName(theirs).constData(), 65534, 65534) == 0);
        const QByteArray madeUp = FakeListener::madeUpHit();
        int ready[2];
        QVERIFY(::pipe(ready) == 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
            QLocalServer server;
            if (!server.listen(theirs + "/sock")) ::_exit(2);
            [[maybe_unused]] const ssize_t w = ::write(ready[1], "y", 1);
            for (;;) {
                if (!server.waitForNewConnection(-1)) ::_exit(3);
                QLocalSocket* socket = server.nextPendingConnection();
                socket->waitForReadyRead(1000);
                socket->write(madeUp);
                socket->waitForBytesWritten(1000);
                socket->disconnectFromServer();
            }
        }
        ::close(ready[1]);
        char byte = 0;
        const bool listening = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        const QString key = instanceKey(index_->path());
        QLocalServer::removeServer(key);
        const bool placed = listening && ::rename(QFile::encodeName(theirs + "/sock").constData(),
                                                  QFile::encodeName(key).constData()) == 0;
        const Run run = placed ? runTool(withIndex({"setup"})) : Run{};
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        QFile::remove(key);
        QVERIFY(placed);
        QCOMPARE(run.status, 0);
        QCOMPARE(printedNames(run.out), QStringList({"setup.exe", "setup.exe.bak"}));
    }

    // An answer longer than the connection holds, to an asker that starts reading late: what the service's
    // thread could not send at once still comes, whole and in order.
    void longAnswerToASlowReaderComesWhole() {
        TempIndex index;
        const std::string folder = "/" + std::string(240, 'f');
        const int count = 6000;
        for (int k = 0; k < count; ++k)
            IndexStoreTesting::insertRecord(index.store(), folder, std::string(40, 'n') + std::to_string(k),
                                            EntryType::File);
        IndexStoreTesting::commitBatch(index.store());
        RunningCopy copy(index);
        QVERIFY(copy.listening());
        QLocalSocket client;
        client.connectToServer(instanceKey(index.path()));
        QVERIFY(client.waitForConnected(2000));
        client.write(QByteArray("search\n") +
                     QByteArray::fromStdString(encodeSearchRequest(SearchRequest{{""}, EntryKinds::All, 0})));
        // Nothing is read for a while: the answer fills the connection, and the rest waits in the program.
        QTest::qWait(500);
        QByteArray answer;
        QVERIFY(QTest::qWaitFor(
            [&] {
                answer += client.readAll();
                return client.state() != QLocalSocket::ConnectedState && client.bytesAvailable() == 0;
            },
            10000));
        answer += client.readAll();
        QVERIFY(answer.size() > count * 280);
        WireAnswer decoded;
        QCOMPARE(
            int(decodeSearchAnswer(std::string_view(answer.constData(), size_t(answer.size())), decoded)),
            int(Decoded::Done));
        QCOMPARE(decoded.hits.size(), size_t(count));
        for (int k = 0; k < count; ++k)
            QCOMPARE(std::string(decoded.hits[size_t(k)].name), std::string(40, 'n') + std::to_string(k));
    }

    // The running copy reads nothing but one whole request of its own form: anything else is dropped
    // unanswered, and it answers the next asker all the same.
    void runningCopyDropsMalformedRequests_data() {
        QTest::addColumn<QByteArray>("sent");
        const std::string good = encodeSearchRequest(SearchRequest{{"setup"}, EntryKinds::All, 0});
        const QByteArray request = QByteArray::fromStdString(good);
        QTest::newRow("bytes after the request") << "search\n" + request + "x";
        QTest::newRow("an unknown kind") << "search\n" + request.left(4) + '\x09' + request.mid(5);
        QTest::newRow("a length past the limit") << QByteArray("search\n\xff\xff\xff\x7f", 11);
        QTest::newRow("more texts than bytes")
            << QByteArray("search\n\x0d\0\0\0\0\0\0\0\0\0\0\0\0\xff\xff\xff\xff", 24);
    }
    void runningCopyDropsMalformedRequests() {
        QFETCH(QByteArray, sent);
        RunningCopy copy(*index_);
        QVERIFY(copy.listening());
        QLocalSocket client;
        client.connectToServer(instanceKey(index_->path()));
        QVERIFY(client.waitForConnected(2000));
        client.write(sent);
        QTRY_VERIFY_WITH_TIMEOUT(client.state() != QLocalSocket::ConnectedState, 5000);
        QCOMPARE(client.readAll(), QByteArray());
        const Run run = runTool(withIndex({"setup"}));
        QCOMPARE(run.status, 0);
        QCOMPARE(printedNames(run.out), QStringList({"setup.exe", "setup.exe.bak"}));
    }
};

QTEST_MAIN(TestSearchTool)
#include "test_search_tool.moc"
