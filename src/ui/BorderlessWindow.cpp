/*
 * Gives a skinned window without a title bar its own move, minimise, close and, once made
 * resizable, edge resizing and maximising on a double-click. Presses, moves and releases come in
 * through the Qt mouse handlers, which either resize from an edge or pass the position on to the
 * Form_ handlers. A press on the surface starts a move by the window system on Wayland, or else
 * starts Timer1, whose ticks place the window so that the press point stays under the pointer. A
 * release stops the timer; a resize held by the window itself ends on release without reaching
 * Form_MouseUp.
 */
#include "BorderlessWindow.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QWindow>
#include <cmath>

#include "platform/ProgramEnd.h"

namespace trovander {

BorderlessWindow::BorderlessWindow(const QString& caption, QSize clientSize, const QString& backgroundRole,
                                   QSize pictureSize, Services& services)
    : SkinnedWindow(caption, clientSize, backgroundRole, pictureSize),
      Timer1(new QTimer(this)),
      shellServices_(services) {
    Timer1->setObjectName("Timer1");
    // Interval 0 and stopped: the timer only runs from a press until the release.
    Timer1->setInterval(0);
    Timer1->setTimerType(Qt::PreciseTimer);
    connect(Timer1, &QTimer::timeout, this, &BorderlessWindow::Timer1_Timer);
    // Movements without a button down are reported too.
    setMouseTracking(true);
}

void BorderlessWindow::Form_MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, double x, double y) {
    DownX = x;
    DownY = y;
    // The pointer's screen position: the window's position plus the press point inside it.
    pointerOnScreen_ = QPointF(pos()) + QPointF(x, y);
    if (startSystemMove()) return;
    // Each tick, about every millisecond, re-places the window until Form_MouseUp stops the timer.
    Timer1->setInterval(1);
    Timer1->start();
}

void BorderlessWindow::Form_MouseMove(Qt::MouseButtons, Qt::KeyboardModifiers, double x, double y) {
    MoveX = x;
    MoveY = y;
    pointerOnScreen_ = QPointF(pos()) + QPointF(x, y);
}

void BorderlessWindow::Form_MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, double, double) {
    Timer1->stop();
}

void BorderlessWindow::Timer1_Timer() {
    // The window goes to pointerOnScreen_ minus the press offset. Example: window at x 100, press
    // at 10 (pointer 110), pointer moves to 130: MoveX 30, window to 100+30-10 = 120. At the next
    // tick with the pointer still, MoveX is 10 and the window stays at 120.
    MoveX = pointerOnScreen_.x() - x();
    MoveY = pointerOnScreen_.y() - y();
    const double left = x(), top = y();
    move(static_cast<int>(std::lround(left + MoveX - DownX)),
         static_cast<int>(std::lround(top + MoveY - DownY)));
}

void BorderlessWindow::MinBtn_Click() {
    // Clears the active flag and sets minimised, keeping any other state such as maximised.
    setWindowState((windowState() & ~Qt::WindowActive) | Qt::WindowMinimized);
}

void BorderlessWindow::CrossBtn_Click() { shellServices_.end->endNow(); }

