#pragma once

#include <QColor>
#include <QRectF>
#include <QStringView>

class QPainter;

namespace tamso {

// Draws the export toolbar's symbols ("xmark", "play.fill", "pause.fill", "stop.fill",
// "square.and.arrow.down", "doc.on.doc", "checkmark", "folder", "slider.horizontal.3") as
// vector glyphs filling `box`, in `color`, so they stay crisp at any pixel density and match one
// another whatever icon theme the desktop has. Unknown names draw nothing.
void paintToolbarSymbol(QPainter& painter, QStringView name, const QRectF& box, const QColor& color);

}  // namespace tamso
