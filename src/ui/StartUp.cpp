#include "ui/StartUp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

#include "platform/FileAccess.h"
#include "ui/MessagePlacement.h"

namespace trovander {

namespace {

QString explain(const StoreError& e) {
    return QString::fromStdString(describeFault(e.fault(), e.path())) +
           (e.detail().empty() ? QString()
                               : QStringLiteral("\n\nDetail: ") + QString::fromStdString(e.detail()));
}

// Faults of a file that opens, but not as an index: nothing a Scan could mend, since none can start on it.
bool unreadableAsIndex(StoreFault fault) {
    return fault == StoreFault::WrongKey || fault == StoreFault::MissingTables ||
           fault == StoreFault::Corrupt;
}

}  // namespace

void showStartUpError(const QString& text) {
    PlacedMessageBox box(QMessageBox::Critical, QStringLiteral("Trovander"), text, QMessageBox::Ok);
    box.exec();
}

bool askSetAside(const QString& text) {
    PlacedMessageBox box(QMessageBox::Critical, QStringLiteral("Trovander"), text, QMessageBox::Ok);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("Leave It and Quit"));
    QPushButton* setAside =
        box.addButton(QStringLiteral("Set Aside and Build a New Index"), QMessageBox::AcceptRole);
    // Enter leaves the file as it is: setting it aside is the user's choice, never a key pressed in haste.
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
    return box.clickedButton() == setAside;
}

std::unique_ptr<IndexStore> openIndexOrExplain(const std::string& path,
                                               const std::function<void(const QString&)>& showError,
                                               const std::function<bool(const QString&)>& offerSetAside) {
    try {
        return IndexStore::open(path);
    } catch (const StoreError& e) {
        if (!unreadableAsIndex(e.fault())) {
            showError(explain(e));
            return nullptr;
        }
        const QString file = QFile::decodeName(resolvedPath(path).c_str());
        if (!offerSetAside(
                explain(e) +
                QStringLiteral(
                    "\n\nTrovander can set it aside as %1.unreadable, where nothing of it is lost, and "
                    "build a new index in its place.")
                    .arg(file)))
            return nullptr;
    }
    try {
        IndexStore::setAside(path);
        return IndexStore::open(path);
    } catch (const StoreError& e) {
        showError(explain(e));
        return nullptr;
    }
}

std::unique_ptr<IndexStore> openIndexOrExplain(const IndexLocation& location,
                                               const std::function<void(const QString&)>& showError,
                                               const std::function<bool(const QString&)>& offerSetAside) {
    if (location.inUserData) {
        const QString path = QFile::decodeName(location.path.c_str());
        const QFileInfo file(path);
        // Only a name with nothing there is made: a folder, a dangling link or a foreign file is reported by
        // the open below, never replaced.
        // The index names every file of the machine: its folder is the user's alone, also when an earlier
        // version made it open to others.
        const bool folderMade =
            createPrivateFolder(QFile::encodeName(file.absolutePath()).toStdString()) == 0;
        if (!file.exists() && !file.isSymLink()) {
            if (!folderMade) {
                showError(
                    QStringLiteral("The index database %1 cannot be made: its folder %2 cannot be created; "
                                   "check that you may write in %3.")
                        .arg(path, file.absolutePath(), QFileInfo(file.absolutePath()).absolutePath()));
                return nullptr;
            }
            try {
                IndexStore::createEmpty(location.path);
            } catch (const StoreError& e) {
                showError(QStringLiteral("The index database %1 cannot be made: ").arg(path) + explain(e));
                return nullptr;
            }
        }
    }
    return openIndexOrExplain(location.path, showError, offerSetAside);
}

}  // namespace trovander
