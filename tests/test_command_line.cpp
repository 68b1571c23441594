// The command line as every program of ours answers it: which arguments get usage, version or a refusal,
// with which status, and that a refusal stays one line whatever bytes the argument holds.
#include <QtTest>

#include "platform/CommandLine.h"
#include "platform/ProgramVersion.h"

using namespace trovander;

namespace {

constexpr ProgramText kProgram{"trovander", "Usage: trovander [--help | --version]\n"};
constexpr ProgramText kTool{"trovander-mkdb", "Usage: trovander-mkdb [--if-missing] FILE\n"};

// The arguments as main gets them, program name first, from a list of byte strings.
struct Argv {
    // The program name is put first so that args() sees argv as main does; pointers point into
    // bytes, so bytes must not change after construction.
    explicit Argv(const QList<QByteArray>& arguments) : bytes(arguments) {
        bytes.prepend("trovander");
        for (QByteArray& a : bytes) pointers.push_back(a.data());
    }
    std::span<char* const> args() { return argumentsOf(int(pointers.size()), pointers.data()); }
    QList<QByteArray> bytes;
    std::vector<char*> pointers;
};

// Builds the expected version line: the name, then " (Trovander)" unless the name is "trovander",
// then a blank, the version and a newline. This gives "trovander <version>\n" for kProgram and
// "trovander-mkdb (Trovander) <version>\n" for kTool.
QByteArray version(const ProgramText& text) {
    const std::string_view v = programVersion();
    QByteArray line(text.name.data(), qsizetype(text.name.size()));
    if (text.name != "trovander") line += " (Trovander)";
    return line + ' ' + QByteArray(v.data(), qsizetype(v.size())) + '\n';
}

}  // namespace

class TestCommandLine : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void versionIsTheBuilds();
    void program_data();
    void program();
    void tool_data();
    void tool();
    void refusalIsOneLine_data();
    void refusalIsOneLine();
};

void TestCommandLine::versionIsTheBuilds() {
    // The project's version as CMake states it: digits and dots, never empty.
    const QString v = QString::fromUtf8(programVersion().data(), qsizetype(programVersion().size()));
    // The pattern needs at least one digit run: "1" and "1.2.3" match, while "", "1." and "v1" do
    // not.
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9]+(\\.[0-9]+)*$")).match(v).hasMatch(), qPrintable(v));
}

// What "out"/"err" hold: "help", "version", "refusal" or empty.
void TestCommandLine::program_data() {
    QTest::addColumn<QList<QByteArray>>("arguments");
    QTest::addColumn<bool>("answered");  // false: the program starts
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    using L = QList<QByteArray>;
    // With no arguments answerNoArguments gives no answer, so the program goes on to start.
    QTest::newRow("none: the program starts") << L{} << false << 0 << ""
                                              << "";
    QTest::newRow("--help") << L{"--help"} << true << 0 << "help"
                            << "";
    QTest::newRow("--version") << L{"--version"} << true << 0 << "version"
                               << "";
    // When two standard options are given, the first decides the answer.
    QTest::newRow("--version --help: the first") << L{"--version", "--help"} << true << 0 << "version"
                                                 << "";
    QTest::newRow("a file name") << L{"notes.txt"} << true << 2 << ""
                                 << "refusal";
    QTest::newRow("an unknown option") << L{"--verbose"} << true << 2 << ""
                                       << "refusal";
    // Qt's own options, -platform and -session included, are refused with status 2 like any other
    // argument.
    QTest::newRow("a Qt option") << L{"-platform"} << true << 2 << ""
                                 << "refusal";
    QTest::newRow("a session restart") << L{"-session", "1234"} << true << 2 << ""
                                       << "refusal";
    QTest::newRow("-h is no --help") << L{"-h"} << true << 2 << ""
                                     << "refusal";
    QTest::newRow("--help=x") << L{"--help=x"} << true << 2 << ""
                              << "refusal";
    QTest::newRow("--") << L{"--"} << true << 2 << ""
                        << "refusal";
    QTest::newRow("empty") << L{""} << true << 2 << ""
                           << "refusal";
    // An extra argument beside --help, before or after it, turns the whole line into a refusal
    // with status 2.
    QTest::newRow("--help with a file name") << L{"--help", "x"} << true << 2 << ""
                                             << "refusal";
    QTest::newRow("a file name, then --version") << L{"x", "--version"} << true << 2 << ""
                                                 << "refusal";
}

void TestCommandLine::program() {
    QFETCH(QList<QByteArray>, arguments);
    QFETCH(bool, answered);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);

    Argv argv(arguments);
    const std::optional<CommandLineAnswer> answer = answerNoArguments(kProgram, argv.args());
    QCOMPARE(answer.has_value(), answered);
    if (!answer) return;
    QCOMPARE(answer->status, status);
    // Maps the column words to bytes: "help" to kProgram's usage text, "version" to
    // version(kProgram), and anything else to empty output.
    const QByteArray expectedOut = out == "help"      ? QByteArray(kProgram.help.data())
                                   : out == "version" ? version(kProgram)
                                                      : QByteArray();
    QCOMPARE(QByteArray::fromStdString(answer->out), expectedOut);
    if (err == "refusal") {
        const QByteArray e = QByteArray::fromStdString(answer->err);
        // Only the refusal's frame is checked here; how the argument itself is shown inside the
        // quotes is left to refusalIsOneLine.
        QVERIFY2(e.startsWith("trovander: unknown argument '"), e.constData());
        QVERIFY2(e.endsWith("see trovander --help)\n"), e.constData());
    } else {
        QVERIFY(answer->err.empty());
    }
}

