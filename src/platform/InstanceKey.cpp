#include "platform/InstanceKey.h"

#include <QFile>
#include <optional>

#include "platform/PrivateFolder.h"
#include "platform/bare/InstanceSocket.h"

namespace trovander {

QString instanceKey(const std::string& indexPath) {
    // Without a folder of the user's own the program runs on without the guard rather than trust a shared
    // one; the name itself is the one the command-line search derives (platform/bare/InstanceSocket.h).
    const std::optional<QString> folder = privateRuntimeFolder();
    if (!folder) return {};
    return QFile::decodeName(instanceSocketName(indexPath, QFile::encodeName(*folder).toStdString()).c_str());
}

}  // namespace trovander
