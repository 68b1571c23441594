#include "FormWindow.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <QWindowStateChangeEvent>
#include <algorithm>
#include <vector>

#include "Skin.h"

namespace trovander {

FormWindow::FormWindow(Border border, const QString& caption, QSize clientSize) : QWidget(nullptr) {
    Qt::WindowFlags flags = Qt::Window;
    if (border == Border::None) {
        flags |= Qt::FramelessWindowHint;
    } else {
        // A title bar with a close box and neither minimise nor maximise box.
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint;
    }
    setWindowFlags(flags);
    setWindowTitle(caption);
    setFixedSize(clientSize);
}

void FormWindow::setVisible(bool visible) {
    if (visible && !placed_) {
        placed_ = true;
        placeOnFirstShow();
    }
    if (visible) showsNormal();
    QWidget::setVisible(visible);
}

void FormWindow::showsNormal() {
    const Qt::WindowStates state = windowState();
    if (state & Qt::WindowMinimized) setWindowState(state & ~Qt::WindowMinimized);
    QWindow* native = windowHandle();
    if (!native) return;
    if (native->windowStates() & Qt::WindowMinimized)
        native->setWindowStates(native->windowStates() & ~Qt::WindowMinimized);
    // Minimised by the program, an X11 window carries the hint "map me as an icon"; restored by the window
    // manager (a task bar), the window reads normal again but keeps that hint, so the next show would map
    // it as an icon and nothing would be on screen. Passing through another state rewrites the hint; while
    // the window is not mapped, the manager takes no notice of the passage.
    if (restoredByManager_ && !isVisible() && QGuiApplication::platformName() == QLatin1String("xcb")) {
        const Qt::WindowStates now = native->windowStates();
        native->setWindowStates(now | Qt::WindowMaximized);
        native->setWindowStates(now);
    }
    restoredByManager_ = false;
}

void FormWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    if ((change->oldState() & Qt::WindowMinimized) && !(windowState() & Qt::WindowMinimized))
        restoredByManager_ = true;
}

void FormWindow::setTabIndexes(std::initializer_list<std::pair<int, QWidget*>> controls) {
    std::vector<std::pair<int, QWidget*>> ordered(controls);
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QWidget* previous = nullptr;
    for (const auto& [index, control] : ordered) {
        if (!(control->focusPolicy() & Qt::TabFocus)) continue;
        if (previous) setTabOrder(previous, control);
        previous = control;
    }
}

void FormWindow::stackAsListed(std::initializer_list<QWidget*> controlsTopFirst) {
    for (auto it = std::rbegin(controlsTopFirst); it != std::rend(controlsTopFirst); ++it) (*it)->raise();
}

void FormWindow::placeOnFirstShow() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect area = screen->availableGeometry();
    QRect frame(QPoint(0, 0), size());
    frame.moveCenter(area.center());
    move(frame.topLeft());
}

SkinnedWindow::SkinnedWindow(const QString& caption, QSize clientSize, const QString& backgroundRole,
                             QSize pictureSize)
    : FormWindow(Border::None, caption, clientSize), background_(backgroundRole), pictureSize_(pictureSize) {
    setWindowIcon(skin::emblemIcon());
    // The picture covers everything; the white behind it only shows while it is drawn.
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SkinnedWindow::stretchPicture(QMargins corners, const QString& frameId, const QString& cornerId) {
    corners_ = corners;
    frameId_ = frameId;
    cornerId_ = cornerId;
    cache_ = QPixmap();
    cornerCache_ = QPixmap();
}

void SkinnedWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The painter's scale, not the widget's: a snapshot may render at another ratio than the screen's.
    const qreal ratio = std::max<qreal>(1.0, painter.deviceTransform().m11());
    if (cache_.isNull() || cache_.devicePixelRatio() != ratio) {
        cache_ = QPixmap(pictureSize_ * ratio);
        cache_.setDevicePixelRatio(ratio);
        cache_.fill(Qt::white);
        QPainter picture(&cache_);
        picture.setRenderHint(QPainter::Antialiasing);
        if (frameId_.isEmpty())
            skin::paint(picture, background_, QRectF(QPointF(0, 0), QSizeF(pictureSize_)));
        else
            skin::paintElement(picture, background_, frameId_, QPointF(0, 0));
    }
    if (frameId_.isEmpty()) {
        painter.drawPixmap(0, 0, cache_);
        return;
    }
    paintStretched(painter, ratio);
}

void SkinnedWindow::paintStretched(QPainter& painter, qreal ratio) {
    // Three columns and three rows of the frame: the first and last as they are, the middle ones stretched
    // to what the window adds to the picture's size (never less than the picture).
    const QSize window = size().expandedTo(pictureSize_);
    const int srcX[] = {0, corners_.left(), pictureSize_.width() - corners_.right(), pictureSize_.width()};
    const int srcY[] = {0, corners_.top(), pictureSize_.height() - corners_.bottom(), pictureSize_.height()};
    const int dstX[] = {0, corners_.left(), window.width() - corners_.right(), window.width()};
    const int dstY[] = {0, corners_.top(), window.height() - corners_.bottom(), window.height()};
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const QRect target(QPoint(dstX[column], dstY[row]),
                               QPoint(dstX[column + 1] - 1, dstY[row + 1] - 1));
            const QRectF source(srcX[column] * ratio, srcY[row] * ratio,
                                (srcX[column + 1] - srcX[column]) * ratio,
                                (srcY[row + 1] - srcY[row]) * ratio);
            if (target.isEmpty() || source.isEmpty()) continue;
            painter.drawPixmap(QRectF(target), cache_, source);
        }
    }
    if (cornerCache_.isNull() || cornerCache_.devicePixelRatio() != ratio) {
        cornerCache_ = QPixmap(pictureSize_ * ratio);
        cornerCache_.setDevicePixelRatio(ratio);
        cornerCache_.fill(Qt::transparent);
        QPainter corner(&cornerCache_);
        corner.setRenderHint(QPainter::Antialiasing);
        skin::paintElement(corner, background_, cornerId_, QPointF(0, 0));
    }
    painter.drawPixmap(
        QPointF(window.width() - pictureSize_.width(), window.height() - pictureSize_.height()),
        cornerCache_);
}

}  // namespace trovander
