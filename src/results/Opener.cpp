#include "results/Opener.h"

#include "platform/AssociationStore.h"
#include "platform/FolderSeparator.h"
#include "platform/Launcher.h"
#include "results/ResultsModel.h"

namespace trovander {

namespace {

const QByteArray kCommandKeySuffix = QByteArrayLiteral("\\shell\\open\\command");

// A key's default value as text, or the failed read's status. The key is closed either way.
struct ValueRead {
    long status;
    QByteArray text;
};

ValueRead readAndClose(AssociationStore& associations, AssociationKey key) {
    ValueRead read{kStatusSuccess, {}};
    read.status = readDefaultText(associations, key, &read.text, kAssociationBufferBytes);
    associations.closeKey(key);
    return read;
}

using Found = OpenLookup::Found;

// The open command key's answer: its text (the self-starting check and the documented text answer read
// it) and the typed command the store hands over to start. None when the text cannot be read. The key is
// closed either way.
std::optional<OpenLookup> readCommandAndClose(AssociationStore& associations, AssociationKey key) {
    QByteArray text;
    if (readDefaultText(associations, key, &text, kAssociationBufferBytes) != kStatusSuccess) {
        associations.closeKey(key);
        return std::nullopt;
    }
    // The text just read is made the command: the value is not read a second time.
    OpenLookup lookup{Found::Program, text, {}, LaunchCommand{}, {}};
    if (associations.readCommand(key, text, &*lookup.launch, &lookup.launchError) != kStatusSuccess) {
        lookup.launch.reset();
        if (lookup.launchError.isEmpty())
            lookup.launchError = QStringLiteral("the command could not be read");
    }
    associations.closeKey(key);
    return lookup;
}

QString shown(const QByteArray& bytes) { return QString::fromUtf8(bytes); }

}  // namespace

QByteArray GetExtension(const QByteArray& path) {
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        const char c = path[i];
        if (c == '.') return path.mid(i + 1);
        if (c == kFolderSeparator || c == ':') return {};
    }
    return {};
}

QByteArray FirstWord(const QByteArray& text, const QByteArray& delimiter) {
    const qsizetype position = text.indexOf(delimiter);
    if (position < 1) return text;
    QByteArray word = text.left(position);
    // Spaces only: a tab is part of the word.
    qsizetype first = 0, last = word.size();
    while (first < last && word[first] == ' ') ++first;
    while (last > first && word[last - 1] == ' ') --last;
    return word.mid(first, last - first);
}

OpenLookup lookUpOpenCommand(AssociationStore& associations, const QByteArray& extensionKey,
                             const ShowMessage& showMessage) {
    AssociationKey key = 0;
    if (associations.openKey(extensionKey, &key) != kStatusSuccess)
        return {Found::UnregisteredExtension, {}, QByteArray(kUnregisteredExtension) + extensionKey};
    const ValueRead fileType = readAndClose(associations, key);
    if (fileType.status != kStatusSuccess) {
        if (showMessage) showMessage(QString::number(fileType.status));
        return {Found::StatusShown, {}, {}};
    }
    const OpenLookup notAssociated{Found::TypeNotAssociated, {}, QByteArray(kTypeNotAssociated)};
    const long commandStatus = associations.openKey(fileType.text + kCommandKeySuffix, &key);
    if (commandStatus == kStatusUnsafeCommand)
        return {Found::ProgramsPassedOver, {}, QByteArray(kTypeProgramPassedOver)};
    if (commandStatus != kStatusSuccess) return notAssociated;
    // A command key without a readable value names no program: the buffer may still hold the file type
    // name, and that must never be started.
    return readCommandAndClose(associations, key).value_or(notAssociated);
}

QByteArray GetOpenCommand(AssociationStore& associations, const QByteArray& extensionKey,
                          const ShowMessage& showMessage) {
    const OpenLookup lookup = lookUpOpenCommand(associations, extensionKey, showMessage);
    return lookup.namesProgram() ? lookup.command : lookup.message;
}

OpenLookup openCommandFor(AssociationStore& associations, const QByteArray& path,
                          const ShowMessage& showMessage) {
    const OpenLookup lookup = lookUpOpenCommand(associations, "." + GetExtension(path), showMessage);
    if (lookup.namesProgram() || lookup.found == Found::StatusShown) return lookup;
    // Where the extension names no program, the file's content type is asked; when that names none
    // either, the extension's own answer stays.
    const QByteArray type = associations.contentType(path);
    if (type.isEmpty()) return lookup;
    AssociationKey key = 0;
    const long status = associations.openKey(type + kCommandKeySuffix, &key);
    if (status == kStatusUnsafeCommand)
        return {Found::ProgramsPassedOver, {}, QByteArray(kTypeProgramPassedOver)};
    if (status != kStatusSuccess) return lookup;
    return readCommandAndClose(associations, key).value_or(lookup);
}