void BorderlessWindow::setResizable(int titleBandHeight) {
    // A band height of 0 or less leaves resizable() false.
    titleBand_ = titleBandHeight;
    // The present size becomes the least one, so the window can only grow from it.
    setMinimumSize(size());
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

void BorderlessWindow::toggleMaximised() {
    if (!resizable()) return;
    // XOR flips only the maximised bit, so a second call gives the earlier size back.
    setWindowState(windowState() ^ Qt::WindowMaximized);
}

Qt::Edges BorderlessWindow::edgesAt(QPointF pos) const {
    // Wide enough to hit, narrow enough to leave the frame's drag alone.
    constexpr double kGrip = 6;
    Qt::Edges edges;
    if (!resizable() || (windowState() & Qt::WindowMaximized)) return edges;
    // Example with a width of 400: x below 6 is the left edge, x from 394 on the right; near a
    // corner both flags are set.
    if (pos.x() < kGrip) edges |= Qt::LeftEdge;
    if (pos.x() >= width() - kGrip) edges |= Qt::RightEdge;
    if (pos.y() < kGrip) edges |= Qt::TopEdge;
    if (pos.y() >= height() - kGrip) edges |= Qt::BottomEdge;
    return edges;
}

void BorderlessWindow::resizeStep(QPointF globalPos) {
    const QPoint shift = (globalPos - resizePressAt_).toPoint();
    QRect to = resizeFrom_;
    const QSize least = minimumSize();
    // QRect's right and bottom are inclusive, hence the ±1. Example: from left 100 to right 499
    // with a least width of 300, a shift of +150 would put the left at 250; it is held at
    // 499+1-300 = 200, a width of exactly 300.
    if (resizing_ & Qt::LeftEdge) to.setLeft(std::min(to.left() + shift.x(), to.right() + 1 - least.width()));
    if (resizing_ & Qt::RightEdge)
        to.setRight(std::max(to.right() + shift.x(), to.left() + least.width() - 1));
    if (resizing_ & Qt::TopEdge) to.setTop(std::min(to.top() + shift.y(), to.bottom() + 1 - least.height()));
    if (resizing_ & Qt::BottomEdge)
        to.setBottom(std::max(to.bottom() + shift.y(), to.top() + least.height() - 1));
    setGeometry(to);
}

bool BorderlessWindow::startSystemMove() {
    // On any other platform this returns false and Form_MouseDown starts its own timer drag.
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return false;
    QWindow* handle = windowHandle();
    return handle && handle->startSystemMove();
}

void BorderlessWindow::mousePressEvent(QMouseEvent* event) {
    // Only the left button resizes; any other press, or one away from the edges, starts a move.
    if (const Qt::Edges edges = edgesAt(event->position()); edges && event->button() == Qt::LeftButton) {
        // The window system resizes where it can (its own limits and snapping); elsewhere the window does.
        QWindow* handle = windowHandle();
        if (handle && handle->startSystemResize(edges)) return;
        // The window system would not resize, so the window keeps the edges, its geometry and the
        // pointer, and mouseMoveEvent resizes from them.
        resizing_ = edges;
        resizeFrom_ = geometry();
        resizePressAt_ = event->globalPosition();
        return;
    }
    Form_MouseDown(event->button(), event->modifiers(), event->position().x(), event->position().y());
}

void BorderlessWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    // The first press of the double-click has already started the timer drag; it is stopped before
    // the window is maximised or restored.
    if (resizable() && event->button() == Qt::LeftButton && event->position().y() < titleBand_ &&
        !edgesAt(event->position())) {
        Timer1->stop();
        toggleMaximised();
        return;
    }
    // Outside the band, or on an edge, the second press acts as a new press.
    mousePressEvent(event);
}

void BorderlessWindow::mouseMoveEvent(QMouseEvent* event) {
    // While the window resizes itself, moves only resize and never reach Form_MouseMove.
    if (resizing_) {
        resizeStep(event->globalPosition());
        return;
    }
    // Cursor shapes change only while the left button is up, so a drag keeps the cursor it started
    // with.
    if (resizable() && !(event->buttons() & Qt::LeftButton)) {
        const Qt::Edges edges = edgesAt(event->position());
        // Top-left and bottom-right share one diagonal cursor, top-right and bottom-left the
        // other.
        const bool diagonalDown =
            edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge);
        const bool diagonalUp =
            edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge);
        if (diagonalDown)
            setCursor(Qt::SizeFDiagCursor);
        else if (diagonalUp)
            setCursor(Qt::SizeBDiagCursor);
        else if (edges & (Qt::LeftEdge | Qt::RightEdge))
            setCursor(Qt::SizeHorCursor);
        else if (edges)
            setCursor(Qt::SizeVerCursor);
        else
            unsetCursor();
    }
    Form_MouseMove(event->buttons(), event->modifiers(), event->position().x(), event->position().y());
}

void BorderlessWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (resizing_) {
        // A release that ends the window's own resize does not reach Form_MouseUp.
        resizing_ = {};
        return;
    }
    Form_MouseUp(event->button(), event->modifiers(), event->position().x(), event->position().y());
}

}  // namespace trovander
