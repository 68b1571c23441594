// The tools on command lines they cannot carry out: each refuses with status 2 and one line on standard
// error before it opens anything, so no index is emptied or changed and no file is made. And
// trovander-index over roots that name one folder twice, or one inside another, walks each folder once and
// stores absolute paths.
#include <sys/mount.h>
#include <unistd.h>

#include <QDir>
#include <QProcess>
#include <QtTest>
#include <algorithm>
#include <set>

#include "support/Fixtures.h"

using namespace trovander;
using namespace trovander::testing;

namespace {

// Outcome of one tool run; status stays -1 when the process does not start, does not end within
// the time allowed, or ends by crashing, so none of these can pass as a wanted exit code such as
// 2.
struct Run {
    int status = -1;
    QByteArray out, err;
};

// The tool from the build, in the folder `cwd`, with standard output and error apart.
Run runIn(const QString& tool, const QStringList& arguments, const QString& cwd) {
    QProcess p;
    p.setWorkingDirectory(cwd);
    p.start(QString::fromStdString(toolPath(tool.toStdString())), arguments);
    Run run;
    // A tool that hangs is given up on after 120000 ms (two minutes), and the run comes back with
    // status -1 and empty output rather than blocking the test.
    if (!p.waitForStarted() || !p.waitForFinished(120000)) return run;
    // A crash is not a normal exit, so its exit code is not used and the status is -1.
    run.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = p.readAllStandardOutput();
    run.err = p.readAllStandardError();
    return run;
}

QStringList entriesOf(const QString& folder) {
    // Hidden and System are included so that a dot file, a socket or a dangling link a tool leaves
    // behind is still listed; without . and .. an untouched folder gives an empty list.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

using Records = std::vector<std::tuple<std::string, std::string, std::string>>;

// Takes its argument by value and sorts the copy, so two indexes compare equal whatever order
// their rows come back in.
Records sorted(Records records) {
    std::sort(records.begin(), records.end());
    return records;
}

}  // namespace

// Both slots run the built tools as separate processes and judge them only by exit status,
// standard error and standard output, the files left in the working folder, and the index's rows.
class TestFaultsTools : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // In the arguments, DB stands for an index with rows in it and TREE for a folder to index.
    void badArgumentsAreRefused_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("err");  // all of standard error
        const QString index = "trovander-index", mkdb = "trovander-mkdb", open = "trovander-open";
        // Every refusal ends in one of these suffixes, so each expected error below is a single
        // line ending in its one newline.
        const QByteArray seeIndex = " (see trovander-index --help)\n";
        const QByteArray seeMkdb = " (see trovander-mkdb --help)\n";
        const QByteArray seeOpen = " (see trovander-open --help)\n";
        // 2147483647 is the largest signed 32-bit int, so the row with 2147483648 is one past the
        // range and must be refused like text.
        const QByteArray number = "needs a whole number from 0 to 2147483647, not ";
        // The index given here already holds rows, so accepting the call with no root could leave
        // it empty; the test checks its bytes are unchanged.
        QTest::newRow("index: no folder would empty the index")
            << index << QStringList{"DB"}
            << "trovander-index: no ROOT given: name at least one folder to index" + seeIndex;
        QTest::newRow("index: nothing")
            << index << QStringList{} << "trovander-index: no FILE given" + seeIndex;
        QTest::newRow("index: only an option")
            << index << QStringList{"--live-for", "5"} << "trovander-index: no FILE given" + seeIndex;
        QTest::newRow("index: --live-for abc")
            << index << QStringList{"--live-for", "abc", "DB", "TREE"}
            << "trovander-index: --live-for " + number + "'abc'" + seeIndex;
        QTest::newRow("index: --live-for -5") << index << QStringList{"DB", "TREE", "--live-for", "-5"}
                                              << "trovander-index: --live-for " + number + "'-5'" + seeIndex;
        QTest::newRow("index: --live-for too large")
            << index << QStringList{"DB", "TREE", "--live-for", "99999999999999999999999"}
            << "trovander-index: --live-for " + number + "'99999999999999999999999'" + seeIndex;
        QTest::newRow("index: --live-for past the largest")
            << index << QStringList{"DB", "TREE", "--live-for", "2147483648"}
            << "trovander-index: --live-for " + number + "'2147483648'" + seeIndex;
        QTest::newRow("index: --live-for without its value")
            << index << QStringList{"DB", "TREE", "--live-for"}
            << "trovander-index: --live-for needs a whole number after it" + seeIndex;
        // The next argument is taken as the value even though it begins with --, and it is refused
        // as not a number.
        QTest::newRow("index: --live-for followed by an option")
            << index << QStringList{"DB", "TREE", "--live-for", "--end-after-folders", "1"}
            << "trovander-index: --live-for " + number + "'--end-after-folders'" + seeIndex;
        QTest::newRow("index: --end-after-folders 2x")
            << index << QStringList{"--end-after-folders", "2x", "DB", "TREE"}
            << "trovander-index: --end-after-folders " + number + "'2x'" + seeIndex;
        QTest::newRow("index: --pause-after-folders +1")
            << index << QStringList{"--pause-after-folders", "+1", "DB", "TREE"}
            << "trovander-index: --pause-after-folders " + number + "'+1'" + seeIndex;
        QTest::newRow("index: an unknown option") << index << QStringList{"--bogus", "DB", "TREE"}
                                                  << "trovander-index: unknown option '--bogus'" + seeIndex;
        QTest::newRow("index: an option with =")
            << index << QStringList{"DB", "TREE", "--live-for=5"}
            << "trovander-index: unknown option '--live-for=5'" + seeIndex;
        QTest::newRow("index: a Qt option") << index << QStringList{"-platform", "offscreen", "DB", "TREE"}
                                            << "trovander-index: unknown option '-platform'" + seeIndex;
        // The option holds an escape byte, a bell byte and a newline; each is written back as \x
        // and two upper-case hex digits, the newline as \x0A, so the message stays one line.
        QTest::newRow("index: an escape in an option stays one line")
            << index << QStringList{"--\x1B]0;x\x07\nnext", "DB", "TREE"}
            << "trovander-index: unknown option '--\\x1B]0;x\\x07\\x0Anext'" + seeIndex;
        QTest::newRow("index: an empty folder name")
            << index << QStringList{"DB", ""} << "trovander-index: an empty ROOT names no folder" + seeIndex;
        QTest::newRow("mkdb: --bogus makes no file named so")
            << mkdb << QStringList{"--bogus"} << "trovander-mkdb: unknown option '--bogus'" + seeMkdb;
        QTest::newRow("mkdb: an unknown option before a file")
            << mkdb << QStringList{"-f", "new.mdb"} << "trovander-mkdb: unknown option '-f'" + seeMkdb;
        // A lone "-" is refused as an option, not taken as a file name.
        QTest::newRow("mkdb: -") << mkdb << QStringList{"-"}
                                 << "trovander-mkdb: unknown option '-'" + seeMkdb;
        QTest::newRow("mkdb: two files")
            << mkdb << QStringList{"one.mdb", "two.mdb"}
            << "trovander-mkdb: one FILE only, not 'one.mdb' and 'two.mdb'" + seeMkdb;
        QTest::newRow("mkdb: an empty name")
            << mkdb << QStringList{""} << "trovander-mkdb: an empty FILE names no file" + seeMkdb;
        QTest::newRow("mkdb: nothing") << mkdb << QStringList{} << "trovander-mkdb: no FILE given" + seeMkdb;
        QTest::newRow("mkdb: only --if-missing")
            << mkdb << QStringList{"--if-missing"} << "trovander-mkdb: no FILE given" + seeMkdb;
        QTest::newRow("open: an unknown option")
            << open << QStringList{"--bogus", "TREE"} << "trovander-open: unknown option '--bogus'" + seeOpen;
        QTest::newRow("open: an escape in an option stays one line")
            << open << QStringList{"-\x1B[2J"} << "trovander-open: unknown option '-\\x1B[2J'" + seeOpen;
        QTest::newRow("open: an empty path is no current folder")
            << open << QStringList{"--dry-run", ""}
            << "trovander-open: an empty PATH names no file" + seeOpen;
        QTest::newRow("open: no path")
            << open << QStringList{"--dry-run"} << "trovander-open: no PATH given" + seeOpen;
    }
    void badArgumentsAreRefused() {
        QFETCH(QString, tool);
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, err);

        // The tree and index are made fresh for each row, and the index is filled by a real run of
        // trovander-index so that a tool that wrongly empties or rewrites it shows up.
        TempTree tree;
        tree.file("kept/report.txt", "x");
        TempIndex index;
        // Closed first so the tool run below opens the index file on its own.
        index.close();
        QCOMPARE(runTool("trovander-index", {index.path(), tree.root()}), 0);
        const QByteArray before = fileBytes(index.path());
        // An empty folder used as the tool's working folder: a file made under a relative name
        // such as new.mdb or one.mdb would show up in it.
        QTemporaryDir cwd;
        // Only the exact strings DB and TREE become absolute paths; every other argument, empty
        // ones included, is passed as written.
        for (QString& a : arguments) {
            if (a == "DB") a = QString::fromStdString(index.path());
            if (a == "TREE") a = QString::fromStdString(tree.root());
        }

        const Run run = runIn(tool, arguments, cwd.path());
        QCOMPARE(run.status, 2);
        QCOMPARE(run.err, err);
        QCOMPARE(run.out, QByteArray());
        // Nothing may be created in the working folder, which is how the mkdb rows show that a
        // refused name was never made as a file.
        QCOMPARE(entriesOf(cwd.path()), QStringList());
        QVERIFY(fileBytes(index.path()) == before);
        index.reopen();
        // Reopened and read back after the refused run: the rows stored by the first run must all
        // still be there.
        QCOMPARE(index.records().size(), size_t(2));
    }

    // Roots, relative to a folder that holds a/b, a/bc, x and the link lnk -> a/b; the same index as a walk
    // of `once` (absolute), with each record once.
    void eachFolderIsWalkedOnce_data() {
        QTest::addColumn<QStringList>("roots");
        QTest::addColumn<QStringList>("once");
        QTest::addColumn<int>("saidOnce");  // lines that say a root is walked as part of another
        QTest::newRow("the same folder twice") << QStringList{"a", "a"} << QStringList{"a"} << 1;
        // a/b is inside a, which comes later, so only x and a are walked and one line reports it.
        QTest::newRow("inside, given first") << QStringList{"a/b", "x", "a"} << QStringList{"x", "a"} << 1;
        QTest::newRow("inside, given last") << QStringList{"a", "a/b"} << QStringList{"a"} << 1;
        // a/bc begins with the text a/b but is not inside it, so a plain string-prefix test would
        // merge these two wrongly; no line is expected.
        QTest::newRow("a name that only begins the same is not inside")
            << QStringList{"a/b", "a/bc"} << QStringList{"a/b", "a/bc"} << 0;
        // lnk resolves to a/b, which lies inside a.
        QTest::newRow("a link to a folder inside") << QStringList{"a", "lnk"} << QStringList{"a"} << 1;
        // All three spellings resolve to a: the first is walked and the other two are each
        // reported once, giving 2 lines.
        QTest::newRow("dots and separators") << QStringList{"./a/", "a/.", "a//"} << QStringList{"a"} << 2;
        // a/b/../bc resolves to a/bc, and no stored folder may keep the .. part.
        QTest::newRow("through ..") << QStringList{"a/b/../bc"} << QStringList{"a/bc"} << 0;
        // "." is the tree's root, which already holds x.
        QTest::newRow("the current folder") << QStringList{".", "x"} << QStringList{"."} << 1;
        // A tmpfs is mounted on a/m, so it is a file system of its own and is walked as a root of
        // its own; no line is expected.
        QTest::newRow("another mount inside is a root of its own")
            << QStringList{"a", "a/m"} << QStringList{"a", "a/m"} << 0;
        // x is bind-mounted on a/m, so both roots name one folder and it is walked once.
        QTest::newRow("a bind mount names the same folder")
            << QStringList{"x", "a/m"} << QStringList{"x"} << 1;
    }
    void eachFolderIsWalkedOnce() {
        QFETCH(QStringList, roots);
        QFETCH(QStringList, once);
        QFETCH(int, saidOnce);

        TempTree tree;
        tree.file("a/b/inner.txt");
        tree.file("a/bc/beside.txt");
        tree.file("a/top.txt");
        tree.file("x/other.txt");
        tree.folder("a/m");
        // The link's target a/b is relative, so it resolves against the folder that holds lnk, the
        // tree's root.
        QVERIFY(::symlink("a/b", tree.path("lnk").c_str()) == 0);
        const std::string mountPoint = tree.path("a/m");
        bool mounted = false;
        // The data tag alone decides whether anything is mounted; rows without "mount" in their
        // name run with a/m as a plain empty folder.
        if (QString(QTest::currentDataTag()).contains("mount")) {
            if (::geteuid() != 0) QSKIP("a mount needs root");
            const bool bind = QString(QTest::currentDataTag()).contains("bind");
            mounted =
                bind ? ::mount(tree.path("x").c_str(), mountPoint.c_str(), nullptr, MS_BIND, nullptr) == 0
                     : ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m") == 0;
            if (!mounted) QSKIP("this machine refuses a mount");
            // Written after the mount, so the file sits on the tmpfs and is found only if that
            // mount is walked.
            if (!bind) writeFileBytes(mountPoint + "/mounted.txt", "x");
        }
        // Unmounts on every way out of the slot, failed checks and skips included; MNT_DETACH lets
        // it go even while something still uses it.
        const auto unmount = qScopeGuard([&] {
            if (mounted) ::umount2(mountPoint.c_str(), MNT_DETACH);
        });

        // given is built from the roots as typed; expected from the clean absolute paths in once,
        // so their rows must match.
        TempIndex given, expected;
        given.close();
        expected.close();
        QStringList arguments{QString::fromStdString(given.path())};
        arguments += roots;
        // Run in the tree's root so that the relative roots resolve against it.
        const Run run = runIn("trovander-index", arguments, QString::fromStdString(tree.root()));
        QVERIFY2(run.status == 0, run.err.constData());
        QCOMPARE(run.err.count("and is walked once, as part of it\n"), saidOnce);
        // Every line on standard error must be a walked-once line; any other warning raises the
        // newline count above saidOnce.
        QCOMPARE(run.err.count('\n'), saidOnce);
        std::vector<std::string> absolute;
        for (const QString& root : once)
            absolute.push_back(
                QDir::cleanPath(QString::fromStdString(tree.path(root.toStdString()))).toStdString());
        QCOMPARE(runTool("trovander-index",
                         [&] {
                             std::vector<std::string> a{expected.path()};
                             a.insert(a.end(), absolute.begin(), absolute.end());
                             return a;
                         }()),
                 0);

        given.reopen();
        expected.reopen();
        const Records got = sorted(given.records());
        // Two empty indexes would compare equal, so at least one row is demanded.
        QVERIFY(!got.empty());
        QVERIFY(got == sorted(expected.records()));
        // The set drops repeated tuples, so equal sizes mean no record was stored twice.
        QCOMPARE(std::set<Records::value_type>(got.begin(), got.end()).size(), got.size());
        for (const auto& [folder, name, type] : got) {
            QVERIFY2(folder.starts_with('/'), folder.c_str());
            // Stored folders must be absolute and free of "/." and "//", which rules out ./, ..
            // and doubled separators left from the roots as typed.
            QVERIFY2(folder.find("/.") == std::string::npos && folder.find("//") == std::string::npos,
                     folder.c_str());
        }
        // Only for the tmpfs row: the file written inside the mount must be indexed, which shows
        // a/m was walked as a root of its own.
        if (QString(QTest::currentDataTag()).contains("another mount")) {
            const auto has = [&](const std::string& n) {
                return std::any_of(got.begin(), got.end(),
                                   [&](const auto& r) { return std::get<1>(r) == n; });
            };
            QVERIFY(has("mounted.txt"));
        }
    }
};

// Runs the slots under a QCoreApplication, with no GUI needed.
QTEST_GUILESS_MAIN(TestFaultsTools)
#include "test_faults_tools.moc"
