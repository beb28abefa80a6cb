#pragma once

#include <QPoint>

#include <optional>

class QMouseEvent;
class QWidget;

namespace tamso {

// Turns a left-button drag on a window's handle (a background, a strip) into a move of the
// window. The window manager's move starts only once the pointer has travelled past the drag
// distance with the button still held: started on the press, a tap's release can reach the
// server before the window manager takes the pointer, and the move then never ends. The window
// follows the pointer from where the move began, so it trails the point grabbed by the drag
// distance at most. Where the window manager offers no move, the window follows the pointer
// itself until the release. Main thread only.
class WindowDragHandle {
public:
    // Each returns whether the event was the handle's.
    bool press(const QMouseEvent& event);
    bool move(QWidget& handle, const QMouseEvent& event);
    bool release(const QMouseEvent& event);

private:
    std::optional<QPointF> pressedAt_;  // global position of the press
    QPoint windowAtPress_;
    bool following_ = false;            // moving the window ourselves
};

}  // namespace tamso
