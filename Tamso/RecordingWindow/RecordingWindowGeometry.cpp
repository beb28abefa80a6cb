/*
 * Places the recording window's panels in y-up screen points and converts rectangles and points to
 * and from Qt's y-down coordinates; nothing here keeps state. screenContaining picks the screen
 * whose visible frame defaultAnchor and compactFrame use to place and clamp the compact panel,
 * while exportFrame and exportMinimumSize size the export window.
 */
#include "Tamso/RecordingWindow/RecordingWindowGeometry.h"

#include <algorithm>
#include <cmath>

namespace tamso {

namespace {

constexpr qreal panelInset = 8;
constexpr qreal anchorLift = 24;
constexpr qreal exportInset = 40;

}  // namespace

const ScreenArea* ScreenLayout::screenContaining(QPointF point) const {
    for (const ScreenArea& screen : screens)
        if (screen.frame.contains(point)) return &screen;
    // A main index at or past the end of screens counts as no main screen, so a point that is on
    // no screen then gives nullptr.
    if (main && *main < screens.size()) return &screens[*main];
    return nullptr;
}

QRectF flipped(const QRectF& rect, qreal mainTop, qreal mainHeight) {
    // With mainTop 0 and mainHeight 1080, a rect at y 100 with height 50 maps to y 930, and 930
    // maps back to 100.
    return {rect.x(), mainTop + mainHeight - rect.y() - rect.height(), rect.width(), rect.height()};
}

QPointF flipped(QPointF point, qreal mainTop, qreal mainHeight) { return {point.x(), mainTop + mainHeight - point.y()}; }

QPointF defaultAnchor(const ScreenLayout& layout, QPointF pointer) {
    const ScreenArea* screen = layout.screenContaining(pointer);
    if (!screen && !layout.screens.empty()) screen = &layout.screens.front();
    if (!screen) return {};
    return {screen->visibleFrame.center().x(), screen->visibleFrame.top() + anchorLift};
}

QRectF compactFrame(QPointF anchor, QSizeF size, const ScreenLayout& layout) {
    QPointF origin(anchor.x() - size.width() / 2, anchor.y());
    // In these coordinates a rectangle's top() is its lowest edge and bottom() its highest.
    if (const ScreenArea* screen = layout.screenContaining(anchor)) {
        const QRectF& visible = screen->visibleFrame;
        const qreal minX = visible.left(), maxX = visible.left() + visible.width();
        const qreal minY = visible.top(), maxY = visible.top() + visible.height();
        // The max runs before the min, so a panel wider than the area less both insets ends with
        // its right edge 8 in. An anchor at x 100 with width 300, on a screen starting at 0, gives
        // −50, which is raised to 8.
        origin.setX(std::min(maxX - size.width() - panelInset, std::max(minX + panelInset, origin.x())));
        origin.setY(std::min(maxY - size.height() - panelInset, std::max(minY + panelInset, origin.y())));
    }
    return {origin, size};
}

QRectF exportFrame(const Recording& recording, std::optional<QRectF> visibleFrame) {
    const QRectF area = visibleFrame ? visibleFrame->adjusted(exportInset, exportInset, -exportInset, -exportInset)
                                     : QRectF(0, 0, 1200, 800);
    const double aspect = recording.sourceSize.width / recording.sourceSize.height;
    double width = recording.events.captureRect.size.width;
    if (!(width >= 720)) width = 720;  // also when not a number
    double height = width / aspect;
    // Width 720 with aspect 2.5 gives a height of 288, so the frame becomes 1000 × 400.
    if (height < 400) {
        height = 400;
        width = 400 * aspect;
    }
    const double scale = std::min({1.0, area.width() / width, area.height() / height});
    width *= scale;
    height *= scale;
    QRectF frame(0, 0, width, height);
    frame.moveCenter(area.center());
    return frame;
}

QSizeF exportMinimumSize(QSizeF frame) {
    const qreal factor = std::min(1.0, std::max(480 / frame.width(), 300 / frame.height()));
    return frame * factor;
}

}  // namespace tamso
