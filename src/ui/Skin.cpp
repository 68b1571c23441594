/*
 * Paints the program's artwork from SVG resources and builds its icons and fonts from it. Each
 * picture path is parsed once into a renderer kept for the life of the process. A file that does
 * not parse is kept as null, so paint and paintElement draw nothing for it and exists reports
 * false. Icons are rendered at several square sizes onto transparent pixmaps. Fonts take a list of
 * fallback families per face, with sizes converted from points to pixels.
 */
#include "Skin.h"

#include <QHash>
#include <QPainter>
#include <QPen>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>
#include <memory>

// The artwork lives in a static library: its resources are registered by hand before the first use.
static void registerSkinResources() {
    // A function-local static is initialised once, even across threads, so the resources are
    // registered on the first call only.
    static const bool once = [] {
        Q_INIT_RESOURCE(skin);
        return true;
    }();
    (void)once;
}

namespace trovander::skin {
namespace {

// One renderer per picture for the life of the process: the windows repaint often, parsing once is enough.
QSvgRenderer* rendererFor(const QString& rolePath) {
    static QHash<QString, std::shared_ptr<QSvgRenderer>> cache;
    auto it = cache.find(rolePath);
    if (it == cache.end()) {
        registerSkinResources();
        auto renderer = std::make_shared<QSvgRenderer>(rolePath);
        // A picture that fails to parse is cached as null, so it is not parsed again at every
        // paint.
        it = cache.insert(rolePath, renderer->isValid() ? renderer : nullptr);
    }
    return it->get();
}

QIcon iconFrom(const QString& rolePath, std::initializer_list<int> sizes) {
    QIcon icon;
    for (int side : sizes) {
        // Each side becomes its own pixmap in the icon, so a size can be chosen without scaling
        // one image.
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(painter, rolePath, QRectF(0, 0, side, side));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace

QString role(const QString& name) { return QStringLiteral(":/skin/") + name; }

void paintFocusMark(QPainter& painter, const QRectF& face) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // Inset by 3.5 so the 3-pixel stroke stays inside the face. The radius is capped at half the
    // height, so a short face gets round ends: a 20-pixel face gives a 13-pixel mark and a radius
    // of 6.5.
    const QRectF mark = face.adjusted(3.5, 3.5, -3.5, -3.5);
    const qreal radius = std::min<qreal>(10.0, mark.height() / 2);
    painter.setPen(QPen(QColor(255, 255, 255, 200), 3.0));
    painter.drawRoundedRect(mark, radius, radius);
    QPen dots(QColor(0x3a, 0x1d, 0x5d), 1.0, Qt::DotLine);
    painter.setPen(dots);
    painter.drawRoundedRect(mark, radius, radius);
    painter.restore();
}

void paint(QPainter& painter, const QString& rolePath, const QRectF& target) {
    if (QSvgRenderer* renderer = rendererFor(rolePath)) renderer->render(&painter, target);
}

bool exists(const QString& rolePath) { return rendererFor(rolePath) != nullptr; }

void paintElement(QPainter& painter, const QString& rolePath, const QString& elementId, QPointF offset) {
    QSvgRenderer* renderer = rendererFor(rolePath);
    if (!renderer || !renderer->elementExists(elementId)) return;
    // The element is drawn at its own bounds in the document, shifted by offset, so it lands where
    // it sits in the whole picture.
    renderer->render(&painter, elementId, renderer->boundsOnElement(elementId).translated(offset));
}

QIcon emblemIcon() { return iconFrom(role("emblem"), {16, 24, 32, 48, 64, 128, 256}); }
QIcon programmerIcon() { return iconFrom(role("frmAboutProgrammer/icon"), {16, 32, 64}); }

QFont font(Face face, double points, bool bold, bool italic) {
    QStringList families;
    switch (face) {
        case Face::Georgia:
            families = {"Georgia", "Gelasio", "Liberation Serif", "DejaVu Serif"};
            break;
        case Face::Arial:
            families = {"Arial", "Liberation Sans", "Arimo", "DejaVu Sans"};
            break;
        case Face::MsSansSerif:
            families = {"MS Sans Serif", "Microsoft Sans Serif", "Liberation Sans", "DejaVu Sans"};
            break;
        case Face::Impact:
            families = {"Impact", "Oswald", "DejaVu Sans Condensed", "Liberation Sans Narrow"};
            break;
        case Face::TimesNewRoman:
            families = {"Times New Roman", "Liberation Serif", "Tinos", "DejaVu Serif"};
            break;
    }
    QFont f;
    f.setFamilies(families);
    // Points become pixels at 96 per inch: 9 points give 12 pixels, and 10 points give 13.33,
    // rounded to 13.
    f.setPixelSize(static_cast<int>(std::lround(points * 96.0 / 72.0)));
    // The heavy condensed face has no weight of its own in its stand-ins: their bold comes closest.
    f.setBold(bold || face == Face::Impact);
    f.setItalic(italic);
    return f;
}

}  // namespace trovander::skin
