#include "frmResult.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <cmath>

#include "CutCellDelegate.h"
#include "Skin.h"
#include "WindowSet.h"
#include "frmAbout.h"
#include "frmMain.h"
#include "platform/ProgramEnd.h"

namespace trovander {
namespace {

constexpr double kTwipsPerPixel = 15.0;

int pixelsFromTwips(int twips) { return static_cast<int>(std::lround(twips / kTwipsPerPixel)); }

}  // namespace

frmResult::frmResult(Windows& windows, Services& services)
    : BorderlessWindow(QStringLiteral("Search Result"), QSize(631, 500), skin::role("frmResult/background"),
                       QSize(631, 500), services),
      windows_(windows),
      services_(services) {
    setObjectName("frmResult");
    results_.useWorkPool(services.pool);
    // The emblem, the heading and the title strip's start stay in the top-left corner, the list's white
    // field stretches, the faces keep the bottom-right corner.
    stretchPicture(QMargins(360, 88, 20, 62), QStringLiteral("frame"), QStringLiteral("faces"));
    setResizable(/*titleBandHeight=*/78);

    CrossL = new ImageList({skin::role("titlebar/close-raised"), skin::role("titlebar/close-pressed"),
                            skin::role("titlebar/about-raised"), skin::role("titlebar/about-pressed"),
                            skin::role("titlebar/minimise-raised"), skin::role("titlebar/minimise-pressed")},
                           this);
    CrossL->setObjectName("CrossL");

    auto makeTitleButton = [this](const char* name, int left, const QString& picture) {
        auto* button = new PictureBox(this);
        button->setObjectName(name);
        button->setGeometry(left, 8, 15, 15);
        button->setPicture(picture);
        return button;
    };
    MinBtn = makeTitleButton("MinBtn", 584, CrossL->ListImage(MinimiseRaised));
    About = makeTitleButton("About", 568, CrossL->ListImage(AboutRaised));
    // The first close picture is not the list's raised one: after a press the list's takes its place.
    CrossBtn = makeTitleButton("CrossBtn", 600, skin::role("titlebar/close-first"));

    lstResult = new ResultList(this);
    lstResult->setObjectName("lstResult");
    lstResult->setGeometry(8, 80, 617, 369);
    lstResult->setModel(&results_);
    lstResult->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several rows can be selected for copying and dragging out; Open acts on the current one.
    lstResult->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lstResult->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstResult->setSortingEnabled(false);  // unsorted until a header is clicked
    lstResult->setFont(skin::font(skin::Face::MsSansSerif, /*points=*/8.25));
    QHeaderView* header = lstResult->header();
    header->setSectionsClickable(true);
    header->setSectionsMovable(false);
    header->setStretchLastSection(false);
    header->setSortIndicatorShown(false);
    const int widthsTwips[] = {2500, 5000, 740, 2000};
    for (int column = 0; column < 4; ++column)
        header->resizeSection(column, pixelsFromTwips(widthsTwips[column]));
    // The widths are the design's; from here on only the user changes them, by dragging a divider.
    header->setSectionResizeMode(QHeaderView::Interactive);
    // Paths lose their middle where they do not fit, and a cut cell shows whole as its tooltip.
    lstResult->setItemDelegate(new CutCellDelegate(ResultsModel::FolderColumn, lstResult));
    listViewport_ = lstResult->viewport();
    listViewport_->installEventFilter(this);
    lstResult->installEventFilter(this);

    auto makeFaceLabel = [this](const char* name, QRect geometry) {
        auto* label = new ClickLabel(this);
        label->setObjectName(name);
        label->setGeometry(geometry);
        return label;
    };
    cmdOpen = makeFaceLabel("cmdOpen", QRect(264, 456, 105, 33));
    cmdClose = makeFaceLabel("cmdClose", QRect(520, 456, 97, 33));
    cmdNewSearch = makeFaceLabel("cmdNewSearch", QRect(376, 456, 137, 33));
    for (ClickLabel* face : {cmdOpen, cmdClose, cmdNewSearch}) face->setPressableByKey(true);
    lblSearchResult = makeFaceLabel("lblSearchResult", QRect(128, 56, 201, 17));
    QPalette blue = lblSearchResult->palette();
    blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
    lblSearchResult->setPalette(blue);
    lblSearchResult->setFont(skin::font(skin::Face::MsSansSerif, /*points=*/9.75, /*bold=*/true));
    lblSearchResult->setText(QStringLiteral(" item(s) found"));

    // The search box sits on the body right of the count, drawn as the search window's painted field: white,
    // a light blue-grey frame, a pale band along its top edge.
    txtSearch = new QLineEdit(this);
    txtSearch->setObjectName("txtSearch");
    txtSearch->setGeometry(336, 51, 289, 24);
    txtSearch->setFont(skin::font(skin::Face::Arial, /*points=*/10, /*bold=*/true));
    txtSearch->setStyleSheet(QStringLiteral(
        "QLineEdit { color: #000000; border: 1px solid #a9b8d4; border-radius: 4px; padding: 0px 4px;"
        " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #dfe6f2, stop:0.12 #ffffff,"
        " stop:1 #ffffff); }"
        "QLineEdit:focus { border: 1px solid #5f8fc9; }"));
    txtSearch->installEventFilter(this);
    lblListState = makeFaceLabel("lblListState", QRect(12, 462, 244, 20));
    lblListState->setPalette(blue);
    lblListState->setFont(skin::font(skin::Face::MsSansSerif, /*points=*/8.25, /*bold=*/true));

    stackAsListed({MinBtn, About, CrossBtn, lstResult, cmdOpen, cmdClose, cmdNewSearch, lblSearchResult,
                   txtSearch, lblListState});
    setTabIndexes({{6, MinBtn},
                   {5, About},
                   {4, CrossBtn},
                   {1, lstResult},
                   {7, cmdOpen},
                   {3, cmdClose},
                   {2, cmdNewSearch},
                   {0, lblSearchResult},
                   {8, txtSearch},
                   {9, lblListState}});

    auto swapOn = [this](PictureBox* button,
                         void (frmResult::*down)(Qt::MouseButton, Qt::KeyboardModifiers, double, double),
                         void (frmResult::*up)(Qt::MouseButton, Qt::KeyboardModifiers, double, double)) {
        connect(button, &PictureBox::mouseDown, this,
                [this, down](Qt::MouseButton b, Qt::KeyboardModifiers s, QPointF p) {
                    (this->*down)(b, s, p.x(), p.y());
                });
        connect(button, &PictureBox::mouseUp, this,
                [this, up](Qt::MouseButton b, Qt::KeyboardModifiers s, QPointF p) {
                    (this->*up)(b, s, p.x(), p.y());
                });
    };
    swapOn(CrossBtn, &frmResult::CrossBtn_MouseDown, &frmResult::CrossBtn_MouseUp);
    swapOn(About, &frmResult::About_MouseDown, &frmResult::About_MouseUp);
    swapOn(MinBtn, &frmResult::MinBtn_MouseDown, &frmResult::MinBtn_MouseUp);

    connect(CrossBtn, &PictureBox::clicked, this, &frmResult::CrossBtn_Click);
    connect(About, &PictureBox::clicked, this, &frmResult::About_Click);
    connect(MinBtn, &PictureBox::clicked, this, &frmResult::MinBtn_Click);
    connect(header, &QHeaderView::sectionClicked, this,
            [this](int logicalIndex) { lstResult_ColumnClick(logicalIndex + 1); });
    connect(cmdOpen, &ClickLabel::clicked, this, &frmResult::cmdOpen_Click);
    connect(cmdClose, &ClickLabel::clicked, this, &frmResult::cmdClose_Click);
    connect(cmdNewSearch, &ClickLabel::clicked, this, &frmResult::cmdNewSearch_Click);
    connect(txtSearch, &QLineEdit::textEdited, this, &frmResult::txtSearch_Change);
    connect(lstResult->verticalScrollBar(), &QScrollBar::valueChanged, this, &frmResult::hurryLookUps);
    setUpOpening();
    // Each new list starts at its first row and its first column.
    connect(&results_, &QAbstractItemModel::modelReset, this, [this] {
        lstResult->scrollToTop();
        lstResult->horizontalScrollBar()->setValue(0);
    });
}

void frmResult::resizeEvent(QResizeEvent* event) {
    BorderlessWindow::resizeEvent(event);
    layOutControls();
    hurryLookUps();
}

void frmResult::layOutControls() {
    const int dx = std::max(0, width() - 631), dy = std::max(0, height() - 500);
    MinBtn->move(584 + dx, 8);
    About->move(568 + dx, 8);
    CrossBtn->move(600 + dx, 8);
    lstResult->setGeometry(8, 80, 617 + dx, 369 + dy);
    cmdOpen->move(264 + dx, 456 + dy);
    cmdClose->move(520 + dx, 456 + dy);
    cmdNewSearch->move(376 + dx, 456 + dy);
    txtSearch->setGeometry(336, 51, 289 + dx, 24);
    lblListState->move(12, 462 + dy);
}

void frmResult::showEvent(QShowEvent* event) {
    BorderlessWindow::showEvent(event);
    if (!columnsFitted_ && results_.count() > 0) fitColumns();
}

void frmResult::fitColumns() {
    columnsFitted_ = true;
    // A window resized while hidden has its resize still to come: the list's room is taken from here.
    layOutControls();
    QHeaderView* header = lstResult->header();
    int room = lstResult->contentsRect().width();
    if (lstResult->verticalScrollBar()->maximum() > 0)
        room -= lstResult->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, lstResult);
    int total = 0;
    for (int column = 0; column < header->count(); ++column) {
        lstResult->resizeColumnToContents(column);
        // One very long name leaves room for the folder: it shows whole as its tooltip.
        if (column == ResultsModel::NameColumn)
            header->resizeSection(
                column, std::min(header->sectionSize(column), std::max(pixelsFromTwips(2500), room * 2 / 5)));
        total += header->sectionSize(column);
    }
    const int folder = ResultsModel::FolderColumn;
    const int designWidth = pixelsFromTwips(5000);
    const int fitted = header->sectionSize(folder);
    // Spare room goes to the folder column, an overflow comes out of it, never below its design width.
    header->resizeSection(folder, std::max(fitted + room - total, designWidth));
}

