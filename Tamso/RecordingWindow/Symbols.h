#pragma once

#include <QColor>
#include <QRectF>

#include <string_view>

class QPainter;

namespace tamso {

// Paints the symbol called `name` ("xmark", "macwindow", "rectangle.dashed",
// "macwindow.on.rectangle", "exclamationmark.triangle.fill") centred in `bounds` in `color`,
// with strokes of `weight` points. An icon of that name in the desktop's icon theme wins; without
// one the symbol is drawn, so nothing is ever blank. `bounds`' height is the symbol's height.
void paintSymbol(QPainter& painter, std::string_view name, const QRectF& bounds, const QColor& color,
                 double weight = 1.5);

}  // namespace tamso
