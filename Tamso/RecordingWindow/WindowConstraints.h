#pragma once

#include <QSizeF>

class QWidget;

namespace tamso {

// The proportions the window manager keeps while the user resizes `window` (its content aspect
// ratio), written into the window's size hints. Qt rewrites those hints whenever it moves or
// resizes the window itself, so the window morph applies the ratio again when a morph ends.
// Without an X11 connection only the remembered value changes.
// An empty `aspect` removes the constraint: window managers apply it to the application's own
// resizes too, so a window that must take any size has to drop it.
void setContentAspectRatio(QWidget& window, const QSizeF& aspect);
// The ratio last set on `window`; an empty size when none was.
QSizeF contentAspectRatio(const QWidget& window);

}  // namespace tamso
