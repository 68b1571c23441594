#include "frmStart.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLocale>

#include "Skin.h"
#include "WindowSet.h"
#include "platform/ProgramEnd.h"

namespace trovander {

frmStart::frmStart(Windows& windows, Services& services)
    : FormWindow(Border::FixedSingle, QStringLiteral("Getting Start"), QSize(496, 273)),
      windows_(windows),
      services_(services) {
    setObjectName("frmStart");
    setWindowIcon(skin::emblemIcon());
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);

    Picture1 = new PictureBox(this);
    Picture1->setObjectName("Picture1");
    Picture1->setGeometry(136, 0, 193, 168);
    Picture1->setPicture(skin::role("frmStart/Picture1"));

    Label1 = new ClickLabel(this);
    Label1->setObjectName("Label1");
    Label1->setGeometry(8, 168, 481, 65);
    Label1->setTransparent(false);
    QPalette labelColours = Label1->palette();
    labelColours.setColor(QPalette::Window, Qt::white);
    Label1->setPalette(labelColours);
    Label1->setFont(skin::font(skin::Face::Georgia, /*points=*/18, /*bold=*/false, /*italic=*/true));
    Label1->setWordWrap(true);
    Label1->setText(QStringLiteral("Your database may be out-dated you should scan your pc once a day"));

    // Right of the picture, above the text: the design leaves that corner empty.
    lblProgress = new QLabel(this);
    lblProgress->setObjectName("lblProgress");
    lblProgress->setGeometry(334, 128, 156, 38);
    lblProgress->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    lblProgress->setFont(skin::font(skin::Face::Georgia, /*points=*/8, /*bold=*/false, /*italic=*/true));
    lblProgress->setVisible(false);

    // Above it, in the same corner and face: a line only when part of the index is not kept current.
    lblLive = new QLabel(this);
    lblLive->setObjectName("lblLive");
    lblLive->setGeometry(334, 4, 156, 120);
    lblLive->setAlignment(Qt::AlignRight | Qt::AlignTop);
    lblLive->setWordWrap(true);
    lblLive->setFont(skin::font(skin::Face::Georgia, /*points=*/8, /*bold=*/false, /*italic=*/true));
    lblLive->setVisible(false);

    auto makeButton = [this](const char* name, int left, const char* picture) {
        auto* button = new PictureBox(this);
        button->setObjectName(name);
        button->setGeometry(left, 224, 146, 42);
        button->setPicture(skin::role(picture));
        button->setFocusPolicy(Qt::StrongFocus);
        button->setClicksByKey(true);
        return button;
    };
    cmdStart = makeButton("cmdStart", 8, "frmStart/cmdStart");
    cmdStart->setVisible(false);  // shown once the index is fresh
    cmdScan = makeButton("cmdScan", 160, "frmStart/cmdScan");
    cmdExit = makeButton("cmdExit", 312, "frmStart/cmdExit");

    // The buttons lie above the text's white box, which reaches into their top edge: a label never hides a
    // picture box.
    stackAsListed({cmdStart, cmdScan, cmdExit, lblProgress, lblLive, Picture1, Label1});
    // Left to right, as the faces stand: Continue, Scan pc, Exit.
    setTabIndexes({{1, Picture1}, {0, Label1}, {2, cmdStart}, {3, cmdScan}, {4, cmdExit}});

    connect(cmdStart, &PictureBox::clicked, this, &frmStart::cmdStart_Click);
    connect(cmdScan, &PictureBox::clicked, this, &frmStart::cmdScan_Click);
    connect(cmdExit, &PictureBox::clicked, this, &frmStart::cmdExit_Click);
    if (services_.index) {
        connect(services_.index, &IndexService::liveChanged, this, &frmStart::liveChanged);
        liveChanged();
    }
}

QString liveCaption(const LiveCoverage& coverage) {
    const QLocale locale;
    const QString kept = QStringLiteral("%1 of %2 folders are kept up to date")
                             .arg(locale.toString(qulonglong(coverage.watched)),
                                  locale.toString(qulonglong(coverage.folders)));
    if (coverage.writeFault)
        return QStringLiteral("Changes on disk are not reaching the index: ") +
               QString::fromStdString(describeFault(*coverage.writeFault, coverage.writeFaultPath));
    switch (coverage.gap) {
        case LiveCoverage::Gap::NoWatch:
            return QStringLiteral(
                "Changes on disk are not followed on this system: the index is as current "
                "as its last scan");
        case LiveCoverage::Gap::WatchLimit:
            return kept + QStringLiteral("; raise %1 for the rest")
                              .arg(QString::fromStdString(coverage.limitSetting));
        case LiveCoverage::Gap::Unreadable:
            return kept + QStringLiteral("; the rest cannot be watched");
        case LiveCoverage::Gap::None:
            break;
    }
    if (coverage.settingUp)
        return QStringLiteral("Setting up live updates: %1 folders watched so far")
            .arg(locale.toString(qulonglong(coverage.watched)));
    if (coverage.catchingUp)
        return QStringLiteral("Changes on disk were lost; reading %1 folders again")
            .arg(locale.toString(qulonglong(coverage.rereading)));
    if (coverage.bringingUpToDate)
        return QStringLiteral("Bringing the index up to date: %1 folders changed")
            .arg(locale.toString(qulonglong(coverage.rereading)));
    return QString();
}

void frmStart::liveChanged() {
    const QString line = liveCaption(services_.index->liveCoverage());
    lblLive->setText(line);
    lblLive->setVisible(!line.isEmpty());
    if (weekRuleWaits_) weekRuleOrContinue();
}

frmStart::~frmStart() {
    // A rebuild this window asked for has nobody to show its end: it is dropped.
    if (rebuildJob_) rebuildJob_->cancel();
}

void frmStart::setVisible(bool visible) {
    if (visible && !loaded_) {
        loaded_ = true;
        Form_Load();
    }
    // While the check runs, the window waits for its answer to come up.
    if (loading_) {
        showWhenLoaded_ = visible;
        return;
    }
    FormWindow::setVisible(visible);
}

void frmStart::offerContinue() {
    indexWhole_ = true;
    cmdStart->setVisible(true);
    cmdStart->setFocus(Qt::OtherFocusReason);
}

void frmStart::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !event->isAutoRepeat()) {
        event->accept();
        // While Continue is hidden (a rebuild runs, or the check failed) Enter does nothing.
        if (cmdStart->isVisible() && !rebuilding()) cmdStart_Click();
        return;
    }
    FormWindow::keyPressEvent(event);
}

void frmStart::showEvent(QShowEvent* event) {
    FormWindow::showEvent(event);
    // Continue is where the user goes on; the window would give the focus to no face of its own.
    if (cmdStart->isVisible()) cmdStart->setFocus(Qt::OtherFocusReason);
}

void frmStart::closeEvent(QCloseEvent* event) {
    event->accept();
    endProgram();
}

}  // namespace trovander
