#pragma once

// The desktop scale a window test runs under and the root pixels a person's pointer reaches.
// The test command sets the X server's Xft.dpi before the test process starts and says which in
// $TAMSO_XFT_DPI; Qt then counts global points, and each screen keeps its top-left corner at the
// same numbers in points and in root pixels and scales from there. xdotool and the X server count
// root pixels.
#include <QByteArray>
#include <QGuiApplication>
#include <QPoint>
#include <QRect>
#include <QScreen>
#include <QStringList>
#include <QtGlobal>

namespace tamso::testing {

// Root pixels per point that the test command asked for; 1 when it asked for none.
inline double requestedDesktopScale() {
    const QByteArray dpi = qgetenv("TAMSO_XFT_DPI");
    return dpi.isEmpty() ? 1.0 : dpi.toDouble() / 96;
}

inline const QScreen* screenHolding(QPoint point) {
    const QScreen* screen = QGuiApplication::screenAt(point);
    return screen ? screen : QGuiApplication::primaryScreen();
}

// The root pixel at the global point `point`, rounded as Qt rounds a window's place: Qt gives
// that pixel back as `point`, when `point` is whole.
inline QPoint rootPixel(QPointF point) {
    const QScreen* screen = screenHolding(point.toPoint());
    if (!screen) return point.toPoint();
    const QPointF corner = screen->geometry().topLeft();
    return (corner + (point - corner) * screen->devicePixelRatio()).toPoint();
}

// The global point Qt gives for the root pixel `pixel`, rounded as Qt rounds it.
inline QPoint globalPoint(QPoint pixel) {
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect geometry = screen->geometry();
        const QPoint corner = geometry.topLeft();
        const QRect pixels(corner, geometry.size() * screen->devicePixelRatio());
        if (pixels.contains(pixel)) return corner + (pixel - corner) / screen->devicePixelRatio();
    }
    return pixel;
}

// A rectangle of global points in root pixels, as the server has a window at that geometry.
inline QRect rootPixels(const QRect& points) {
    const QScreen* screen = screenHolding(points.center());
    const double scale = screen ? screen->devicePixelRatio() : 1.0;
    return QRect(rootPixel(points.topLeft()), points.size() * scale);
}

// xdotool's arguments that move the pointer to the global point `point`.
inline QStringList mousemoveTo(QPointF point) {
    const QPoint pixel = rootPixel(point);
    return {"mousemove", QString::number(pixel.x()), QString::number(pixel.y())};
}

}  // namespace tamso::testing
