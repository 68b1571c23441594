/*
 * Makes a QLabel a button: the label takes every mouse press itself, ClickTracker decides from the
 * press and release whether the release counts as a click, and clicked is emitted then, or on
 * Space or Enter once the label is made pressable by key.
 */
#include "ClickLabel.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "Skin.h"

namespace trovander {

ClickLabel::ClickLabel(QWidget* parent) : QLabel(parent) {
    setTransparent(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextFormat(Qt::PlainText);
}

void ClickLabel::setTransparent(bool on) {
    // Off: no filled or system background is drawn under the text.
    setAutoFillBackground(!on);
    setAttribute(Qt::WA_NoSystemBackground, on);
}

void ClickLabel::setPressableByKey(bool on) {
    pressableByKey_ = on;
    // TabFocus alone, so a click does not take the focus.
    setFocusPolicy(on ? Qt::TabFocus : Qt::NoFocus);
}

void ClickLabel::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool press = key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
    // Only unrepeated presses with no modifier but the keypad's count, so keypad Enter does, and a
    // held key presses once.
    if (pressableByKey_ && press && !event->isAutoRepeat() && !(event->modifiers() & ~Qt::KeypadModifier)) {
        event->accept();
        Q_EMIT clicked();
        return;
    }
    QLabel::keyPressEvent(event);
}

void ClickLabel::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    // The mark is drawn after the label's own text, only on a pressable label that has the focus.
    if (!pressableByKey_ || !hasFocus()) return;
    QPainter painter(this);
    skin::paintFocusMark(painter, rect());
}

void ClickLabel::mousePressEvent(QMouseEvent* event) {
    // Accepted so that the press does not pass to the window below.
    event->accept();
    clicks_.press(event);
}

void ClickLabel::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    const bool click = clicks_.release(event, rect());
    if (click) Q_EMIT clicked();
}

// The second press of a quick pair is treated as a press, so it can make a click too.
void ClickLabel::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

}  // namespace trovander
