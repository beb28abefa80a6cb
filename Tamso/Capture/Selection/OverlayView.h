#pragma once

#include "Tamso/Capture/Selection/OverlayGeometry.h"
#include "Tamso/Capture/Selection/SelectableWindow.h"
#include "Tamso/Capture/Selection/TargetSelectionModel.h"
#include "Tamso/Capture/X11/DisplayScale.h"
#include "TamsoCore/Capture/CaptureMode.h"
#include "TamsoCore/Capture/CaptureTarget.h"

#include <QImage>
#include <QRegion>
#include <QWidget>

class QPainter;

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tamso {

// What covers one display during a selection: it dims the display and shows what a click would
// pick — the display under the pointer, the front-most window under it, or an area the user drags,
// moves and resizes with eight handles — and the choice made in the controls panel. A finished
// click or drag goes to `pick`. Its state is in view points (y up, origin at the display's
// bottom-left corner); Qt's y-down positions are converted where events arrive and shapes are drawn.
class OverlayView : public QWidget {
    Q_OBJECT

public:
    using Pick = std::function<void(const std::optional<CaptureTarget>&)>;
    using Handle = overlay::Handle;
    using Drag = overlay::Drag;

    // A view over `display`; `windows` are the session's, of which it keeps those on this display,
    // each with its frame as this display shows it; `area` is an initial area in global points.
    OverlayView(const SelectionDisplay& display, CaptureMode mode, const std::vector<SelectableWindow>& windows,
                std::optional<Rect> area, Pick pick, QWidget* parent = nullptr);

    CaptureMode mode() const { return mode_; }
    std::uint32_t displayID() const { return displayID_; }
    const Rect& displayBounds() const { return displayBounds_; }
    const std::string& screenName() const { return screenName_; }
    const std::vector<SelectableWindow>& windows() const { return windows_; }

    // Written by the session, which then asks for a redraw.
    std::optional<Rect> area;                      // area mode: view points
    std::optional<SelectableWindow> hoveredWindow;  // window mode: the window under the pointer
    std::optional<CaptureTarget> keyboardTarget;    // the controls panel's choice
    bool isPointerInside = false;
    const Drag& drag() const { return drag_; }

    // A picture of the display to draw under the dimming, for desktops without a compositing
    // manager, where the overlay cannot be translucent. Without one the holes are transparent.
    void setBackground(QImage background);

    // Where the view's top-left corner really is, in global points: the top-left corner of its
    // display until its window tells otherwise. Its positions are taken from there.
    Point origin() const { return origin_; }
    void setOrigin(Point origin);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // An event's position in view points.
    Point viewPoint(const QPointF& position) const;
    QRectF toQt(const Rect& viewRect) const;
    // The view's own bounds in view points: its display's size.
    Rect viewBounds() const;
    const SelectableWindow* windowAt(Point viewPoint) const;

    void pointerMoved(Point p);
    void drawHighlight(QPainter& painter, const Rect& r, double radius, const std::string& caption) const;
    void drawHandles(QPainter& painter, const Rect& r) const;

    CaptureMode mode_;
    std::vector<SelectableWindow> windows_;
    Pick pick_;
    std::uint32_t displayID_;
    Rect displayBounds_;
    std::string screenName_;
    Point origin_;
    Drag drag_;
    QImage background_;
};

// The window that holds an overlay view: as large as its display, above every window of the
// desktop, translucent where the desktop composites windows. No window manager manages it: one
// would move it out of its panels' way, tile it or keep it off the screen's edges, and stack its
// own windows over it. It stays exactly where it is put and takes the keyboard by itself; the
// application's other windows show through it where it leaves them out (WindowsAboveOverlays).
class OverlayWindow : public QWidget {
    Q_OBJECT

public:
    // Whether a compositing manager runs on the display, so that windows can be translucent.
    static bool isCompositing();

    // The window covers `display`; `translucent` asks for an ARGB visual.
    OverlayWindow(const SelectionDisplay& display, bool translucent);

    // Takes `view` as its content, filling it.
    void setView(OverlayView* view);
    OverlayView* view() const { return view_; }

    // Leaves out `area` (root pixels): what lies beneath shows there and takes the clicks.
    void leaveOut(const QRegion& area);
    // Takes the keyboard focus.
    void takeKeyboard();

protected:
    // An overlay stays up until its selection ends, whoever asks it to close.
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    // Reads where the server has the window and tells the view.
    void updatePlacement();
    // Gives the server the window's shape: all of it but what is left out.
    void updateShape();

    OverlayView* view_ = nullptr;
    x11::DisplayScale scale_;         // how the display's root pixels become global points
    std::optional<QRect> placement_;  // where the server has the window, root pixels
    QRegion leftOut_;                 // root pixels
};

}  // namespace tamso
