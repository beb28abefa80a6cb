#pragma once

#include "TamsoEncode/Recording/Recording.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cstddef>
#include <optional>
#include <vector>

// Where the recording window goes, in screen points with the origin at the bottom left of the
// main screen and y growing upward, so that "bottom centre" and "24 points up" read as they are
// meant. The window code converts to and from Qt's global coordinates with `flipped`.
namespace tamso {

struct ScreenArea {
    QRectF frame;         // the whole screen
    QRectF visibleFrame;  // without panels and docks
};

// The screens in the desktop's order, and which one is the main (primary) screen, if any.
struct ScreenLayout {
    std::vector<ScreenArea> screens;
    std::optional<std::size_t> main;

    // The first screen whose frame contains `point`, else the main screen, else none.
    const ScreenArea* screenContaining(QPointF point) const;
};

// Converts between Qt's global coordinates (y down) and the window's (y up) around the main
// screen, whose top in Qt's coordinates is `mainTop` and whose height is `mainHeight`. Its own
// inverse.
QRectF flipped(const QRectF& rect, qreal mainTop, qreal mainHeight);
QPointF flipped(QPointF point, qreal mainTop, qreal mainHeight);

// The capture panel's place at launch: 24 points above the bottom centre of the available area of
// the screen under the pointer (else the main screen, else the first one); the origin when there is
// no screen at all.
QPointF defaultAnchor(const ScreenLayout& layout, QPointF pointer);

// The compact panel's frame: `size` with its bottom centre at `anchor`, kept 8 points inside the
// available area of the screen holding the anchor (the top and right edges win for a panel larger
// than that area); unclamped without any screen.
QRectF compactFrame(QPointF anchor, QSizeF size, const ScreenLayout& layout);

// The export window's frame for `recording`: the capture's width in points (at least 720), the
// recording's proportions, at least 400 high, scaled down together to fit `visibleFrame` inset by
// 40 points and centred in it; 1200 × 800 at the origin stands in for a missing screen.
QRectF exportFrame(const Recording& recording, std::optional<QRectF> visibleFrame);

// The smallest the export window may get: its own proportions, at least 480 wide or 300 high,
// never larger than `frame`.
QSizeF exportMinimumSize(QSizeF frame);

}  // namespace tamso
