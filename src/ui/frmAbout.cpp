/*
 * Builds the About window over its painted background: a close picture, a clickable area over the
 * painted web address, and a written version line. A press on the surface only arms clicks_, and
 * the release, checked against the window's rect, decides whether it was a click that hides the
 * window. The close picture and Escape hide it too. The link opens the site and leaves the window
 * up.
 */
#include "frmAbout.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

#include "SiteAddress.h"
#include "Skin.h"
#include "WindowSet.h"
#include "platform/ProgramVersion.h"

namespace trovander {

frmAbout::frmAbout(Windows& windows, Services& services)
    : SkinnedWindow(QStringLiteral("About Trovander"), QSize(610, 273), skin::role("frmAbout/background"),
                    QSize(610, 273)),
      windows_(windows),
      services_(services) {
    setObjectName("frmAbout");

    CrossBtn = new PictureBox(this);
    CrossBtn->setObjectName("CrossBtn");
    CrossBtn->setGeometry(584, 8, 15, 15);
    CrossBtn->setPicture(skin::role("titlebar/close-first"));

    lblLink = new ClickLabel(this);
    lblLink->setObjectName("lblLink");
    lblLink->setGeometry(416, 192, 161, 17);

    // Written, not painted: the picture stays the same from one version to the next.
    lblVersion = new QLabel(this);
    lblVersion->setObjectName("lblVersion");
    lblVersion->setGeometry(312, 90, 200, 20);
    lblVersion->setAlignment(Qt::AlignCenter);
    lblVersion->setFont(skin::font(skin::Face::TimesNewRoman, /*points=*/11, /*bold=*/true, /*italic=*/true));
    QPalette green = lblVersion->palette();
    green.setColor(QPalette::WindowText, QColor(0x17, 0x8a, 0x1f));
    lblVersion->setPalette(green);
    // Mouse events pass through the version text to the window's own handlers, so a click on it
    // counts as a click on the surface.
    lblVersion->setAttribute(Qt::WA_TransparentForMouseEvents);
    const std::string_view version = programVersion();
    lblVersion->setText(QStringLiteral("Version ") +
                        QString::fromUtf8(version.data(), qsizetype(version.size())));

    stackAsListed({CrossBtn, lblLink});
    // Tab reaches the link (index 0) before the close picture (index 1).
    setTabIndexes({{1, CrossBtn}, {0, lblLink}});

    connect(CrossBtn, &PictureBox::clicked, this, &frmAbout::CrossBtn_Click);
    connect(lblLink, &ClickLabel::clicked, this, &frmAbout::lblLink_Click);
}

void frmAbout::CrossBtn_Click() { hide(); }

void frmAbout::Form_Click() { hide(); }

void frmAbout::lblLink_Click() {
    // With no URL opener in services_, the click does nothing.
    if (services_.urls) services_.urls->openUrl(QString::fromLatin1(SiteAddress));
}

// No drag here: a press only arms the click.
void frmAbout::mousePressEvent(QMouseEvent* event) { clicks_.press(event); }

void frmAbout::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = clicks_.release(event, rect());
    // A press followed by a release that does not count as a click, such as one dragged off the
    // window, hides nothing.
    if (click) Form_Click();
}

void frmAbout::keyPressEvent(QKeyEvent* event) {
    // Escape is accepted and handled here so that it does not reach SkinnedWindow; every other key
    // goes on to the base class.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        hide();
        return;
    }
    SkinnedWindow::keyPressEvent(event);
}

}  // namespace trovander
