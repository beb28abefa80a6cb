/*
 * press, move and release share the drag state. press arms it on a left press, and release disarms
 * it. Once the pointer passes the drag distance, move either starts a window-manager move or moves
 * the window itself. Without a press first, move and release return false.
 */
#include "Tamso/RecordingWindow/WindowDragHandle.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace tamso {

bool WindowDragHandle::press(const QMouseEvent& event) {
    if (event.button() != Qt::LeftButton) return false;
    pressedAt_ = event.globalPosition();
    following_ = false;
    return true;
}

bool WindowDragHandle::move(QWidget& handle, const QMouseEvent& event) {
    if (!pressedAt_) return false;
    QWidget* window = handle.window();
    if (!(event.buttons() & Qt::LeftButton)) {
        pressedAt_.reset();  // the release went elsewhere
        return false;
    }
    const QPoint travelled = (event.globalPosition() - *pressedAt_).toPoint();
    if (following_) {
        window->move(windowAtPress_ + travelled);
        return true;
    }
    // Travel is measured as |dx| + |dy|, and short moves are still claimed so that nothing else
    // takes them.
    if (travelled.manhattanLength() < QApplication::startDragDistance()) return true;
    if (window->windowHandle() && window->windowHandle()->startSystemMove()) {
        pressedAt_.reset();  // the window manager has the pointer until the release
        return true;
    }
    windowAtPress_ = window->pos();
    following_ = true;
    window->move(windowAtPress_ + travelled);
    return true;
}

bool WindowDragHandle::release(const QMouseEvent& event) {
    if (event.button() != Qt::LeftButton || !pressedAt_) return false;
    pressedAt_.reset();
    following_ = false;
    return true;
}

}  // namespace tamso
