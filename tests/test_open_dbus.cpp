// Open Containing Folder through org.freedesktop.FileManager1 ShowItems on a private session bus
// (a dbus-daemon of the test's own), and the plain folder when no file manager service answers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/AssociationStore.h"
#include "platform/Launcher.h"
#include "results/Opener.h"
#include "support/OpenFakes.h"

using namespace trovander;
using trovander::testing::TempXdg;

namespace {
// Folders open in a recorder standing in for the desktop's file manager application.
void useRecordingFileManager(TempXdg& xdg) {
    const QByteArray helper = xdg.recorder("file-manager");
    xdg.addApplication("files.desktop", quoteArgument(helper) + " %U");
    xdg.write(xdg.configHome() + "/mimeapps.list", "[Default Applications]\ninode/directory=files.desktop\n");
}

// The desktop's file manager service on the test bus: records each entry it is asked to show in a file.
class FakeFileManager {
  public:
    explicit FakeFileManager(TempXdg& xdg) : record_(QFile::decodeName(xdg.root() + "/shown")) {
        process_.start(qEnvironmentVariable("TROVANDER_TOOLS") + "/trovander-fake-filemanager", {record_});
    }
    ~FakeFileManager() {
        process_.kill();
        process_.waitForFinished();
    }
    // Started and on the bus.
    bool ready() {
        if (!process_.waitForStarted()) return false;
        QDeadlineTimer deadline(10000);
        while (!process_.canReadLine() && !deadline.hasExpired()) process_.waitForReadyRead(100);
        return process_.readLine() == "ready\n";
    }
    bool shownYet() const { return QFile::exists(record_); }
    QByteArray shown() const {
        QFile file(record_);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

  private:
    QString record_;
    QProcess process_;
};
}  // namespace

class TestOpenDbus : public QObject {
    Q_OBJECT

    QProcess bus_;
    QTemporaryDir busFolder_;  // the bus's socket: killed, the daemon cannot take it away itself

  private Q_SLOTS:
    void initTestCase() {
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty())
            QSKIP("dbus-daemon is not installed (scripts/setup.sh installs it)");
        bus_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1",
                                   "--address=unix:path=" + busFolder_.filePath("bus")});
        QVERIFY(bus_.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(bus_.canReadLine(), 10000);
        const QByteArray address = bus_.readLine().trimmed();
        QVERIFY(!address.isEmpty());
        // Before anything asks for the session bus: the connection reads it once.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    }
    void cleanupTestCase() {
        bus_.kill();
        bus_.waitForFinished();
    }

    // No service: the folder opens in the desktop's file manager application, the folder one argument.
    void noServiceOpensThePlainFolder() {
        TempXdg xdg;
        useRecordingFileManager(xdg);
        const QByteArray folder = xdg.root() + "/my \"docs\" $(x)";
        xdg.write(folder + "/a.txt", "x");
        const std::unique_ptr<AssociationStore> store = makeSystemAssociationStore();
        const std::unique_ptr<Launcher> launcher = makeSystemLauncher(*store);
        QStringList shown;
        QCOMPARE(showContainingFolder(SelectedRow{"a.txt", folder, SelectedRow::Kind::File}, *launcher,
                                      [&](const QString& text) { shown << text; }),
                 OpenOutcome::FileManagerStarted);
        QTRY_VERIFY_WITH_TIMEOUT(xdg.recorded().has_value(), 10000);
        QCOMPARE(*xdg.recorded(), QList<QByteArray>{folder});
        QCOMPARE(shown, QStringList());
    }

    // The service gets the entry's file: URL, byte-exact for a name that is not UTF-8; nothing else starts.
    void serviceSelectsTheEntry() {
        TempXdg xdg;
        useRecordingFileManager(xdg);
        FakeFileManager fake(xdg);
        QVERIFY(fake.ready());

        const QByteArray folder = xdg.root() + "/d\xe9j\xe0 vu";
        const QByteArray name = "r\xe9sum\xe9 #1 100%.txt";
        QDir().mkpath(QFile::decodeName(xdg.root()));
        QVERIFY(::mkdir(folder.constData(), 0700) == 0);
        const int fd = ::open((folder + "/" + name).constData(), O_WRONLY | O_CREAT, 0600);
        QVERIFY(fd >= 0);
        ::close(fd);
        const std::unique_ptr<AssociationStore> store = makeSystemAssociationStore();
        const std::unique_ptr<Launcher> launcher = makeSystemLauncher(*store);
        QCOMPARE(showContainingFolder(SelectedRow{name, folder, SelectedRow::Kind::File}, *launcher, {}),
                 OpenOutcome::FileManagerStarted);
        QTRY_VERIFY_WITH_TIMEOUT(fake.shownYet(), 10000);
        QCOMPARE(fake.shown(), "file://" + (folder + "/" + name).toPercentEncoding("/") + "\n");
        QTest::qWait(200);
        QVERIFY(!xdg.recorded().has_value());
    }

    // Opening a folder row selects the found folder in the folder that holds it.
    void folderRowSelectsTheFolder() {
        TempXdg xdg;
        useRecordingFileManager(xdg);
        FakeFileManager fake(xdg);
        QVERIFY(fake.ready());

        const QByteArray holder = xdg.root() + "/projects";
        const QByteArray found = "old \"reports\" 2019";
        QVERIFY(QDir().mkpath(QFile::decodeName(holder + "/" + found)));
        const std::unique_ptr<AssociationStore> store = makeSystemAssociationStore();
        const std::unique_ptr<Launcher> launcher = makeSystemLauncher(*store);
        QCOMPARE(openResult(SelectedRow{found, holder, SelectedRow::Kind::Folder}, *store, *launcher, {}),
                 OpenOutcome::FileManagerStarted);
        QTRY_VERIFY_WITH_TIMEOUT(fake.shownYet(), 10000);
        QCOMPARE(fake.shown(), "file://" + (holder + "/" + found).toPercentEncoding("/") + "\n");
        QTest::qWait(200);
        QVERIFY(!xdg.recorded().has_value());
    }

    void goneEntryIsTold() {
        TempXdg xdg;
        const std::unique_ptr<AssociationStore> store = makeSystemAssociationStore();
        const std::unique_ptr<Launcher> launcher = makeSystemLauncher(*store);
        QStringList shown;
        QCOMPARE(showContainingFolder(SelectedRow{"gone.txt", xdg.root(), SelectedRow::Kind::File}, *launcher,
                                      [&](const QString& text) { shown << text; }),
                 OpenOutcome::FileGone);
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown.front().contains("is no longer there"));
    }
};

QTEST_GUILESS_MAIN(TestOpenDbus)
#include "test_open_dbus.moc"
