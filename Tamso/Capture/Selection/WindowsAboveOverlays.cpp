#include "Tamso/Capture/Selection/WindowsAboveOverlays.h"

#include "Tamso/Capture/Selection/OverlayView.h"
#include "Tamso/Platform/TopLevelWindows.h"

#include <QApplication>
#include <QEvent>
#include <QWindow>

#include <algorithm>

namespace tamso {
namespace {

// The application's windows that show on their own: visible top-level widgets other than the
// overlays.
std::vector<QWidget*> windowsAbove() {
    std::vector<QWidget*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->internalWinId() && !qobject_cast<OverlayWindow*>(widget))
            windows.push_back(widget);
    return windows;
}

}  // namespace

WindowsAboveOverlays::WindowsAboveOverlays(std::vector<OverlayWindow*> overlays)
    : overlays_(overlays.begin(), overlays.end()) {
    qApp->installEventFilter(this);
    qApp->installNativeEventFilter(this);
    updateLater();
}

WindowsAboveOverlays::~WindowsAboveOverlays() {
    if (qApp) qApp->removeNativeEventFilter(this);
}

bool WindowsAboveOverlays::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
        // The overlays' own moves change nothing of what shows above them.
        if (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow() &&
            !qobject_cast<OverlayWindow*>(watched))
            updateLater();
        break;
    default: break;
    }
    return false;
}

bool WindowsAboveOverlays::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    xcb_connection_t* connection = x11::applicationConnection();
    if (eventType != "xcb_generic_event_t" || !connection) return false;
    const auto& event = *static_cast<const xcb_generic_event_t*>(message);
    if (const std::optional<xcb_window_t> activated = x11::activatedWindow(connection, event)) {
        handOverKeyboard(*activated);
        return false;
    }
    const std::optional<xcb_window_t> changed = x11::changedWindow(connection, event);
    if (!changed) return false;
    const std::vector<QWidget*> windows = windowsAbove();
    if (std::any_of(windows.begin(), windows.end(), [&](QWidget* w) { return w->internalWinId() == *changed; }))
        updateLater();
    return false;
}

void WindowsAboveOverlays::handOverKeyboard(xcb_window_t window) {
    xcb_connection_t* connection = x11::applicationConnection();
    QWindow* focus = QGuiApplication::focusWindow();
    if (!connection || !focus || focus->winId() == window) return;
    const std::vector<QWidget*> windows = windowsAbove();
    const bool own = std::any_of(windows.begin(), windows.end(), [&](QWidget* w) { return w->internalWinId() == window; });
    if (own && x11::isOnScreen(connection, window)) x11::giveKeyboardFocus(connection, window);
}

void WindowsAboveOverlays::updateLater() {
    if (updatePending_) return;
    updatePending_ = true;
    QMetaObject::invokeMethod(this, &WindowsAboveOverlays::update, Qt::QueuedConnection);
}

void WindowsAboveOverlays::update() {
    updatePending_ = false;
    xcb_connection_t* connection = x11::applicationConnection();
    if (!connection) return;
    QRegion shown;
    for (QWidget* window : windowsAbove()) {
        const auto id = static_cast<xcb_window_t>(window->internalWinId());
        if (followed_.insert(id).second) x11::followShape(connection, id);
        shown += x11::shownRegion(connection, id);
    }
    for (const QPointer<OverlayWindow>& overlay : overlays_)
        if (overlay) overlay->leaveOut(shown);
}

}  // namespace tamso
