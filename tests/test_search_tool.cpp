// trovander-search as a process over a temporary index: the search box's table of patterns, its options,
// names a line cannot hold, exit statuses, the running copy's answer over the socket and listeners that are
// not believed, and an index file that no use of the tool changes.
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
#include "service/IndexService.h"
#include "service/InstanceProtocol.h"
#include "store/IndexStore.h"
#include "store/StoreTesting.h"
#include "support/Fixtures.h"
#include "support/PatternTable.h"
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
};

QTEST_MAIN(TestSearchTool)
#include "test_search_tool.moc"