void TestCommandLine::tool_data() {
    QTest::addColumn<QList<QByteArray>>("arguments");
    QTest::addColumn<QString>("out");  // "help", "version", or empty: the tool reads its arguments itself
    using L = QList<QByteArray>;
    // An empty out means no answer is expected: the tool reads these arguments itself, an unknown
    // option included.
    QTest::newRow("its own arguments") << L{"--if-missing", "Main.mdb"} << "";
    QTest::newRow("none") << L{} << "";
    QTest::newRow("--help") << L{"--help"} << "help";
    // Unlike with answerNoArguments, --version or --help after other arguments is still answered.
    QTest::newRow("--version after a file") << L{"Main.mdb", "--version"} << "version";
    QTest::newRow("--help after its own option") << L{"--if-missing", "--help"} << "help";
    // After "--", "--help" counts as a path, so no answer is given.
    QTest::newRow("after --: a path") << L{"--", "--help"} << "";
    QTest::newRow("an unknown option is the tool's to judge") << L{"--colour"} << "";
}

void TestCommandLine::tool() {
    QFETCH(QList<QByteArray>, arguments);
    QFETCH(QString, out);

    Argv argv(arguments);
    const std::optional<CommandLineAnswer> answer = answerStandardOptions(kTool, argv.args());
    // An answer exists exactly when out names one; every such answer has status 0 and an empty
    // err.
    QCOMPARE(answer.has_value(), !out.isEmpty());
    if (!answer) return;
    QCOMPARE(answer->status, 0);
    QCOMPARE(QByteArray::fromStdString(answer->out),
             out == "help" ? QByteArray(kTool.help.data()) : version(kTool));
    QVERIFY(answer->err.empty());
}

void TestCommandLine::refusalIsOneLine_data() {
    QTest::addColumn<QByteArray>("argument");
    QTest::addColumn<QByteArray>("shown");
    // The rows expect each byte that is a control (C0, DEL or a C1 in UTF-8), invalid, cut off or
    // a surrogate encoding to be shown as \x and two uppercase hex digits, while valid UTF-8
    // letters stay as they are.
    QTest::newRow("plain") << QByteArray("notes.txt") << QByteArray("notes.txt");
    QTest::newRow("blank and quote") << QByteArray("it's a file") << QByteArray("it's a file");
    QTest::newRow("accented UTF-8 stays")
        << QByteArray("r\xC3\xA9sum\xC3\xA9") << QByteArray("r\xC3\xA9sum\xC3\xA9");
    QTest::newRow("newline") << QByteArray("a\nb") << QByteArray("a\\x0Ab");
    QTest::newRow("carriage return") << QByteArray("a\rb") << QByteArray("a\\x0Db");
    QTest::newRow("terminal escape") << QByteArray("\x1B]0;owned\x07") << QByteArray("\\x1B]0;owned\\x07");
    QTest::newRow("C1 control in UTF-8") << QByteArray(
                                                "a\xC2\x9B"
                                                "b")
                                         << QByteArray("a\\xC2\\x9Bb");
    QTest::newRow("DEL") << QByteArray("a\x7F") << QByteArray("a\\x7F");
    QTest::newRow("not UTF-8") << QByteArray(
                                      "a\xFF\xFE"
                                      "b")
                               << QByteArray("a\\xFF\\xFEb");
    QTest::newRow("cut-off sequence") << QByteArray("a\xC3") << QByteArray("a\\xC3");
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << QByteArray("\\xED\\xA0\\x80");
    // A typed backslash is escaped too, as \x5C, so the text "a\x0A" cannot be told apart from an
    // escaped newline by looking.
    QTest::newRow("backslash") << QByteArray("a\\x0A") << QByteArray("a\\x5Cx0A");
}

void TestCommandLine::refusalIsOneLine() {
    QFETCH(QByteArray, argument);
    QFETCH(QByteArray, shown);

    // Checks printableArgument alone first, then the same argument through a full refusal.
    QCOMPARE(QByteArray::fromStdString(printableArgument(argument.toStdString())), shown);
    Argv argv({argument});
    const std::optional<CommandLineAnswer> answer = answerNoArguments(kProgram, argv.args());
    QVERIFY(answer);
    QCOMPARE(answer->status, 2);
    const QByteArray err = QByteArray::fromStdString(answer->err);
    // Exactly one newline, at the end: an escaped argument cannot split the message into two
    // lines.
    QCOMPARE(err.count('\n'), 1);
    QVERIFY(err.endsWith('\n'));
    QVERIFY(err.contains("'" + shown + "'"));
}

// The command-line functions are tested without any application object, so the appless main is
// enough.
QTEST_APPLESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
