// The open action's logic over the in-memory association store and a recording launcher.
#include <QtTest>

#include "results/Opener.h"
#include "results/ResultsModel.h"
#include "support/Fixtures.h"
#include "support/MemoryAssociationStore.h"
#include "support/OpenFakes.h"

using namespace trovander;
using trovander::testing::LaunchRequest;
using trovander::testing::RecordingLauncher;

namespace {

// One line per request: what kind, which window style, the path, and the command's template.
QStringList describe(const QList<LaunchRequest>& requests) {
    QStringList lines;
    for (const LaunchRequest& r : requests) {
        // Every kind not matched by the first three tests falls through to "folder".
        const char* kind = r.kind == LaunchRequest::Command    ? "command"
                           : r.kind == LaunchRequest::Program  ? "program"
                           : r.kind == LaunchRequest::ShowItem ? "show"
                                                               : "folder";
        // The style prints as its plain number, and the path goes through fromLatin1, which maps
        // each byte to one character. Bytes that are not UTF-8 therefore still compare exactly.
        // For example, the first openResult row gives "command 2 /docs/a b.txt".
        QString line = QStringLiteral("%1 %2 %3")
                           .arg(kind)
                           .arg(static_cast<int>(r.style))
                           .arg(QString::fromLatin1(r.path));
        // Only command requests carry a template, appended after " | ". That is why the expected
        // lines for programs, shown items and folders end at the path.
        if (r.kind == LaunchRequest::Command) line += QStringLiteral(" | ") + QString::fromLatin1(r.command);
        lines << line;
    }
    return lines;
}

// A self-starting text with blanks around it is an ordinary command: the file as the program, and a
// literal "%*" (written back with its "%" doubled) as its argument.
const QString kSelfStartingAsArguments = QStringLiteral("\"%1\" \"%%*\"");

// Turns the data rows' folderRow flag into the kind openResult takes; false gives a file row.
SelectedRow::Kind kindOf(bool folderRow) {
    return folderRow ? SelectedRow::Kind::Folder : SelectedRow::Kind::File;
}

// The in-memory store, counting the reads of each key's value by the key's name: every call, and the calls
// that gave the value.
class CountingAssociationStore : public MemoryAssociationStore {
  public:
    // Remembers the sub-key name of each successfully opened handle, so later reads on that handle
    // count under the name. A handle given out again overwrites the name stored for it.
    long openKey(const QByteArray& subKey, AssociationKey* key) override {
        const long status = MemoryAssociationStore::openKey(subKey, key);
        if (status == kStatusSuccess) names_[*key] = subKey;
        return status;
    }
    // Counts under the handle's name. A handle never seen by a successful openKey counts under the
    // empty name, since QMap::value returns a default QByteArray. A call that does not succeed,
    // such as the one that only reports a long value's size, adds to calls but not to reads.
    long readDefaultValue(AssociationKey key, char* buffer, std::uint32_t* countBytes) override {
        const long status = MemoryAssociationStore::readDefaultValue(key, buffer, countBytes);
        const QByteArray name = names_.value(key);
        ++calls[name];
        if (status == kStatusSuccess) ++reads[name];
        return status;
    }

    // Public so the test can compare each map whole. QMap equality needs the same set of names, so
    // an extra name or the empty name fails the comparison.
    QMap<QByteArray, int> calls, reads;

  private:
    // Key handle to the sub-key name it was opened with.
    QMap<AssociationKey, QByteArray> names_;
};

}  // namespace