namespace {

QString goneText(const QByteArray& path) {
    return QStringLiteral(
               "\"%1\" is no longer there: it was moved or deleted after the index was built. Scan again "
               "to bring the index up to date.")
        .arg(shown(path));
}

// The row's full path while its file is still where the index says. Otherwise nothing is returned and
// *outcome says why: no row, or a file gone, which the user is told about.
std::optional<QByteArray> pathStillThere(const std::optional<SelectedRow>& row, Launcher& launcher,
                                         const ShowMessage& showMessage, OpenOutcome* outcome) {
    if (!row) {
        *outcome = OpenOutcome::NothingSelected;
        return std::nullopt;
    }
    QByteArray path = fullPath(row->folder, row->name);
    if (launcher.exists(path)) return path;
    if (showMessage) showMessage(goneText(path));
    *outcome = OpenOutcome::FileGone;
    return std::nullopt;
}

}  // namespace

OpenOutcome showContainingFolder(const std::optional<SelectedRow>& row, Launcher& launcher,
                                 const ShowMessage& showMessage) {
    OpenOutcome missing{};
    const std::optional<QByteArray> there = pathStillThere(row, launcher, showMessage, &missing);
    if (!there) return missing;
    const QByteArray& path = *there;
    QString error;
    if (launcher.showInFolder(path, &error)) return OpenOutcome::FileManagerStarted;
    if (showMessage)
        showMessage(
            QStringLiteral("Could not show the folder \"%1\": %2.").arg(shown(parentFolder(path)), error));
    return OpenOutcome::StartFailed;
}

std::optional<SelectedRow> selectedRow(const ResultsModel& model, int row) {
    if (row < 0 || row >= model.rowCount()) return std::nullopt;
    const bool folder = model.kind(row) == ResultRows::Kind::Folder;
    return SelectedRow{model.nameBytes(row), model.folderBytes(row),
                       folder ? SelectedRow::Kind::Folder : SelectedRow::Kind::File};
}

QByteArray fullPath(const QByteArray& folder, const QByteArray& name) {
    return folder + kFolderSeparator + name;
}

OpenOutcome openWith(const std::optional<SelectedRow>& row, const std::optional<LaunchCommand>& command,
                     Launcher& launcher, const ShowMessage& showMessage) {
    OpenOutcome missing{};
    const std::optional<QByteArray> there = pathStillThere(row, launcher, showMessage, &missing);
    if (!there) return missing;
    const QByteArray& path = *there;
    QString error;
    const bool started = command ? launcher.startCommand(*command, path, WindowStyle::MinimizedFocus, &error)
                                 : launcher.showOpenWithDialog(path, &error);
    if (started) return OpenOutcome::CommandStarted;
    if (showMessage) showMessage(QStringLiteral("Could not open \"%1\": %2.").arg(shown(path), error));
    return OpenOutcome::StartFailed;
}

OpenOutcome openResult(const std::optional<SelectedRow>& row, AssociationStore& associations,
                       Launcher& launcher, const ShowMessage& showMessage,
                       const OfferPrograms& offerPrograms) {
    if (!row) return OpenOutcome::NothingSelected;
    const auto tell = [&showMessage](const QString& text) {
        if (showMessage) showMessage(text);
    };
    QString error;

    // The file manager opens on the folder that holds the found folder, with the found folder selected
    // where the desktop offers that; a folder gone since the index was built leaves its holder to open.
    if (row->kind == SelectedRow::Kind::Folder) {
        const QByteArray folderPath = fullPath(row->folder, row->name);
        const bool started = launcher.exists(folderPath) ? launcher.showInFolder(folderPath, &error)
                                                         : launcher.openFolder(row->folder, &error);
        if (started) return OpenOutcome::FileManagerStarted;
        tell(QStringLiteral("Could not show the folder \"%1\": %2.").arg(shown(row->folder), error));
        return OpenOutcome::StartFailed;
    }

    // An index outlives the files it names: a file deleted since is not handed to any program.
    OpenOutcome missing{};
    const std::optional<QByteArray> there = pathStillThere(row, launcher, showMessage, &missing);
    if (!there) return missing;
    const QByteArray& path = *there;
    const OpenLookup lookup = openCommandFor(associations, path, showMessage);
    if (lookup.found == OpenLookup::Found::StatusShown) return OpenOutcome::StatusShown;
    if (!lookup.namesProgram()) {
        // The lookup's own words say why nothing opened; where the user can choose a program, the choice
        // comes with them.
        if (offerPrograms) {
            offerPrograms(shown(lookup.message), path);
        } else {
            tell(shown(lookup.message));
        }
        return OpenOutcome::NotAssociated;
    }
    const QByteArray& command = lookup.command;
    if (command == kSelfStartingCommand) {
        if (launcher.startProgram(path, WindowStyle::MinimizedFocus, &error))
            return OpenOutcome::ProgramStarted;
        tell(QStringLiteral("Could not start \"%1\": %2.").arg(shown(path), error));
        return OpenOutcome::StartFailed;
    }
    if (lookup.launch) {
        if (launcher.startCommand(*lookup.launch, path, WindowStyle::MinimizedFocus, &error))
            return OpenOutcome::CommandStarted;
    } else {
        error = lookup.launchError;
    }
    tell(QStringLiteral(
             "Could not open \"%1\": %2. Check which program your desktop opens this file type with.")
             .arg(shown(path), error));
    return OpenOutcome::StartFailed;
}

}  // namespace trovander
