#pragma once

#include <QImage>
#include <QRect>

namespace tamso {

// The root window's pixels in `pixels` (root pixels) as the server has them now, read on a
// connection of its own; an empty image when the server does not give them (no X server, a part
// off the screen, a depth other than 24 or 32 bits).
QImage rootPixels(const QRect& pixels);

}  // namespace tamso
