/*
 * Paints the face of a small custom button. faceShape picks a circle or a rounded rectangle, and
 * buttonFill picks the colour for the button's state. paintButtonFace fills and strokes that shape
 * inside a saved painter state, then hands the focus ring to paintFocusRing, which saves and
 * restores on its own.
 */
#include "Tamso/Shell/ButtonFace.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tamso {
namespace {

QPainterPath faceShape(const QRectF& bounds, double radius) {
    QPainterPath path;
    // A square whose radius reaches half its side becomes an ellipse: 20×20 bounds with radius 10
    // give a circle, while radius 6 gives a rounded rectangle.
    if (bounds.width() == bounds.height() && 2 * radius >= bounds.width())
        path.addEllipse(bounds);
    else
        path.addRoundedRect(bounds, radius, radius);
    return path;
}

}  // namespace

QColor buttonFill(const ButtonFace& face) {
    if (face.pressed) return face.fills.pressed;
    if (face.hover <= 0) return face.fills.rest;
    QColor hovered = face.fills.hovered;
    // Hover scales the hovered colour's own alpha and is clamped at 1, so alpha 0.8 at hover 0.5
    // paints at 0.4.
    hovered.setAlphaF(hovered.alphaF() * float(std::min(face.hover, 1.0)));
    return hovered;
}

void paintButtonFace(QPainter& painter, const ButtonFace& face) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = faceShape(face.bounds, face.radius);
    if (const QColor fill = buttonFill(face); fill.alpha() > 0) painter.fillPath(shape, fill);
    if (face.border) painter.strokePath(shape, *face.border);
    painter.restore();
    if (face.focusRing) {
        const double outset = face.ringOutset;
        // The ring grows with the outset: an outset of 3 on a radius-4 face strokes a radius-7
        // shape 3 points out on each side.
        paintFocusRing(painter, face.bounds.adjusted(-outset, -outset, outset, outset), face.radius + outset,
                       *face.focusRing);
    }
}

void paintFocusRing(QPainter& painter, const QRectF& bounds, double radius, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.strokePath(faceShape(bounds, radius), QPen(color, 2));
    painter.restore();
}

}  // namespace tamso
