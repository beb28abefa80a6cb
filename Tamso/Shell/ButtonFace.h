#pragma once

#include <QColor>
#include <QPen>
#include <QRectF>

#include <optional>

class QPainter;

namespace tamso {

// The fills of a small custom-painted button: at rest, under the pointer (or highlighted) and
// while pressed or selected. A transparent fill paints nothing.
struct ButtonFills {
    QColor rest = Qt::transparent;
    QColor hovered = Qt::transparent;
    QColor pressed = Qt::transparent;
};

// The face of a small custom-painted button, under its symbol or title (which the button draws
// over it): a rounded fill whose colour shows the button's state, a border where it has one, and
// the ring of the keyboard focus.
struct ButtonFace {
    QRectF bounds;
    double radius = 0;  // of the corners; half the side of a square makes a circle
    ButtonFills fills;
    double hover = 0;      // how far the hover fill has faded in, 0…1
    bool pressed = false;  // pressed or selected
    std::optional<QPen> border = std::nullopt;
    std::optional<QColor> focusRing = std::nullopt;  // its colour while the keyboard focus is on the button
    double ringOutset = 0;            // how far the ring lies outside `bounds`; negative: inside
};

// The fill for the face's state: pressed wins, then the hover fill faded in by `hover`, else the
// fill at rest.
QColor buttonFill(const ButtonFace& face);

void paintButtonFace(QPainter& painter, const ButtonFace& face);

// The keyboard focus ring alone: two points wide, centred on the edge of `bounds` rounded by
// `radius`.
void paintFocusRing(QPainter& painter, const QRectF& bounds, double radius, const QColor& color);

}  // namespace tamso
