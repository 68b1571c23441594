// The freedesktop association store on temporary XDG folders, and the POSIX launcher starting a helper
// that writes down the arguments it was given.
#include <fcntl.h>
#include <unistd.h>

#include <QtTest>

#include "platform/AssociationStore.h"
#include "platform/Launcher.h"
#include "results/Opener.h"
#include "support/MemoryAssociationStore.h"
#include "support/OpenFakes.h"

using namespace trovander;
using trovander::testing::TempXdg;

// Registers OpenOutcome with Qt's meta-type system, so that selfStarting_data can declare a column
// of that type and QFETCH can read it back.
Q_DECLARE_METATYPE(trovander::OpenOutcome)

namespace {

// The key's default value as the lookup reads it; null when the key does not exist.
QByteArray valueOf(AssociationStore& store, const QByteArray& subKey) {
    // Zero until openKey fills it in. When the key cannot be opened, the function returns a null
    // QByteArray, which tells "no key" apart from a key whose value is empty.
    AssociationKey key = 0;
    if (store.openKey(subKey, &key) != kStatusSuccess) return {};
    // The fixed size is what makes longValues fail with a status: any value longer than this
    // buffer cannot be read in one call.
    char buffer[kAssociationBufferBytes];
    // In and out: the call reads it as the room in the buffer and sets it to the number of bytes
    // it wrote.
    std::uint32_t countBytes = sizeof buffer;
    const long status = store.readDefaultValue(key, buffer, &countBytes);
    // Closed before the status is looked at, so the key is released on the failing path too.
    store.closeKey(key);
    // A failed read turns into readable text such as "status 234", so a test compares a failure
    // with QCOMPARE as it would a command.
    if (status != kStatusSuccess) return QByteArray("status ") + QByteArray::number(qlonglong(status));
    // The byte count includes the terminating zero, so one byte is dropped. A value "ab" comes
    // back with countBytes 3 and yields the 2 bytes "ab".
    return QByteArray(buffer, countBytes - 1);
}

// Reads the type's open command the way the lookup does. "text/plain" becomes the subkey
// "text/plain\shell\open\command".
QByteArray commandOf(AssociationStore& store, const QByteArray& type) {
    return valueOf(store, type + "\\shell\\open\\command");
}

// How long a QTRY waits for a started helper to write down its arguments.
constexpr int kHelperWaitMs = 10000;

// Files given as "relative path\n--\ncontent", several joined by "\n==\n".
void writeFiles(TempXdg& xdg, const QByteArray& files) {
    // An empty row writes nothing at all. A row that names a single file has no "\n==\n" in it.
    if (files.isEmpty()) return;
    // Walks the entries one at a time. After the last one, end is files.size(), so start becomes
    // size + 4 and the loop ends.
    for (qsizetype start = 0; start < files.size();) {
        // An entry runs up to the next four-byte "\n==\n", or to the end of the text.
        qsizetype end = files.indexOf("\n==\n", start);
        if (end < 0) end = files.size();
        const QByteArray one = files.mid(start, end - start);
        // "config-home/mimeapps.list\n--\n[Default Applications]\n..." splits here. The part
        // before "\n--\n" is the path under the fixture's root, and the part after it (split + 4)
        // is the content.
        const qsizetype split = one.indexOf("\n--\n");
        xdg.write(xdg.root() + "/" + one.left(split), one.mid(split + 4));
        // Skips the four bytes of "\n==\n".
        start = end + 4;
    }
}

}  // namespace

