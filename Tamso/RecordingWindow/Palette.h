#pragma once

#include <QColor>
#include <QGradientStops>
#include <QLinearGradient>
#include <QPalette>
#include <QRectF>

namespace tamso {

// The colours the recording window's views share so that its pieces look alike. The fixed ones
// are built once on first use; the ones derived from system colours (window background, accent,
// green, red, text) take the palette they are drawn with, so they follow a light or dark
// desktop and its accent colour.
namespace Palette {

// `color` interpolated toward black by `fraction` (0…1) in a perceptual colour space (OKLab),
// keeping its opacity.
QColor mixedWithBlack(const QColor& color, double fraction);

// Whether `palette` is a dark appearance (light text on a dark window).
bool isDark(const QPalette& palette);

// The system's green and red, a little brighter in a dark appearance as desktops draw them.
QColor systemGreen(const QPalette& palette);
QColor systemRed(const QPalette& palette);
QColor systemOrange(const QPalette& palette);

// Tint of the capture panel's glass capsule.
const QColor& glassTint();
// The rim stroked just inside the capsule: from the top-leading to the bottom-trailing corner.
const QGradientStops& rimGradientStops();
QLinearGradient rimGradient(const QRectF& bounds, Qt::LayoutDirection direction = Qt::LeftToRight);
// The hairline along the capsule edge, drawn in addition to the gradient rim.
const QColor& rimFlat();
// The circular record button while not recording, and the stop square while recording.
const QColor& recordDotLight();
const QColor& recordDotDeep();
// Background of the export window's badges.
const QColor& badgeBackground();

// Circular background of the close button.
QColor closeButtonFill(const QPalette& palette);
// Background of the export preview card.
QColor previewBackground(const QPalette& palette);
// Export status tints: ready, rendering and failed.
QColor readyTint(const QPalette& palette);
QColor activeTint(const QPalette& palette);
QColor failedTint(const QPalette& palette);
// Toolbar pill button backgrounds under the pointer and when pressed or selected.
QColor pillHover(const QPalette& palette);
QColor pillSelected(const QPalette& palette);

// The primary (text) colour at `opacity`.
QColor primary(const QPalette& palette, double opacity = 1.0);
// The secondary (dimmed text) colour.
QColor secondary(const QPalette& palette);
// The accent colour.
QColor accent(const QPalette& palette);

}  // namespace Palette

}  // namespace tamso
