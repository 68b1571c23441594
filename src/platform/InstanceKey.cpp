#include "platform/InstanceKey.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <optional>

#include "platform/PrivateFolder.h"

namespace trovander {

namespace {
// Where the socket and its lock lie: a folder of the user's own, so that no other user can put a socket
// of theirs in its place and answer for the running copy, or block the name. Empty when there is none.
QString inPrivateFolder(const QString& name) {
    const std::optional<QString> folder = privateRuntimeFolder();
    if (!folder) return {};
    if (folder->isEmpty()) return name;
    return QDir(*folder).filePath(name);
}
}  // namespace

QString instanceKey(const std::string& indexPath) {
    const QString path = QFileInfo(QFile::decodeName(indexPath.c_str())).absoluteFilePath();
    // The file, or its folders, may not exist yet (a first start makes them after this check): the nearest
    // part that exists is resolved and the rest appended, so that the name stays the same once they exist.
    QString canonical = QFileInfo(path).canonicalFilePath();
    QString rest;
    QString existing = path;
    while (canonical.isEmpty()) {
        const QFileInfo part(existing);
        rest = QLatin1Char('/') + part.fileName() + rest;
        existing = part.absolutePath();
        if (existing == part.absoluteFilePath()) break;  // the root
        canonical = QFileInfo(existing).canonicalFilePath();
    }
    if (canonical == QLatin1String("/")) canonical.clear();
    canonical += rest;
    const QByteArray hash = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex();
    return inPrivateFolder(QStringLiteral("trovander-") + QString::fromLatin1(hash.left(32)));
}

}  // namespace trovander
