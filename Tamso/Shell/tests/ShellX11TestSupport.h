#pragma once

#include "Tamso/Capture/tests/X11TestSupport.h"

#include <QWidget>

#include <string>

namespace tamso::testing {

// Clicks the middle of `widget` with xdotool, placed relative to its window so that wherever the
// window manager put the window does not matter.
inline void clickOn(QWidget& widget) {
    const QPoint center = widget.mapTo(widget.window(), widget.rect().center());
    shell("xdotool mousemove --window " + std::to_string(widget.window()->winId()) + " " + std::to_string(center.x()) +
          " " + std::to_string(center.y()) + " click 1");
}

}  // namespace tamso::testing
