// Opening the selected result with the program its file association names, and the row's other
// actions: its containing folder, copying its path or name, dragging it out.
#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPushButton>
#include <optional>
#include <utility>

#include "MessagePlacement.h"
#include "frmResult.h"
#include "platform/AssociationStore.h"
#include "platform/Launcher.h"
#include "results/Opener.h"

namespace trovander {

namespace {
// Title of every message box this file shows.
const QString kProgramTitle = QStringLiteral("Trovander");
}

// Needs lstResult to exist already, as the constructor makes it before calling this: the menu's
// actions and the drag settings are set on the list.
void frmResult::setUpOpening() {
    mnuResult = new QMenu(this);
    mnuResult->setObjectName("mnuResult");
    auto add = [this](const char* name, const QString& text, void (frmResult::*handler)()) {
        QAction* action = mnuResult->addAction(text);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    // Open in the menu takes the same path as a double-click and the Open face, through
    // openResult.
    mnuOpen = add("mnuOpen", QStringLiteral("Open"), &frmResult::lstResult_DblClick);
    mnuOpenWith = mnuResult->addMenu(QStringLiteral("Open With\u2026"));
    mnuOpenWith->setObjectName("mnuOpenWith");
    // Open With is rebuilt each time the context menu is about to show, so its programs are those
    // of the row that is open at that moment.
    connect(mnuResult, &QMenu::aboutToShow, this, &frmResult::mnuOpenWith_Fill);
    mnuOpenFolder =
        add("mnuOpenFolder", QStringLiteral("Open Containing Folder"), &frmResult::mnuOpenFolder_Click);
    mnuResult->addSeparator();
    mnuCopyPath = add("mnuCopyPath", QStringLiteral("Copy Full Path"), &frmResult::mnuCopyPath_Click);
    mnuCopyName = add("mnuCopyName", QStringLiteral("Copy Name"), &frmResult::mnuCopyName_Click);
    mnuResult->setDefaultAction(mnuOpen);

    // With a custom policy the list only emits the request, with a point in viewport coordinates;
    // lstResult_ContextMenu decides whether a menu shows.
    lstResult->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lstResult, &QWidget::customContextMenuRequested, this, &frmResult::lstResult_ContextMenu);
    // Dragged rows leave as their files; nothing is dropped onto the list.
    lstResult->setDragEnabled(true);
    lstResult->setDragDropMode(QAbstractItemView::DragOnly);
    lstResult->setDefaultDropAction(Qt::CopyAction);
}

// The selection model gives rows in the order they were selected; sorting puts them in list order,
// so selecting row 7 and then row 2 gives [2, 7] for copying and for openRow's fallback.
QList<int> frmResult::selectedRows() const {
    QList<int> rows;
    for (const QModelIndex& index : lstResult->selectionModel()->selectedRows()) rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The current row counts only while it is selected: if a Ctrl-click unselects current row 5 while
// rows 2 and 8 stay selected, the result is 2.
int frmResult::openRow() const {
    const QModelIndex current = lstResult->currentIndex();
    if (current.isValid() && lstResult->selectionModel()->isRowSelected(current.row(), QModelIndex()))
        return current.row();
    const QList<int> rows = selectedRows();
    return rows.isEmpty() ? -1 : rows.front();
}

// Goes through runMessageBox so a test can read or answer the box without a modal loop.
void frmResult::showMessage(const QString& text) {
    PlacedMessageBox box(QMessageBox::NoIcon, kProgramTitle, text, QMessageBox::Ok, this);
    box.setWindowModality(Qt::ApplicationModal);
    runMessageBox(box);
}

void frmResult::lstResult_DblClick() {
    // Without the platform's services (a window made for a test of something else) there is nothing to ask.
    if (services_.associations == nullptr || services_.launcher == nullptr) return;
    // Two callbacks: a plain message, or the offer of programs when the file has none that starts;
    // the services were checked just above, which offerPrograms relies on.
    openResult(
        selectedRow(results_, openRow()), *services_.associations, *services_.launcher,
        [this](const QString& text) { showMessage(text); },
        [this](const QString& text, const QByteArray& path) { offerPrograms(text, path); });
}

namespace {
// The programs for a file as Open With offers them, each with what starts it: a command, or (none) the
// system's own dialog.
QList<std::pair<QString, std::optional<LaunchCommand>>> programChoices(AssociationStore& associations,
                                                                       Launcher& launcher,
                                                                       const QByteArray& path) {
    // The default program is marked in its label; a final entry with no command stands for the
    // system's own Open With dialog.
    QList<std::pair<QString, std::optional<LaunchCommand>>> choices;
    for (const AssociationStore::Program& program : associations.programsFor(path))
        choices.append({program.isDefault ? program.name + QStringLiteral(" (default)") : program.name,
                        program.command});
    if (launcher.offersOpenWithDialog()) choices.append({QStringLiteral("Choose Another Program\u2026"), {}});
    return choices;
}
}  // namespace

void frmResult::mnuOpenWith_Fill() {
    mnuOpenWith->clear();
    // The row is read once here and captured by each action, so an action opens the row that was
    // open when the menu showed.
    const std::optional<SelectedRow> row = selectedRow(results_, openRow());
    const bool file = row && row->kind == SelectedRow::Kind::File;
    if (file && services_.associations != nullptr && services_.launcher != nullptr) {
        const QByteArray path = fullPath(row->folder, row->name);
        for (const auto& [name, command] :
             programChoices(*services_.associations, *services_.launcher, path)) {
            QAction* action = mnuOpenWith->addAction(name);
            connect(action, &QAction::triggered, this, [this, row, command = command] {
                openWith(row, command, *services_.launcher,
                         [this](const QString& text) { showMessage(text); });
            });
        }
    }
    // Nothing was added when the row is not a file, a service is missing or no program declares
    // the type; the placeholder keeps the submenu from being empty.
    if (mnuOpenWith->isEmpty())
        mnuOpenWith->addAction(QStringLiteral("No program declares this file's type"))->setEnabled(false);
    mnuOpenWith->setEnabled(file);
}

// Reached only from openResult's callback in lstResult_DblClick, after that method has checked
// both services.
void frmResult::offerPrograms(const QString& text, const QByteArray& path) {
    const auto choices = programChoices(*services_.associations, *services_.launcher, path);
    // With no program to offer, only the plain message is shown.
    if (choices.isEmpty()) {
        showMessage(text);
        return;
    }
    PlacedMessageBox box(QMessageBox::NoIcon, kProgramTitle, text + QStringLiteral("\n\nOpen it with:"),
                         QMessageBox::Cancel, this);
    box.setWindowModality(Qt::ApplicationModal);
    // Parallel to choices: button i starts choices[i].
    QList<QAbstractButton*> buttons;  // one for each choice, in its order
    for (const auto& choice : choices)
        buttons.append(static_cast<QAbstractButton*>(box.addButton(choice.first, QMessageBox::AcceptRole)));
    runMessageBox(box);
    // Cancel, or closing the box, is not in buttons, so indexOf gives -1 and nothing is opened.
    const qsizetype chosen = buttons.indexOf(box.clickedButton());
    if (chosen < 0) return;
    const std::optional<SelectedRow> row = selectedRow(results_, openRow());
    openWith(row, choices[chosen].second, *services_.launcher,
             [this](const QString& message) { showMessage(message); });
}

void frmResult::cmdOpen_Click() { lstResult_DblClick(); }

void frmResult::mnuOpenFolder_Click() {
    if (services_.launcher == nullptr) return;
    showContainingFolder(selectedRow(results_, openRow()), *services_.launcher,
                         [this](const QString& text) { showMessage(text); });
}

void frmResult::mnuCopyPath_Click() {
    QStringList lines;
    for (const QByteArray& path : results_.fullPaths(selectedRows())) lines << QString::fromUtf8(path);
    // An empty selection leaves the clipboard as it was.
    if (!lines.isEmpty()) QGuiApplication::clipboard()->setText(lines.join('\n'));
}

void frmResult::mnuCopyName_Click() {
    QStringList lines;
    for (const int row : selectedRows()) lines << QString::fromUtf8(results_.nameBytes(row));
    if (!lines.isEmpty()) QGuiApplication::clipboard()->setText(lines.join('\n'));
}

void frmResult::lstResult_ContextMenu(const QPoint& viewportPoint) {
    // No menu without a selection.
    if (selectedRows().isEmpty()) return;
    mnuResult->popup(lstResult->viewport()->mapToGlobal(viewportPoint));
}

bool frmResult::lstResult_KeyDown(QKeyEvent* event) {
    // Checked before the keys below so the platform's Copy sequence copies the full paths.
    if (event->matches(QKeySequence::Copy)) {
        mnuCopyPath_Click();
        return true;
    }
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Keypad Enter carries the keypad modifier, which is allowed; any other modifier, such
            // as Shift, leaves the key to the list.
            if (event->modifiers() & ~Qt::KeypadModifier) return false;
            lstResult_DblClick();
            return true;
        case Qt::Key_Menu: {
            // At the open row, as a right-click there would show it.
            const int row = openRow();
            // With no open row, or one scrolled out of view so its rect is invalid, the menu goes
            // to the viewport's top-left corner; lstResult_ContextMenu still shows nothing without
            // a selection.
            const QRect rect = row < 0 ? QRect() : lstResult->visualRect(results_.index(row, 0));
            lstResult_ContextMenu(rect.isValid() ? rect.center() : QPoint(0, 0));
            return true;
        }
        default:
            return false;
    }
}

}  // namespace trovander
