#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

#include <optional>
#include <string_view>

class QPainter;

// The application's symbols, by name ("xmark", "gearshape", "record.circle", ...): one table of
// the icon-theme names each symbol maps to and of the drawn symbol used when the desktop's
// theme has none of them, so that nothing is ever blank without a theme.
namespace tamso {

// Whether the desktop's icon theme has an icon for the symbol `name`.
bool symbolHasThemeIcon(std::string_view name);

// Draws the symbol `name` centred in `box` and as tall as it, in `color`, its lines `weight`
// points wide; a theme's icon is drawn as a silhouette in `color`. Symbols with cut-outs clear
// what lies below them: draw those on a clear image of their own, or use paintSymbol. Unknown
// names draw nothing.
void drawSymbol(QPainter& painter, std::string_view name, const QRectF& box, const QColor& color, double weight);

// Draws the symbol `name` as tall as `bounds`, centred in it, through a layer of its own laid on
// whole device pixels, so that cut-outs never reach what lies below and the layer is copied
// without resampling.
void paintSymbol(QPainter& painter, std::string_view name, const QRectF& bounds, const QColor& color,
                 double weight = 1.5);

// The symbol `name` as an icon, tinted `color`, or `checkedColor` in the icon's On state (a
// selected tab); drawn faded when disabled. Its lines are as heavy at every size.
QIcon symbolIcon(std::string_view name, const QColor& color, std::optional<QColor> checkedColor = std::nullopt);

}  // namespace tamso
