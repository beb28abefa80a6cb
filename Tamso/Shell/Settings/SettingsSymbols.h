#pragma once

#include <QColor>
#include <QIcon>

#include <optional>
#include <string_view>

namespace tamso {

// The icon of a named symbol ("gearshape", "square.and.arrow.up", "exclamationmark.triangle"),
// tinted `color`, or `checkedColor` in the icon's On state (a selected tab): the desktop icon
// theme's symbolic icon where it has one, otherwise the symbol drawn here, so that nothing is
// blank without a theme. Disabled icons are drawn faded. Sharp at every size and pixel ratio.
QIcon settingsSymbolIcon(std::string_view symbol, const QColor& color,
                         std::optional<QColor> checkedColor = std::nullopt);

}  // namespace tamso
