#pragma once

#include <QColor>
#include <QRect>

#include <cstdint>
#include <optional>

namespace tamso {

// What the X server tells of the system tray an item sits in, over Qt's own X connection. Both
// are none when the application does not run on X11.

// The colour a tray manager (the owner of _NET_SYSTEM_TRAY_S<screen>) asks its icons to draw in:
// the first of the four colours of its _NET_SYSTEM_TRAY_COLORS (normal, error, warning, success);
// none when it publishes none.
std::optional<QColor> systemTrayIconColour(std::uint32_t trayManager);

// What the screen shows around `geometry` (global logical pixels): the mean of its four corner
// pixels, where an item's symbol does not reach. None when no part of it is on the screen.
std::optional<QColor> screenColourAround(const QRect& geometry);

}  // namespace tamso