class TestOpen : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // The expected extensions follow one rule: the text after the last dot, without the dot. The
    // result is empty when a '/' or ':' comes after that dot, when no dot is found, or when the
    // dot ends the path.
    void getExtension_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("extension");
        QTest::newRow("last of two dots") << QByteArray("/docs/archive.tar.gz") << QByteArray("gz");
        QTest::newRow("dot only in a folder") << QByteArray("/docs.old/README") << QByteArray();
        QTest::newRow("leading dot") << QByteArray("/docs/.profile") << QByteArray("profile");
        QTest::newRow("trailing dot") << QByteArray("/docs/name.") << QByteArray();
        QTest::newRow("drive colon before") << QByteArray("C:name.txt") << QByteArray("txt");
        QTest::newRow("colon stops") << QByteArray("/docs/notes.v1:draft") << QByteArray();
        QTest::newRow("empty path") << QByteArray() << QByteArray();
        // A backslash does not stop the search, so "a.b\c" yields "b\c".
        QTest::newRow("backslash is a name character") << QByteArray("/docs/a.b\\c") << QByteArray("b\\c");
        // The bytes are compared as they are, so an extension holding bytes that are not valid
        // UTF-8 comes back unchanged.
        QTest::newRow("not UTF-8") << QByteArray("/docs/caf\xe9.t\xffxt") << QByteArray("t\xffxt");
        QTest::newRow("no separator at all") << QByteArray("plain") << QByteArray();
    }
    void getExtension() {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, extension);
        QCOMPARE(GetExtension(path), extension);
    }

    // The expected words show FirstWord cutting at the first occurrence of the delimiter, matched
    // case-sensitively. It trims spaces from the end of the part before the cut but keeps a
    // leading tab and space. With no delimiter, or with the delimiter at the very start, the whole
    // text comes back.
    void firstWord_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("delimiter");
        QTest::addColumn<QByteArray>("word");
        // The lookup's failure text begins with "File" and a space, so its first word is "File".
        // The openResult rows show that this word alone decides nothing.
        QTest::newRow("failure text")
            << QByteArray(kTypeNotAssociated) << QByteArray(" ") << QByteArray("File");
        QTest::newRow("no delimiter")
            << QByteArray("Unregistered") << QByteArray(" ") << QByteArray("Unregistered");
        QTest::newRow("leading space kept")
            << QByteArray(" File type") << QByteArray(" ") << QByteArray(" File type");
        QTest::newRow("empty") << QByteArray() << QByteArray(" ") << QByteArray();
        QTest::newRow("spaces trimmed, tab kept")
            << QByteArray("\t ab  |cd") << QByteArray("|") << QByteArray("\t ab");
        QTest::newRow("case-sensitive delimiter")
            << QByteArray("aXbxc") << QByteArray("x") << QByteArray("aXb");
        QTest::newRow("command") << QByteArray("editor \"%1\"") << QByteArray(" ") << QByteArray("editor");
    }
    void firstWord() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, delimiter);
        QFETCH(QByteArray, word);
        QCOMPARE(FirstWord(text, delimiter), word);
    }

    // The lookup's four results. A null fileType or command is a key without a default value.
    void getOpenCommand_data() {
        QTest::addColumn<QByteArray>("asked");
        QTest::addColumn<bool>("hasExtensionKey");
        QTest::addColumn<QByteArray>("fileType");
        QTest::addColumn<bool>("hasCommandKey");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("result");
        QTest::addColumn<QStringList>("messages");
        // The extension key is stored as ".txt" whatever is asked, which is how the ".TxT" row
        // checks that key names ignore case.
        const QByteArray ext(".txt"), type("txtfile"), editor("editor \"%1\"");
        const QByteArray notAssociated(kTypeNotAssociated);
        const QByteArray chars127(127, 'c'), chars128(128, 'c');
        QTest::newRow("command") << ext << true << type << true << editor << editor << QStringList();
        QTest::newRow("key names ignore case")
            << QByteArray(".TxT") << true << type << true << editor << editor << QStringList();
        // With no extension key, the result is built from the asked extension and nothing is
        // shown, even though a command key exists. Asking ".txt" gives "Unregistered file
        // extension .txt".
        QTest::newRow("unregistered") << ext << false << type << true << editor
                                      << QByteArray("Unregistered file extension .txt") << QStringList();
        // Asking "." gives the same words ending in a bare dot.
        QTest::newRow("no name: key '.'") << QByteArray(".") << false << type << true << editor
                                          << QByteArray("Unregistered file extension .") << QStringList();
        QTest::newRow("no command key")
            << ext << true << type << false << editor << notAssociated << QStringList();
        // A present but empty file type gives the same failure text as a type whose command key is
        // missing.
        QTest::newRow("empty file type")
            << ext << true << QByteArray("") << false << editor << notAssociated << QStringList();
        // Only an extension key without a default value gives a null result, with the text "2"
        // passed to the callback. The lookup stops there, before the command key.
        QTest::newRow("extension without value")
            << ext << true << QByteArray() << true << editor << QByteArray() << QStringList{"2"};
        // Lengths from 127 up to 5000 bytes must come back byte for byte, whether the long value
        // is the file type, which names the command key, or the command itself.
        QTest::newRow("file type of 127")
            << ext << true << chars127 << true << editor << editor << QStringList();
        // Longer values are read whole: the store is asked again with the size it reports.
        QTest::newRow("file type of 128")
            << ext << true << chars128 << true << editor << editor << QStringList();
        QTest::newRow("file type of 4000")
            << ext << true << QByteArray(4000, 't') << true << editor << editor << QStringList();
        QTest::newRow("command of 127")
            << ext << true << type << true << chars127 << chars127 << QStringList();
        QTest::newRow("command of 128")
            << ext << true << type << true << chars128 << chars128 << QStringList();
        QTest::newRow("command of 5000")
            << ext << true << type << true << QByteArray(5000, 'c') << QByteArray(5000, 'c') << QStringList();
        // A command key with no default value gives the failure text and, unlike an extension key
        // without a value, shows nothing.
        QTest::newRow("command key without value")
            << ext << true << type << true << QByteArray() << notAssociated << QStringList();
    }
    void getOpenCommand() {
        QFETCH(QByteArray, asked);
        QFETCH(bool, hasExtensionKey);
        QFETCH(QByteArray, fileType);
        QFETCH(bool, hasCommandKey);
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, result);
        QFETCH(QStringList, messages);
        MemoryAssociationStore store;
        // Both branches are void calls joined by the conditional operator. A null fileType makes a
        // key with no default value; anything else, even an empty value, is stored as text.
        if (hasExtensionKey) fileType.isNull() ? store.addKey(".txt") : store.setText(".txt", fileType);
        if (hasCommandKey) {
            // The command key's name is built from the stored type. With a null type it becomes
            // "\shell\open\command", which that row stores but expects never to be reached.
            const QByteArray key = fileType + "\\shell\\open\\command";
            command.isNull() ? store.addKey(key) : store.setText(key, command);
        }
        QStringList shown;
        // Every message passed to the callback is collected, so each row checks both what is shown
        // and that nothing is shown when nothing should be.
        QCOMPARE(GetOpenCommand(store, asked, [&](const QString& text) { shown << text; }), result);
        QCOMPARE(shown, messages);
        // The store's open-key count must be back to zero after the lookup, on success and on
        // every failure path alike.
        QCOMPARE(store.openKeyCount(), 0);
    }

    // The lookup says by its kind whether a program was named, and which words tell the user why not.
    void lookupSaysWhyNoProgram_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("found");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("message");
        using Found = OpenLookup::Found;
        QTest::newRow("program") << QByteArray("/d/a.txt") << int(Found::Program)
                                 << QByteArray("editor \"%1\"") << QByteArray();
        // Here the command text equals the unregistered words, yet the kind stays Program and the
        // message stays empty. The kind comes from where the lookup stopped, not from the text.
        QTest::newRow("program named like the words")
            << QByteArray("/d/a.odd") << int(Found::Program) << QByteArray("Unregistered file extension .odd")
            << QByteArray();
        // The message keeps the raw byte after the dot unchanged.
        QTest::newRow("unregistered, not UTF-8")
            << QByteArray("/d/a.\xff") << int(Found::UnregisteredExtension) << QByteArray()
            << QByteArray("Unregistered file extension .\xff");
        // ".htm" names htmlfile, but no command key is stored for htmlfile.
        QTest::newRow("type without command") << QByteArray("/d/a.htm") << int(Found::TypeNotAssociated)
                                              << QByteArray() << QByteArray(kTypeNotAssociated);
        // The shfile command key answers with kStatusUnsafeCommand, which the lookup reports as a
        // program passed over rather than as a type without a command.
        QTest::newRow("every program passed over") << QByteArray("/d/a.sh") << int(Found::ProgramsPassedOver)
                                                   << QByteArray() << QByteArray(kTypeProgramPassedOver);
        // No ".xyz" key exists, so the lookup falls back to the path's content type. That type's
        // command is also unsafe, so the kind is again ProgramsPassedOver with the same message.
        QTest::newRow("content's programs passed over")
            << QByteArray("/d/a.xyz") << int(Found::ProgramsPassedOver) << QByteArray()
            << QByteArray(kTypeProgramPassedOver);
        // A ".bad" key without a default value gives StatusShown, with an empty command and an
        // empty message in the lookup itself.
        QTest::newRow("unreadable extension value")
            << QByteArray("/d/a.bad") << int(Found::StatusShown) << QByteArray() << QByteArray();
    }
    void lookupSaysWhyNoProgram() {
        QFETCH(QByteArray, path);
        QFETCH(int, found);
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, message);
        MemoryAssociationStore store;
        store.setText(".txt", "txtfile");
        store.setText("txtfile\\shell\\open\\command", "editor \"%1\"");
        store.setText(".odd", "oddfile");
        store.setText("oddfile\\shell\\open\\command", "Unregistered file extension .odd");
        store.setText(".htm", "htmlfile");
        store.setText(".sh", "shfile");
        store.setStatus("shfile\\shell\\open\\command", kStatusUnsafeCommand);
        store.setContentType("/d/a.xyz", "text/x-script");
        store.setStatus("text/x-script\\shell\\open\\command", kStatusUnsafeCommand);
        store.addKey(".bad");
        // An empty callback is passed, so this test checks only the returned lookup, not what
        // would be shown.
        const OpenLookup lookup = openCommandFor(store, path, {});
        QCOMPARE(int(lookup.found), found);
        // namesProgram() must agree with the kind in every row: true for Program and for no other
        // kind.
        QCOMPARE(lookup.namesProgram(), found == int(OpenLookup::Found::Program));
        QCOMPARE(lookup.command, command);
        QCOMPARE(lookup.message, message);
        QCOMPARE(store.openKeyCount(), 0);
    }

    // setBytes stores values without a terminating NUL, and the lookup then drops the last byte of
    // each value. "txtfileX" still names the txtfile type, and "editor "%1"!" comes back without
    // its "!".
    void valueWithoutNulLosesItsLastByte() {
        MemoryAssociationStore store;
        store.setBytes(".txt", "txtfileX");
        store.setBytes("txtfile\\shell\\open\\command", "editor \"%1\"!");
        QCOMPARE(GetOpenCommand(store, ".txt", {}), QByteArray("editor \"%1\""));
    }

    // The action on one row; the store knows ".txt" as txtfile with the row's command.
    void openResult_data() {
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("folderRow");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<QStringList>("messages");  // what the message box is shown
        // The space in "a b.txt" shows that the path reaches the request in one piece.
        const QByteArray docs("/docs"), file("a b.txt"), editor("editor \"%1\"");
        const bool fileRow = false;
        // started and none are the outcomes most rows expect. asCommand is the describe() prefix
        // for a command request on /docs/a b.txt.
        const int started = int(OpenOutcome::CommandStarted), none = int(OpenOutcome::NotAssociated);
        const QString asCommand = QStringLiteral("command 2 /docs/a b.txt | ");
        QTest::newRow("associated program") << docs << file << fileRow << editor << started
                                            << QStringList{asCommand + editor} << QStringList();
        // A command exactly equal to kSelfStartingCommand makes the file itself the program. The
        // result is a program request with no template, and ProgramStarted.
        QTest::newRow("self-starting")
            << docs << file << fileRow << QByteArray(kSelfStartingCommand) << int(OpenOutcome::ProgramStarted)
            << QStringList{"program 2 /docs/a b.txt"} << QStringList();
        // One trailing blank is enough to lose that. The text becomes an ordinary command whose
        // template is kSelfStartingAsArguments.
        QTest::newRow("self-starting and a space")
            << docs << file << fileRow << QByteArray("\"%1\" %* ") << started
            << QStringList{asCommand + kSelfStartingAsArguments} << QStringList();
        QTest::newRow("self-starting after a blank")
            << docs << file << fileRow << QByteArray(" \"%1\" %*") << started
            << QStringList{asCommand + kSelfStartingAsArguments} << QStringList();
        // Whether a program was named is the lookup's own answer, never read back from the command's words.
        QTest::newRow("first word File is a program")
            << docs << file << fileRow << QByteArray("File \"%1\"") << started
            << QStringList{asCommand + "File \"%1\""} << QStringList();
        QTest::newRow("File alone is a program") << docs << file << fileRow << QByteArray("File") << started
                                                 << QStringList{asCommand + "File"} << QStringList();
        QTest::newRow("first word Unregistered is a program")
            << docs << file << fileRow << QByteArray("Unregistered \"%1\"") << started
            << QStringList{asCommand + "Unregistered \"%1\""} << QStringList();
        QTest::newRow("the words of no program as a command")
            << docs << file << fileRow << QByteArray(kTypeNotAssociated) << started
            << QStringList{asCommand + kTypeNotAssociated} << QStringList();
        QTest::newRow("lower-case file") << docs << file << fileRow << QByteArray("file \"%1\"") << started
                                         << QStringList{asCommand + "file \"%1\""} << QStringList();
        QTest::newRow("lower-case unregistered")
            << docs << file << fileRow << QByteArray("unregistered \"%1\"") << started
            << QStringList{asCommand + "unregistered \"%1\""} << QStringList();
        QTest::newRow("Files is another word")
            << docs << file << fileRow << QByteArray("Files \"%1\"") << started
            << QStringList{asCommand + "Files \"%1\""} << QStringList();
        // A command of 128 bytes reaches the launcher whole.
        QTest::newRow("a command of 128 and more")
            << docs << file << fileRow << QByteArray(128, 'c') << started
            << QStringList{asCommand + QString(128, 'c')} << QStringList();
        // A folder row whose path the launcher does not report gone gets a show request for that
        // path itself.
        QTest::newRow("folder row shows the found folder in the folder cell")
            << docs << QByteArray("sub.txt") << true << editor << int(OpenOutcome::FileManagerStarted)
            << QStringList{"show 1 /docs/sub.txt"} << QStringList();
        // When the launcher reports the folder row's path gone, the row falls back to a folder
        // request on its parent folder, still with FileManagerStarted.
        QTest::newRow("folder row gone since: the folder cell opens")
            << docs << QByteArray("gone.txt") << true << editor << int(OpenOutcome::FileManagerStarted)
            << QStringList{"folder 1 /docs"} << QStringList();
        // The path exists on no disk. Here only the paths in launcher.gone count as gone, so this
        // row starts like the first one.
        QTest::newRow("file not found on disk") << docs << file << fileRow << editor << started
                                                << QStringList{asCommand + editor} << QStringList();
        // The path is joined as folder, "/", name, so "/" and "a.txt" give "//a.txt".
        QTest::newRow("root folder doubles the separator")
            << QByteArray("/") << QByteArray("a.txt") << fileRow << editor << started
            << QStringList{"command 2 //a.txt | " + editor} << QStringList();
        // With no dot the extension is empty, and plain /docs/README has no content type here. The
        // message therefore ends in a bare dot and nothing starts.
        QTest::newRow("no extension") << docs << QByteArray("README") << fileRow << editor << none
                                      << QStringList() << QStringList{"Unregistered file extension ."};
        QTest::newRow("unknown extension")
            << docs << QByteArray("a.xyz") << fileRow << editor << none << QStringList()
            << QStringList{"Unregistered file extension .xyz"};
        // The content type answers where the extension names no program (the store maps /docs/README and
        // /docs/notes.md to text/plain, whose command is the viewer's).
        const QString asViewer = QStringLiteral(" | viewer \"%1\"");
        // "README." ends in a dot, so its extension is empty. Its path is one of those given
        // text/plain, so the viewer's command starts.
        QTest::newRow("no extension, content type")
            << docs << QByteArray("README.") << fileRow << editor << started
            << QStringList{"command 2 /docs/README." + asViewer} << QStringList();
        QTest::newRow("unknown extension, content type")
            << docs << QByteArray("notes.md") << fileRow << editor << started
            << QStringList{"command 2 /docs/notes.md" + asViewer} << QStringList();
        // ".htm" names htmlfile, which has no command, so the content type answers next.
        QTest::newRow("extension's type without program, content type")
            << docs << QByteArray("page.htm") << fileRow << editor << started
            << QStringList{"command 2 /docs/page.htm" + asViewer} << QStringList();
        // both.txt has a content type too, but the extension's program comes first.
        QTest::newRow("extension's program before the content type")
            << docs << QByteArray("both.txt") << fileRow << editor << started
            << QStringList{"command 2 /docs/both.txt | " + editor} << QStringList();
        // When the content type has no program either, the message is the one for the extension,
        // not for the content type.
        QTest::newRow("content type without program: the extension's text")
            << docs << QByteArray("odd.bin") << fileRow << editor << none << QStringList()
            << QStringList{"Unregistered file extension .bin"};
        // A file row whose path the launcher reports gone starts nothing. It ends with FileGone
        // and a message quoting the full path.
        QTest::newRow("file gone since the search")
            << docs << QByteArray("gone.txt") << fileRow << editor << int(OpenOutcome::FileGone)
            << QStringList()
            << QStringList{
                   "\"/docs/gone.txt\" is no longer there: it was moved or deleted after the index was "
                   "built. Scan again to bring the index up to date."};
        // The expected path goes through fromLatin1 like describe(), so each raw byte matches one
        // character.
        QTest::newRow("bytes that are not UTF-8")
            << docs << QByteArray("caf\xe9.txt") << fileRow << editor << started
            << QStringList{"command 2 " + QString::fromLatin1("/docs/caf\xe9.txt") + " | " + editor}
            << QStringList();
    }
    void openResult() {
        QFETCH(QByteArray, folder);
        QFETCH(QByteArray, name);
        QFETCH(bool, folderRow);
        QFETCH(QByteArray, command);
        QFETCH(int, outcome);
        QFETCH(QStringList, requests);
        QFETCH(QStringList, messages);
        MemoryAssociationStore store;
        // The row's command is served under txtfile, and ".htm" has a type with no command. The
        // loop below gives text/plain to four paths, "README." with its trailing dot among them;
        // odd.bin gets a type with no command at all.
        store.setText(".txt", "txtfile");
        store.setText("txtfile\\shell\\open\\command", command);
        store.setText(".htm", "htmlfile");
        store.setText("text/plain\\shell\\open\\command", "viewer \"%1\"");
        for (const char* path : {"/docs/README.", "/docs/notes.md", "/docs/page.htm", "/docs/both.txt"})
            store.setContentType(path, "text/plain");
        store.setContentType("/docs/odd.bin", "application/octet-stream");
        RecordingLauncher launcher;
        // Marks /docs/gone.txt as gone for both the file row and the folder row that name it.
        launcher.gone = {"/docs/gone.txt"};
        QStringList shown;
        // SelectedRow takes the name, then the folder, then the kind.
        const auto result = trovander::openResult(SelectedRow{name, folder, kindOf(folderRow)}, store,
                                                  launcher, [&](const QString& text) { shown << text; });
        QCOMPARE(int(result), outcome);
        QCOMPARE(describe(launcher.requests), requests);
        QCOMPARE(shown, messages);
        QCOMPARE(store.openKeyCount(), 0);
    }

    // One open reads each key's value once. A value that does not fit the first buffer is asked for once
    // more, at the size the store reports, and handed on whole.
    void openReadsEachValueOnce_data() {
        QTest::addColumn<QByteArray>("fileType");
        QTest::addColumn<QByteArray>("command");
        const QByteArray type("txtfile"), editor("editor \"%1\"");
        // The long values are 300 bytes and more. The long command still ends in "%1" and is
        // expected to start like the short one.
        const QByteArray longType(300, 't'), longEditor("editor --" + QByteArray(300, 'c') + " \"%1\"");
        QTest::newRow("short values") << type << editor;
        QTest::newRow("long file type") << longType << editor;
        QTest::newRow("long command") << type << longEditor;
        QTest::newRow("both long") << longType << longEditor;
    }
    void openReadsEachValueOnce() {
        QFETCH(QByteArray, fileType);
        QFETCH(QByteArray, command);
        CountingAssociationStore store;
        store.setText(".txt", fileType);
        // With the long type, the command key's own name is over 300 bytes as well.
        const QByteArray commandKey = fileType + "\\shell\\open\\command";
        store.setText(commandKey, command);
        RecordingLauncher launcher;
        QStringList shown;
        const auto result =
            trovander::openResult(SelectedRow{"a.txt", "/docs", SelectedRow::Kind::File}, store, launcher,
                                  [&](const QString& text) { shown << text; });
        QCOMPARE(result, OpenOutcome::CommandStarted);
        QCOMPARE(shown, QStringList());
        QCOMPARE(describe(launcher.requests),
                 QStringList{QStringLiteral("command 2 /docs/a.txt | ") + QString::fromLatin1(command)});
        // Exact map equality: the extension and command keys are each read once, and no other
        // key's value, such as one for a content type, is read at all.
        const QMap<QByteArray, int> once{{".txt", 1}, {commandKey, 1}};
        QCOMPARE(store.reads, once);
        // The value with its NUL against the first buffer: one call, or one that is told the size and one
        // that reads.
        const auto callsFor = [](const QByteArray& value) {
            // Example: "txtfile" needs 8 bytes with its NUL; the 300-byte type needs 301.
            return value.size() + 1 > kAssociationBufferBytes ? 2 : 1;
        };
        const QMap<QByteArray, int> calls{{".txt", callsFor(fileType)}, {commandKey, callsFor(command)}};
        QCOMPARE(store.calls, calls);
        QCOMPARE(store.openKeyCount(), 0);
    }

    void noSelectedRowStartsNothing() {
        MemoryAssociationStore store;
        store.setText(".txt", "txtfile");
        store.setText("txtfile\\shell\\open\\command", "editor \"%1\"");
        RecordingLauncher launcher;
        ResultsModel empty;
        int messages = 0;
        // selectedRow on an empty model at row -1 gives no row. openResult turns that into
        // NothingSelected without launching or showing anything.
        const auto result = trovander::openResult(selectedRow(empty, /*row=*/-1), store, launcher,
                                                  [&](const QString&) { ++messages; });
        QCOMPARE(result, OpenOutcome::NothingSelected);
        QVERIFY(launcher.requests.isEmpty());
        QCOMPARE(messages, 0);
        // Row 0 of an empty model is no row either, so an index past the end does not count as
        // selected.
        QVERIFY(!selectedRow(empty, 0).has_value());
    }

    void selectedRowKeepsTheStoredBytes() {
        ResultsModel model;
        // The folder literal is split after \xff because the following "c" is a hex digit and
        // would otherwise be read into the same escape. The adjacent literals join into "/d", the
        // byte 0xff, then "cs".
        testing::appendFound(model, "caf\xe9.txt",
                             "/d\xff"
                             "cs",
                             /*sizeBytes=*/1075);
        // The name and folder must come back as the exact bytes stored, not recoded through
        // QString.
        const std::optional<SelectedRow> row = selectedRow(model, 0);
        QVERIFY(row.has_value());
        QCOMPARE(row->name, QByteArray("caf\xe9.txt"));
        QCOMPARE(row->folder, QByteArray("/d\xff"
                                         "cs"));
        QCOMPARE(row->kind, SelectedRow::Kind::File);
    }

    // A row opens by what it stands for, never by its Size cell: a folder row opens the file manager
    // whatever that cell reads under the locale, and a file row opens as a file whatever its name or size.
    void rowOpensByItsKind_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("kind");  // ResultRows::Kind of the model's row
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("sizeCell");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QStringList>("requests");
        const int folder = int(ResultRows::Kind::Folder), file = int(ResultRows::Kind::File);
        const int shown = int(OpenOutcome::FileManagerStarted), started = int(OpenOutcome::CommandStarted);
        const QString editor = QStringLiteral(" | editor \"%1\"");
        // Folder rows show "Folder" in every locale tried, and each opens the file manager on
        // /docs/sub.
        QTest::newRow("folder row") << "C" << folder << QByteArray("sub") << "Folder" << shown
                                    << QStringList{"show 1 /docs/sub"};
        QTest::newRow("folder row, German locale")
            << "de_DE" << folder << QByteArray("sub") << "Folder" << shown << QStringList{"show 1 /docs/sub"};
        QTest::newRow("folder row, Arabic locale")
            << "ar_EG" << folder << QByteArray("sub") << "Folder" << shown << QStringList{"show 1 /docs/sub"};
        // 1280 bytes shows as "1.2 KB(s)" in C and as "1,2 KB(s)" in de_DE; the row opens the same
        // way in both.
        QTest::newRow("file row") << "C" << file << QByteArray("a.txt") << "1.2 KB(s)" << started
                                  << QStringList{"command 2 /docs/a.txt" + editor};
        QTest::newRow("file row, German locale") << "de_DE" << file << QByteArray("a.txt") << "1,2 KB(s)"
                                                 << started << QStringList{"command 2 /docs/a.txt" + editor};
        // A file named "Folder" has no extension and no content type, so it ends NotAssociated and
        // starts nothing. Its name does not make it a folder.
        QTest::newRow("file row named Folder") << "C" << file << QByteArray("Folder") << "1.2 KB(s)"
                                               << int(OpenOutcome::NotAssociated) << QStringList();
        // Capitals spelling the word in the name still leave a file row that opens through the
        // ".txt" command.
        QTest::newRow("file row named FOLDER.txt")
            << "C" << file << QByteArray("FOLDER.txt") << "1.2 KB(s)" << started
            << QStringList{"command 2 /docs/FOLDER.txt" + editor};
        // A file row without setFound has an empty Size cell and kind FileNotFound, yet it still
        // opens as a file.
        QTest::newRow("file row the look-up did not find")
            << "C" << int(ResultRows::Kind::FileNotFound) << QByteArray("a.txt") << "" << started
            << QStringList{"command 2 /docs/a.txt" + editor};
    }
    void rowOpensByItsKind() {
        QFETCH(QString, locale);
        QFETCH(int, kind);
        QFETCH(QByteArray, name);
        QFETCH(QString, sizeCell);
        QFETCH(int, outcome);
        QFETCH(QStringList, requests);
        // The default locale is saved and then restored before any QCOMPARE. A failing comparison
        // returns from the test at once and would leave the row's locale set for the tests after
        // it.
        const QLocale before;
        QLocale::setDefault(QLocale(locale));
        ResultsModel model;
        ResultRows rows;
        // The view is built from constData and size, so every byte of the name is passed without
        // relying on a terminating NUL.
        const std::string_view bytes(name.constData(), static_cast<size_t>(name.size()));
        if (kind == int(ResultRows::Kind::Folder)) {
            rows.addFolder(bytes, "/docs");
        } else {
            rows.addFile(bytes, "/docs");
            // Only the File kind gets setFound; a FileNotFound row keeps the state addFile left.
            if (kind == int(ResultRows::Kind::File)) rows.setFound(0, /*sizeBytes=*/1280, /*modifiedSecs=*/0);
        }
        model.append(std::move(rows));
        // Both the cell text and the selected row are read while the row's locale is in force.
        const QString cell = model.cellText(0, ResultsModel::SizeColumn);
        const std::optional<SelectedRow> row = selectedRow(model, 0);
        QLocale::setDefault(before);
        QCOMPARE(cell, sizeCell);

        MemoryAssociationStore store;
        store.setText(".txt", "txtfile");
        store.setText("txtfile\\shell\\open\\command", "editor \"%1\"");
        RecordingLauncher launcher;
        // An empty show callback is passed; this test checks only the outcome and the requests,
        // not the messages.
        QCOMPARE(int(trovander::openResult(row, store, launcher, {})), outcome);
        QCOMPARE(describe(launcher.requests), requests);
    }

    void unreadableExtensionShowsOnlyTheStatus() {
        MemoryAssociationStore store;
        // The extension key has no default value, so the lookup ends at the status. The only
        // message is "2", and nothing starts.
        store.addKey(".txt");
        RecordingLauncher launcher;
        QStringList shown;
        const auto result =
            trovander::openResult(SelectedRow{"a.txt", "/docs", SelectedRow::Kind::File}, store, launcher,
                                  [&](const QString& text) { shown << text; });
        QCOMPARE(result, OpenOutcome::StatusShown);
        QCOMPARE(shown, QStringList{"2"});
        QVERIFY(launcher.requests.isEmpty());
    }

    void failedStartIsTold_data() {
        QTest::addColumn<bool>("folderRow");
        QTest::addColumn<QByteArray>("command");
        QTest::newRow("associated program") << false << QByteArray("editor \"%1\"");
        QTest::newRow("self-starting") << false << QByteArray(kSelfStartingCommand);
        QTest::newRow("file manager") << true << QByteArray("editor \"%1\"");
        // Even an empty command leads to one launch request, which the failing launcher refuses
        // like the others.
        QTest::newRow("empty command") << false << QByteArray("");
    }
    void failedStartIsTold() {
        QFETCH(bool, folderRow);
        QFETCH(QByteArray, command);
        MemoryAssociationStore store;
        store.setText(".txt", "txtfile");
        store.setText("txtfile\\shell\\open\\command", command);
        RecordingLauncher launcher;
        // Every request this launcher receives fails with this text.
        launcher.failure = QStringLiteral("\"editor\" was not found");
        QStringList shown;
        const auto result = trovander::openResult(SelectedRow{"a.txt", "/docs", kindOf(folderRow)}, store,
                                                  launcher, [&](const QString& text) { shown << text; });
        QCOMPARE(result, OpenOutcome::StartFailed);
        QCOMPARE(launcher.requests.size(), 1);
        QCOMPARE(shown.size(), 1);
        // The single message must name the folder and carry the launcher's failure text, whichever
        // kind of start failed.
        QVERIFY2(shown.front().contains(QStringLiteral("/docs")), qPrintable(shown.front()));
        QVERIFY2(shown.front().contains(launcher.failure), qPrintable(shown.front()));
    }
    // A store that keeps only text hands its command over parsed once, guarded where the path reaches a
    // shell; a text that makes no safe command starts nothing, and the user is told why.
    void storeTextBecomesCommand_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<QByteArray>>("arguments");  // empty: no command
        QTest::addColumn<QList<int>>("places");
        using L = QList<QByteArray>;
        // The path's own argument stays empty in arguments, and its index is recorded in places.
        QTest::newRow("quoted path") << QByteArray("viewer \"%1\"") << L{"viewer", ""} << QList<int>{1};
        // Doubled percents become single ones, and only the last "%1" is a place: argument 3.
        QTest::newRow("doubled percent is text")
            << QByteArray("printf %%1 100%% %1") << L{"printf", "%1", "100%", ""} << QList<int>{3};
        // A path inside a script is not pasted into it. The script reads a quoted "${1}", and
        // after it come "sh" as the shell's $0 and the empty argument 4 for the path, its $1.
        QTest::newRow("script gets a parameter")
            << QByteArray("sh -c \"cat %1\"") << L{"sh", "-c", "cat \"${1}\"", "sh", ""} << QList<int>{4};
        // A path joined to other text in one argument is refused, as is a quote left open.
        QTest::newRow("path inside a larger argument")
            << QByteArray("viewer --file=%1") << L{} << QList<int>{};
        QTest::newRow("quote left open") << QByteArray("viewer \"%1") << L{} << QList<int>{};
    }
    void storeTextBecomesCommand() {
        QFETCH(QByteArray, text);
        QFETCH(QList<QByteArray>, arguments);
        QFETCH(QList<int>, places);
        MemoryAssociationStore store;
        store.setText(".txt", "txtfile");
        store.setText("txtfile\\shell\\open\\command", text);
        AssociationKey key = 0;
        // readCommand parses the text here, apart from openResult, so the result can be compared
        // with what the launcher later receives. The key is closed before openResult runs.
        QCOMPARE(store.openKey("txtfile\\shell\\open\\command", &key), kStatusSuccess);
        LaunchCommand command;
        QString error;
        const long status = store.readCommand(key, &command, &error);
        store.closeKey(key);
        RecordingLauncher launcher;
        QStringList shown;
        const auto result =
            trovander::openResult(SelectedRow{"a.txt", "/docs", SelectedRow::Kind::File}, store, launcher,
                                  [&](const QString& message) { shown << message; });
        // Empty expected arguments mean a refusal. readCommand gives kStatusUnsafeCommand with an
        // error text, and openResult reports StartFailed, launches nothing and shows one message
        // holding that error.
        if (arguments.isEmpty()) {
            QCOMPARE(status, kStatusUnsafeCommand);
            QVERIFY(!error.isEmpty());
            QCOMPARE(result, OpenOutcome::StartFailed);
            QVERIFY(launcher.requests.isEmpty());
            QCOMPARE(shown.size(), 1);
            QVERIFY2(shown.front().contains(error), qPrintable(shown.front()));
            return;
        }
        QCOMPARE(status, kStatusSuccess);
        QCOMPARE(command.arguments, arguments);
        QList<int> placed;
        for (const LaunchCommand::Place& place : command.places) {
            // Every place in these rows fills a whole argument, marked by offset -1.
            QCOMPARE(place.offset, qsizetype(-1));
            placed << static_cast<int>(place.argument);
        }
        QCOMPARE(placed, places);
        QCOMPARE(result, OpenOutcome::CommandStarted);
        QCOMPARE(launcher.requests.size(), 1);
        // The launcher must receive the very command readCommand produced, handed on unchanged by
        // openResult.
        QCOMPARE(launcher.requests.front().launch, command);
    }
};

// Runs the test class with a core application only, without a GUI.
QTEST_GUILESS_MAIN(TestOpen)
#include "test_open.moc"
