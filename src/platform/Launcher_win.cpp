// Starting programs with CreateProcessW: no shell reads the command line, and a Windows name cannot hold a
// double quote, so a "%1" that the command quotes stays one argument whatever the name holds. Paths and
// commands are UTF-8 here and UTF-16 at the system, so non-ASCII names start and open too.
#define NOMINMAX
#include <windows.h>
// After windows.h: the shell's Open With dialog.
#include <shlobj.h>

#include "platform/Launcher.h"
#include "platform/WideText.h"

namespace trovander {

namespace {

WORD showCommand(WindowStyle style) {
    return style == WindowStyle::NormalFocus ? SW_SHOWNORMAL : SW_SHOWMINIMIZED;
}

std::optional<std::u16string> wide(const QByteArray& text) {
    return widenName(std::string_view(text.constData(), static_cast<size_t>(text.size())));
}

// application may be empty (the command line names the program); commandLine may be empty (application
// is then the whole command).
bool createProcess(const QByteArray& application, const QByteArray& commandLine, WindowStyle style,
                   QString* error) {
    const std::optional<std::u16string> wideApplication = wide(application);
    std::optional<std::u16string> wideCommandLine = wide(commandLine);  // CreateProcessW may write into it
    if (!wideApplication || !wideCommandLine) {
        *error = QStringLiteral("the path holds bytes that name no Windows file");
        return false;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = showCommand(style);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(application.isEmpty() ? nullptr : wideChars(*wideApplication),
                        commandLine.isEmpty() ? nullptr : wideChars(*wideCommandLine), nullptr, nullptr,
                        FALSE, 0, nullptr, nullptr, &startup, &process)) {
        *error = QStringLiteral("Windows error %1").arg(GetLastError());
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

// One argument as the C runtime's command-line reader takes it back: quoted when it holds a blank or a
// quote or is empty, a quote escaped, and backslashes doubled only where a quote follows them.
QByteArray quoteWindowsArgument(const QByteArray& argument) {
    if (!argument.isEmpty() && !argument.contains(' ') && !argument.contains('\t') && !argument.contains('"'))
        return argument;
    QByteArray quoted = "\"";
    qsizetype backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(QByteArray(c == '"' ? backslashes * 2 + 1 : backslashes, '\\'));
        backslashes = 0;
        quoted.append(c);
    }
    quoted.append(QByteArray(backslashes * 2, '\\'));  // before the closing quote
    quoted.append('"');
    return quoted;
}

// The program's name is read by the simpler rule for the first argument: quotes only, no escapes.
QByteArray windowsCommandLine(const QList<QByteArray>& arguments) {
    QList<QByteArray> parts;
    for (qsizetype i = 0; i < arguments.size(); ++i)
        parts.append(i == 0 && !arguments[i].contains('"') && !arguments[i].isEmpty()
                         ? (arguments[i].contains(' ') || arguments[i].contains('\t')
                                ? "\"" + arguments[i] + "\""
                                : arguments[i])
                         : quoteWindowsArgument(arguments[i]));
    return parts.join(' ');
}

class WindowsLauncher : public Launcher {
  public:
    explicit WindowsLauncher(StartArguments start) : start_(std::move(start)) {}

    using Launcher::startCommand;
    bool startCommand(const LaunchCommand& command, const QByteArray& path, WindowStyle style,
                      QString* error) override {
        const QByteArray commandLine = windowsCommandLine(argumentsWithPath(command, path));
        if (command.arguments.isEmpty() || commandLine.trimmed().isEmpty()) {
            *error = QStringLiteral("the command line names no program");
            return false;
        }
        return run({}, commandLine, style, error);
    }

    bool startProgram(const QByteArray& path, WindowStyle style, QString* error) override {
        return run(path, {}, style, error);
    }

    bool openFolder(const QByteArray& folder, QString* error) override {
        return run({}, "explorer.exe \"" + quotedFolder(folder) + "\"", WindowStyle::NormalFocus, error);
    }

    // Explorer selects the entry itself.
    bool showInFolder(const QByteArray& path, QString* error) override {
        return run({}, "explorer.exe /select,\"" + quotedFolder(path) + "\"", WindowStyle::NormalFocus,
                   error);
    }

    bool offersOpenWithDialog() const override { return true; }

    // The system's own Open With dialog, which also starts the chosen program.
    bool showOpenWithDialog(const QByteArray& path, QString* error) override {
        const std::optional<std::u16string> widePath = wide(path);
        if (!widePath) {
            *error = QStringLiteral("the path holds bytes that name no Windows file");
            return false;
        }
        OPENASINFO info{};
        info.pcszFile = wideChars(*widePath);
        info.oaifInFlags = OAIF_ALLOW_REGISTRATION | OAIF_EXEC;
        const HRESULT result = SHOpenWithDialog(nullptr, &info);
        // Closed without a choice is the user's answer, not a failure.
        if (SUCCEEDED(result) || result == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return true;
        *error = QStringLiteral("Windows error %1").arg(static_cast<unsigned long>(result));
        return false;
    }

    bool exists(const QByteArray& path) override {
        const std::optional<std::u16string> widePath = wide(path);
        return !path.isEmpty() && widePath &&
               GetFileAttributesW(wideChars(*widePath)) != INVALID_FILE_ATTRIBUTES;
    }

  private:
    // A root such as c:\ would otherwise escape the closing quote.
    static QByteArray quotedFolder(QByteArray folder) {
        if (folder.endsWith('\\')) folder.append('\\');
        return folder;
    }

    bool run(const QByteArray& application, const QByteArray& commandLine, WindowStyle style,
             QString* error) {
        if (start_) return start_(application.isEmpty() ? commandLine : application, {commandLine}, error);
        return createProcess(application, commandLine, style, error);
    }

    StartArguments start_;
};

}  // namespace

// The registry's command lines as the C runtime splits them: blanks separate, quotes group, 2n
// backslashes before a quote are n and the quote counts, 2n+1 are n and a literal quote. The first
// argument (the program) takes quotes only. Every "%1" is a place where it stands; no shell reads the
// result, and a Windows name holds no quote, so no guard is needed.
std::optional<LaunchCommand> parseCommandTemplate(const QByteArray& commandTemplate, QString* error) {
    LaunchCommand command;
    QByteArray current;
    bool inArgument = false;
    bool quoted = false;
    const qsizetype n = commandTemplate.size();
    auto finish = [&]() {
        if (inArgument) command.arguments.append(current);
        current.clear();
        inArgument = false;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char c = commandTemplate[i];
        if (!quoted && isSpaceOrTab(c)) {
            finish();
            continue;
        }
        inArgument = true;
        if (c == '%' && i + 1 < n && commandTemplate[i + 1] == '1') {
            command.places.append({command.arguments.size(), current.size()});
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == '\\' && !command.arguments.isEmpty()) {
            qsizetype run = 0;
            while (i + run < n && commandTemplate[i + run] == '\\') ++run;
            if (i + run < n && commandTemplate[i + run] == '"') {
                current.append(QByteArray(run / 2, '\\'));
                if (run % 2 == 1)
                    current.append('"');
                else
                    quoted = !quoted;
                i += run;
            } else {
                current.append(QByteArray(run, '\\'));
                i += run - 1;
            }
        } else {
            current.append(c);
        }
    }
    finish();
    if (command.arguments.isEmpty()) {
        *error = QStringLiteral("the command line names no program");
        return std::nullopt;
    }
    return command;
}

QByteArray commandTemplateText(const LaunchCommand& command) {
    QList<QByteArray> arguments = argumentsWithPath(command, QByteArrayLiteral("%1"));
    return windowsCommandLine(arguments);
}

std::unique_ptr<Launcher> makeSystemLauncher(AssociationStore& /*associations*/, StartArguments start) {
    return std::make_unique<WindowsLauncher>(std::move(start));
}

}  // namespace trovander
