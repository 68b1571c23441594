#include "store/IndexLocation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "store/IndexStore.h"

namespace trovander {

namespace {
constexpr const char* kDataFolderName = "trovander";

bool isInstalledCopy(const QDir& programDir) {
    return QFileInfo::exists(
        programDir.absoluteFilePath(QStringLiteral("../share/applications/trovander.desktop")));
}
}  // namespace

IndexLocation locateIndex(const QString& programDir, const QString& dataDir) {
    const QString name = QString::fromUtf8(kDatabaseFileName.data(), kDatabaseFileName.size());
    const QDir program(programDir);
    const QFileInfo folder(program.absolutePath());
    if (folder.isDir() && folder.isWritable() && !isInstalledCopy(program))
        return {program.absoluteFilePath(name).toStdString(), false};
    return {QDir(dataDir)
                .absoluteFilePath(QString::fromLatin1(kDataFolderName) + QLatin1Char('/') + name)
                .toStdString(),
            true};
}

IndexLocation locateIndex() {
    return locateIndex(QCoreApplication::applicationDirPath(),
                       QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}

IndexLocation locateProgramIndex(const QString& toolDir, const QString& dataDir) {
    const QDir tools(toolDir);
    const QString program = QStringLiteral("trovander");
    if (!tools.exists(program) && QDir(tools.absoluteFilePath(QStringLiteral(".."))).exists(program))
        return locateIndex(QDir::cleanPath(tools.absoluteFilePath(QStringLiteral(".."))), dataDir);
    return locateIndex(toolDir, dataDir);
}

}  // namespace trovander