frmResult::~frmResult() {
    // Answers for this window are dropped from now on; the work behind them need not go on.
    stopWork();
    // The view goes before the model it shows.
    delete lstResult;
}

void frmResult::About_Click() { windows_.about().show(); }

void frmResult::swapPicture(PictureBox* button, int positionFrom1) {
    const QString wanted = CrossL->ListImage(positionFrom1);
    if (button->picture() == wanted) {
        if (services_.yield) services_.yield();
        return;
    }
    button->setPicture(wanted);
}

void frmResult::CrossBtn_MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, double, double) {
    swapPicture(CrossBtn, ClosePressed);
}
void frmResult::CrossBtn_MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, double, double) {
    swapPicture(CrossBtn, CloseRaised);
}
void frmResult::About_MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, double, double) {
    swapPicture(About, AboutPressed);
}
void frmResult::About_MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, double, double) {
    swapPicture(About, AboutRaised);
}
void frmResult::MinBtn_MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, double, double) {
    swapPicture(MinBtn, MinimisePressed);
}
void frmResult::MinBtn_MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, double, double) {
    swapPicture(MinBtn, MinimiseRaised);
}

bool frmResult::Form_KeyDown(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && !event->modifiers() && !event->isAutoRepeat()) {
        cmdNewSearch_Click();
        return true;
    }
    if (isFindKey(event)) {
        cmdNewSearch_Click();
        windows_.main().focusSearchText();
        return true;
    }
    return false;
}

void frmResult::keyPressEvent(QKeyEvent* event) {
    if (Form_KeyDown(event)) {
        event->accept();
        return;
    }
    BorderlessWindow::keyPressEvent(event);
}

void frmResult::closeEvent(QCloseEvent* event) {
    event->ignore();
    if (!services_.end->ending()) services_.end->endNow();
}

bool frmResult::eventFilter(QObject* watched, QEvent* event) {
    // The viewport kept from set-up: the filter also sees events while the list is being destroyed, when
    // asking the list for its viewport is no longer valid.
    if (watched == listViewport_ && event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        lstResult_DblClick();
    }
    if (watched == txtSearch && event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        // A held key repeats its press and release; only the real release counts.
        if (!key->isAutoRepeat()) txtSearch_KeyUp(key->key());
    }
    if (watched == txtSearch && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (Form_KeyDown(key)) return true;
    }
    if (watched == lstResult && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (Form_KeyDown(key) || lstResult_KeyDown(key)) return true;
    }
    return BorderlessWindow::eventFilter(watched, event);
}

}  // namespace trovander
