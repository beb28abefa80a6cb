/*
 * Cuts the overlays away wherever the application's own visible top-level windows show. Qt show,
 * hide, move and resize events on any top-level widget that is not an overlay call updateLater. So
 * does the watch's changed signal for one of those windows. updateLater merges them into one
 * queued update, which adds up each window's shown region and passes the total to every overlay
 * still alive. The watch's activated signal drives handOverKeyboard.
 */
#include "Tamso/Capture/Selection/WindowsAboveOverlays.h"

#include "Tamso/Capture/Selection/OverlayView.h"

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
    // Filtering the whole application lets this see the events of every widget, including windows
    // created later.
    qApp->installEventFilter(this);
    connect(&watch_, &TopLevelWindowWatch::activated, this, &WindowsAboveOverlays::handOverKeyboard);
    connect(&watch_, &TopLevelWindowWatch::changed, this, &WindowsAboveOverlays::windowChanged);
    updateLater();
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
    // Returning false lets every event reach its target.
    return false;
}

void WindowsAboveOverlays::windowChanged(WId window) {
    const std::vector<QWidget*> windows = windowsAbove();
    if (std::any_of(windows.begin(), windows.end(), [&](QWidget* w) { return w->internalWinId() == window; }))
        updateLater();
}

void WindowsAboveOverlays::handOverKeyboard(WId window) {
    QWindow* focus = QGuiApplication::focusWindow();
    if (!focus || focus->winId() == window) return;
    const std::vector<QWidget*> windows = windowsAbove();
    const bool own = std::any_of(windows.begin(), windows.end(), [&](QWidget* w) { return w->internalWinId() == window; });
    if (own && isOnScreen(window)) giveKeyboardFocus(window);
}

void WindowsAboveOverlays::updateLater() {
    // A burst of events before the event loop turns runs update once. update clears the flag
    // first, so events that arrive during it schedule another run.
    if (updatePending_) return;
    updatePending_ = true;
    QMetaObject::invokeMethod(this, &WindowsAboveOverlays::update, Qt::QueuedConnection);
}

void WindowsAboveOverlays::update() {
    updatePending_ = false;
    QRegion shown;
    for (QWidget* window : windowsAbove()) {
        const WId id = window->internalWinId();
        // followShape runs once per window id, the first time that window shows above the
        // overlays; followed_ is not emptied here.
        if (followed_.insert(id).second) followShape(id);
        shown += shownRegion(id);
    }
    // QPointer turns null when an overlay is destroyed, so overlays that are gone are skipped.
    for (const QPointer<OverlayWindow>& overlay : overlays_)
        if (overlay) overlay->leaveOut(shown);
}

}  // namespace tamso
