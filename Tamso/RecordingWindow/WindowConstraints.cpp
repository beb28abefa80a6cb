/*
 * Keeps a window's content aspect ratio as a dynamic property, so it can be read back even without
 * a native window, and passes it to setAspectRatioHint when the widget already has one.
 */
#include "Tamso/RecordingWindow/WindowConstraints.h"

#include "Tamso/Platform/WindowManagerHints.h"

#include <QWidget>
#include <QWindow>

namespace tamso {
namespace {

constexpr const char* aspectProperty = "tamsoContentAspectRatio";

}  // namespace

void setContentAspectRatio(QWidget& window, const QSizeF& aspect) {
    window.setProperty(aspectProperty, aspect);
    if (QWindow* handle = window.windowHandle()) setAspectRatioHint(*handle, aspect);
}

QSizeF contentAspectRatio(const QWidget& window) { return window.property(aspectProperty).toSizeF(); }

}  // namespace tamso