// The freedesktop association store and the POSIX launcher, driven through the same calls the
// opener makes. Slots that change PATH restore it before their first check, so that a failed
// check, which returns early, cannot leave it changed.
class TestOpenXdg : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // Which type an extension's key names, from the globs files. "home" is the user's data home
    // and "dir" a system data folder.
    void extensionKey_data() {
        QTest::addColumn<QByteArray>("homeGlobs2");
        QTest::addColumn<QByteArray>("dirGlobs2");
        QTest::addColumn<QByteArray>("dirGlobs");  // the older file without weights
        QTest::addColumn<QByteArray>("asked");
        QTest::addColumn<QByteArray>("type");
        // A null value means the file is not written at all, or that no key is expected.
        // extensionKey tests isNull, so an empty-but-not-null value would still write a file.
        const QByteArray none;
        // "*.txt" with weight 50 names text/plain, so ".txt" gets text/plain as its key's value.
        QTest::newRow("glob") << none << QByteArray("50:text/plain:*.txt\n") << none << QByteArray(".txt")
                              << QByteArray("text/plain");
        // Globs match in any case unless they are marked otherwise, so ".TXT" finds "*.txt".
        QTest::newRow("any case") << none << QByteArray("50:text/plain:*.txt\n") << none << QByteArray(".TXT")
                                  << QByteArray("text/plain");
        // The ":cs" flag makes "*.C" match only an upper-case C, so ".c" finds nothing.
        QTest::newRow("case-sensitive glob, other case")
            << none << QByteArray("50:text/x-c++src:*.C:cs\n") << none << QByteArray(".c") << none;
        QTest::newRow("case-sensitive glob, its case")
            << none << QByteArray("50:text/x-c++src:*.C:cs\n") << none << QByteArray(".C")
            << QByteArray("text/x-c++src");
        // Both globs weigh 50 and both match ".C". The one spelt exactly as asked wins, so C++ is
        // chosen over C.
        QTest::newRow("exact spelling breaks a tie")
            << none << QByteArray("50:text/x-csrc:*.c\n50:text/x-c++src:*.C:cs\n") << none << QByteArray(".C")
            << QByteArray("text/x-c++src");
        // Weight decides before order: 60 beats both 40 lines, including the one written after it.
        QTest::newRow("higher weight")
            << none << QByteArray("40:a/low:*.dat\n60:a/high:*.dat\n40:a/later:*.dat\n") << none
            << QByteArray(".dat") << QByteArray("a/high");
        // The type comes back in the globs' own spelling, even though ".MIX" was asked in another
        // case.
        QTest::newRow("type spelt as the globs spell it")
            << none << QByteArray("50:Text/X-Mixed:*.mix\n") << none << QByteArray(".MIX")
            << QByteArray("Text/X-Mixed");
        // Only "*." followed by the extension itself counts. "*.tar.gz" ends in ".gz" but does not
        // give ".gz" a key.
        QTest::newRow("longer glob is not the extension")
            << none << QByteArray("50:application/x-compressed-tar:*.tar.gz\n") << none << QByteArray(".gz")
            << none;
        // Bracket patterns are not taken as plain extensions, even when one of them would match.
        QTest::newRow("wildcards are no extension")
            << none << QByteArray("50:a/b:*.[ch]\n") << none << QByteArray(".c") << none;
        // The older globs file has no weight column and may hold comment lines.
        QTest::newRow("older globs file") << none << none << QByteArray("# comment\ntext/plain:*.txt\n")
                                          << QByteArray(".txt") << QByteArray("text/plain");
        // The user's data home is read ahead of the system folders, so "a/home" wins at equal
        // weight.
        QTest::newRow("data home comes first")
            << QByteArray("50:a/home:*.x\n") << QByteArray("50:a/dir:*.x\n") << none << QByteArray(".x")
            << QByteArray("a/home");
        // "__NOGLOBS__" in the data home drops the system globs of that type, so ".txt" ends up
        // with no key.
        QTest::newRow("data home clears a type")
            << QByteArray("50:text/plain:__NOGLOBS__\n") << QByteArray("50:text/plain:*.txt\n") << none
            << QByteArray(".txt") << none;
        // A lone dot has no extension to match, even against a "*." glob.
        QTest::newRow("a dot alone") << none << QByteArray("50:a/b:*.\n") << none << QByteArray(".") << none;
        QTest::newRow("no glob") << none << QByteArray("50:text/plain:*.txt\n") << none << QByteArray(".md")
                                 << none;
    }
    // Writes only the globs files the row gives, then reads the asked key's default value, which
    // is the type.
    void extensionKey() {
        QFETCH(QByteArray, homeGlobs2);
        QFETCH(QByteArray, dirGlobs2);
        QFETCH(QByteArray, dirGlobs);
        QFETCH(QByteArray, asked);
        QFETCH(QByteArray, type);
        TempXdg xdg;
        if (!homeGlobs2.isNull()) xdg.write(xdg.dataHome() + "/mime/globs2", homeGlobs2);
        if (!dirGlobs2.isNull()) xdg.write(xdg.dataDir() + "/mime/globs2", dirGlobs2);
        if (!dirGlobs.isNull()) xdg.write(xdg.dataDir() + "/mime/globs", dirGlobs);
        const std::unique_ptr<AssociationStore> store = makeSystemAssociationStore();
        QCOMPARE(valueOf(*store, asked), type);
    }

    // Which application's command a type gets. Applications: editor (Exec "editor %U"), viewer, and
    // whatever a row adds; a null command is no key.
    void commandKey_data() {
        // Each row may write several files; writeFiles splits them.
        QTest::addColumn<QByteArray>(
            "files");  // path relative to the fixture, "\n--\n", content; "\n==\n" between
        QTest::addColumn<QByteArray>("desktop");
        QTest::addColumn<QByteArray>("asked");
        QTest::addColumn<QByteArray>("command");
        const QByteArray editor("editor \"%1\""), viewer("viewer \"%1\"");
        const QByteArray none;
        // For example, defaults("config-home/mimeapps.list", "text/plain=editor.desktop;") gives
        // "config-home/mimeapps.list\n--\n[Default Applications]\ntext/plain=editor.desktop;\n".
        auto defaults = [](const char* where, const char* line) {
            return QByteArray(where) + "\n--\n[Default Applications]\n" + line + "\n";
        };
        // editor's "editor %U" comes back as the command "editor \"%1\"".
        QTest::newRow("default in the user's list")
            << defaults("config-home/mimeapps.list", "text/plain=editor.desktop;") << none
            << QByteArray("text/plain") << editor;
        // The type is matched without regard to case, so "TEXT/Plain" finds the entry for
        // text/plain.
        QTest::newRow("type in another case")
            << defaults("config-home/mimeapps.list", "text/plain=editor.desktop;") << none
            << QByteArray("TEXT/Plain") << editor;
        // The user's list is read ahead of the one in the system data folder.
        QTest::newRow("user's list before the distribution's")
            << defaults("config-home/mimeapps.list", "text/plain=viewer.desktop;") + "\n==\n" +
                   defaults("data-dir/applications/mimeapps.list", "text/plain=editor.desktop;")
            << none << QByteArray("text/plain") << viewer;
        QTest::newRow("system list when the user has none")
            << defaults("config-dir/mimeapps.list", "text/plain=viewer.desktop;") << none
            << QByteArray("text/plain") << viewer;
        // With XDG_CURRENT_DESKTOP set to "X-Test", the list named "x-test-mimeapps.list" is read
        // before the plain mimeapps.list.
        QTest::newRow("desktop-specific list first")
            << defaults("config-home/mimeapps.list", "text/plain=editor.desktop;") + "\n==\n" +
                   defaults("config-home/x-test-mimeapps.list", "text/plain=viewer.desktop;")
            << QByteArray("X-Test") << QByteArray("text/plain") << viewer;
        // gone.desktop is not installed, so the next name on the same line is used.
        QTest::newRow("uninstalled default skipped")
            << defaults("config-home/mimeapps.list", "text/plain=gone.desktop;viewer.desktop;") << none
            << QByteArray("text/plain") << viewer;
        QTest::newRow("hidden entry is not installed")
            << defaults("config-home/mimeapps.list", "text/plain=hidden.desktop;viewer.desktop;") << none
            << QByteArray("text/plain") << viewer;
        // TryExec names a program that is not on PATH, so the entry counts as not installed. No
        // other entry is listed, so there is no command.
        QTest::newRow("missing TryExec is not installed")
            << defaults("config-home/mimeapps.list", "text/plain=tryexec.desktop;") << none
            << QByteArray("text/plain") << none;
        // An application from [Added Associations] is used when there is no default.
        QTest::newRow("added association")
            << QByteArray("config-home/mimeapps.list\n--\n[Added Associations]\ntext/plain=viewer.desktop;\n")
            << none << QByteArray("text/plain") << viewer;
        // In mimeinfo.cache, the first application listed for the type is taken.
        QTest::newRow("cache") << QByteArray(
                                      "data-dir/applications/mimeinfo.cache\n--\n[MIME Cache]\n"
                                      "text/plain=editor.desktop;viewer.desktop;\n")
                               << none << QByteArray("text/plain") << editor;
        // An application that the user's list removes is skipped even when the cache lists it
        // first.
        QTest::newRow("removed association not taken from the cache")
            << QByteArray(
                   "config-home/mimeapps.list\n--\n[Removed Associations]\ntext/plain=editor.desktop;\n"
                   "\n==\ndata-dir/applications/mimeinfo.cache\n--\n[MIME Cache]\n"
                   "text/plain=editor.desktop;viewer.desktop;\n")
            << none << QByteArray("text/plain") << viewer;
        // text/x-csrc has no application of its own; the subclasses file makes text/plain its
        // parent, and the parent's application is used.
        QTest::newRow("parent type's application")
            << defaults("config-home/mimeapps.list", "text/plain=editor.desktop;") + "\n==\n" +
                   "data-dir/mime/subclasses\n--\ntext/x-csrc text/plain\n"
            << none << QByteArray("text/x-csrc") << editor;
        // A type's own application comes ahead of its parent's.
        QTest::newRow("own application before the parent's")
            << defaults("config-home/mimeapps.list",
                        "text/plain=editor.desktop;\ntext/x-csrc=viewer.desktop;") +
                   "\n==\n" + "data-dir/mime/subclasses\n--\ntext/x-csrc text/plain\n"
            << none << QByteArray("text/x-csrc") << viewer;
        // The id "vendor-tool.desktop" finds applications/vendor/tool.desktop, which commandKey
        // writes below.
        QTest::newRow("vendor prefix as a folder")
            << defaults("config-home/mimeapps.list", "text/plain=vendor-tool.desktop;") << none
            << QByteArray("text/plain") << QByteArray("tool \"%1\"");
        // With no list and no cache, nothing names an application.
        QTest::newRow("no application") << QByteArray() << none << QByteArray("text/plain") << none;
        // An empty type must not match a line whose type field is empty.
        QTest::newRow("empty type") << defaults("config-home/mimeapps.list", "=editor.desktop;") << none
                                    << QByteArray("") << none;
    }
    void commandKey() {
        QFETCH(QByteArray, files);
        QFETCH(QByteArray, desktop);
        QFETCH(QByteArray, asked);
        QFETCH(QByteArray, command);
        TempXdg xdg;
        // Installed in every row. Rows point at these by desktop id, and some rows name ids that
        // are never installed.
        xdg.addApplication("editor.desktop", "editor %U");
        xdg.addApplication("viewer.desktop", "viewer %f");
        // Hidden=true makes the entry count as not installed.
        xdg.addApplication("hidden.desktop", "hidden %f", "Hidden=true\n");
        // The TryExec program is on no PATH folder.
        xdg.addApplication("tryexec.desktop", "tryexec %f", "TryExec=no-such-program-here\n");
        // Written directly, not through addApplication, so that the entry lands in a subfolder.
        xdg.write(xdg.dataDir() + "/applications/vendor/tool.desktop", "[Desktop Entry]\nExec=tool %u\n");
        writeFiles(xdg, files);
        // Only set when the row names a desktop; the other rows leave it as the fixture has it.
        if (!desktop.isEmpty()) qputenv("XDG_CURRENT_DESKTOP", desktop);
        const std::unique_ptr<AssociationStore> store = makeSystemAssociationStore();
        QCOMPARE(commandOf(*store, asked), command);
    }

    // Exec lines as the command key gives them.
    void execLine_data() {
        // How an Exec line is turned into the command template.
        QTest::addColumn<QByteArray>("exec");  // as written in the desktop file
        QTest::addColumn<QByteArray>("command");
        // Each file or URL code, single or list, becomes one quoted "%1".
        QTest::newRow("%f") << QByteArray("editor %f") << QByteArray("editor \"%1\"");
        QTest::newRow("%F") << QByteArray("editor %F") << QByteArray("editor \"%1\"");
        QTest::newRow("%u") << QByteArray("editor %u") << QByteArray("editor \"%1\"");
        QTest::newRow("%U") << QByteArray("editor --new %U") << QByteArray("editor --new \"%1\"");
        // %i becomes "--icon" and the Icon value, %c becomes the Name quoted with its percent sign
        // doubled ("Ed 100%%"), and %k becomes the desktop file's path, which execLine puts in
        // place of ENTRY.
        QTest::newRow("%i %c %k expanded") << QByteArray("editor %i %c %k %U")
                                           << QByteArray("editor --icon ed-icon \"Ed 100%%\" ENTRY \"%1\"");
        // Deprecated codes leave nothing behind, not even an empty argument.
        QTest::newRow("deprecated codes dropped")
            << QByteArray("editor %d %D %n %N %v %m %f") << QByteArray("editor \"%1\"");
        // The file's code must be a whole argument: inside one, it may be code to the program.
        QTest::newRow("inside an argument: passed over") << QByteArray("editor --file=%f") << QByteArray();
        // The template spells a literal percent sign doubled, so "%%1" can never become the path.
        QTest::newRow("percent sign") << QByteArray("printf 100%% %f") << QByteArray("printf 100%% \"%1\"");
        QTest::newRow("percent sign and 1") << QByteArray("printf %%1 %f") << QByteArray("printf %%1 \"%1\"");
        // A field code inside a shell script is rewritten to the script's "${1}". The path is
        // appended after an added $0 of "sh", so the shell never reads the file name as code.
        QTest::newRow("shell script")
            << QByteArray("sh -c \"editor %f\"") << QByteArray("sh -c \"editor \\\"\\${1}\\\"\" sh \"%1\"");
        // Inside $(...) the path would be read by the shell again, so the entry gives no command.
        QTest::newRow("shell script that cannot be made safe")
            << QByteArray("sh -c \"editor $(basename %f)\"") << QByteArray();
        // A quoted program path with spaces stays quoted as a single word.
        QTest::newRow("quoted program")
            << QByteArray("\"/opt/My Editor/ed\" %U") << QByteArray("\"/opt/My Editor/ed\" \"%1\"");
        // The desktop-file escape "\s" is a space, so it separates arguments.
        QTest::newRow("string escapes")
            << QByteArray("editor\\s--new %f") << QByteArray("editor --new \"%1\"");
        // Four backslashes in the Exec value stand for one literal backslash. The template, in
        // double quotes, spells it as two.
        QTest::newRow("escaped backslash in quotes")
            << QByteArray("ed \"a\\\\\\\\b\" %f") << QByteArray("ed \"a\\\\b\" \"%1\"");
        // The escaped dollar stays escaped in the template, so "$HOME" is not expanded.
        QTest::newRow("escaped dollar in quotes")
            << QByteArray("sh -c \"echo \\\\$HOME\" %f") << QByteArray("sh -c \"echo \\$HOME\" \"%1\"");
        // With no field code there is no place for the file, and the line is kept as it is.
        QTest::newRow("no field code") << QByteArray("viewer") << QByteArray("viewer");
        // An unclosed quote makes the whole entry give no command.
        QTest::newRow("quote left open") << QByteArray("editor \"%f") << QByteArray();
        QTest::newRow("no Exec") << QByteArray("") << QByteArray();
    }
    void execLine() {
        QFETCH(QByteArray, exec);
        QFETCH(QByteArray, command);
        TempXdg xdg;
        // Name and Icon are given so that %c and %i have something to expand to.
        xdg.addApplication("app.desktop", exec, "Name=Ed 100%\nIcon=ed-icon\n");
        xdg.write(xdg.configHome() + "/mimeapps.list", "[Default Applications]\ntext/plain=app.desktop\n");
        const std::unique_ptr<AssociationStore> store = makeSystemAssociationStore();
        // The expected text names the desktop file's own path, which is only known once the
        // fixture exists.
        command.replace("ENTRY", xdg.dataDir() + "/applications/app.desktop");
        QCOMPARE(commandOf(*store, "text/plain"), command);
    }

    // A program that needs a terminal is started in one, or not offered where there is none.
    void terminalApplications_data() {
        // A recorder of this name is made in the fixture's bin folder, which becomes the only PATH
        // folder.
        QTest::addColumn<QByteArray>("terminal");  // a program in the only PATH folder; empty: none
        QTest::addColumn<QByteArray>("command");
        // Terminal=true wraps the command as "<terminal> -e <command>", with the first terminal
        // found on PATH.
        QTest::newRow("Debian's terminal")
            << QByteArray("x-terminal-emulator") << QByteArray("x-terminal-emulator -e editor \"%1\"");
        QTest::newRow("xterm") << QByteArray("xterm") << QByteArray("xterm -e editor \"%1\"");
        // With no terminal on PATH, the entry that needs one is passed over, and viewer, the next
        // default, is used.
        QTest::newRow("no terminal: next application") << QByteArray() << QByteArray("viewer \"%1\"");
    }
    void terminalApplications() {
        QFETCH(QByteArray, terminal);
        QFETCH(QByteArray, command);
        TempXdg xdg;
        if (!terminal.isEmpty()) xdg.recorder(terminal);
        xdg.addApplication("editor.desktop", "editor %F", "Terminal=true\n");
        xdg.addApplication("viewer.desktop", "viewer %f", "Terminal=false\n");
        xdg.write(xdg.configHome() + "/mimeapps.list",
                  "[Default Applications]\ntext/plain=editor.desktop;viewer.desktop;\n");
        // PATH is narrowed to the fixture's bin folder so that only the terminals a row makes can
        // be found.
        const QByteArray savedPath = qgetenv("PATH");
        qputenv("PATH", xdg.root() + "/bin");
        const std::unique_ptr<AssociationStore> store = makeSystemAssociationStore();
        const QByteArray found = commandOf(*store, "text/plain");
        // Put back before QCOMPARE, because a failed compare returns from the slot at once.
        qputenv("PATH", savedPath);
        QCOMPARE(found, command);
    }

    // A command of 212 bytes ("editor ", 200 x's and " \"%1\"") does not fit the fixed buffer that
    // valueOf reads with.
    void longValues() {
        TempXdg xdg;
        const QByteArray longCommand = "editor " + QByteArray(200, 'x') + " \"%1\"";
        xdg.addApplication("long.desktop", "editor " + QByteArray(200, 'x') + " %f");
        xdg.write(xdg.configHome() + "/mimeapps.list", "[Default Applications]\ntext/plain=long.desktop\n");
        const std::unique_ptr<AssociationStore> store = makeSystemAssociationStore();
        // A small buffer is told the size it needs; the lookup asks again with it.
        QCOMPARE(commandOf(*store, "text/plain"), QByteArray("status 234"));
        // Gives ".txt" the type text/plain, so GetOpenCommand can reach the long command from the
        // extension.
        xdg.write(xdg.dataDir() + "/mime/globs2", "50:text/plain:*.txt\n");
        // GetOpenCommand gets the whole command through the store, where the single fixed-size
        // read in valueOf failed.
        QCOMPARE(GetOpenCommand(*store, ".txt", {}), longCommand);
    }

    // Exec lines through the real store and launcher to the exact argument vector that would be executed.
    // REC is the recorder's path, PATH the file's, ENTRY the desktop file's. Rows whose entry cannot be
    // made safe get the next application, FALLBACK.
    void execArguments_data() {
        // The exact argument vector, so any quoting or splitting mistake shows up as a difference.
        QTest::addColumn<QByteArray>("exec");
        QTest::addColumn<QList<QByteArray>>("expected");
        using L = QList<QByteArray>;
        // What fallback.desktop, the second default, is started with when app.desktop gives no
        // command.
        const L fallback{"REC", "--fallback", "PATH"};
        QTest::newRow("%f") << QByteArray("REC %f") << L{"REC", "PATH"};
        QTest::newRow("%F") << QByteArray("REC %F") << L{"REC", "PATH"};
        QTest::newRow("%u") << QByteArray("REC %u") << L{"REC", "PATH"};
        QTest::newRow("%U") << QByteArray("REC --new-window %U") << L{"REC", "--new-window", "PATH"};
        // %c expands to the Name as one argument with its quotes and percent sign untouched, and
        // %i becomes the two arguments "--icon" and "rec-icon".
        QTest::newRow("caption, list, icon")
            << QByteArray("REC -caption %c %U %i")
            << L{"REC", "-caption", "My \"Rec\" 100%", "PATH", "--icon", "rec-icon"};
        QTest::newRow("%k") << QByteArray("REC --desktop %k %f") << L{"REC", "--desktop", "ENTRY", "PATH"};
        // A doubled percent sign is one literal percent sign; it is never read again as a code.
        QTest::newRow("%%1 is a literal %1") << QByteArray("REC %%1 %f") << L{"REC", "%1", "PATH"};
        QTest::newRow("100%%") << QByteArray("REC 100%% %f") << L{"REC", "100%", "PATH"};
        QTest::newRow("deprecated codes") << QByteArray("REC %d %D %n %N %v %m %f") << L{"REC", "PATH"};
        // The path glued to other text in one argument is refused, so the fallback application
        // starts.
        QTest::newRow("inside an argument: passed over") << QByteArray("REC --file=%f") << fallback;
        // Inside quotes, %c still expands within its argument, and a quoted "%f" that stands alone
        // is still the whole path.
        QTest::newRow("field code inside quotes")
            << QByteArray("REC \"--name=%c\" \"%f\"") << L{"REC", "--name=My \"Rec\" 100%", "PATH"};
        // Backslashes before $, " and ` within quotes leave the characters themselves, so nothing
        // in the argument is expanded.
        QTest::newRow("escapes in quotes")
            << QByteArray("REC \"\\\\$HOME \\\\\" \\\\`x\\\\`\" %f") << L{"REC", "$HOME \" `x`", "PATH"};
        QTest::newRow("string escape") << QByteArray("REC\\s-n %f") << L{"REC", "-n", "PATH"};
        QTest::newRow("long line") << QByteArray("REC " + QByteArray(300, 'x') + " %f")
                                   << L{"REC", QByteArray(300, 'x'), "PATH"};
        // The script gets "${1}" in place of %f, then $0 "sh", then the path as $1, so the shell
        // quotes the path itself.
        QTest::newRow("sh -c") << QByteArray("sh -c \"REC %f\"")
                               << L{"sh", "-c", "REC \"${1}\"", "sh", "PATH"};
        // A $0 the entry already gives is kept, and the path follows it.
        QTest::newRow("sh -c, its own $0")
            << QByteArray("sh -c \"REC %f\" name") << L{"sh", "-c", "REC \"${1}\"", "name", "PATH"};
        // A field code already in the script's double quotes gets no second pair.
        QTest::newRow("sh -c, in the script's double quotes")
            << QByteArray("sh -c \"REC \\\\\"%f\\\\\"\"") << L{"sh", "-c", "REC \"${1}\"", "sh", "PATH"};
        // Inside the script's single quotes, the quote is closed around "${1}" and opened again
        // afterwards: REC ''"${1}"''.
        QTest::newRow("sh -c, in the script's single quotes")
            << QByteArray("sh -c \"REC '%f'\"") << L{"sh", "-c", "REC ''\"${1}\"''", "sh", "PATH"};
        // Two codes in one script become "${1}" and "${2}" in order; $0 is the shell's base name,
        // "bash".
        QTest::newRow("bash -lc, caption too")
            << QByteArray("/bin/bash -lc \"REC %c %f\"")
            << L{"/bin/bash", "-lc", "REC \"${1}\" \"${2}\"", "bash", "My \"Rec\" 100%", "PATH"};
        // A leading env with assignments is looked through to the shell behind it.
        QTest::newRow("env sh -c") << QByteArray("env A=1 sh -c \"REC %f\"")
                                   << L{"env", "A=1", "sh", "-c", "REC \"${1}\"", "sh", "PATH"};
        // In a script, the doubled percent sign is one literal percent sign.
        QTest::newRow("percent in a script") << QByteArray("sh -c \"printf 100%%; REC %f\"")
                                             << L{"sh", "-c", "printf 100%; REC \"${1}\"", "sh", "PATH"};
        // A script that already takes its file as "$1", with the path as its own argument, is left
        // alone.
        QTest::newRow("safe form kept")
            << QByteArray("sh -c 'REC \"$1\"' sh %f") << L{"sh", "-c", "REC \"$1\"", "sh", "PATH"};
        // The remaining rows hand the path to a second reading (command substitution, eval, a
        // nested shell or another interpreter) or leave a quote open. Each is refused, and the
        // fallback application starts instead.
        QTest::newRow("in $(...): passed over") << QByteArray("sh -c \"REC $(basename %f)\"") << fallback;
        QTest::newRow("in backticks: passed over") << QByteArray("sh -c \"REC `echo %f`\"") << fallback;
        QTest::newRow("eval: passed over") << QByteArray("sh -c \"eval REC %f\"") << fallback;
        QTest::newRow("shell in a shell: passed over")
            << QByteArray("sh -c \"bash -c 'REC %f'\"") << fallback;
        QTest::newRow("python -c: passed over") << QByteArray("python3 -c \"print('%f')\"") << fallback;
        QTest::newRow("env -S: passed over") << QByteArray("env -S \"REC %f\"") << fallback;
        QTest::newRow("quote left open: passed over") << QByteArray("REC \"%f") << fallback;
    }
    void execArguments() {
        QFETCH(QByteArray, exec);
        QFETCH(QList<QByteArray>, expected);
        TempXdg xdg;
        // The recorder's path goes into the Exec line in place of REC, so the expected vectors
        // need the same substitution.
        const QByteArray helper = xdg.recorder();
        xdg.write(xdg.dataHome() + "/mime/globs2", "50:application/x-trovander-test:*.tvt\n");
        exec.replace("REC", helper);
        xdg.addApplication("app.desktop", exec, "Name=My \"Rec\" 100%\nIcon=rec-icon\n");
        xdg.addApplication("fallback.desktop", helper + " --fallback %f");
        xdg.write(xdg.configHome() + "/mimeapps.list",
                  "[Default Applications]\napplication/x-trovander-test=app.desktop;fallback.desktop;\n");
        const QByteArray path = xdg.root() + "/a file.tvt";
        xdg.write(path, "x");
        const std::unique_ptr<AssociationStore> store = makeSystemAssociationStore();
        QList<QByteArray> started;
        // The start function records the argument vector and reports success, so nothing is
        // actually run.
        const std::unique_ptr<Launcher> launcher =
            makeSystemLauncher(*store, [&](const QByteArray&, const QList<QByteArray>& arguments, QString*) {
                started = arguments;
                return true;
            });
        QCOMPARE(
            openResult(SelectedRow{"a file.tvt", xdg.root(), SelectedRow::Kind::File}, *store, *launcher, {}),
            OpenOutcome::CommandStarted);
        // The placeholders are swapped only now, because the paths exist only once the fixture
        // does.
        for (QByteArray& argument : expected) {
            argument.replace("REC", helper);
            argument.replace("ENTRY", xdg.dataDir() + "/applications/app.desktop");
            argument.replace("PATH", path);
        }
        QCOMPARE(started, expected);
    }

    // Hostile names through entries that hand the file to the program whole (a list code too) or to a
    // shell, really started: the recorder gets the path as its one argument and nothing the name spells runs.
    void hostileNamesReachTheProgramWhole_data() {
        QTest::addColumn<QByteArray>("exec");
        QTest::addColumn<QByteArray>("name");
        // Names that a shell would read as command substitution, a separator, a newline, quotes,
        // an option, bytes that are not UTF-8, or expansions.
        const QList<QByteArray> names{"$(touch PWNED).tvt",   "`touch PWNED`.tvt",
                                      "a;touch PWNED;b.tvt",  "a\ntouch PWNED\n.tvt",
                                      "it's \"q\" 'x.tvt",    "-rf --x.tvt",
                                      "caf\xe9 \xff\xfe.tvt", "${IFS}$HOME|touch PWNED&.tvt"};
        // The file handed over by list codes, in a double-quoted shell script, in single quotes,
        // and in escaped double quotes to bash.
        const QList<QByteArray> execs{"REC %U", "REC %F", "sh -c \"REC %f\"", "sh -c \"REC '%f'\"",
                                      "bash -c \"REC \\\\\"%f\\\\\"\""};
        // Every exec with every name: 5 × 8 = 40 rows.
        for (const QByteArray& exec : execs)
            for (const QByteArray& name : names)
                QTest::newRow(
                    QByteArray(exec + " | " + name).toPercentEncoding(" $`;'\"|&-{}()|").constData())
                    << exec << name;
    }
    void hostileNamesReachTheProgramWhole() {
        QFETCH(QByteArray, exec);
        QFETCH(QByteArray, name);
        TempXdg xdg;
        const QByteArray helper = xdg.recorder();
        xdg.write(xdg.dataHome() + "/mime/globs2", "50:application/x-trovander-test:*.tvt\n");
        // replace changes exec in place, and that text is what the entry holds.
        xdg.addApplication("app.desktop", exec.replace("REC", helper));
        xdg.write(xdg.configHome() + "/mimeapps.list",
                  "[Default Applications]\napplication/x-trovander-test=app.desktop;\n");
        const QByteArray folder = xdg.root() + "/files";
        // Writing "keep" through the fixture creates the folder, so the raw open below only needs
        // to create the file.
        xdg.write(folder + "/keep", "");
        const QByteArray path = folder + "/" + name;
        // The name is made by its bytes, because a newline or a name that is not UTF-8 would not
        // survive a QString path.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        QVERIFY(fd >= 0);
        ::close(fd);
        const std::unique_ptr<AssociationStore> store = makeSystemAssociationStore();
        const std::unique_ptr<Launcher> launcher = makeSystemLauncher(*store);
        QStringList shown;
        QCOMPARE(openResult(SelectedRow{name, folder, SelectedRow::Kind::File}, *store, *launcher,
                            [&](const QString& text) { shown << text; }),
                 OpenOutcome::CommandStarted);
        // The program really runs here and writes down what it got, so the test waits for it.
        QTRY_VERIFY_WITH_TIMEOUT(xdg.recorded().has_value(), kHelperWaitMs);
        QCOMPARE(*xdg.recorded(), QList<QByteArray>{path});
        // "touch PWNED" would create the file in the working directory of whatever runs it. The
        // three places checked are the file's folder, the fixture root and the test's own working
        // directory.
        QVERIFY(!QFile::exists(QFile::decodeName(folder + "/PWNED")));
        QVERIFY(!QFile::exists(QFile::decodeName(xdg.root() + "/PWNED")));
        QVERIFY(!QFile::exists(QStringLiteral("PWNED")));
        // No box was shown: the open went through without a message.
        QCOMPARE(shown, QStringList());
    }

    // A command template from elsewhere (not a desktop entry) that passes "%1" to a shell is made safe
    // by the launcher itself, or refused.
    void launcherGuardsShellScripts() {
        TempXdg xdg;
        const QByteArray helper = xdg.recorder();
        // The path holds both $(...) and backticks, so any second shell reading would create
        // PWNED.
        const QByteArray path = xdg.root() + "/$(touch PWNED) `touch PWNED`.txt";
        const std::unique_ptr<AssociationStore> store = makeSystemAssociationStore();
        const std::unique_ptr<Launcher> launcher = makeSystemLauncher(*store);
        QString error;
        // "%1" inside $(...) in the script cannot be made safe, so the launcher refuses it and
        // sets an error.
        QVERIFY(!launcher->startCommand("sh -c \"" + helper + " $(echo %1)\"", path,
                                        WindowStyle::MinimizedFocus, &error));
        QVERIFY(!error.isEmpty());
        // A plain "%1" in the script is rewritten by the launcher, and the helper gets the whole
        // path.
        QVERIFY2(
            launcher->startCommand("sh -c \"" + helper + " %1\"", path, WindowStyle::MinimizedFocus, &error),
            qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(xdg.recorded().has_value(), kHelperWaitMs);
        QCOMPARE(*xdg.recorded(), QList<QByteArray>{path});
        QVERIFY(!QFile::exists(QFile::decodeName(xdg.root() + "/PWNED")));
    }

    // Where the extension names nothing, the content type does, as QMimeDatabase reads the file.
    void contentTypeFallback_data() {
        // The type is read from the file's content when its name gives none.
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("type");
        QTest::newRow("shell script, no extension")
            << QByteArray("build") << QByteArray("#!/bin/sh\necho hi\n")
            << QByteArray("application/x-shellscript");
        QTest::newRow("PDF, unknown extension")
            << QByteArray("paper.qqq") << QByteArray("%PDF-1.4\n%\xe2\xe3\n")
            << QByteArray("application/pdf");
        // Only the content decides here, so a name that is not UTF-8 still gets the shell script
        // type.
        QTest::newRow("not UTF-8 name")
            << QByteArray("\xff\xfe") << QByteArray("#!/bin/sh\n") << QByteArray("application/x-shellscript");
        // A null content means the file is never written, and a missing file has no type.
        QTest::newRow("gone") << QByteArray("nothing") << QByteArray() << QByteArray();
    }
    void contentTypeFallback() {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, type);
        TempXdg xdg;
        // The machine's shared-mime-info database; the fixture puts it back afterwards.
        qunsetenv("XDG_DATA_DIRS");
        const QByteArray path = xdg.root() + "/" + name;
        // Only the null content of the "gone" row skips the file.
        if (!content.isNull()) {
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            QVERIFY(fd >= 0);
            // A short write would leave the magic bytes incomplete, so the byte count is checked.
            QCOMPARE(::write(fd, content.constData(), size_t(content.size())), ssize_t(content.size()));
            ::close(fd);
        }
        const std::unique_ptr<AssociationStore> store = makeSystemAssociationStore();
        QCOMPARE(store->contentType(path), type);
    }

    // Shell-like splitting of a command line into arguments, without any expansion.
    void splitCommandLine_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QList<QByteArray>>("arguments");
        using L = QList<QByteArray>;
        // Runs of spaces and tabs separate arguments, and "%1" is ordinary text.
        QTest::newRow("plain") << QByteArray("editor  -n\t%1") << true << L{"editor", "-n", "%1"};
        QTest::newRow("double quotes")
            << QByteArray("\"/opt/My Ed/ed\" \"%1\"") << true << L{"/opt/My Ed/ed", "%1"};
        // Inside double quotes, a backslash escapes only ", `, $ and itself; "\n" stays as its two
        // characters.
        QTest::newRow("escapes in double quotes")
            << QByteArray("\"a\\\"b\\`c\\$d\\\\e\\nf\"") << true << L{"a\"b`c$d\\e\\nf"};
        // Inside single quotes, everything is literal, backslashes included.
        QTest::newRow("single quotes literal") << QByteArray("'a \"b\" \\c'") << true << L{"a \"b\" \\c"};
        QTest::newRow("backslash outside quotes") << QByteArray("a\\ b") << true << L{"a b"};
        // Quoted and unquoted pieces with no space between them join into one argument.
        QTest::newRow("joined pieces") << QByteArray("--file=\"%1\"x") << true << L{"--file=%1x"};
        // "" is an argument of its own, even though it is empty.
        QTest::newRow("empty argument") << QByteArray("a \"\" b") << true << L{"a", "", "b"};
        // A blank line is valid and gives no arguments.
        QTest::newRow("blank line") << QByteArray("   ") << true << L{};
        // An unclosed quote of either kind makes the whole line invalid (nullopt).
        QTest::newRow("double quote left open") << QByteArray("a \"b") << false << L{};
        QTest::newRow("single quote left open") << QByteArray("a 'b") << false << L{};
    }
    void splitCommandLine() {
        QFETCH(QByteArray, line);
        QFETCH(bool, valid);
        QFETCH(QList<QByteArray>, arguments);
        const std::optional<QList<QByteArray>> split = trovander::splitCommandLine(line);
        QCOMPARE(split.has_value(), valid);
        if (valid) QCOMPARE(*split, arguments);
    }

    // quoteArgument and splitCommandLine must round-trip: every awkward argument, quoted alone,
    // splits back into exactly that one argument.
    void quotedArgumentsSplitBack() {
        const QList<QByteArray> awkward{"plain",       "",    "two words",   "it's",      "say \"hi\"",
                                        "$(rm -rf x)", "`x`", "back\\slash", "tab\there", "line\nbreak",
                                        "caf\xe9",     "%1",  "a;b|c&d"};
        for (const QByteArray& argument : awkward) {
            const std::optional<QList<QByteArray>> split =
                trovander::splitCommandLine(quoteArgument(argument));
            QVERIFY(split.has_value());
            QCOMPARE(*split, QList<QByteArray>{argument});
        }
    }

    // The real launcher: the helper gets exactly the arguments the template names, with the path in place.
    void startCommand_data() {
        // The real launcher with the recorder as the program; the recorder writes down its argv.
        QTest::addColumn<QByteArray>("commandTail");  // after the helper's own path
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QList<QByteArray>>("expected");  // "PATH" stands for the full path
        using L = QList<QByteArray>;
        // If the path were ever given to a shell, "touch pwned" would leave a file at the root.
        const QByteArray tricky("it's a \"name\" $(touch pwned) `touch pwned`;|&.txt");
        QTest::newRow("quoted %1, tricky name") << QByteArray(" \"%1\"") << tricky << L{"PATH"};
        // Quoted or bare, "%1" yields the path as exactly one argument.
        QTest::newRow("bare %1, tricky name") << QByteArray(" %1") << tricky << L{"PATH"};
        // Each "%1" gets the path.
        QTest::newRow("two %1") << QByteArray(" \"%1\" --again \"%1\"") << QByteArray("a b.txt")
                                << L{"PATH", "--again", "PATH"};
        // The path is put in place once and its own "%1" is not read again, so the recorder gets
        // the name unchanged.
        QTest::newRow("name holding %1") << QByteArray(" \"%1\"") << QByteArray("%1 and %2.txt") << L{"PATH"};
        QTest::newRow("not UTF-8") << QByteArray(" \"%1\"") << QByteArray("caf\xe9 \xff.txt") << L{"PATH"};
        // Placeholders other than "%1" pass through as literal arguments.
        QTest::newRow("other placeholders stay")
            << QByteArray(" \"%1\" %* %2") << QByteArray("a.txt") << L{"PATH", "%*", "%2"};
    }
    void startCommand() {
        QFETCH(QByteArray, commandTail);
        QFETCH(QByteArray, name);
        QFETCH(QList<QByteArray>, expected);
        TempXdg xdg;
        const QByteArray helper = xdg.recorder();
        const QByteArray path = xdg.root() + "/" + name;
        const std::unique_ptr<AssociationStore> store = makeSystemAssociationStore();
        const std::unique_ptr<Launcher> launcher = makeSystemLauncher(*store);
        QString error;
        // The helper's path is quoted so that it stays one word whatever characters it holds.
        QVERIFY2(launcher->startCommand(quoteArgument(helper) + commandTail, path,
                                        WindowStyle::MinimizedFocus, &error),
                 qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(xdg.recorded().has_value(), kHelperWaitMs);
        for (QByteArray& argument : expected) argument.replace("PATH", path);
        QCOMPARE(*xdg.recorded(), expected);
        QVERIFY(!QFile::exists(QFile::decodeName(xdg.root() + "/pwned")));
    }

    // A typed command runs as given: the path goes into each place and nowhere else; no argument is split,
    // unquoted or read for "%" codes again.
    void launchCommandPlaces_data() {
        // A typed command is arguments plus places. Each place is the index of a whole argument
        // that the path replaces.
        QTest::addColumn<QList<QByteArray>>("arguments");
        QTest::addColumn<QList<int>>("places");           // whole arguments
        QTest::addColumn<QList<QByteArray>>("expected");  // "PATH" stands for the path
        using L = QList<QByteArray>;
        QTest::newRow("one place") << L{"sh", "--", ""} << QList<int>{2} << L{"sh", "--", "PATH"};
        QTest::newRow("two places") << L{"sh", "", "--again", ""} << QList<int>{1, 3}
                                    << L{"sh", "PATH", "--again", "PATH"};
        // Only index 5 is a place. Every "%1" in the other arguments stays as it is written.
        QTest::newRow("%1 text that is no place stays")
            << L{"sh", "%1", "x%1y", "%%", "\"%1\"", ""} << QList<int>{5}
            << L{"sh", "%1", "x%1y", "%%", "\"%1\"", "PATH"};
        // The text at a place is dropped, not merged with the path.
        QTest::newRow("a place's own text goes") << L{"sh", "old"} << QList<int>{1} << L{"sh", "PATH"};
        QTest::newRow("a script's parameter") << L{"sh", "-c", "printf %s \"$1\"", "sh", ""} << QList<int>{4}
                                              << L{"sh", "-c", "printf %s \"$1\"", "sh", "PATH"};
        // With no place, the path is not appended anywhere.
        QTest::newRow("no place") << L{"sh", "-c", "exit 0"} << QList<int>{} << L{"sh", "-c", "exit 0"};
    }
    void launchCommandPlaces() {
        QFETCH(QList<QByteArray>, arguments);
        QFETCH(QList<int>, places);
        QFETCH(QList<QByteArray>, expected);
        LaunchCommand command;
        command.arguments = arguments;
        for (const int place : places) command.places.append(LaunchCommand::Place{place});
        // The path holds an option, shell syntax, quotes, "%1", "%%", a newline and bytes that are
        // not UTF-8. It must reach its place byte for byte.
        const QByteArray path("-rf $(touch pwned) `touch pwned` \"q\" 'q' %1 %%\nline caf\xe9 \xff");
        const std::unique_ptr<AssociationStore> store = makeSystemAssociationStore();
        QList<QByteArray> started;
        // The start function records argv and reports success; nothing runs.
        const std::unique_ptr<Launcher> launcher =
            makeSystemLauncher(*store, [&](const QByteArray&, const QList<QByteArray>& argv, QString*) {
                started = argv;
                return true;
            });
        QString error;
        QVERIFY2(launcher->startCommand(command, path, WindowStyle::MinimizedFocus, &error),
                 qPrintable(error));
        // Only arguments that are exactly "PATH" are swapped, matching a place's whole-argument
        // replacement.
        for (QByteArray& argument : expected)
            if (argument == "PATH") argument = path;
        QCOMPARE(started, expected);
    }

    // The self-starting command starts the path itself; with anything more it goes through "%1".
    void selfStarting_data() {
        // The .app file is the recorder itself, so what it records shows how it was started.
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QList<QByteArray>>("expected");
        QTest::addColumn<OpenOutcome>("outcome");
        // The exact command constant starts the file as the program, with no arguments, and
        // reports ProgramStarted.
        QTest::newRow("the seven characters")
            << QByteArray(kSelfStartingCommand) << QList<QByteArray>{} << OpenOutcome::ProgramStarted;
        // Any difference, even a trailing space, goes through the template. "%1" is the program
        // and "%*" passes through, so the recorder gets "%*" and the outcome is CommandStarted.
        QTest::newRow("and a space") << QByteArray("\"%1\" %* ") << QList<QByteArray>{"%*"}
                                     << OpenOutcome::CommandStarted;
    }
    void selfStarting() {
        QFETCH(QByteArray, command);
        QFETCH(QList<QByteArray>, expected);
        QFETCH(OpenOutcome, outcome);
        TempXdg xdg;
        // The recorder's file name has a space and ends in ".app", so the in-memory store's ".app"
        // entry applies to it.
        const QByteArray helper = xdg.recorder("tool with space.app");
        // The lookup is the in-memory one here: no desktop entry spells the seven characters.
        MemoryAssociationStore store;
        store.setText(".app", "appfile");
        store.setText("appfile\\shell\\open\\command", command);
        const std::unique_ptr<Launcher> launcher = makeSystemLauncher(store);
        // Everything before the last '/' is the folder that holds the recorder.
        const QByteArray folder = helper.left(helper.lastIndexOf('/'));
        QStringList shown;
        QCOMPARE(openResult(SelectedRow{"tool with space.app", folder, SelectedRow::Kind::File}, store,
                            *launcher, [&](const QString& text) { shown << text; }),
                 outcome);
        // Checked before waiting: no box was shown either way.
        QCOMPARE(shown, QStringList());
        QTRY_VERIFY_WITH_TIMEOUT(xdg.recorded().has_value(), kHelperWaitMs);
        QCOMPARE(*xdg.recorded(), expected);
    }

    // Each command must fail to start and set a non-empty error.
    void startFailures_data() {
        QTest::addColumn<QByteArray>("command");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("blanks") << QByteArray("   ");
        QTest::newRow("no such program") << QByteArray("no-such-program-here \"%1\"");
        // Variables in the command are not expanded, so no program of that name exists.
        QTest::newRow("unexpanded variable") << QByteArray("%SystemRoot%\\notepad.exe \"%1\"");
        QTest::newRow("quote left open") << QByteArray("\"editor %1");
        // The file exists, but it is not a program that can be executed.
        QTest::newRow("not a program file") << QByteArray("/dev/null \"%1\"");
    }
    void startFailures() {
        QFETCH(QByteArray, command);
        TempXdg xdg;
        const std::unique_ptr<AssociationStore> store = makeSystemAssociationStore();
        const std::unique_ptr<Launcher> launcher = makeSystemLauncher(*store);
        QString error;
        QVERIFY(!launcher->startCommand(command, "/tmp/a.txt", WindowStyle::MinimizedFocus, &error));
        QVERIFY(!error.isEmpty());
    }

    // A text file started as a program fails, and the error names the file.
    void startProgramThatIsNoProgram() {
        TempXdg xdg;
        xdg.write(xdg.root() + "/plain.app", "not a program");
        const std::unique_ptr<AssociationStore> store = makeSystemAssociationStore();
        const std::unique_ptr<Launcher> launcher = makeSystemLauncher(*store);
        QString error;
        QVERIFY(!launcher->startProgram(xdg.root() + "/plain.app", WindowStyle::MinimizedFocus, &error));
        QVERIFY(error.contains("plain.app"));
    }

    // The file manager: the default application for inode/directory, else xdg-open; the folder one argument.
    void openFolder_data() {
        // Whether inode/directory has a default application. Without one, xdg-open is used.
        QTest::addColumn<bool>("hasDefault");
        QTest::newRow("default file manager") << true;
        QTest::newRow("xdg-open") << false;
    }
    void openFolder() {
        QFETCH(bool, hasDefault);
        TempXdg xdg;
        // The recorder takes the name the launcher looks for, so in the xdg-open row it is found
        // on PATH.
        const QByteArray helper = xdg.recorder(hasDefault ? "file-manager" : "xdg-open");
        if (hasDefault) {
            xdg.addApplication("files.desktop", quoteArgument(helper) + " %U");
            xdg.write(xdg.configHome() + "/mimeapps.list",
                      "[Default Applications]\ninode/directory=files.desktop\n");
        }
        const QByteArray savedPath = qgetenv("PATH");
        // The fixture's bin folder is put in front, and the rest of PATH stays so that other tools
        // are still found.
        qputenv("PATH", xdg.root() + "/bin:" + savedPath);
        // A folder name with quotes and "$(x)" that must reach the program as one argument.
        const QByteArray folder = xdg.root() + "/my \"docs\" $(x)";
        const std::unique_ptr<AssociationStore> store = makeSystemAssociationStore();
        const std::unique_ptr<Launcher> launcher = makeSystemLauncher(*store);
        QString error;
        const bool opened = launcher->openFolder(folder, &error);
        // PATH is put back before QVERIFY2, which would return from the slot on failure.
        qputenv("PATH", savedPath);
        QVERIFY2(opened, qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(xdg.recorded().has_value(), kHelperWaitMs);
        QCOMPARE(*xdg.recorded(), QList<QByteArray>{folder});
    }
    // Open With: every usable entry that declares the type, the user's default first; hidden entries, ones
    // whose command line cannot be made safe and removed associations are left out. Last of the slots:
    // the content type is asked with the temporary folders in place, and the MIME database keeps what it
    // read then for a few seconds.
    void programsForType() {
        TempXdg xdg;
        // The recorder application takes part in the list alongside the entries added below.
        xdg.associateRecorderWithTvt();
        const QByteArray type = "MimeType=application/x-trovander-test;\n";
        xdg.addApplication("viewer.desktop", "viewer %f", type);
        xdg.addApplication("editor.desktop", "editor --open %f", type + "Name[de]=Bearbeiter\n");
        xdg.addApplication("hidden.desktop", "hidden %f", type + "Hidden=true\n");
        // "--file=%f" glues the path into an argument, a command line that cannot be made safe, so
        // the entry is left out of the list.
        xdg.addApplication("unsafe.desktop", "unsafe --file=%f", type);
        xdg.addApplication("removed.desktop", "removed %f", type);
        // It declares only text/plain, so it is not offered for this type.
        xdg.addApplication("other.desktop", "other %f", "MimeType=text/plain;\n");
        xdg.write(xdg.configHome() + "/mimeapps.list",
                  "[Default Applications]\napplication/x-trovander-test=recorder.desktop;\n"
                  "[Removed Associations]\napplication/x-trovander-test=removed.desktop;\n");
        const QByteArray file = xdg.root() + "/report.tvt";
        // Bytes with no text in them, so the content cannot give the file another type than its
        // extension.
        xdg.write(file, QByteArray("\x00\x01\x02", 3));  // no text: only the extension's type counts
        const std::unique_ptr<AssociationStore> store = makeSystemAssociationStore();
        const QList<AssociationStore::Program> programs = store->programsFor(file);
        QStringList names;
        for (const AssociationStore::Program& p : programs) names << p.name;
        // recorder, editor and viewer are listed. Hidden, unsafe, removed and other are left out.
        QCOMPARE(names.size(), 3);
        QCOMPARE(names.front(), QStringLiteral("recorder.desktop"));
        QVERIFY(programs.front().isDefault);
        names.removeFirst();
        // Only the default's place is fixed; the order of the rest is not checked.
        names.sort();
        QCOMPARE(names, (QStringList{"editor.desktop", "viewer.desktop"}));
        for (const AssociationStore::Program& p : programs.mid(1)) QVERIFY(!p.isDefault);
        // The commands are typed as the open command key hands them over, each with a place for the file.
        QVERIFY(!programs.at(1).command.places.isEmpty());
        // Without a default the list stays, and none is called the default.
        xdg.write(xdg.configHome() + "/mimeapps.list",
                  "[Removed Associations]\napplication/x-trovander-test=recorder.desktop;\n");
        // The same store reads the rewritten list. recorder.desktop is now removed, and
        // removed.desktop no longer is, so there are still three programs.
        const QList<AssociationStore::Program> without = store->programsFor(file);
        QCOMPARE(without.size(), 3);
        for (const AssociationStore::Program& p : without) QVERIFY(!p.isDefault);
    }
};

// The slots need no widgets, so a GUI-less application object is enough.
QTEST_GUILESS_MAIN(TestOpenXdg)
#include "test_open_xdg.moc"
