// Opening a result: the extension's association names a file type, the file type's open command names the
// program, and the program is started with the entry's full path. A folder opens in the file manager.
// Texts are bytes: names as the file system gives them, associations as single-byte text.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "platform/LaunchCommand.h"

namespace trovander {

class AssociationStore;
class Launcher;
class ResultsModel;

// The texts the user is shown when the lookup names no program.
inline constexpr char kUnregisteredExtension[] = "Unregistered file extension ";
inline constexpr char kTypeNotAssociated[] = "File type is not associated with a program.";
inline constexpr char kTypeProgramPassedOver[] =
    "File type's program was not started: its command line puts the file's name where it could run as a "
    "command. Choose another program for this file type.";
// The open command of a file that is itself a program.
inline constexpr char kSelfStartingCommand[] = "\"%1\" %*";
// Association texts are first read into a buffer of this size; a longer one is read again at the size
// the store reports.
inline constexpr int kAssociationBufferBytes = 128;

// The characters after the last "." of the path's last part; empty when that part has none or ends in
// the dot. The scan stops at the folder separator and at ":".
QByteArray GetExtension(const QByteArray& path);

// The text before the first delimiter, with leading and trailing spaces removed; the whole text, untouched,
// when the delimiter is absent or first.
QByteArray FirstWord(const QByteArray& text, const QByteArray& delimiter);

// Shows a text to the user and returns once it is dismissed (a modal message box in the program).
using ShowMessage = std::function<void(const QString& text)>;

// What the association lookup found for a file: a program's command, or why there is none.
struct OpenLookup {
    enum class Found {
        Program,                // command is the program's template ("%1" the path)
        UnregisteredExtension,  // no key for the extension
        TypeNotAssociated,      // the extension's type has no readable open command
        ProgramsPassedOver,     // every program for the type was passed over as unsafe
        StatusShown,            // the extension's value could not be read: its status number was shown
    };
    Found found = Found::Program;
    QByteArray command;  // Program only: the key's text
    QByteArray message;  // the words the user is shown when no program was named; bytes, as the key name is
    // Program only: what the store hands over to start; none when the text makes no command that can be
    // started safely, launchError then says why.
    std::optional<LaunchCommand> launch = std::nullopt;
    QString launchError = {};
    bool namesProgram() const { return found == Found::Program; }
};

// The lookup for an extension key name (".ext"). Every key opened is closed again.
OpenLookup lookUpOpenCommand(AssociationStore& associations, const QByteArray& extensionKey,
                             const ShowMessage& showMessage);

// The lookup's answer as one text: the open command, or the words for no program (kUnregisteredExtension
// followed by the key name, kTypeNotAssociated, kTypeProgramPassedOver), or empty text after the
// extension key's value could not be read (the status number has then been shown).
QByteArray GetOpenCommand(AssociationStore& associations, const QByteArray& extensionKey,
                          const ShowMessage& showMessage);

// The selected row as opening reads it: the stored bytes of its path and what it stands for. No cell
// text: the Size cell's "Folder" is for the eye and may read otherwise one day; the kind does not.
struct SelectedRow {
    enum class Kind { File, Folder };
    QByteArray name;    // the "File Name" cell's stored bytes
    QByteArray folder;  // the "File Path" cell's stored bytes
    Kind kind = Kind::File;
};

// The row's path and kind; none when row is not a row of the model (no selection).
std::optional<SelectedRow> selectedRow(const ResultsModel& model, int row);

// Folder, one separator, name; a folder that already ends in the separator keeps both.
QByteArray fullPath(const QByteArray& folder, const QByteArray& name);

enum class OpenOutcome {
    NothingSelected,
    FileManagerStarted,  // a folder row: the folder that holds it, it selected where the desktop offers that
    ProgramStarted,      // the file is itself a program
    CommandStarted,      // the associated program with the full path
    NotAssociated,  // no program for the extension or the content: nothing started, the lookup's text shown
    StatusShown,    // the extension's value could not be read: its status number was shown
    StartFailed,    // a program was named but could not be started; the user has been told
    FileGone,       // the file is no longer where the index says; the user has been told
};

// Where no program is named for the file: shown instead of the plain text, with the file whose programs the
// user may choose from (Open With).
using OfferPrograms = std::function<void(const QString& text, const QByteArray& path)>;

// The open action on the selected row. It keeps no state and does not wait for what it starts.
OpenOutcome openResult(const std::optional<SelectedRow>& row, AssociationStore& associations,
                       Launcher& launcher, const ShowMessage& showMessage,
                       const OfferPrograms& offerPrograms = {});

// Open With: the row's file with a program the association store listed for it, through the same checks
// and the same launch as Open. Without a program, the system's own Open With dialog where it has one.
OpenOutcome openWith(const std::optional<SelectedRow>& row, const std::optional<LaunchCommand>& command,
                     Launcher& launcher, const ShowMessage& showMessage);

// The lookup a double-click makes for the file at path: the extension's, or where that names no program,
// the content type's; where neither names one, the extension's own answer.
OpenLookup openCommandFor(AssociationStore& associations, const QByteArray& path,
                          const ShowMessage& showMessage);

// Open Containing Folder: the file manager on the folder that holds the row's entry, with the entry
// selected where the desktop offers that.
OpenOutcome showContainingFolder(const std::optional<SelectedRow>& row, Launcher& launcher,
                                 const ShowMessage& showMessage);

}  // namespace trovander
