/*
 * Builds the About Programmer window in code: a yellow background, an olive title over a banner
 * picture, four word-wrapped lines, an olive rule and a portrait. Each line, the portrait, Escape
 * and a click on the surface all hide the window. Surface clicks go through clicks_, as in the
 * About window. Because the window deletes itself on close, closeEvent sets unloaded_, which
 * isUnloaded reports so that the holder makes a new window instead of showing this one again.
 */
#include "frmAboutProgrammer.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include "Skin.h"
#include "WindowSet.h"

namespace trovander {

frmAboutProgrammer::frmAboutProgrammer(Windows& windows, Services& services)
    : FormWindow(Border::FixedSingle, QStringLiteral("About Programmer"), QSize(447, 202)),
      windows_(windows),
      services_(services) {
    setObjectName("frmAboutProgrammer");
    // Closing destroys the object, so no pointer to it stays usable after a close; unloaded_ marks
    // that state before it goes.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(skin::programmerIcon());
    QPalette yellow = palette();
    yellow.setColor(QPalette::Window, QColor(255, 255, 128));
    yellow.setColor(QPalette::WindowText, Qt::black);
    setPalette(yellow);
    setAutoFillBackground(true);

    const QColor olive(128, 128, 0);

    Label1 = new ClickLabel(this);
    Label1->setObjectName("Label1");
    Label1->setGeometry(88, 8, 289, 41);
    Label1->setFont(skin::font(skin::Face::Impact, /*points=*/21.75));
    QPalette title = Label1->palette();
    title.setColor(QPalette::WindowText, olive);
    Label1->setPalette(title);
    Label1->setText(QStringLiteral("About Programmer"));

    Image2 = new PictureBox(this);
    Image2->setObjectName("Image2");
    Image2->setGeometry(0, 0, 449, 49);
    Image2->setPicture(skin::role("frmAboutProgrammer/banner"));

    struct Line {
        QRect geometry;
        const char* text;
    };
    // No person is named: the lines speak of the project and its developers.
    const Line lines[4] = {
        {QRect(144, 56, 289, 33), "Trovander developers"},
        {QRect(144, 96, 273, 17), "C++ and Qt desktop software"},
        {QRect(144, 120, 273, 41), "Design, index engine and windows of the Trovander file finder"},
        {QRect(144, 176, 273, 17), "Tel. +1 555 0100"},
    };
    // The first line (the project name) gets the large Times New Roman face at 21.75 points, and
    // the other three get MS Sans Serif at 9.75 points. Each line is named lblLabel0 to lblLabel3
    // after its index.
    for (int index = 0; index < 4; ++index) {
        auto* label = new ClickLabel(this);
        label->setObjectName(QStringLiteral("lblLabel%1").arg(index));
        label->setGeometry(lines[index].geometry);
        label->setWordWrap(true);
        label->setFont(index == 0 ? skin::font(skin::Face::TimesNewRoman, /*points=*/21.75, /*bold=*/true)
                                  : skin::font(skin::Face::MsSansSerif, /*points=*/9.75, /*bold=*/true));
        label->setText(QString::fromUtf8(lines[index].text));
        // index is captured by value, so each label reports its own number; for example, the third
        // line calls lblLabel_Click(2).
        connect(label, &ClickLabel::clicked, this, [this, index] { lblLabel_Click(index); });
        lblLabel[static_cast<size_t>(index)] = label;
    }

    Line1 = new LineControl(this, 144, 440, 88, /*widthPixels=*/2, olive);
    Line1->setObjectName("Line1");

    Image1 = new PictureBox(this);
    Image1->setObjectName("Image1");
    Image1->setGeometry(8, 56, 127, 134);
    Image1->setPicture(skin::role("frmAboutProgrammer/portrait"));

    stackAsListed({Label1, Image2, lblLabel[3], lblLabel[2], lblLabel[1], Line1, lblLabel[0], Image1});
    // Tab goes from the name line (0) down through the contact line (3) and then to the title (4).
    // The banner, the rule and the portrait get no tab index.
    setTabIndexes({{4, Label1}, {3, lblLabel[3]}, {2, lblLabel[2]}, {1, lblLabel[1]}, {0, lblLabel[0]}});

    connect(Image1, &PictureBox::clicked, this, &frmAboutProgrammer::Image1_Click);
}

void frmAboutProgrammer::Form_Click() { hide(); }

void frmAboutProgrammer::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        // Escape takes the same path as a click on the surface.
        Form_Click();
        return;
    }
    FormWindow::keyPressEvent(event);
}
void frmAboutProgrammer::Image1_Click() { hide(); }
// The index is ignored: every line hides the window alike.
void frmAboutProgrammer::lblLabel_Click(int) { hide(); }

void frmAboutProgrammer::mousePressEvent(QMouseEvent* event) { clicks_.press(event); }

void frmAboutProgrammer::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = clicks_.release(event, rect());
    // Only a release that clicks_ counts as a click hides the window.
    if (click) Form_Click();
}

void frmAboutProgrammer::closeEvent(QCloseEvent* event) {
    // The close box unloads the window (it deletes itself); the next showing makes a new one.
    unloaded_ = true;
    // Accepting lets the close go on, so WA_DeleteOnClose then deletes the window.
    event->accept();
}

}  // namespace trovander
