/*
 * Fakes for the tests of opening files: RecordingLauncher keeps each request it gets and answers
 * with a chosen failure, and TempXdg points the XDG variables at a temporary folder so desktop
 * entries, MIME globs and default applications can be written by hand. A recorder script written
 * there saves the arguments it is started with, and recorded reads them back. TempXdg puts back
 * every variable it changed when it ends.
 */
#include "support/OpenFakes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <stdexcept>

namespace trovander::testing {

bool RecordingLauncher::answer(QString* error) {
    // An empty failure text means every call succeeds; error is written only on failure.
    if (failure.isEmpty()) return true;
    *error = failure;
    return false;
}

bool RecordingLauncher::startCommand(const LaunchCommand& command, const QByteArray& path, WindowStyle style,
                                     QString* error) {
    // The request is kept before the answer, so failed calls are recorded too.
    requests.append({LaunchRequest::Command, commandTemplateText(command), command, path, style});
    return answer(error);
}

bool RecordingLauncher::startProgram(const QByteArray& path, WindowStyle style, QString* error) {
    requests.append({LaunchRequest::Program, {}, {}, path, style});
    return answer(error);
}

bool RecordingLauncher::openFolder(const QByteArray& folder, QString* error) {
    requests.append({LaunchRequest::Folder, {}, {}, folder, WindowStyle::NormalFocus});
    return answer(error);
}

bool RecordingLauncher::showInFolder(const QByteArray& path, QString* error) {
    requests.append({LaunchRequest::ShowItem, {}, {}, path, WindowStyle::NormalFocus});
    return answer(error);
}

namespace {
// Saved and put back by TempXdg; the last is unset rather than pointed at the folder.
const char* const kVariables[] = {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS",
                                  "XDG_CURRENT_DESKTOP"};
}

TempXdg::TempXdg() {
    if (!dir_.isValid()) throw std::runtime_error("no temporary folder");
    for (const char* variable : kVariables)
        saved_[variable] =
            qEnvironmentVariableIsSet(variable) ? std::optional(qgetenv(variable)) : std::nullopt;
    for (const QByteArray& folder : {dataHome(), dataDir(), configHome(), configDir()})
        QDir().mkpath(QFile::decodeName(folder));
    qputenv("XDG_DATA_HOME", dataHome());
    qputenv("XDG_DATA_DIRS", dataDir());
    qputenv("XDG_CONFIG_HOME", configHome());
    qputenv("XDG_CONFIG_DIRS", configDir());
    qunsetenv("XDG_CURRENT_DESKTOP");
}

TempXdg::~TempXdg() {
    for (const auto& [variable, value] : saved_) {
        if (value)
            qputenv(variable.constData(), *value);
        else
            qunsetenv(variable.constData());
    }
    // By bytes: the folder's own clean-up cannot spell names that are not UTF-8, and would leave them.
    std::error_code ignored;
    std::filesystem::remove_all(root().toStdString(), ignored);
}

QByteArray TempXdg::root() const { return QFile::encodeName(dir_.path()); }

void TempXdg::write(const QByteArray& path, const QByteArray& content) {
    const QString name = QFile::decodeName(path);
    // Parent folders are made first; an existing file is replaced whole.
    QDir().mkpath(QFileInfo(name).path());
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

void TempXdg::addApplication(const QByteArray& id, const QByteArray& exec, const QByteArray& extraLines,
                             const QByteArray& dataDir) {
    // An empty dataDir means the shared data folder; the id also serves as the entry's Name.
    const QByteArray folder = (dataDir.isEmpty() ? this->dataDir() : dataDir) + "/applications/";
    write(folder + id,
          "[Desktop Entry]\nType=Application\nName=" + id + "\nExec=" + exec + "\n" + extraLines);
}

void TempXdg::associateRecorderWithTvt() {
    const QByteArray helper = recorder();
    // The glob gives *.tvt a test-only type at weight 50, and mimeapps.list makes the recorder
    // that type's default.
    write(dataHome() + "/mime/globs2", "50:application/x-trovander-test:*.tvt\n");
    addApplication("recorder.desktop", quoteArgument(helper) + " %f", {}, dataHome());
    write(configHome() + "/mimeapps.list",
          "[Default Applications]\napplication/x-trovander-test=recorder.desktop;\n");
}

QByteArray TempXdg::recorder(const QByteArray& name) {
    const QByteArray path = root() + "/bin/" + name;
    // Each argument is written with a NUL after it into a .part file that is then renamed, so
    // recorded never reads a half-written list.
    write(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + recordFile() +
                    ".part' && mv '" + recordFile() + ".part' '" + recordFile() + "'\n");
    QFile::setPermissions(QFile::decodeName(path), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

std::optional<QList<QByteArray>> TempXdg::recorded() const {
    QFile file(QFile::decodeName(recordFile()));
    // No file means the recorder has not run or not finished.
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QList<QByteArray> arguments = file.readAll().split('\0');
    // For arguments a and b the file holds a, NUL, b, NUL; split gives a, b and an empty last
    // piece, which is removed. No arguments give an empty list.
    arguments.removeLast();  // after the last NUL
    return arguments;
}

}  // namespace trovander::testing
