/*
 * Builds the skinned waiting window. Both a click on its Cancel label and the Escape key end in
 * cancelRequested, leaving it to whoever listens to stop the search, and the close command is
 * ignored.
 */
#include "frmSearching.h"

#include <QCloseEvent>
#include <QKeyEvent>

#include "Skin.h"

namespace trovander {

frmSearching::frmSearching(Windows& windows, Services& services)
    : SkinnedWindow(QStringLiteral("Searching Please wait..."), QSize(458, 217),
                    skin::role("frmSearching/background"), QSize(458, 217)),
      windows_(windows),
      services_(services) {
    setObjectName("frmSearching");
    cmdCancel = new ClickLabel(this);
    cmdCancel->setObjectName("cmdCancel");
    cmdCancel->setGeometry(288, 163, 81, 27);
    cmdCancel->setPressableByKey(true);
    connect(cmdCancel, &ClickLabel::clicked, this, &frmSearching::cmdCancel_Click);
}

void frmSearching::cmdCancel_Click() { Q_EMIT cancelRequested(); }

void frmSearching::keyPressEvent(QKeyEvent* event) {
    // Auto-repeat is skipped so that holding Escape down emits cancelRequested once, not once per
    // repeated key event.
    if (event->key() == Qt::Key_Escape && !event->isAutoRepeat()) {
        event->accept();
        cmdCancel_Click();
        return;
    }
    SkinnedWindow::keyPressEvent(event);
}

void frmSearching::closeEvent(QCloseEvent* event) { event->ignore(); }

}  // namespace trovander
